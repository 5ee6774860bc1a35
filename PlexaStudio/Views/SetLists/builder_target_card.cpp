// builder_target_card: the right card of the Set Lists page, a Set List of the new set: its title
// with Keyboard Preview, New and the Set List menu, the list picker, its name and Graphic EQ, the
// lists kept off the user's own numbers, the selection count, In banks only, Select, Cut, Paste and
// Delete, the pager. The chosen slot's editor between them is builder_slot_editor's.
#include "Views/SetLists/builder_view.hpp"

#include "Engine/into_my_set_list.hpp"
#include "Engine/set_list_render_source.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/elided_label.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace plexa::views {

// Builds the side of the page that shows a Set List of the new set, and keeps its header, notes
// and buttons in step with the view's state. The build steps create the widgets, then the wiring
// links them to coroutines and to the shared selection object. From there, applyTargetReadout,
// updateTargetHeader, showEqTag and showMovedLists each copy one part of the state into widgets
// and can be called again at will. m_targetList, the shown list's number kept as text, ties them
// together: it is the key for the Graphic EQ tag and the notes, and is parsed to a number for the
// preview.
QWidget* BuilderView::buildTargetCard() {
    QGridLayout* rows = nullptr;
    QFrame* card = builderCard(this, rows);
    rows->addLayout(buildTargetHead(card), 0, 0);
    rows->addLayout(buildTargetNaming(card), 1, 0);
    rows->addWidget(buildSlotEditor(card), 2, 0);

    m_targetGridSlot = builderGridPanel("TargetGridSlot", card);
    m_targetGridBox = new QWidget(m_targetGridSlot);
    m_targetGridBox->setObjectName(QStringLiteral("TargetGridBox"));
    m_targetGridBox->setFixedSize(kGridWidth, kGridHeight);
    m_targetGridHost = new QGridLayout(m_targetGridBox);
    m_targetGridHost->setObjectName(QStringLiteral("TargetGridHost"));
    m_targetGridHost->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_targetGridSlot, 3, 0);

    rows->addLayout(buildTargetFoot(card), 4, 0);
    rows->addWidget(builderPager(m_targetPrevButton, m_targetRangeText, m_targetNextButton, "TargetPrevButton",
                                 "TargetRangeText", "TargetNextButton", card),
                    5, 0);
    wireTargetCard();
    // The slot editor has wiring of its own, which has to wait until buildSlotEditor has made its
    // widgets above.
    wireSlotEditor();
    return card;
}

// The card's title, Keyboard Preview, New and the Set List menu.
QLayout* BuilderView::buildTargetHead(QFrame* card) {
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    m_targetHeader = builderLabel(QStringLiteral("SET LIST — YOUR NEW SET"), "brand", card, "TargetHeader", true);
    // Shorter captions for a narrow card, longest first; updateTargetHeader replaces them when the
    // header changes.
    static_cast<shell::ElidedLabel*>(m_targetHeader)->setShortTexts({QStringLiteral("YOUR NEW SET"), QStringLiteral("NEW SET")});
    head->addWidget(builderCardTitle("BrushAccent", m_targetHeader, card), 1);
    m_targetPreviewButton =
        builderButton(QStringLiteral("Keyboard Preview"), "TargetPreviewButton",
                      QStringLiteral("This Set List as the keyboard's own screen will show it after export"), card);
    // Made without a tip: showMovedLists sets one when no new list can be made and empties it
    // again when one can.
    m_newSetListButton = builderButton(QStringLiteral("＋ New"), "NewSetListButton", {}, card);
    m_setListMenuButton = builderButton(QStringLiteral("Set List ⌄"), "SetListMenuButton",
                                        QStringLiteral("Duplicate or delete this whole Set List"), card);
    // The button is the menu's parent and so deletes it; setMenu below does not take ownership.
    m_setListMenu = new QMenu(m_setListMenuButton);
    m_setListMenu->setObjectName(QStringLiteral("SetListMenu"));
    // An action that is off says why on hover, as "+ New" does.
    m_setListMenu->setToolTipsVisible(true);
    m_duplicateSetListItem = m_setListMenu->addAction(QStringLiteral("Duplicate this Set List"));
    m_duplicateSetListItem->setObjectName(QStringLiteral("DuplicateSetListItem"));
    m_sortSetListItem = m_setListMenu->addAction(QStringLiteral("Sort slots by name"));
    m_sortSetListItem->setObjectName(QStringLiteral("SortSetListItem"));
    m_setListMenu->addSeparator();
    m_deleteSetListItem = m_setListMenu->addAction(QStringLiteral("Delete this Set List…"));
    m_deleteSetListItem->setObjectName(QStringLiteral("DeleteSetListItem"));
    m_setListMenuButton->setMenu(m_setListMenu);
    // The caption carries its own "⌄"; the style's arrow would draw over it.
    m_setListMenuButton->setStyleSheet(QStringLiteral("QPushButton::menu-indicator { image: none; width: 0px; }"));
    head->addWidget(m_targetPreviewButton, 0, Qt::AlignVCenter);
    head->addWidget(m_newSetListButton, 0, Qt::AlignVCenter);
    head->addWidget(m_setListMenuButton, 0, Qt::AlignVCenter);
    return head;
}

// The Set List picker, its name and Graphic EQ, and the note on lists kept off the user's numbers.
QLayout* BuilderView::buildTargetNaming(QFrame* card) {
    auto* naming = new QHBoxLayout;
    naming->setSpacing(8);
    m_targetListCombo = new QComboBox(card);
    m_targetListCombo->setObjectName(QStringLiteral("TargetListCombo"));
    m_targetListCombo->setMinimumWidth(76);
    m_targetNameBox = new QLineEdit(card);
    m_targetNameBox->setObjectName(QStringLiteral("TargetNameBox"));
    // QLineEdit holds to this limit for typed text and for text set by code: a name of 30
    // characters is cut to its first 24.
    m_targetNameBox->setMaxLength(24);
    m_targetNameBox->setMinimumWidth(0);
    m_targetNameBox->setPlaceholderText(QStringLiteral("Set List name"));
    // Starts with the tag for "flat", the same value showEqTag falls back to for a list with no
    // entry in m_eqTags.
    m_eqTagButton = builderButton(SetListOutcomes::eqTag(QStringLiteral("flat")), "EqTagButton",
                                  QStringLiteral("This Set List's Graphic EQ. Click to see it in Keyboard Preview."),
                                  card, 8, 3);
    m_eqTagButton->setFont(builderFont(this, 11));
    naming->addWidget(m_targetListCombo);
    naming->addWidget(m_targetNameBox, 1);
    naming->addWidget(m_eqTagButton);
    auto* namingColumn = new QVBoxLayout;
    namingColumn->setSpacing(4);
    namingColumn->addLayout(naming);
    m_movedListsNote = builderLabel(QString(), "caption", card, "MovedListsNote");
    m_movedListsNote->setWordWrap(true);
    // Hidden until showMovedLists has a line to show, so an empty note takes no height in the
    // column.
    m_movedListsNote->hide();
    namingColumn->addWidget(m_movedListsNote);
    return namingColumn;
}

// The selection count, In banks only, Select, Cut, Paste and Delete.
QLayout* BuilderView::buildTargetFoot(QFrame* card) {
    auto* foot = new QHBoxLayout;
    foot->setSpacing(10);
    // Wrapped, never cut: beside "In banks only (N)" a narrow card has no room for it on one line.
    m_targetSelCount = builderLabel(QString(), "caption", card, "TargetSelCount");
    m_targetSelCount->setWordWrap(true);
    m_targetSelCount->setFont(builderFont(this, 11));
    foot->addWidget(m_targetSelCount, 1, Qt::AlignVCenter);
    m_bankOnlyButton =
        builderButton(QString(), "BankOnlyButton",
                      QStringLiteral("Sounds of your set that are in a Program or Combination bank but in no Set List"),
                      card, 10, 6, "accent");
    // Starts hidden and without a caption, as the number in "In banks only (N)" is not known while
    // the card is being built.
    m_bankOnlyButton->hide();
    m_targetSelectToggle =
        builderButton(QStringLiteral("☑ Select"), "TargetSelectToggle",
                      QStringLiteral("Selection mode: click slots to tick several, then Cut or Delete"), card, 10, 6);
    // The checked state is the selection mode; toggled hands it to the selection object.
    m_targetSelectToggle->setCheckable(true);
    m_cutButton = builderButton(QStringLiteral("✂ Cut"), "CutButton",
                                QStringLiteral("Cut the selected slots, then Paste them elsewhere"), card, 10, 6);
    m_pasteButton = builderButton(QStringLiteral("Paste"), "PasteButton",
                                  QStringLiteral("Move cut slots into free slots starting at the selected slot"), card,
                                  10, 6);
    m_deleteButton =
        builderButton(QStringLiteral("🗑 Delete"), "DeleteButton", QStringLiteral("Clear all selected slots"), card, 10, 6);
    // These three act on a selection, and there is none yet; applyTargetReadout switches them one
    // by one from the readout.
    for (QPushButton* button : {m_cutButton, m_pasteButton, m_deleteButton}) button->setEnabled(false);
    // The order in this list is the order on screen from left to right.
    for (QPushButton* button : {m_bankOnlyButton, m_targetSelectToggle, m_cutButton, m_pasteButton, m_deleteButton}) {
        foot->addWidget(button, 0, Qt::AlignVCenter);
    }
    return foot;
}

// Connects the card's widgets to their handlers. Work that awaits is started through shell::detach
// under a name of its own; Cut and the selection toggle are plain calls and finish within the
// click.
void BuilderView::wireTargetCard() {
    connect(m_targetPreviewButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.TargetPreview"), targetPreviewAsync(false)); });
    // Opens the same preview as the Keyboard Preview button; the true is passed through to
    // showPreview as its graphicEq argument.
    connect(m_eqTagButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.EqTag"), targetPreviewAsync(true)); });
    connect(m_newSetListButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.NewSetList"), newSetListAsync()); });
    connect(m_duplicateSetListItem, &QAction::triggered, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DuplicateSetList"), duplicateSetListAsync()); });
    connect(m_sortSetListItem, &QAction::triggered, this,
            [this] { shell::detach(QStringLiteral("BuilderView.SortSetList"), sortSetListAsync()); });
    connect(m_deleteSetListItem, &QAction::triggered, this,
            [this] { shell::detach(QStringLiteral("BuilderView.DeleteSetList"), deleteSetListAsync()); });
    connect(m_targetListCombo, &QComboBox::currentIndexChanged, this,
            [this] { shell::detach(QStringLiteral("BuilderView.TargetListChanged"), targetListChangedAsync()); });
    connect(m_targetNameBox, &QLineEdit::returnPressed, this, [this] {
        // Typing sets the modified mark and setText clears it, so Enter on a name the user has not
        // touched sends no rename.
        if (!m_targetNameBox->isModified()) return;
        shell::detach(QStringLiteral("BuilderView.RenameSetList"), commitTargetNameAsync());
    });
    connect(m_bankOnlyButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.ShowBankOnly"), showBankOnlyAsync(ownerWindow())); });
    connect(m_targetSelectToggle, &QPushButton::toggled, this, [this](bool on) { m_selection->onTargetSelectToggle(on); });
    connect(m_cutButton, &QPushButton::clicked, this, [this] { onCutSelected(); });
    connect(m_pasteButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.Paste"), pasteSelectedAsync()); });
    connect(m_deleteButton, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("BuilderView.Delete"), deleteSelectedAsync()); });
    // The Delete key is the Delete button while the page shows; a text box in focus keeps the key for its text.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, this);
    // Window-wide, so the key works wherever the focus is within the window, not just on the card.
    // A shortcut whose parent widget is hidden does not fire, which limits it to the time the page
    // shows.
    deleteKey->setContext(Qt::WindowShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        // Going through click() gives key and button one path: what disables the button, such as a
        // readout with deleteEnabled off, stops the key as well.
        if (m_deleteButton->isEnabled()) m_deleteButton->click();
    });
    connect(m_targetPrevButton, &QPushButton::clicked, this, [this] {
        // Same limits as on the source card: the page stays within 0 to kPages - 1, and a press at
        // either end just draws the same page again.
        if (m_targetPage > 0) --m_targetPage;
        renderTarget();
    });
    connect(m_targetNextButton, &QPushButton::clicked, this, [this] {
        if (m_targetPage < kPages - 1) ++m_targetPage;
        renderTarget();
    });
}

// Copies the selection's readout into the foot of the card, and also settles the slot editor's
// colour button, which needs a look at the chosen slot itself.
void BuilderView::applyTargetReadout() {
    const SlotSelection::TargetReadout& readout = m_selection->targetReadout();
    m_targetSelCount->setText(readout.selCount);
    m_cutButton->setEnabled(readout.cutEnabled);
    m_deleteButton->setEnabled(readout.deleteEnabled);
    m_pasteButton->setEnabled(readout.pasteEnabled);
    // value() gives a null pointer for a slot without a tile, or when no slot is chosen, so the
    // next line has to test chosen before it reads the name.
    const SlotTilePtr chosen = m_selection->_targetSlots.value(m_selection->_targetSlot);
    // A slot counts as editable when it has a named sound that is not marked isOwn.
    const bool editable = chosen && !chosen->name.isEmpty() && !chosen->isOwn;
    // Either reason is enough: a named slot that is not isOwn turns the button on whatever the
    // readout says, while for an empty slot or one marked isOwn the readout decides.
    m_colorButton->setEnabled(editable || readout.colorEnabled);
}

// Draws the target's current page; call it after changing m_targetPage or the target's slots, as
// the pager's buttons do.
void BuilderView::renderTarget() {
    render(m_selection->_targetTiles, m_selection->_targetSlots, m_targetPage, m_targetRangeText, m_targetPrevButton,
           m_targetNextButton);
}

// Chooses the caption from three cases, tested in order: the user's own Set List being filled, a
// set being added to, and a new set. m_intoMySet comes first and so wins whatever m_crumbText
// holds. The name box and the delete action are set on each call in both directions, so leaving
// the first case unlocks them again.
void BuilderView::updateTargetHeader() {
    auto* header = static_cast<shell::ElidedLabel*>(m_targetHeader);
    if (m_intoMySet) {
        m_targetHeader->setText(engine::IntoMySetList::header(m_targetList, myListName()));
        // Emptied, because short texts left from another case would name the wrong set as soon as
        // the card got narrow.
        header->setShortTexts({});
    } else if (m_crumbText.startsWith(QLatin1String("ADDING TO "))) {
        // Named as the chip names it; where that does not fit, the set alone.
        const QString own = m_addingTo.toUpper();
        // With m_addingTo "Stage" the caption reads "SET LIST — ADDED TO YOUR SET STAGE" and
        // shrinks through "ADDED TO YOUR SET STAGE" and "YOUR SET STAGE" to "YOUR SET". With no
        // name, the trailing space is left out too.
        m_targetHeader->setText(QStringLiteral("SET LIST — ADDED TO YOUR SET") +
                                (own.isEmpty() ? QString() : QLatin1Char(' ') + own));
        header->setShortTexts(own.isEmpty() ? QStringList{QStringLiteral("ADDED TO YOUR SET"), QStringLiteral("YOUR SET")}
                                            : QStringList{QStringLiteral("ADDED TO YOUR SET ") + own,
                                                          QStringLiteral("YOUR SET ") + own, QStringLiteral("YOUR SET")});
    } else {
        m_targetHeader->setText(QStringLiteral("SET LIST — YOUR NEW SET"));
        header->setShortTexts({QStringLiteral("YOUR NEW SET"), QStringLiteral("NEW SET")});
    }
    m_targetNameBox->setReadOnly(m_intoMySet);
    m_targetNameBox->setToolTip(m_intoMySet
                                    ? QStringLiteral("The name of your own Set List stays as it is on your keyboard.")
                                    : QString());
    // The user's own list cannot be deleted from here; duplicating and sorting are not touched by
    // this case.
    m_deleteSetListItem->setEnabled(!m_intoMySet);
}

void BuilderView::showEqTag() {
    // The tag is looked up by the shown list's text number; a list without an entry reads as
    // "flat".
    m_eqTagButton->setText(SetListOutcomes::eqTag(m_eqTags.value(m_targetList, QStringLiteral("flat"))));
}

// Rebuilds the note under the name and the tips that say why no list can be made, for the list in
// m_targetList. A moved list's index is padded to three digits before it is compared, so 7 becomes
// "007"; comparing the bare number with the text would miss it. Call it again when the shown list,
// m_movedLists or one of the refusals changes.
void BuilderView::showMovedLists() {
    QStringList lines;
    // Only adding keeps lists off their numbers; outside it a list still waiting is said nowhere.
    // Each is said under itself alone.
    if (!m_addingTo.isEmpty())
        for (const MovedList& moved : m_movedLists)
            if (QStringLiteral("%1").arg(moved.index, 3, 10, QLatin1Char('0')) == m_targetList)
                lines.append(SetListOutcomes::movedWhileAdding(moved.home, moved.name, moved.index, m_addingTo));
    // The shown list the file has no place for: what the export will say of it, said here first.
    if (const auto refused = m_listsWithoutPlace.constFind(m_targetList); refused != m_listsWithoutPlace.cend())
        lines.append(*refused);
    // A list can have both notes, the move and the missing place; they then stand on lines of
    // their own.
    m_movedListsNote->setText(lines.join(QLatin1Char('\n')));
    m_movedListsNote->setVisible(!lines.isEmpty());
    // Why no list can be made, in the words that name the list shown where that list has no place
    // for the same reason; else in the engine's words, which name no number a new list would take.
    QString whyNoNew = m_newSetListRefused;
    // An empty m_newSetListRefused means a new list can be made, so the tip stays empty even if
    // the shown list has no place of its own.
    if (!whyNoNew.isEmpty())
        if (const auto shown = m_listsWithoutPlace.constFind(m_targetList); shown != m_listsWithoutPlace.cend())
            whyNoNew = *shown;
    m_newSetListButton->setToolTip(whyNoNew);
    // Duplicating also makes a list, so it shares the reason. With an empty tip, QAction falls
    // back to its own caption, and hovering then shows that.
    m_duplicateSetListItem->setToolTip(whyNoNew);
}

// Opens the preview of the shown target list, with graphicEq passed on to showPreview. The number
// and slot are read before the await, so a change of list during the wait does not alter what is
// opened.
QCoro::Task<> BuilderView::targetPreviewAsync(bool graphicEq) {
    if (!engineOrSay()) co_return;
    QPointer<BuilderView> alive(this);
    BusyScope busy(*this, QStringLiteral("Opening Keyboard Preview…"),
                   QStringLiteral("Working out where each sound goes"));
    try {
        bool ok = false;
        // toInt reads base 10, so "007" gives 7; empty text or text with letters leaves ok false.
        const int number = m_targetList.toInt(&ok);
        // Thrown inside the try, so a bad number ends in the catch below and reaches the status
        // line in the same form as a failure from the engine.
        if (!ok) throw std::runtime_error("Set List " + m_targetList.toStdString() + " is not a Set List number.");
        // Slots count from 1 here; 0 stands for no chosen slot, as in sourcePreviewAsync.
        const int slot = m_selection->_targetSlot >= 1 ? m_selection->_targetSlot : 0;
        std::unique_ptr<engine::SetListRenderSource> model =
            co_await engine::SetListRenderSource::openTargetAsync(m_session->client(), number, slot);
        if (!alive) co_return;
        // The busy notice ends before the preview is shown, not at the end of the block;
        // showPreview then takes over ownership of the model.
        busy.end();
        showPreview(std::move(model), true, graphicEq);
    } catch (const std::exception& failure) {
        if (alive) Q_EMIT status(QStringLiteral("Keyboard Preview: ") + builderFailure(failure));
    }
}

}  // namespace plexa::views
