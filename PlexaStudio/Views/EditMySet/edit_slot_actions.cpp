// edit_slot_actions: the slot buttons of the Set Lists tab that move sounds: Move up and down,
// Remove and Clear, Insert empty slot, a drag in the slots box, Move to…, Swap…, Copy to list…,
// Move to list… and Where used.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Views/EditMySet/edit_bank_view.hpp"
#include "Views/EditMySet/edit_set_parts.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>

namespace plexa::views {

using Json = EditWords::Json;

// Runs one operation over the chosen slots as a single run: makeOp gets the first slot and the
// count, and keepSlot gets the same two and names the one slot handed to keepAsync beside the
// operation. A selection with gaps gets the notice and nothing is sent.
QCoro::Task<> EditSetWindow::blockAsync(std::function<Json(int, int)> makeOp, std::function<int(int, int)> keepSlot) {
    const auto block = EditWords::block(chosenSlots());
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    const QList<int> keep = QList<int>() << keepSlot(block.first, block.count);
    co_await keepAsync(makeOp(block.first, block.count), keep);
}

// Turns a drop in the slots box into a move of the dragged run. The numbers come in by value, so
// the coroutine has its own list to use after it suspends.
QCoro::Task<> EditSetWindow::dropAsync(QList<int> slotNumbers, int target) {
    if (slotNumbers.isEmpty()) co_return;
    const auto block = EditWords::block(slotNumbers);
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    // The run has to fit in the 128 slots, so a drop near the end is pulled back: four slots
    // dropped on 126 start at 124 and fill 124 to 127.
    const int to = std::min(target, 128 - block.count);
    // dragMove may answer with no operation, and then the drop ends here without a change.
    const auto op = EditWords::dragMove(m_listIndex, slotNumbers, to, factoryBanks());
    if (!op) co_return;
    // The slots to keep are where the run lands, not where it came from: three slots moved to 10
    // give 10, 11 and 12.
    QList<int> keep;
    for (int slot = to; slot < to + block.count; ++slot) keep << slot;
    co_await keepAsync(*op, keep);
}

// Asks for as many empty slots as the chosen run is long, at the first chosen slot. A selection
// with gaps isn't refused here but counts as one: 5, 6 and 7 insert three slots at 5, while 5 and
// 9 insert one at 5.
QCoro::Task<> EditSetWindow::insertSlotAsync() {
    const QList<int> chosen = chosenSlots();
    if (chosen.isEmpty()) co_return;
    const auto block = EditWords::block(chosen);
    const QList<int> keep = QList<int>() << chosen.first();
    co_await keepAsync(EditWords::setListInsert(m_listIndex, chosen.first(), block.isBlock ? block.count : 1, factoryBanks()),
                       keep);
}

// Asks where the chosen run should go and how, then sends a single move within the shown list. The
// dialog only fills local values; nothing is changed before keepAsync.
QCoro::Task<> EditSetWindow::moveSlotsToAsync() {
    const auto block = EditWords::block(chosenSlots());
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    auto* body = editListPanel(new QWidget, EditWords::slotsWords(m_listIndex, block.first, block.count));
    QSpinBox* number = nullptr;
    // The highest start offered leaves room for the whole run: with three slots it is 125, which
    // fills 125 to 127. The call also sets number, so the pointer may be copied only after it.
    QWidget* numberPanel = editNumber(QStringLiteral("Slot"), block.first, 0, 128 - block.count, QStringLiteral("EditSlotNumber"), number);
    auto* shift = new QRadioButton(QStringLiteral("Move the others along (the list is re-ordered)"));
    shift->setObjectName(QStringLiteral("EditMoveShift"));
    auto* intoEmpty = new QRadioButton(QStringLiteral("Into empty slots (the old slots are emptied)"));
    intoEmpty->setObjectName(QStringLiteral("EditMoveIntoEmpty"));
    // The group belongs to body and keeps the two ways of moving exclusive; with shift checked
    // below, one of them is chosen from the start.
    auto* group = new QButtonGroup(body);
    group->addButton(shift);
    group->addButton(intoEmpty);
    shift->setChecked(true);
    auto* overwrite = new QCheckBox(QStringLiteral("Write over slots that are in use"));
    overwrite->setObjectName(QStringLiteral("EditOverwrite"));
    for (QWidget* control : std::vector<QWidget*>{numberPanel, shift, intoEmpty, overwrite}) body->layout()->addWidget(control);
    int to = block.first;
    bool shifted = true;
    bool writeOver = false;
    QSpinBox* box = number;
    // The controls are read inside the callback, so nothing after the await touches the dialog's
    // widgets. The results are captured by reference, which holds across the suspension because
    // these locals live in the coroutine's frame.
    const bool asked = co_await askAsync(QStringLiteral("Move slots"), body, QStringLiteral("Apply"), nullptr, 460, [&, box, shift, overwrite] {
            to = editWholeOf(box);
            shifted = shift->isChecked();
            writeOver = overwrite->isChecked();
        });
    if (!asked)
        co_return;
    QList<int> keep;
    for (int slot = to; slot < to + block.count; ++slot) keep << slot;
    co_await keepAsync(EditWords::setListMove(m_listIndex, block.first, block.count, to, shifted, writeOver, factoryBanks()), keep);
}

// Two chosen slots are swapped with each other at once. One chosen slot opens a dialog that asks
// for its partner, in this list or another. With none, or more than two, nothing happens.
QCoro::Task<> EditSetWindow::swapSlotsAsync() {
    const QList<int> chosen = chosenSlots();
    if (chosen.size() == 2) {
        co_await keepAsync(EditWords::setListSwapSlots(m_listIndex, chosen.first(), m_listIndex, chosen.last(), factoryBanks()),
                           chosen);
        co_return;
    }
    if (chosen.size() != 1) co_return;
    const int slot = chosen.first();
    auto* body = editListPanel(new QWidget, EditWords::slotsWords(m_listIndex, slot, 1));
    QComboBox* combo = listCombo(m_listIndex);
    QSpinBox* number = nullptr;
    // Proposes the following slot as the partner, wrapping at the end: slot 12 proposes 13, and
    // slot 127 proposes 0.
    QWidget* numberPanel = editNumber(QStringLiteral("Slot"), slot == 127 ? 0 : slot + 1, 0, 127, QStringLiteral("EditSlotNumber"), number);
    body->layout()->addWidget(editLabelled(QStringLiteral("Set List"), combo));
    body->layout()->addWidget(numberPanel);
    int listB = m_listIndex;
    int b = 0;
    QSpinBox* box = number;
    const int shown = m_listIndex;
    const bool asked = co_await askAsync(QStringLiteral("Swap two slots"), body, QStringLiteral("Apply"), nullptr, 460, [&, box, combo, shown] {
            listB = editChosenList(combo, shown);
            b = editWholeOf(box);
        });
    if (!asked)
        co_return;
    // The slots to keep are still the chosen ones of the shown list, even when the partner is in
    // another list.
    co_await keepAsync(EditWords::setListSwapSlots(m_listIndex, slot, listB, b, factoryBanks()), chosen);
}

// Serves both Copy to list and Move to list: the flag changes the dialog's title and is passed on
// in the operation, and the rest is the same.
QCoro::Task<> EditSetWindow::copySlotsToListAsync(bool move) {
    const QList<int> chosen = chosenSlots();
    const auto block = EditWords::block(chosen);
    if (!block.isBlock) {
        co_await noticeAsync(EditWords::neighboursTitle(), EditWords::neighboursText());
        co_return;
    }
    // Proposes the first other list with no used slots, and falls back to the shown list if there
    // is none. With list 2 shown, lists 0 and 1 in use and list 3 empty, it proposes 3.
    int proposed = m_listIndex;
    for (const auto& row : m_listRows)
        if (row.index != m_listIndex && row.used == 0) {
            proposed = row.index;
            break;
        }
    auto* body = editListPanel(new QWidget, EditWords::slotsWords(m_listIndex, block.first, block.count));
    QComboBox* combo = listCombo(proposed);
    QSpinBox* number = nullptr;
    // The target starts at slot 0 and ends where the run still fits; a run of all 128 slots can
    // only go to 0.
    QWidget* numberPanel = editNumber(QStringLiteral("Slot"), 0, 0, 128 - block.count, QStringLiteral("EditSlotNumber"), number);
    auto* overwrite = new QCheckBox(QStringLiteral("Write over slots that are in use"));
    overwrite->setObjectName(QStringLiteral("EditOverwrite"));
    body->layout()->addWidget(editLabelled(QStringLiteral("Set List"), combo));
    body->layout()->addWidget(numberPanel);
    body->layout()->addWidget(overwrite);
    int toList = proposed;
    int to = 0;
    bool writeOver = false;
    QSpinBox* box = number;
    const QString title = move ? QStringLiteral("Move slots to a list") : QStringLiteral("Copy slots to a list");
    const bool asked = co_await askAsync(title, body, QStringLiteral("Apply"), nullptr, 460, [&, box, combo, overwrite, proposed] {
            toList = editChosenList(combo, proposed);
            to = editWholeOf(box);
            writeOver = overwrite->isChecked();
        });
    if (!asked)
        co_return;
    // The source slots are kept, not the target ones, because m_listIndex doesn't change here and
    // the target may be in a list that isn't shown.
    co_await keepAsync(EditWords::setListCopySlots(m_listIndex, block.first, block.count, toList, to, move, writeOver,
                                                   factoryBanks()),
                       chosen);
}

// Goes from the chosen slot to its sound on that kind's tab. It does nothing without a single
// chosen row, without a sound in it, or for a kind that kinds() doesn't list.
QCoro::Task<> EditSetWindow::showSlotSoundAsync() {
    const auto row = chosenSlotRow();
    if (!row || !row->sound()) co_return;
    const EditWords::Item sound = *row->sound();
    const auto& kinds = EditWords::kinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&sound](const auto& k) { return k.id == sound.kind; });
    if (kind == kinds.end()) co_return;
    EditBankView* view = m_bankViews.at(sound.kind);
    // The sound is set before the refresh is awaited, so the refresh runs with it already in
    // place.
    view->focusOn(sound);
    // The tabs after the first follow the order of kinds(), so the first kind is on tab 1 and the
    // second on tab 2. Changing either order alone would open the wrong tab.
    m_tabs->setCurrentIndex(int(kind - kinds.begin()) + 1);
    co_await view->refreshAsync();
}

}  // namespace plexa::views
