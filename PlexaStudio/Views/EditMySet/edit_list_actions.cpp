// edit_list_actions: the list buttons of the Set Lists tab: Rename list…, Duplicate to…, Move to
// number…, Swap with… and Clear list, each a question and one change.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Views/EditMySet/edit_set_parts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace plexa::views {

using Json = EditWords::Json;

// Both steps use m_listIndex: the question opens with the current name, and the change goes out
// for the same list. A cancelled question returns no name and ends here with nothing sent. The
// list keeps its number, so no other list is chosen afterwards, unlike in the duplicate, move and
// swap actions.
QCoro::Task<> EditSetWindow::renameListAsync() {
    const auto name = co_await askTextAsync(QStringLiteral("Rename Set List"), QStringLiteral("Name"), listName(m_listIndex), 24);
    if (!name) co_return;
    co_await keepAsync(EditWords::setListRename(m_listIndex, *name, factoryBanks()));
}

// Takes the first row in m_listRows order that has no used slot. With used counts 12, 3, 0, 0 on
// lists 0 to 3 it returns 2. The result is also 0 when every list is in use, so 0 alone does not
// prove that list 0 is empty.
int EditSetWindow::proposedEmptyList() const {
    for (const auto& row : m_listRows)
        if (row.used == 0) return row.index;
    return 0;
}

QCoro::Task<> EditSetWindow::duplicateListAsync() {
    const QString shownName = listName(m_listIndex);
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    body->setMinimumWidth(420);
    stack->addWidget(editWrapped(EditWords::duplicateLabel(shownName), 520));
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("EditListCombo"));
    combo->setMinimumWidth(360);
    const int proposed = proposedEmptyList();
    for (const auto& row : m_listRows) {
        // The list number travels as item data, so the target is read from the data and not from
        // the position in the combo.
        combo->addItem(row.choice(), row.index);
        // The item just added sits at count() - 1. When no row matches the proposal, the combo
        // stays on its first item.
        if (row.index == proposed) combo->setCurrentIndex(combo->count() - 1);
    }
    stack->addWidget(combo);
    stack->addWidget(new QLabel(QStringLiteral("Name")));
    auto* nameBox = new QLineEdit(shownName);
    nameBox->setObjectName(QStringLiteral("EditTextInput"));
    nameBox->setMaxLength(24);
    stack->addWidget(nameBox);
    auto* overwrite = new QCheckBox(QStringLiteral("Write over a list that is in use"));
    stack->addWidget(overwrite);
    // This is the target when the combo has no current item, since the callback below then leaves
    // it alone.
    int target = m_listRows.empty() ? 0 : m_listRows.front().index;
    QString typed;
    bool writeOver = false;
    // The callback copies the controls into locals of this coroutine, which live on across the
    // wait. Code after the wait reads these locals and does not touch the widgets.
    const bool accepted = co_await askAsync(QStringLiteral("Duplicate Set List"), body, QStringLiteral("Apply"), nullptr, 460, [&] {
        if (combo->currentIndex() >= 0) target = combo->currentData().toInt();
        // An untouched name becomes an empty string, which tells it apart from a typed one.
        // Emptying the box gives the same value.
        typed = nameBox->text() == shownName ? QString() : nameBox->text();
        writeOver = overwrite->isChecked();
    });
    if (!accepted) co_return;
    const bool applied = co_await applyAsync(EditWords::setListDuplicate(m_listIndex, target, writeOver, typed, factoryBanks()));
    // The window moves to the copy only once the change was applied; otherwise it stays on the
    // source list.
    if (applied) co_await chooseListAsync(target);
}

// The list's name is put into the question before the wait, and the change is sent only after a
// yes.
QCoro::Task<> EditSetWindow::clearListAsync() {
    const QString text = QStringLiteral("Empty every slot of '%1'? The list keeps its name and settings. Undo takes it back.")
                             .arg(listName(m_listIndex));
    const bool asked = co_await askAsync(QStringLiteral("Clear Set List"), editWrapped(text, 520), QStringLiteral("Clear"), nullptr, 460);
    if (!asked)
        co_return;
    co_await keepAsync(EditWords::setListClear(m_listIndex, std::nullopt, 0, factoryBanks()), QList<int>{});
}

QCoro::Task<> EditSetWindow::renumberListAsync() {
    // Same choice as proposedEmptyList: the first list without used slots, or 0 when there is
    // none.
    int proposed = 0;
    for (const auto& row : m_listRows)
        if (row.used == 0) {
            proposed = row.index;
            break;
        }
    auto* body = editListPanel(new QWidget, EditWords::renumberLabel(listName(m_listIndex)));
    QComboBox* combo = listCombo(proposed);
    body->layout()->addWidget(combo);
    body->layout()->addWidget(editWrapped(QStringLiteral("Choose an empty Set List: it takes this list's old number.")));
    int target = proposed;
    const bool asked = co_await askAsync(QStringLiteral("Move Set List to another number"), body, QStringLiteral("Apply"),
                                         nullptr, 460, [&target, combo, proposed] { target = editChosenList(combo, proposed); });
    if (!asked)
        co_return;
    const bool kept = co_await applyAsync(EditWords::setListMoveList(m_listIndex, target, factoryBanks()));
    // The list now has another number, so the window follows it to the target.
    if (kept) co_await chooseListAsync(target);
}

QCoro::Task<> EditSetWindow::swapListsAsync() {
    // Any list but the current one will do here, used or not. With list 0 open the proposal is 1;
    // with list 3 open it is 0, given rows numbered from 0.
    int proposed = 0;
    for (const auto& row : m_listRows)
        if (row.index != m_listIndex) {
            proposed = row.index;
            break;
        }
    auto* body = editListPanel(new QWidget, EditWords::swapListsLabel(listName(m_listIndex)));
    QComboBox* combo = listCombo(proposed);
    body->layout()->addWidget(combo);
    int other = proposed;
    const bool asked = co_await askAsync(QStringLiteral("Swap two Set Lists"), body, QStringLiteral("Apply"), nullptr, 460,
                                         [&other, combo, proposed] { other = editChosenList(combo, proposed); });
    if (!asked)
        co_return;
    const bool kept = co_await applyAsync(EditWords::setListSwapLists(m_listIndex, other, factoryBanks()));
    if (kept) co_await chooseListAsync(other);
}

}  // namespace plexa::views
