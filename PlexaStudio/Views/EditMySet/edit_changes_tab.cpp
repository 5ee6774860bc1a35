// edit_changes_tab: the Changes tab of Edit my set: the changes kept for this set with Take back
// this change on the left, Compare with original and what differs from the set as saved on the
// right.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Views/EditMySet/edit_set_parts.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views {

using Json = EditWords::Json;

namespace {

// Clears the pane down to its last layout item, the stretch that buildChanges puts there, so new
// rows can again be inserted above it. takeAt only detaches an item from the layout, so the widget
// and the item are deleted separately, the widget first because it is reached through the item.
// Deleting a grid widget also deletes the labels in it.
void emptyPane(QVBoxLayout* pane) {
    while (pane->count() > 1) {
        QLayoutItem* item = pane->takeAt(0);
        delete item->widget();
        delete item;
    }
}

}  // namespace

// Builds the page without a parent, so the caller has to place it. This must run before
// loadChangesAsync, updateChangeButtons or compareAsync, which use the list, button and pane set
// here without a null check.
QWidget* EditSetWindow::buildChanges() {
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(0, 12, 0, 0);
    columns->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(editHeading(QStringLiteral("Changes kept for this set")));
    m_changesList = new QListWidget;
    m_changesList->setObjectName(QStringLiteral("EditChangesList"));
    m_changesList->setWordWrap(true);
    left->addWidget(m_changesList, 1);
    m_takeBack = editSmallButton(QStringLiteral("Take back this change"), QStringLiteral("EditTakeBack"),
                                 QStringLiteral("Take out the chosen change; the changes after it are worked out again"));
    left->addWidget(editButtonRow({m_takeBack}));
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(editHeading(QStringLiteral("Compared with your set as saved")));
    m_compare = editSmallButton(QStringLiteral("Compare with original"), QStringLiteral("EditCompare"),
                                QStringLiteral("What differs from your set as saved, read from the edited file"));
    right->addWidget(editButtonRow({m_compare}));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("EditCompareRows"));
    scroll->setWidgetResizable(true);
    // The rows wrap to the pane's width: it scrolls down only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pane = new QWidget;
    // Not its wrapped labels' narrowest layout: the pane takes the viewport's width and the
    // height its rows need at that width.
    pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_comparePane = new QVBoxLayout(pane);
    m_comparePane->setSpacing(6);
    // This stretch stays the last item: it holds short content at the top, and emptyPane counts on
    // it being there.
    m_comparePane->addStretch(1);
    scroll->setWidget(pane);
    right->addWidget(scroll, 1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    connect(m_changesList, &QListWidget::currentRowChanged, this, [this] { updateChangeButtons(); });
    connect(m_takeBack, &QPushButton::clicked, this, [this] { start([this] { return takeBackAsync(); }); });
    connect(m_compare, &QPushButton::clicked, this, [this] { start([this] { return compareAsync(); }); });
    return page;
}

// Refills m_changes and the list from one reply, so the two agree. The list is cleared only after
// the reply has arrived, so a call that throws leaves the old rows standing.
QCoro::Task<> EditSetWindow::loadChangesAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_list"), args());
    m_changes = EditWords::changes(reply);
    m_changesList->clear();
    // This row carries no UserRole value, which is how updateChangeButtons and takeBackAsync tell
    // it from a real change.
    if (m_changes.empty()) new QListWidgetItem(QStringLiteral("No changes yet."), m_changesList);
    for (const auto& change : m_changes) {
        QStringList lines{EditWords::changeLine(change.index, change.label)};
        // At most six detail lines are shown: a change with 9 lines shows 6 and a closing line for
        // the other 3, while one with exactly 6 has no closing line.
        for (int i = 0; i < std::min<int>(6, int(change.lines.size())); ++i) lines << QStringLiteral("   ") + change.lines.at(i);
        if (change.lines.size() > 6) lines << EditWords::moreLines(int(change.lines.size()) - 6);
        auto* item = new QListWidgetItem(lines.join(QLatin1Char('\n')), m_changesList);
        // The change's own index is stored, not the row number, because donor.edit_remove is later
        // given this value.
        item->setData(Qt::UserRole, change.index);
        item->setData(Qt::AccessibleTextRole, EditWords::changeLine(change.index, change.label));
    }
    // Until a comparison has been made the pane holds a hint; emptying it first keeps repeated
    // loads from stacking hints. Once m_compared is set, this load leaves the pane alone.
    if (!m_compared) {
        emptyPane(m_comparePane);
        m_comparePane->insertWidget(0, editWrapped(QStringLiteral("What differs from your set as saved, read from the edited file.")));
    }
    // Called directly because clearing a list that had no current row emits no currentRowChanged.
    updateChangeButtons();
}

void EditSetWindow::updateChangeButtons() {
    const QListWidgetItem* item = m_changesList->currentItem();
    m_takeBack->setEnabled(item && item->data(Qt::UserRole).isValid());
}

QCoro::Task<> EditSetWindow::takeBackAsync() {
    const QListWidgetItem* item = m_changesList->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid()) co_return;
    // The index is copied out before the first co_await, since a reload during a wait deletes the
    // list items and would leave the pointer dangling.
    const int chosen = item->data(Qt::UserRole).toInt();
    QString label;
    int later = 0;
    // With indexes 0 to 4 and 2 chosen, later becomes 2 and the user is asked first; with 4 chosen
    // it stays 0 and no question appears.
    for (const auto& change : m_changes) {
        if (change.index == chosen) label = change.label;
        if (change.index > chosen) ++later;
    }
    if (later > 0) {
        const bool asked = co_await askAsync(QStringLiteral("Take back this change"),
                                             editWrapped(EditWords::takeBackConfirm(label, later), 560),
                                             QStringLiteral("Take back"), nullptr, 460);
        if (!asked) co_return;
    }
    // A change made meanwhile elsewhere may have moved the one shown: never take back another.
    const auto current = EditWords::changes(co_await m_call(QStringLiteral("donor.edit_list"), args()));
    // The index must still exist and carry the same label, since after a shift the same number can
    // belong to another change.
    const auto same = std::find_if(current.begin(), current.end(), [&](const auto& c) { return c.index == chosen; });
    if (same == current.end() || same->label != label) {
        const QString stale = QStringLiteral("The changes of this set changed meanwhile; here they are again. Nothing was taken back.");
        co_await reloadAfterChangeAsync();
        setStatus(stale);
        co_await noticeAsync(QStringLiteral("The changes changed meanwhile"), stale);
        co_return;
    }
    Json params = args();
    params["opIndex"] = chosen;
    const Json reply = co_await m_call(QStringLiteral("donor.edit_remove"), params);
    setStatus(EditWords::removed(reply));
    co_await reloadAfterChangeAsync();
    // The notes come from the removal's reply and are shown last, once the list has been reloaded.
    const QStringList notes = EditWords::removedNotes(reply);
    if (!notes.isEmpty())
        co_await noticeAsync(QStringLiteral("Taken back: some later changes no longer apply"), notes.join(QStringLiteral("\n\n")));
}

// Replaces the pane's content with one heading and one grid per section. The pane is emptied only
// after the report has been received and sorted into sections, so a failed call keeps the earlier
// content.
QCoro::Task<> EditSetWindow::compareAsync() {
    const Json reply = co_await m_call(QStringLiteral("donor.edit_report"), args());
    const auto sections = EditWords::compare(reply, [this](const QString& kind, int bank) { return bankName(kind, bank); });
    emptyPane(m_comparePane);
    m_compared = true;
    // Next insert position, which keeps sections in order above the stretch: heading 0, grid 1,
    // next heading 2, with one more place used when a section is cut short.
    int at = 0;
    if (sections.empty())
        m_comparePane->insertWidget(at++, editWrapped(QStringLiteral("The edited set is the same as your set as saved."), 560));
    for (const auto& section : sections) {
        auto* title = editHeading(EditWords::sectionTitle(section.title, int(section.rows.size())));
        m_comparePane->insertWidget(at++, title);
        auto* grid = new QWidget;
        auto* cells = new QGridLayout(grid);
        cells->setHorizontalSpacing(12);
        cells->setVerticalSpacing(2);
        // The before and after columns share the spare width equally.
        cells->setColumnStretch(1, 1);
        cells->setColumnStretch(3, 1);
        // Each row makes four labels, so the cap holds a section to 1600 of them. With 1000 rows,
        // 400 are shown, the heading still gets the full 1000 and the closing line gets 600.
        const int shown = std::min<int>(400, int(section.rows.size()));
        for (int row = 0; row < shown; ++row) {
            const auto& entry = section.rows[std::size_t(row)];
            cells->addWidget(editWrapped(entry.where), row, 0);
            cells->addWidget(editWrapped(entry.before), row, 1);
            cells->addWidget(new QLabel(QStringLiteral("\u2192")), row, 2);
            cells->addWidget(editWrapped(entry.after), row, 3);
        }
        m_comparePane->insertWidget(at++, grid);
        if (section.rows.size() > 400)
            m_comparePane->insertWidget(at++, editWrapped(EditWords::moreCompared(int(section.rows.size()) - 400)));
    }
}

}  // namespace plexa::views
