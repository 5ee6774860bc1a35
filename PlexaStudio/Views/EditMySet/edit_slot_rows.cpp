// edit_slot_rows: the slots box of the Set Lists tab: the 128 slot rows of the shown Set List,
// the delegate that paints each (swatch, number, sound, comment), and the box's drags, drops and
// keys.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Shell/slot_drag_formats.hpp"
#include "Views/Common/slot_tile.hpp"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace plexa::views {

namespace {

// Paints one slot row: swatch, number and what it shows, the sound, the comment.
class SlotRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the row's background and selection, then places the four columns over it
    // by hand.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // Without this the style would draw the display text as well, under the text painted
        // below.
        base.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
        const QRect area = option.rect.adjusted(4, 1, -4, -1);
        const bool used = index.data(EditSlotRowsModel::UsedRole).toBool();
        painter->save();
        const QRect swatch(area.left(), area.center().y() - 10, 8, 20);
        if (used) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(index.data(EditSlotRowsModel::ColorRole).value<QColor>());
            painter->drawRoundedRect(swatch, 2, 2);
        }
        // Takes off the fixed parts: 18 for the swatch and the gap after it, 150 for the sound and
        // 20 for two more gaps. The number column gets half of the rest and the comment what
        // remains. A row 400 wide has an area of 392, so rest is 204, the number column is 102
        // wide and the comment 104.
        const int rest = area.width() - 18 - 150 - 20;
        const QRect line(swatch.right() + 10, area.top(), rest / 2, area.height());
        const QRect sound(line.right() + 10, area.top(), 150, area.height());
        const QRect comment(sound.right() + 10, area.top(), area.right() - sound.right() - 10, area.height());
        const QPalette& palette = option.palette;
        // Unused slots show their number line at half strength; the opacity goes back to full
        // before the sound and the comment are drawn.
        painter->setOpacity(used ? 1.0 : 0.5);
        painter->setPen(palette.color(QPalette::Text));
        const QFontMetrics metrics(option.font);
        painter->drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, line.width()));
        painter->setOpacity(1.0);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(sound, Qt::AlignVCenter | Qt::AlignLeft, index.data(EditSlotRowsModel::SoundRole).toString());
        painter->drawText(comment, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(index.data(EditSlotRowsModel::CommentRole).toString(), Qt::ElideRight,
                                             comment.width()));
        // Pairs with the save above, so that pen, brush, opacity and antialiasing don't carry over
        // into the next row.
        painter->restore();
    }

    // At least 22 high: the 20 of the swatch plus the margin of 1 above and below that paint takes
    // off.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {400, std::max(22, QFontMetrics(option.font).height() + 4)};
    }
};

}  // namespace

// Replaces all rows in one model reset, so views drop their old indexes and selection, and whoever
// needs the selection has to set it again. The sound texts are worked out here once, so data()
// needs no bank names while painting.
void EditSlotRowsModel::setRows(std::vector<EditWords::SlotRow> rows, EditWords::BankNamer bankName, bool nautilus) {
    beginResetModel();
    m_rows = std::move(rows);
    m_nautilus = nautilus;
    m_sounds.clear();
    // One text for each row in the same order, because data() looks up both lists with the same
    // row number.
    for (const auto& row : m_rows) m_sounds << EditWords::slotSound(row, bankName);
    endResetModel();
}

// The list is flat: only the invalid root index has rows, and a row has no children.
int EditSlotRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EditSlotRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const auto& row = m_rows[std::size_t(index.row())];
    const QString& sound = m_sounds.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return EditWords::slotLine(row);
    case Qt::AccessibleTextRole:
        // The sound is a column of its own when painted and not part of the display text, so it is
        // added here for screen readers.
        return row.used ? EditWords::slotLine(row) + QStringLiteral("  ") + sound : EditWords::slotLine(row);
    case Qt::ToolTipRole: return row.used ? SlotTile::paletteName(row.color, m_nautilus) : QString();
    case SlotRole: return row.slot;
    case SoundRole: return sound;
    case CommentRole: {
        QString comment = row.comment;
        // Line breaks become blanks so that the comment stays on one painted line; a CR LF pair
        // gives two blanks.
        comment.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return comment;
    }
    case UsedRole: return row.used;
    case ColorRole: return SlotTile::paletteColor(row.color, m_nautilus);
    case ColorNameRole: return SlotTile::paletteName(row.color, m_nautilus);
    default: return {};
    }
}

Qt::ItemFlags EditSlotRowsModel::flags(const QModelIndex& index) const {
    // The space outside the rows takes drops too, as far as the model is concerned; the view's
    // dropEvent then finds no target there and emits nothing.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList EditSlotRowsModel::mimeTypes() const {
    return {shell::SlotDragFormats::editSlots()};
}

// The indexes can come in the order of selection, so the numbers are sorted: rows picked as 9, 7,
// 8 travel as 7, 8, 9.
QMimeData* EditSlotRowsModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> numbers;
    for (const QModelIndex& index : indexes) numbers << index.data(SlotRole).toInt();
    std::sort(numbers.begin(), numbers.end());
    return shell::SlotDragFormats::forEditSlots(numbers);
}

EditSlotsView::EditSlotsView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Holds because sizeHint doesn't look at the index; rows of differing height would need this
    // off.
    setUniformItemSizes(true);
    setItemDelegate(new SlotRowDelegate(this));
}

// An unset canDrag allows the drag. Only the move action is passed on, so a copy is never offered.
void EditSlotsView::startDrag(Qt::DropActions actions) {
    if (canDrag && !canDrag()) return;
    QListView::startDrag(actions & Qt::MoveAction);
}

// Takes drags that began in this same view and carry readable slot numbers. The numbers are only a
// test here; dropEvent reads them again for use.
bool EditSlotsView::acceptsDrag(const QDropEvent* event) const {
    QList<int> numbers;
    return event->source() == this && shell::SlotDragFormats::tryGetEditSlots(event->mimeData(), numbers);
}

void EditSlotsView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrag(event)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void EditSlotsView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsDrag(event)) return event->ignore();
    // Holding a key such as Ctrl can make Qt propose another action, so it is set back to Move on
    // every event.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// Only reports the drop. The base class isn't called, so the model stays as it is and the rows
// change when setRows is next called.
void EditSlotsView::dropEvent(QDropEvent* event) {
    QList<int> numbers;
    if (event->source() != this || !shell::SlotDragFormats::tryGetEditSlots(event->mimeData(), numbers))
        return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const QModelIndex target = indexAt(event->position().toPoint());
    // A drop below the last row is accepted but has no target slot, so no signal follows.
    if (!target.isValid()) return;
    Q_EMIT slotsDropped(numbers, target.data(EditSlotRowsModel::SlotRole).toInt());
}

void EditSlotsView::keyPressEvent(QKeyEvent* event) {
    // Keys on the number pad carry this modifier, and so do the arrow keys on macOS; left in, it
    // would make both comparisons below fail.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        event->accept();
        Q_EMIT removeRequested();
        return;
    }
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && modifiers == Qt::AltModifier) {
        event->accept();
        // Up is -1 and Down is 1. Without Alt the arrows reach the base class and move the current
        // row as usual.
        Q_EMIT stepRequested(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace plexa::views
