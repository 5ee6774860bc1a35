// start_build_card: the start page's "HOW DO YOU WANT TO BUILD?" card: A NEW SET beside ADD TO MY
// SET, with the set to add to, the Samples choice and the Set List that receives Set List sounds.
// What the choices do is start_view's.
#include "Views/Pages/start_view.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/Pages/start_view_parts.hpp"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

// The list of sets closed by a click beside it while none is chosen keeps the set the list
// showed lit: the user saw it over the field, and the click (on "Add to this set") meant it.
class StartSetPopupClick : public QObject {
public:
    // Watches the popup's container, the view's parent, because that is the widget that is hidden
    // when the list closes. The combo is the parent of this object and deletes it, so the caller
    // need not keep the pointer.
    explicit StartSetPopupClick(QComboBox* combo) : QObject(combo), m_combo(combo) {
        combo->view()->parentWidget()->installEventFilter(this);
    }

protected:
    // Returns false on both paths: it watches the popup close and leaves the event to run its
    // course.
    bool eventFilter(QObject*, QEvent* event) override {
        // A button held while it closes: a click closed it, not Escape.
        if (event->type() != QEvent::Hide || m_combo->currentIndex() >= 0 || QGuiApplication::mouseButtons() == Qt::NoButton)
            return false;
        // The list's row is the combo's index. Setting it from -1 emits currentIndexChanged, so
        // onAddSetComboChanged refreshes the Set List choice; the engine is told of the set when
        // "Add to this set" is clicked.
        if (const QModelIndex lit = m_combo->view()->currentIndex(); lit.isValid()) m_combo->setCurrentIndex(lit.row());
        return false;
    }

private:
    // Not owned: the combo is this object's parent.
    QComboBox* m_combo;
};

}  // namespace

// Creates the widgets that showMode, showIntoChoice and showSwitch write to later. The constructor
// must therefore run it before wireChoices, which connects the combos and radio buttons made here.
QFrame* StartView::buildBuildCard(QWidget* content) {
    QVBoxLayout* buildBody = nullptr;
    // startCard hands back the card's body layout through its last argument; everything in the
    // card is added to that layout.
    QFrame* buildCard = startCard(QStringLiteral("HOW DO YOU WANT TO BUILD?"), content, &buildBody);
    auto* choices = new QGridLayout;
    choices->setHorizontalSpacing(16);
    // Equal stretch gives the two choices the same share of the width, however long their texts
    // are.
    choices->setColumnStretch(0, 1);
    choices->setColumnStretch(1, 1);
    buildBody->addLayout(choices);

    choices->addWidget(buildNewSetChoice(buildCard), 0, 0);
    choices->addWidget(buildAddSetChoice(buildCard), 0, 1);
    // What the last switch of the way of building changed in what the export refuses, in full.
    m_switchNote = startLabel(QString(), QStringLiteral("meta"), buildCard, true);
    m_switchNote->setObjectName(QStringLiteral("SwitchNote"));
    // Stays hidden until showSwitch has something to say, and is cleared and hidden again by
    // forgetProjectChoices.
    m_switchNote->hide();
    // Row 1 across both columns, as the note can concern a switch in either direction.
    choices->addWidget(m_switchNote, 1, 0, 1, 2);
    return buildCard;
}

// A NEW SET: one new set from the sounds picked.
QFrame* StartView::buildNewSetChoice(QFrame* buildCard) {
    // Kept as a member because showMode toggles the "chosen" class on it: on while a new set is
    // built, off while adding.
    m_newCard = new QFrame(buildCard);
    m_newCard->setObjectName(QStringLiteral("NewSetCard"));
    m_newCard->setProperty("class", QStringLiteral("choice"));
    auto* newColumn = new QVBoxLayout(m_newCard);
    newColumn->setContentsMargins(0, 0, 0, 0);
    newColumn->setSpacing(10);
    newColumn->addWidget(startPill(QStringLiteral("A NEW SET"), m_newCard), 0, Qt::AlignLeft);
    newColumn->addWidget(
        startLabel(QStringLiteral("One new set from the sounds you pick"), QStringLiteral("choice-title"), m_newCard, true));
    newColumn->addWidget(startLabel(
        QStringLiteral("Plexa Studio builds a new set: a .PCG, and the .KSC and samples its sounds need."),
        QStringLiteral("lead"), m_newCard, true));
    newColumn->addWidget(startLabel(QStringLiteral("Loading it replaces the banks it uses and the Set Lists, and "
                                                   "leaves every other bank on the keyboard as it is."),
                                    QStringLiteral("lead"), m_newCard, true));
    // Takes up the spare height, so the button row stays at the bottom when the card beside this
    // one is taller.
    newColumn->addStretch(1);
    QHBoxLayout* newButtons = startRow(newColumn, 10);
    auto* chooseNew = new QPushButton(QStringLiteral("Build a new set"), m_newCard);
    chooseNew->setObjectName(QStringLiteral("ChooseNewButton"));
    newButtons->addWidget(chooseNew);
    m_newChosen = startLabel(QStringLiteral("Chosen"), QStringLiteral("meta"), m_newCard);
    m_newChosen->setObjectName(QStringLiteral("NewSetChosen"));
    // Hidden until showMode knows the engine's mode, so the page claims no choice before the
    // engine has answered.
    m_newChosen->hide();
    newButtons->addWidget(m_newChosen);
    newButtons->addStretch(1);
    // Connected here and not in wireChoices: building a push button emits no click, so there is no
    // first state to wait for. Without a session chooseNewAsync emits engineNeeded and changes
    // nothing.
    connect(chooseNew, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("StartView.OnChooseNew"), chooseNewAsync()); });
    return m_newCard;

}

// ADD TO MY SET: the user's own set, how its samples go and the Set List receiving sounds.
QFrame* StartView::buildAddSetChoice(QFrame* buildCard) {
    // Must be set before anything else here, as buildSamplesChoice and buildIntoListPanel use
    // m_addCard as the parent of their widgets.
    m_addCard = new QFrame(buildCard);
    m_addCard->setObjectName(QStringLiteral("AddSetCard"));
    m_addCard->setProperty("class", QStringLiteral("choice"));
    auto* addColumn = new QVBoxLayout(m_addCard);
    addColumn->setContentsMargins(0, 0, 0, 0);
    addColumn->setSpacing(10);
    addColumn->addWidget(startPill(QStringLiteral("ADD TO MY SET"), m_addCard), 0, Qt::AlignLeft);
    addColumn->addWidget(startLabel(QStringLiteral("Add sounds to the set already on your keyboard"),
                                    QStringLiteral("choice-title"), m_addCard, true));
    addColumn->addWidget(startLabel(
        QStringLiteral("Save your keyboard's set (Save All), import it under Sets, and choose it here. The sounds you "
                       "pick go into its free (Init) slots, at their own bank and number when those are free. Nothing "
                       "of yours is moved or changed, and the file holds only the banks that receive a sound."),
        QStringLiteral("lead"), m_addCard, true));
    QHBoxLayout* setRow = startRow(addColumn);
    setRow->addWidget(startLabel(QStringLiteral("Your set"), QStringLiteral("meta"), m_addCard));
    m_addSet = new QComboBox(m_addCard);
    m_addSet->setObjectName(QStringLiteral("AddSetCombo"));
    // Shown while the index is -1. refreshAsync replaces it with "Choose one of your sets" once a
    // set of this keyboard is there.
    m_addSet->setPlaceholderText(QStringLiteral("Import your keyboard's set under Sets first"));
    // Sizes the combo from the 24 characters below instead of its longest entry, so a set with a
    // long name does not widen the card.
    m_addSet->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_addSet->setMinimumContentsLength(24);
    // Not kept: the combo owns it.
    new StartSetPopupClick(m_addSet);
    setRow->addWidget(m_addSet, 1);
    m_otherHint = startLabel(QString(), QStringLiteral("meta"), m_addCard, true);
    m_otherHint->setObjectName(QStringLiteral("AddSetOtherHint"));
    // refreshAsync fills it when sets of the other keyboard are imported, and hides it when there
    // is nothing to say.
    m_otherHint->hide();
    addColumn->addWidget(m_otherHint);
    buildSamplesChoice(addColumn);
    addColumn->addWidget(buildIntoListPanel());

    QHBoxLayout* addButtons = startRow(addColumn, 10);
    auto* chooseAdd = new QPushButton(QStringLiteral("Add to this set"), m_addCard);
    chooseAdd->setObjectName(QStringLiteral("ChooseAddButton"));
    addButtons->addWidget(chooseAdd);
    m_addChosen = startLabel(QStringLiteral("Chosen"), QStringLiteral("meta"), m_addCard);
    m_addChosen->setObjectName(QStringLiteral("AddSetChosen"));
    // Unlike the new set's "Chosen", this one also needs the mode to be ready: when the chosen set
    // is gone, the card stays marked but the word is hidden.
    m_addChosen->hide();
    addButtons->addWidget(m_addChosen);
    addButtons->addStretch(1);
    m_addNote = startLabel(QString(), QStringLiteral("meta"), m_addCard, true);
    m_addNote->setObjectName(QStringLiteral("AddSetNote"));
    // Shared by three messages: showMode says here that the chosen set is gone, chooseAddAsync
    // that no set is selected, or why the engine refused. The next showMode overwrites the text.
    m_addNote->hide();
    addColumn->addWidget(m_addNote);
    // The click sends the set, the Samples choice and, when the set's lists have been read, the
    // Set List choice together; until then those controls change nothing in the engine.
    connect(chooseAdd, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("StartView.OnChooseAdd"), chooseAddAsync()); });
    return m_addCard;
}

// Samples: linked in their User Sample Bank, or carried with the .PCG.
void StartView::buildSamplesChoice(QVBoxLayout* addColumn) {
    addColumn->addWidget(startLabel(QStringLiteral("Samples"), QStringLiteral("meta"), m_addCard));
    m_linked = new QRadioButton(
        QStringLiteral("Linked: they stay in their User Sample Bank on the keyboard's internal drive"), m_addCard);
    m_linked->setObjectName(QStringLiteral("LinkedRadio"));
    m_carried = new QRadioButton(QStringLiteral("Carried: each library's own files travel with the .PCG"), m_addCard);
    m_carried->setObjectName(QStringLiteral("CarriedRadio"));
    // The group is exclusive, so one click toggles both buttons: choosing Carried also emits
    // toggled(false) from Linked. onSamplesChoice drops the unchecked one, and a single request
    // results.
    auto* samples = new QButtonGroup(this);
    samples->addButton(m_linked);
    samples->addButton(m_carried);
    // Set before wireChoices connects the buttons, so this first state is not sent as a choice. It
    // matches chooseAddAsync, which sends "link" whenever Carried is not checked.
    m_linked->setChecked(true);
    addColumn->addWidget(m_linked);
    addColumn->addWidget(m_carried);
    // My Samples are on this computer only: either choice writes the same files for them.
    QLabel* mySamples = startLabel(QStringLiteral("Sounds of My Samples bring their samples with the .PCG either way: "
                                                  "the keyboard has no copy of them to link to."),
                                   QStringLiteral("meta"), m_addCard, true);
    mySamples->setObjectName(QStringLiteral("MySamplesSamplesNote"));
    addColumn->addWidget(mySamples);
}

// Set List: a new empty one, or one of the user's own.
QWidget* StartView::buildIntoListPanel() {
    // Parented to m_addCard, but it reaches the column when the caller adds the returned widget.
    auto* intoPanel = new QWidget(m_addCard);
    intoPanel->setObjectName(QStringLiteral("IntoListPanel"));
    auto* intoColumn = new QVBoxLayout(intoPanel);
    intoColumn->setContentsMargins(0, 0, 0, 0);
    intoColumn->setSpacing(6);
    QLabel* intoCaption = startLabel(QStringLiteral("Set List"), QStringLiteral("meta"), intoPanel);
    intoCaption->setObjectName(QStringLiteral("IntoListCaption"));
    intoColumn->addWidget(intoCaption);
    m_intoNew = new QRadioButton(QStringLiteral("A new empty Set List"), intoPanel);
    m_intoNew->setObjectName(QStringLiteral("IntoNewListRadio"));
    m_intoMine = new QRadioButton(QStringLiteral("One of my Set Lists:"), intoPanel);
    m_intoMine->setObjectName(QStringLiteral("IntoMyListRadio"));
    // A group of its own keeps this pair apart from the Samples pair, so choosing a list leaves
    // the samples as they are.
    auto* into = new QButtonGroup(this);
    into->addButton(m_intoNew);
    into->addButton(m_intoMine);
    // The first state, set before the buttons are connected; showIntoChoice then checks whichever
    // button fits the mode.
    m_intoNew->setChecked(true);
    intoColumn->addWidget(m_intoNew);
    QHBoxLayout* mineRow = startRow(intoColumn);
    mineRow->addWidget(m_intoMine);
    m_intoList = new QComboBox(intoPanel);
    m_intoList->setObjectName(QStringLiteral("IntoListCombo"));
    m_intoList->setPlaceholderText(QStringLiteral("Choose one of your Set Lists"));
    // Its visible caption is the radio button beside it, which is not tied to the combo, so a
    // screen reader needs the name given here.
    m_intoList->setAccessibleName(QStringLiteral("One of my Set Lists"));
    m_intoList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_intoList->setMinimumContentsLength(22);
    // Enabled by showIntoChoice once it has lists to show. Its entries are added in the order of
    // m_shownLists, since chosenList uses the combo's index to look up that vector; adding an
    // entry here would shift them.
    m_intoList->setEnabled(false);
    mineRow->addWidget(m_intoList, 1);
    m_intoHint = startLabel(QString(), QStringLiteral("meta"), intoPanel, true);
    m_intoHint->setObjectName(QStringLiteral("IntoListHint"));
    // showIntoHint sets the text and the visibility together, so an empty hint takes no room in
    // the column.
    m_intoHint->hide();
    intoColumn->addWidget(m_intoHint);
    return intoPanel;
}

}  // namespace plexa::views
