// edit_set_lists_tab: the Set Lists tab of Edit my set: the set's Set Lists on the left, the shown
// list's title, its buttons, the slots box and the slot buttons on the right; reading the lists
// and their slots and choosing slots. What each list button does is edit_list_actions', what each
// slot button does edit_slot_actions', edit_list_settings', edit_slot_settings' and
// edit_slot_sound's.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Shell/window_placement.hpp"
#include "Views/EditMySet/edit_set_parts.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views {

using Json = EditWords::Json;

// Both columns are built before the signals are connected, because wireSlotsBox reads the slots
// box, its selection model and the slot buttons, and buildSlotsColumn is what creates them. The
// list box is connected here and runs its reload through the window's runner like every button of
// the tab. The page comes back without a parent; the tab widget takes it over in addTab.
QWidget* EditSetWindow::buildLists() {
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(0, 12, 0, 0);
    columns->setSpacing(16);
    columns->addLayout(buildListsColumn());
    // The stretch of 1 gives all spare width to the slots, as the lists column has a fixed width.
    columns->addLayout(buildSlotsColumn(), 1);

    connect(m_listsBox, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Refilling the box in loadListsAsync also changes the current item, and clearing it can
        // report a null one. Neither is a choice by the user, so both are passed over; without the
        // flag each refill would ask for another load.
        if (m_fillingLists || !item) return;
        const int list = item->data(Qt::UserRole).toInt();
        // The index moves inside the work, so it changes only when the runner accepts the work.
        // The kept slot numbers belong to the list shown before and would choose unrelated slots
        // in the new one, so they are dropped before the slots are read.
        start([this, list]() -> QCoro::Task<> {
            m_listIndex = list;
            m_keepSlots.clear();
            co_await loadSlotsAsync();
        });
    });
    wireSlotsBox();
    return page;
}

// "Your Set Lists": every Set List of the set.
QLayout* EditSetWindow::buildListsColumn() {
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(editHeading(QStringLiteral("Your Set Lists")));
    // Each item carries its Set List's index under Qt::UserRole, and the handlers go by that
    // index, not by the row.
    m_listsBox = new QListWidget;
    m_listsBox->setObjectName(QStringLiteral("EditListsList"));
    m_listsBox->setFixedWidth(300);
    left->addWidget(m_listsBox, 1);
    return left;
}

// The shown list's title and buttons, the slots box and the slot buttons.
QLayout* EditSetWindow::buildSlotsColumn() {
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    // Title and info start empty; loadSlotsAsync fills them from the row of the shown list.
    m_listTitle = editHeading({});
    m_listTitle->setObjectName(QStringLiteral("EditListTitle"));
    m_listInfo = editWrapped({});
    m_listInfo->setObjectName(QStringLiteral("EditListInfo"));
    right->addWidget(m_listTitle);
    right->addWidget(m_listInfo);

    right->addWidget(buildListButtons());
    auto* hint = editWrapped(EditWords::slotsHint(shell::PlatformKeys::primaryName()));
    hint->setObjectName(QStringLiteral("EditSlotsHint"));
    right->addWidget(hint);

    m_slotsBox = new EditSlotsView;
    m_slotsBox->setObjectName(QStringLiteral("EditSlotsList"));
    m_slotRows = new EditSlotRowsModel(m_slotsBox);
    // Setting the model is what gives the view the selection model that wireSlotsBox connects to.
    // Setting another model later would bring a new selection model, and the connection to
    // updateListButtons would be lost.
    m_slotsBox->setModel(m_slotRows);
    // Asked through a callback so that it reads m_busy at the moment of the drag; a drop made
    // during running work would be discarded by the runner anyway.
    m_slotsBox->canDrag = [this] { return !m_busy; };
    right->addWidget(m_slotsBox, 1);

    buildSlotButtons(right);
    return right;
}

// The list's buttons: Rename list…, Duplicate to…, Move to number…, Swap with…, Sort by name,
// Clear list and List settings….
QWidget* EditSetWindow::buildListButtons() {
    auto* rename = editSmallButton(QStringLiteral("Rename list\u2026"), QStringLiteral("EditListRename"));
    auto* duplicate = editSmallButton(QStringLiteral("Duplicate to\u2026"), QStringLiteral("EditListDuplicate"));
    auto* renumber = editSmallButton(QStringLiteral("Move to number\u2026"), QStringLiteral("EditListRenumber"));
    auto* swapLists = editSmallButton(QStringLiteral("Swap with\u2026"), QStringLiteral("EditListSwap"));
    auto* sort = editSmallButton(QStringLiteral("Sort by name"), QStringLiteral("EditListSort"));
    auto* clear = editSmallButton(QStringLiteral("Clear list"), QStringLiteral("EditListClear"));
    auto* settings = editSmallButton(QStringLiteral("List settings\u2026"), QStringLiteral("EditListSettings"));
    // The buttons are kept together because updateListButtons enables them by one shared
    // condition: that a list is shown.
    m_listButtons = {rename, duplicate, renumber, swapLists, sort, clear, settings};
    connect(rename, &QPushButton::clicked, this, [this] { start([this] { return renameListAsync(); }); });
    connect(duplicate, &QPushButton::clicked, this, [this] { start([this] { return duplicateListAsync(); }); });
    connect(sort, &QPushButton::clicked, this, [this] {
        // Sorting asks nothing first. It goes straight to keepAsync, with the list index and the
        // factory banks choice read when the work starts, not when the button was wired.
        start([this] { return keepAsync(EditWords::setListSort(m_listIndex, factoryBanks())); });
    });
    connect(clear, &QPushButton::clicked, this, [this] { start([this] { return clearListAsync(); }); });
    connect(renumber, &QPushButton::clicked, this, [this] { start([this] { return renumberListAsync(); }); });
    connect(swapLists, &QPushButton::clicked, this, [this] { start([this] { return swapListsAsync(); }); });
    connect(settings, &QPushButton::clicked, this, [this] { start([this] { return listSettingsAsync(); }); });
    return editButtonRow(m_listButtons);
}

// The slot buttons, in two rows under the slots box.
void EditSetWindow::buildSlotButtons(QVBoxLayout* column) {
    m_slotUp = editSmallButton(QStringLiteral("Move up"), QStringLiteral("EditSlotUp"));
    m_slotDown = editSmallButton(QStringLiteral("Move down"), QStringLiteral("EditSlotDown"));
    m_slotInsert = editSmallButton(QStringLiteral("Insert empty slot"), QStringLiteral("EditSlotInsert"),
                                   QStringLiteral("An empty slot here: this slot and the ones below move down one"));
    m_slotRemove = editSmallButton(QStringLiteral("Remove"), QStringLiteral("EditSlotRemove"),
                                   QStringLiteral("Take the slots out: the slots below close up"));
    m_slotClear = editSmallButton(QStringLiteral("Clear"), QStringLiteral("EditSlotClear"),
                                  QStringLiteral("Empty the chosen slots; nothing moves"));
    m_slotMoveTo = editSmallButton(QStringLiteral("Move to\u2026"), QStringLiteral("EditSlotMoveTo"));
    m_slotSwap = editSmallButton(QStringLiteral("Swap\u2026"), QStringLiteral("EditSlotSwap"));
    m_slotCopyTo = editSmallButton(QStringLiteral("Copy to list\u2026"), QStringLiteral("EditSlotCopyTo"));
    m_slotMoveToList = editSmallButton(QStringLiteral("Move to list\u2026"), QStringLiteral("EditSlotMoveToList"));
    m_slotSettings = editSmallButton(QStringLiteral("Slot settings\u2026"), QStringLiteral("EditSlotSettings"));
    m_slotAssign = editSmallButton(QStringLiteral("Choose sound\u2026"), QStringLiteral("EditSlotAssign"));
    m_slotWhere = editSmallButton(QStringLiteral("Where used"), QStringLiteral("EditSlotWhere"),
                                  QStringLiteral("Show the sound this slot plays, with everything that uses it"));
    // The rows take the buttons over as children; the members stay as plain pointers for wiring
    // and for updateListButtons.
    column->addWidget(editButtonRow({m_slotUp, m_slotDown, m_slotMoveTo, m_slotInsert, m_slotRemove, m_slotSwap, m_slotClear}));
    column->addWidget(editButtonRow({m_slotCopyTo, m_slotMoveToList, m_slotSettings, m_slotAssign, m_slotWhere}));
}

// The slots box's selection, keys and drops, and the slot buttons.
void EditSetWindow::wireSlotsBox() {
    // Every change of the selection, by mouse, by key or from chooseSlots, ends in
    // updateListButtons, so the buttons follow the chosen slots without each handler having to ask
    // for it.
    connect(m_slotsBox->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateListButtons(); });
    // Shared by both move buttons and the box's own step request. blockAsync gets two functions:
    // the first builds the operation from the block's first slot and its count, the second gives
    // the slot where the block begins afterwards. With slots 5 to 7 chosen and a step of 1, first
    // is 5 and count is 3, so the target and the new beginning are both 6. The connections copy
    // this lambda, since the local one ends with this method.
    const auto step = [this](int by) {
        start([this, by] {
            return blockAsync(
                [this, by](int first, int count) {
                    return EditWords::setListMove(m_listIndex, first, count, first + by, true, false, factoryBanks());
                },
                [by](int first, int) { return first + by; });
        });
    };
    connect(m_slotUp, &QPushButton::clicked, this, [step] { step(-1); });
    connect(m_slotDown, &QPushButton::clicked, this, [step] { step(1); });
    connect(m_slotsBox, &EditSlotsView::stepRequested, this, step);
    // One removal for the button and for the box's own request. The second function returns the
    // unchanged first slot: with 4 and 5 removed the slots below close up, so number 4 then stands
    // for what was slot 6.
    const auto remove = [this] {
        start([this] {
            return blockAsync([this](int first, int count) { return EditWords::setListRemove(m_listIndex, first, count, factoryBanks()); },
                              [](int first, int) { return first; });
        });
    };
    connect(m_slotRemove, &QPushButton::clicked, this, remove);
    connect(m_slotsBox, &EditSlotsView::removeRequested, this, remove);
    connect(m_slotClear, &QPushButton::clicked, this, [this] {
        start([this] {
            // Clearing moves nothing, so the block begins at the same slot afterwards.
            return blockAsync([this](int first, int count) { return EditWords::setListClear(m_listIndex, first, count, factoryBanks()); },
                              [](int first, int) { return first; });
        });
    });
    connect(m_slotInsert, &QPushButton::clicked, this, [this] { start([this] { return insertSlotAsync(); }); });
    // The dropped numbers and the target are captured by value: the work can go on long after the
    // signal has returned.
    connect(m_slotsBox, &EditSlotsView::slotsDropped, this, [this](QList<int> numbers, int target) {
        start([this, numbers, target] { return dropAsync(numbers, target); });
    });
    connect(m_slotMoveTo, &QPushButton::clicked, this, [this] { start([this] { return moveSlotsToAsync(); }); });
    connect(m_slotSwap, &QPushButton::clicked, this, [this] { start([this] { return swapSlotsAsync(); }); });
    // Copying and moving to another list share one method; the flag tells a move from a copy.
    connect(m_slotCopyTo, &QPushButton::clicked, this, [this] { start([this] { return copySlotsToListAsync(false); }); });
    connect(m_slotMoveToList, &QPushButton::clicked, this, [this] { start([this] { return copySlotsToListAsync(true); }); });
    connect(m_slotSettings, &QPushButton::clicked, this, [this] { start([this] { return slotSettingsAsync(); }); });
    connect(m_slotAssign, &QPushButton::clicked, this, [this] { start([this] { return assignAsync(); }); });
    connect(m_slotWhere, &QPushButton::clicked, this, [this] { start([this] { return showSlotSoundAsync(); }); });
}

// Searches by the row's own index, not by its position in m_listRows. A list that is not among the
// rows read last gives an empty name.
QString EditSetWindow::listName(int list) const {
    for (const auto& row : m_listRows)
        if (row.index == list) return row.name;
    return {};
}

// The selection model hands out indexes in no promised order, so the numbers are sorted ascending.
// Callers rely on that when they take the first one as the lowest. The numbers come from SlotRole,
// not from the row.
QList<int> EditSetWindow::chosenSlots() const {
    QList<int> out;
    for (const QModelIndex& index : m_slotsBox->selectionModel()->selectedIndexes())
        out << index.data(EditSlotRowsModel::SlotRole).toInt();
    std::sort(out.begin(), out.end());
    return out;
}

// Gathers all matching rows into one selection and applies it in a single step, so the buttons are
// not worked out again for each row. Numbers without a row are passed over, and an empty list
// clears the selection.
void EditSetWindow::chooseSlots(const QList<int>& slotNumbers) {
    QItemSelection selection;
    for (int row = 0; row < m_slotRows->rowCount(); ++row) {
        const QModelIndex index = m_slotRows->index(row);
        if (slotNumbers.contains(index.data(EditSlotRowsModel::SlotRole).toInt())) selection.select(index, index);
    }
    m_slotsBox->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Rebuilds the lists box from the engine's answer and puts the current row back on m_listIndex. It
// reads no slots: callers follow it with loadSlotsAsync or showTabAsync.
QCoro::Task<> EditSetWindow::loadListsAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_set_lists"), args());
    m_listRows = EditWords::lists(reply);
    // Raised after the await and lowered before the method ends, with no suspension in between, so
    // a real click cannot fall into the muted stretch.
    m_fillingLists = true;
    m_listsBox->clear();
    for (const auto& row : m_listRows) {
        auto* item = new QListWidgetItem(row.line() + QStringLiteral("    ") + row.detail(), m_listsBox);
        item->setData(Qt::UserRole, row.index);
        item->setData(Qt::AccessibleTextRole, row.line() + QStringLiteral("  ") + row.detail());
    }
    // Only while no list has been shown yet: the first list with a used slot is taken, or the very
    // first if all are empty. With used counts of 0, 0 and 12 the third list opens. On later loads
    // the index is left as it is, so a reload stays on the same list.
    if (m_listIndex < 0 && !m_listRows.empty()) {
        const auto used = std::find_if(m_listRows.begin(), m_listRows.end(), [](const auto& row) { return row.used != 0; });
        m_listIndex = used != m_listRows.end() ? used->index : m_listRows.front().index;
    }
    // If no row carries the index, no row is made current here.
    for (int row = 0; row < m_listsBox->count(); ++row)
        if (m_listsBox->item(row)->data(Qt::UserRole).toInt() == m_listIndex) m_listsBox->setCurrentRow(row);
    m_fillingLists = false;
}

// Uses the same engine call as loadListsAsync, but with a list named in the request, and takes the
// slot rows from the reply. Title and info come from m_listRows, so the lists have to be read
// first; a list missing there shows both empty.
QCoro::Task<> EditSetWindow::loadSlotsAsync() {
    if (m_listIndex < 0) co_return;
    Json params = args();
    params["list"] = m_listIndex;
    const Json reply = co_await m_call(QStringLiteral("donor.edit_set_lists"), params);
    const auto current = std::find_if(m_listRows.begin(), m_listRows.end(), [this](const auto& row) { return row.index == m_listIndex; });
    m_listTitle->setText(current != m_listRows.end() ? current->title() : QString());
    m_listInfo->setText(current != m_listRows.end() ? EditWords::listInfo(*current) : QString());
    m_slotRows->setRows(EditWords::slotRows(reply), [this](const QString& kind, int bank) { return bankName(kind, bank); },
                        m_state.nautilus());
    // m_keepSlots is an ordered set, so the first entry is the lowest slot, and that one is
    // scrolled into view.
    const QList<int> keep(m_keepSlots.begin(), m_keepSlots.end());
    chooseSlots(keep);
    // The number is held within the rows there are: slot 127 with 100 rows scrolls to row 99. The
    // inner max keeps the upper bound at 0 for an empty model, because std::clamp is undefined
    // when its upper bound lies below the lower one.
    if (!keep.isEmpty()) m_slotsBox->scrollTo(m_slotRows->index(std::clamp(keep.first(), 0, std::max(0, m_slotRows->rowCount() - 1))));
    // Called outright because the selection may come out unchanged, in which case no signal would
    // do it, while the rows under it may be different.
    updateListButtons();
}

// Works out each button from the current selection and the shown list. It holds no state of its
// own, so it can be called at any time once the tab is built.
void EditSetWindow::updateListButtons() {
    const QList<int> chosen = chosenSlots();
    const auto block = EditWords::block(chosen);
    for (QPushButton* button : m_listButtons) button->setEnabled(m_listIndex >= 0);
    m_slotUp->setEnabled(block.isBlock && block.first > 0);
    // A block may move down while a slot is left below it among the 128. First 125 with count 2
    // gives 127 and may move; first 126 with count 2 gives 128 and may not.
    m_slotDown->setEnabled(block.isBlock && block.first + block.count < 128);
    // These need at least one chosen slot; gaps between the slots do not disable them, unlike the
    // two move buttons above.
    for (QPushButton* button : {m_slotMoveTo, m_slotInsert, m_slotRemove, m_slotClear, m_slotCopyTo, m_slotMoveToList})
        button->setEnabled(!chosen.isEmpty());
    m_slotSwap->setEnabled(chosen.size() == 1 || chosen.size() == 2);
    m_slotSettings->setEnabled(chosen.size() == 1);
    m_slotAssign->setEnabled(chosen.size() == 1);
    const auto row = chosenSlotRow();
    m_slotWhere->setEnabled(row && row->sound());
}

// Notes which slots to choose again, then applies the operation. The note has to come first,
// because applyAsync reloads before it returns and loadSlotsAsync reads m_keepSlots during that
// reload. Without a given list the present selection is kept; a given but empty list leaves
// nothing chosen.
QCoro::Task<> EditSetWindow::keepAsync(Json op, std::optional<QList<int>> keep) {
    const QList<int> kept = keep ? *keep : chosenSlots();
    m_keepSlots = std::set<int>(kept.begin(), kept.end());
    co_await applyAsync(op);
}

// Goes to another list from code. Loading the lists again moves the current row with the signals
// muted, so the slots have to be loaded here as well.
QCoro::Task<> EditSetWindow::chooseListAsync(int list) {
    m_listIndex = list;
    m_keepSlots.clear();
    co_await loadListsAsync();
    co_await loadSlotsAsync();
}

// Returns a copy, so the caller can hold it across an await during which m_listRows may be
// replaced.
std::optional<EditWords::ListRow> EditSetWindow::currentList() const {
    for (const auto& row : m_listRows)
        if (row.index == m_listIndex) return row;
    return std::nullopt;
}

// Gives a row only for exactly one chosen slot; none or several give nothing, which also turns off
// Where used.
std::optional<EditWords::SlotRow> EditSetWindow::chosenSlotRow() const {
    const QList<int> chosen = chosenSlots();
    if (chosen.size() != 1) return std::nullopt;
    for (const auto& row : m_slotRows->rows())
        if (row.slot == chosen.first()) return row;
    return std::nullopt;
}

// The list's index is stored as item data, and editChosenList reads it back. An unknown list falls
// back to the first row. The box has no parent until the caller puts it into a layout.
QComboBox* EditSetWindow::listCombo(int list) const {
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("EditListCombo"));
    combo->setMinimumWidth(360);
    for (const auto& row : m_listRows) {
        combo->addItem(row.choice(), row.index);
        if (row.index == list) combo->setCurrentIndex(combo->count() - 1);
    }
    if (combo->currentIndex() < 0 && combo->count() > 0) combo->setCurrentIndex(0);
    return combo;
}

}  // namespace plexa::views
