#pragma once
// StartView: the start page. It asks which keyboard the new set is built for (the main window
// applies that choice) and how it is built: one new set, or sounds added to the user's own
// saved set with a sample mode and the Set List that receives Set List sounds. The engine owns
// the build mode: the page shows what `plexa.build_mode` says, sends the user's choices with
// `plexa.set_build_mode`, reads the user's Set Lists with `plexa.my_set_lists`, and reports
// every mode it receives through `modeChanged`. Replies overtaken by a newer request are dropped.
#include "Engine/into_my_set_list.hpp"
#include "Views/Common/page_interfaces.hpp"

#include <QMap>
#include <QPointer>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLayout;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;

namespace plexa::views {

class StartView : public StartPage {
    Q_OBJECT
public:
    // One imported set offered in the set combo.
    struct SetChoice {
        QString packageId;
        QString name;
        bool operator==(const SetChoice&) const = default;
    };

    explicit StartView(QWidget* parent = nullptr);

    void setSession(engine::EngineSession* session) override { m_session = session; }
    QCoro::Task<> refreshAsync() override;
    QCoro::Task<> refreshMyListsAsync() override;
    void forgetProjectChoices() override;

    const BuildMode& currentMode() const { return m_mode; }
    const std::vector<SetChoice>& setChoices() const { return m_setChoices; }
    const QStringList& otherKeyboardSets() const { return m_otherSets; }
    const std::vector<engine::MySetList>& shownSetLists() const { return m_shownLists; }

    // The button handlers, awaited (the buttons start them without waiting).
    QCoro::Task<> chooseNewAsync();
    QCoro::Task<> chooseAddAsync();

private:
    // The page's parts, built in the order it shows them (start_view, start_build_card,
    // start_help_cards).
    QLayout* buildHeader(QWidget* content);
    QFrame* buildBuildCard(QWidget* content);
    QFrame* buildNewSetChoice(QFrame* buildCard);
    QFrame* buildAddSetChoice(QFrame* buildCard);
    void buildSamplesChoice(QVBoxLayout* addColumn);
    QWidget* buildIntoListPanel();
    QLayout* buildHelpCards(QWidget* content);
    void wireChoices();
    void showKeyboards(const engine::Json& device);
    void showMode(const BuildMode& mode);
    void showIntoChoice();
    void showIntoHint(const QString& text);
    // A switch's reply: the status line's sentence (`head` and what it refuses or frees, in one
    // sentence each) and the export's words in full under the choices.
    void showSwitch(const QString& head, const engine::Json& reply);
    // The set picked in the set combo, or none.
    const SetChoice* selectedSet() const;
    // The shown Set List picked in the Set List combo, or none.
    const engine::MySetList* chosenList() const;
    bool listsLoadedFor(const QString& packageId) const;
    // A new mode from the engine: shown and reported.
    void takeMode(const BuildMode& mode);

    void onDeviceChanged();
    void onAddSetComboChanged();
    void onIntoListChoice(QRadioButton* sender, bool checked);
    QCoro::Task<> chooseMadeListAsync(engine::MySetList list);
    void onIntoListComboChanged();
    QCoro::Task<> addSetComboChangedAsync();
    QCoro::Task<> intoListChoiceAsync(bool mine);
    QCoro::Task<> intoListComboChangedAsync();
    QCoro::Task<> applyIntoAsync(QString value);
    void onSamplesChoice(QRadioButton* sender, bool checked);
    // Sends the adding mode again with these samples and receiving Set List; a refusal is shown.
    QCoro::Task<> applyAddingAsync(QString samples, QString into);

    // The user's own list last chosen, and the set it is of: offered again on the way back to it.
    QString m_lastOwnList;
    QString m_lastOwnListFor;
    // The set and list chosen in place of a new empty Set List it refused: chosen once, not again.
    QString m_insteadOfRefused;
    // Why a new empty Set List has no place in the set last told of, and that set.
    QString m_newListRefusal;
    QString m_newListRefusalFor;
    // The last adding mode: in a new set the page keeps showing it, as the engine keeps it for the way back.
    QString m_addingFor;
    QString m_addingInto;
    QString m_addingIntoName;
    engine::EngineSession* m_session = nullptr;
    std::vector<SetChoice> m_setChoices;
    QStringList m_otherSets;
    QString m_otherFamily = QStringLiteral("Duderu");
    QMap<QString, QString> m_keyboards;
    BuildMode m_mode;
    std::vector<engine::MySetList> m_userLists;
    QString m_listsReadFor;
    // The message of a failed reading of the user's Set Lists for `m_listsReadFor`; "" when read.
    QString m_listsFailure;
    std::vector<engine::MySetList> m_shownLists;
    bool m_keyboardGuard = false;
    bool m_selectionGuard = false;
    // Tickets of the requests whose replies change what the page shows; an older reply is dropped.
    quint64 m_refreshRun = 0;
    quint64 m_modeRun = 0;
    quint64 m_listsRun = 0;

    QLabel* m_title = nullptr;
    QString m_keyboardLabel;  // the keyboard the title names
    void showTitle();
    QComboBox* m_device = nullptr;
    QFrame* m_newCard = nullptr;
    QLabel* m_newChosen = nullptr;
    QFrame* m_addCard = nullptr;
    QComboBox* m_addSet = nullptr;
    QLabel* m_otherHint = nullptr;
    QRadioButton* m_linked = nullptr;
    QRadioButton* m_carried = nullptr;
    QRadioButton* m_intoNew = nullptr;
    QRadioButton* m_intoMine = nullptr;
    QComboBox* m_intoList = nullptr;
    QLabel* m_intoHint = nullptr;
    QLabel* m_addChosen = nullptr;
    QLabel* m_addNote = nullptr;
    QLabel* m_switchNote = nullptr;
};

}  // namespace plexa::views
