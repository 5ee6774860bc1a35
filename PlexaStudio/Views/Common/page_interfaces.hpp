#pragma once
// page_interfaces: what the main window needs of the pages it hosts and wires at start-up:
// the start page, the Set Lists page, the Checks, Multisamples and Settings pages, and the build
// mode the start page reports. Each page is a widget behind a small interface, so the window
// can host a stand-in until the page itself is built, and tests can host counting ones.
#include "Engine/engine_session.hpp"
#include "Engine/row_models.hpp"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace plexa::views {

// How the new set is built, as `plexa.build_mode` says: a new set, or sounds added to the
// user's own set (and maybe into one of its Set Lists).
struct BuildMode {
    bool adding = false;
    QString samples = QStringLiteral("link");
    QString packageId;
    QString setName;
    bool ready = true;
    QString intoSetList;
    QString intoSetListName;
    // Adding with no list of the user's chosen: the new set's list that takes the Set List sounds.
    QString newSetList;
    QString newSetListName;
    // Why the Set List sounds cannot go into that list when the set's file has no place for it,
    // and the sounds the export refuses for that, in the engine's words; "" when it has.
    QString newSetListNoPlace;
    // Into one of the user's lists: why each list holding sounds has no place in the set's file,
    // in the engine's words (the Set Lists page's of that list); none when every list has.
    QStringList listsWithoutPlace;
    // The set added to as its files bear it ("" when not said): `setName` may tell it apart from
    // another set of that name ("LIVE_2024 in Backup"), which no export is named after.
    QString setOwnName;

    bool intoMine() const { return adding && !intoSetList.isEmpty(); }
    QString chip() const { return adding ? QStringLiteral("ADD TO: ") + setName : QStringLiteral("A NEW SET"); }
    // The title of the window's section for the set being built: "YOUR NEW SET", or "ADDING TO
    // YOUR SET LIVE 24" in the words BuildingWords gives.
    QString section() const;
    // Where the Set List sounds go with none of the user's lists chosen: the new list taking them,
    // or the engine's words on why the set has no place for it.
    QString intoNewList() const;
    // A `plexa.build_mode` reply read leniently: only the mode "add" is adding; missing keys
    // keep the defaults above.
    static BuildMode fromReply(const engine::Json& reply);
    bool operator==(const BuildMode&) const = default;
};

// The start page: empty until it has the session; its refresh lists the imported sets and the
// build mode and reports the mode.
class StartPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setSession(engine::EngineSession* session) = 0;
    // Does nothing without a session; failures reach the caller.
    virtual QCoro::Task<> refreshAsync() = 0;
    // Reads the user's own Set Lists again (the Edit my set window may have changed them).
    virtual QCoro::Task<> refreshMyListsAsync() { co_return; }
    // Another project took the place of the one shown (a new one, or one opened): nothing the
    // page kept of the choices made in the last one is offered again.
    virtual void forgetProjectChoices() {}

Q_SIGNALS:
    void status(const QString& text);
    void modeChanged(const plexa::views::BuildMode& mode);
    void keyboardChosen(const QString& deviceKey, const QString& label);
    // The page's own "Import a set…".
    void importRequested();
    // A choice that needs the engine was made while none runs.
    void engineNeeded();
};

// The Set Lists page: builds the target Set List it keeps ("000" until one is chosen).
class BuilderPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QCoro::Task<> initializeAsync(engine::EngineSession* session) = 0;
    // Shows the user's own list the Set List sounds go into ("" for none), or else the new set's
    // list `newList` that takes them, once each time it changes.
    virtual QCoro::Task<> followIntoSetListAsync(QString setList, QString name, QString newList) = 0;
    // Sets the keyboard the new set is built for; true when the page raised `targetDeviceChanged`.
    virtual QCoro::Task<bool> chooseKeyboardAsync(engine::EngineSession* session, QString deviceKey, QString label,
                                                  bool asked) = 0;
    virtual QCoro::Task<> setListChangedElsewhereAsync(QString setList) = 0;
    // The section heading the page shows in its crumb and titles its target side with.
    virtual void setSectionTitle(const QString& text) = 0;
    virtual void updateTargetHeader() = 0;
    // The user's own set the sounds are added to, empty while a new set is built, and its Samples
    // choice ("link", "carry").
    virtual void setAddingTo(const QString& ownSet, const QString& samples = {}) = 0;
    virtual QString targetSetList() const = 0;
    // Reads the target Set List again after the window changed the new set.
    virtual QCoro::Task<> reloadAsync() = 0;
    // A new or another project: no slot of the set before stays chosen.
    virtual void forgetChosenSlots() {}
    // The Edit menu's "cut", "copy" or "paste" for the chosen slots; false when the page has
    // nothing it applies to.
    virtual bool editSlots(const QString& /*command*/) { return false; }
    // Where the placing that just ended put its sounds, by target slot ("USER-A 005"), and their
    // kind (0 Combination, 1 Program): the next reading of that Set List names these places on
    // the tiles, the ones the status line said.
    virtual void showPlacedAt(const QString& /*targetSetList*/, int /*kind*/, const QMap<int, QString>& /*places*/) {}
    // What the last reading of the target said: its name, whether it is one of the user's own
    // Set Lists (and that list's name) and how many sounds lie in a bank only.
    virtual QString targetName() const = 0;
    // The name the engine proposes for the package, one its naming rule keeps as it is.
    virtual QString exportName() const = 0;
    virtual bool intoMySetList() const = 0;
    virtual QString myListName() const = 0;
    virtual int bankOnlyCount() const = 0;
    // The list of the sounds in a bank only, over `owner`.
    virtual QCoro::Task<> showBankOnlyAsync(QWidget* owner) = 0;

Q_SIGNALS:
    void status(const QString& text);
    // A placement's reply tells of sounds placed before whose chosen bank slot it took away
    // (its `pinsMoved`): the window says so and offers to choose again.
    void chosenSlotsTakenAway(const engine::Json& reply);
    void busy(const QString& title, const QString& detail);
    // Progress of a running busy step: new texts for the overlay already shown, no new pair.
    void busyUpdate(const QString& title, const QString& detail);
    void idle();
    void soundsTakenOut();
    void targetDeviceChanged();
    void undoRequested();
    void redoRequested();
    void saveRequested();
    void exportRequested();
    void silentPartsRequested(const QString& targetSetList, int targetSlot);
    void combinationPartsRequested(const QString& targetSetList, int targetSlot, const QString& combinationName);
    // An action that needs the engine (a preview, a new or changed Set List) was chosen while none runs.
    void engineNeeded();
};

// The Checks page.
class ValidationPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setSession(engine::EngineSession* session) = 0;
    virtual void setSectionTitle(const QString& text) = 0;
    // The engine stopped: what its last checks found no longer vouches for the set.
    virtual void forgetResults() {}
    // The set changed, or an export ended: checks shown are run again.
    virtual void projectChanged() {}

Q_SIGNALS:
    void status(const QString& text);
    // A placement's reply tells of sounds placed before whose chosen bank slot it took away
    // (its `pinsMoved`): the window says so and offers to choose again.
    void chosenSlotsTakenAway(const engine::Json& reply);
    void busy(const QString& title, const QString& detail);
    void idle();
    void setListChanged(const QString& setList);
    // "Run validation" was pressed while no engine runs.
    void engineNeeded();
};

// The Multisamples page.
class MultisamplesPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QCoro::Task<> initializeAsync(engine::EngineSession* session) = 0;

Q_SIGNALS:
    void status(const QString& text);
    // "New from audio files…", with the source the page shows (none when it shows none).
    void sampleIntakeRequested(const std::optional<plexa::engine::BrowseSource>& source);
    // An action that needs the engine (the Sample Editor) was chosen while none runs.
    void engineNeeded();
};

// The Settings page.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QCoro::Task<> initializeAsync(engine::EngineSession* session) = 0;
    virtual void showTheme(bool light) = 0;

Q_SIGNALS:
    void status(const QString& text);
    void themeRequested(bool light);
    // A folder the engine names was asked for while no engine runs.
    void engineNeeded();
};

// The Programs and Combinations pages as the placing flow uses them: the selected rows it
// places, the Add button held while it places, and the listing read again after it.
class PlaceableSounds {
public:
    virtual ~PlaceableSounds() = default;
    // Lists the chosen source again; failures go to the status line, never to the caller.
    virtual QCoro::Task<> loadAsync() = 0;
    // Set while sounds are being placed: the Add button stays disabled.
    virtual void setPlacing(bool placing) = 0;
    // The selected rows that can be placed, in the order the list reports its selection.
    virtual std::vector<engine::ProgramRow> selectedPlaceablePrograms() const = 0;
    virtual std::vector<engine::CombiRow> selectedPlaceableCombis() const = 0;
};

// The pages a window hosts; a page left empty is filled with its stand-in. The window takes
// ownership of every page.
struct MainWindowPages {
    StartPage* start = nullptr;
    QWidget* sources = nullptr;
    QWidget* programs = nullptr;
    QWidget* combis = nullptr;
    BuilderPage* builder = nullptr;
    MultisamplesPage* multisamples = nullptr;
    ValidationPage* validation = nullptr;
    SettingsPage* settings = nullptr;
};

}  // namespace plexa::views
