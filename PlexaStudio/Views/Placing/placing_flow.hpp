#pragma once
// placing_flow: adding the selected Programs and Combinations to the set being built. It asks
// where they go (the destination picker for a new set, a short question when adding to the
// user's own set), checks that the target Set List has room, sends one `plexa.place_object`,
// reloads the Set Lists page and both sound lists and reports the outcome. A sound that lies in
// a bank only has a small menu: move it to another bank slot, or take it out.
#include "Engine/destination_choices.hpp"
#include "Engine/engine_session.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/page_interfaces.hpp"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QWidget;

namespace plexa::views {

class ImportFlow;

class PlacingFlow : public QObject {
    Q_OBJECT
public:
    // One chosen row, as the flow places it.
    struct PlacementItem {
        QString packageId;
        QString name;
        int deviceBankId = 0;
        int slotIndex = 0;
        bool operator==(const PlacementItem&) const = default;
    };

    // Where the sounds go; the bank and heading are empty when the engine picks free slots.
    struct DestinationChoice {
        QString bank;
        QString bankHeading;
        int firstSlot = 0;
        bool addToSetList = false;
        bool conversionTold = false;  // the NAUTILUS's conversion steps for these sounds were shown already
        bool operator==(const DestinationChoice&) const = default;
    };

    // What the flow needs of the window beyond the host: the Set Lists page, the build mode and
    // the one-time set-up of the Set Lists page.
    struct Window {
        std::function<BuilderPage*()> builder;
        std::function<BuildMode()> buildMode;
        std::function<QCoro::Task<>()> initializeBuilderOnce;
    };

    PlacingFlow(FlowHost& host, PlaceableSounds& programs, PlaceableSounds& combis, ImportFlow& import, Window window,
                QObject* parent = nullptr);

    bool isPlacing() const { return m_placing; }
    bool isPicking() const { return m_picking; }

    // The Add buttons: the selected placeable rows of their page, in selection order.
    void onAddPrograms();
    void onAddCombis();
    QCoro::Task<> placeObjectsAsync(QString noun, std::vector<PlacementItem> items);

    // The Set List added sounds go into: the user's own list chosen on the Start page; else the
    // one the Set Lists page shows when the set has it, or the first one the export writes.
    QCoro::Task<QString> setListTargetAsync();
    // Whether `target` is the user's own list chosen on the Start page, and the name to say for it.
    static bool ownTarget(const BuildMode& mode, const QString& target);
    static QString ownTargetName(const BuildMode& mode, const QString& target, BuilderPage* builder);
    // The question when adding to the user's own set, offering `target`; none when cancelled.
    // `fullBanks`: the lines of `fullBankLines` for the sounds asked about.
    QCoro::Task<std::optional<DestinationChoice>> askSetAddingAsync(QString noun, int count, QString target,
                                                                    QStringList fullBanks = {});
    // The destination picker; `objects` absent for a destination change, which names the sound
    // being moved in `moving`. None when cancelled, refused or failed (the flow has told the user).
    QCoro::Task<std::optional<DestinationChoice>> pickDestinationAsync(
        QString noun, int count, std::optional<std::vector<engine::EngineSession::ObjectRef>> objects,
        bool offerSetList, std::optional<engine::EngineSession::PlacedRef> moving = std::nullopt);

    // The menu of a sound placed in a bank only, and its two actions; the browse pages' right
    // click runs it unawaited.
    void onBankPlacementMenu(const QString& targetSetList, const QString& targetSlot, const QString& name,
                             const QString& destination, const QString& noun);
    QCoro::Task<> showBankPlacementMenuAsync(QString targetSetList, QString targetSlot, QString name,
                                             QString destination, QString noun);
    // `targetBank`: "BANK" for a sound in banks only, "SETLIST" for one in the Set List.
    QCoro::Task<> changeDestinationAsync(QString targetSetList, QString targetSlot, QString name, QString noun,
                                         QString targetBank = QStringLiteral("BANK"));

    // A sound placed before whose chosen bank slot a later placement took away (the base it is
    // built on changed, say), as the placement's reply tells it.
    struct MovedPin {
        QString name;
        QString noun;        // "Program" or "Combination"
        QString chosen;      // "USER-A 001"
        QString chosenBank;  // "USER-A"
        QString place;       // where the export puts it now; empty while that is not decided
        QString base;        // the set it is built on now, in the engine's words
        bool bankGone = false;
        QString targetSetList;
        int targetSlot = 0;
        QString targetBank;  // "BANK" or "SETLIST"
        bool operator==(const MovedPin&) const = default;
    };
    // The `pinsMoved` list of a placement's reply; none when it has none.
    static std::vector<MovedPin> movedPins(const engine::Json& reply);
    // The title of the notice that says a placing moved the new set onto another base.
    static QString baseChangedTitle();
    // What happened to it: "'Honky Tonk' was to go to USER-A 001, but your new set is now built on
    // …, which has no USER-A. The export puts it at INT-A 127."
    static QString movedPinText(const MovedPin& pin);
    // Says each one in a question that offers to choose its slot again; with `sayInStatus`, the
    // status line says it after what it says already (a placing of its own has said it there).
    QCoro::Task<> tellMovedPinsAsync(std::vector<MovedPin> pins, bool sayInStatus = false);
    QCoro::Task<> removeBankPlacementAsync(QString targetSetList, QString targetSlot, QString name);

    // --- Words and request parts, shared with the tests ---------------------------------------

    static QString pickerTitle(const QString& noun, int count);
    static QString setAddingTitle(const QString& noun, int count);
    static QString setAddingText(const QString& noun, int count, const QString& setName);
    static QString alsoAddTick(int count, const QString& targetSetList, bool intoMine, const QString& myListName);
    // The question's body: the text, the tick box (returned through `tick`) and the note.
    // `fullBanks`, when any, are said under the text.
    static QWidget* setAddingBody(const QString& noun, int count, const QString& setName, const QString& tickText,
                                  QCheckBox** tick, const QStringList& fullBanks = {});
    // From a `plexa.adding_places` reply, one line for each own bank that is full in the user's set
    // `setName`, in the order the sounds come: "INT-A is full in LIVE_2024: Vox Choir Pad goes to
    // USER-B 002."; none when every sound fits its own bank.
    static QStringList fullBankLines(const engine::Json& reply, const QString& setName);
    // The objects of `plexa.place_object`: a free slot of the queue for each item while it lasts.
    static engine::Json placementObjects(const std::vector<PlacementItem>& items, const DestinationChoice& choice,
                                         QList<int> freeSlots);
    static QString notEnoughFreeSlots(const QString& targetSetList, int freeCount, int chosenCount);
    static QString busyTitle(const std::vector<PlacementItem>& items);
    // Where the export puts one placed sound, as the engine's plan says after the placing: the
    // bank label and slot, and the place as the keyboard names it ("INT-A 124"); empty while the
    // export has no slot for it.
    struct PlannedPlace {
        QString bank;
        int slot = -1;
        QString place;
        QString ownBankFull;  // adding to the user's set: its own bank, when it went elsewhere as that was full
        QString refused;      // why the export cannot take the sound, in its own words; empty when it can
        bool operator==(const PlannedPlace&) const = default;
        // The place, and why it is not in the sound's own bank: "USER-A 003 (INT-A was full)".
        QString said() const;
    };
    // The places of the `placedAt` list of a `plexa.place_object` reply; none when it has none.
    static std::optional<std::vector<PlannedPlace>> plannedPlaces(const engine::Json& reply);
    // The places by the target slot each placed object took: the objects sent, in the answer's order.
    static QMap<int, QString> placedTiles(const engine::Json& objects, const std::vector<PlannedPlace>& places);
    // Without `places`, the sounds are where the choice put them.
    static QString placedStatus(const DestinationChoice& choice, const std::vector<PlacementItem>& items,
                                const QString& targetSetList, bool intoMine, const QString& myListName,
                                const QString& setName,
                                const std::optional<std::vector<PlannedPlace>>& places = std::nullopt,
                                bool placesAsked = false);
    // One past the highest slot number of the bank (128 for slots 001–127).
    static int bankEnd(const engine::BankChoice& bank);
    static QString bankOnlyTitle(const QString& noun, int count);
    // `places`: where the export's plan puts the sounds, which the text then names in place of the
    // slots chosen.
    static QString bankOnlyText(const QString& noun, const std::vector<PlacementItem>& items,
                                const QString& targetSetList, const DestinationChoice& choice, int bankOnlyListed,
                                const std::optional<std::vector<PlannedPlace>>& places = std::nullopt);
    // "012  Name" for each occupied slot from `firstSlot` for `count` slots.
    static QStringList replacedLines(const engine::BankChoice& bank, int firstSlot, int count);
    static QString replaceTitle(int lines);
    static QString replaceText(const QString& heading, const QStringList& lines);
    static QString bankPlacementText(const QString& destination);

Q_SIGNALS:
    // The new set changed (a placement, a move or a removal), after the pages were reloaded.
    void setChanged();

private:
    // The destination picker offering the Set List `offered` for the tick, none without it.
    QCoro::Task<std::optional<DestinationChoice>> pickDestinationOfferingAsync(
        QString noun, int count, std::optional<std::vector<engine::EngineSession::ObjectRef>> objects,
        std::optional<QString> offered, std::optional<engine::EngineSession::PlacedRef> moving);
    // The question when adding to the user's own set, with the requests it is made of; `target`
    // receives the Set List asked about.
    QCoro::Task<std::optional<DestinationChoice>> askAddingAsync(QString noun, std::vector<PlacementItem> items,
                                                                 QString* target);
    // The picker of a new set's placing, offering a Set List the new set has (the page's may be one
    // the set left behind while adding); `target` receives it.
    QCoro::Task<std::optional<DestinationChoice>> askNewSetAsync(QString noun, std::vector<PlacementItem> items,
                                                                 QString* target);
    // The question, with the picking flag set while it is open.
    QCoro::Task<std::optional<DestinationChoice>> whilePickingAsync(QCoro::Task<std::optional<DestinationChoice>> question);
    static int slotNumber(const QString& text);
    engine::EngineSession* runningSession() const;
    QCoro::Task<> reloadAfterChangeAsync();
    QString targetSetList() const;

    FlowHost& m_host;
    PlaceableSounds& m_programs;
    PlaceableSounds& m_combis;
    ImportFlow& m_import;
    Window m_window;
    bool m_placing = false;
    bool m_picking = false;
};

}  // namespace plexa::views
