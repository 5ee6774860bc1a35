// sound_rows: the model's rows and cells, and where the delegate paints each part of a row.
#include "Views/Pages/sound_rows.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace plexa::views {

using ui::DesignTokens;

namespace {

// Paints one row of the sound table and answers its tool tips, working from a row's cells alone.
// paint and helpEvent each fetch the cells from the model by row number and pass them to layoutOf,
// so a tip appears exactly where the badge was drawn. Nothing is kept between calls: a change in
// the rows, the font or the row's rectangle shows at the next paint. Column positions 0 to 5 stand
// for bank, slot, name, middle, transfer and size, and the widths, the layout and the painting
// must keep to that order.
const QString kBadgeTip = QStringLiteral("Named Init, but its settings were edited: it is kept as a sound");
constexpr int kBrowseCellPaddingX = 12;  // as the table header's padding, so cells sit under their titles
constexpr int kBrowseRowHeight = 36;

}  // namespace

// The kinds differ in two columns: the middle one is 136 for a Program's engine pill but 76 for
// the shorter Timbres chip, and the size one is 80 against 90. The 0 must stay at position 2, as
// layoutOf shares that column between name and badge.
std::array<int, 6> browseColumnWidths(SoundBrowsePage::Kind kind) {
    if (kind == SoundBrowsePage::Kind::Programs) return {84, 58, 0, 136, 180, 80};
    return {84, 58, 0, 76, 180, 90};
}

SoundRowLayout SoundRowDelegate::layoutOf(const QStyleOptionViewItem& option, const SoundRowModel& model,
                                          const SoundRowCells& cells) {
    SoundRowLayout layout;
    const QRect area = option.rect;
    layout.columns = rowColumnBoxes(browseColumnWidths(model.kind()), area, kBrowseCellPaddingX);
    // Takes 10 off the right, so that neither the name nor its badge touches the middle column.
    const QRect nameColumn = layout.columns[2].adjusted(0, 0, -rowScaled(10), 0);
    // The same fallback as in paint: the text has to be measured here with the font it is later
    // drawn in, or the badge would sit too near the name or too far from it.
    const QFont base = option.widget ? option.widget->font() : option.font;
    if (!cells.badge.isEmpty()) {
        const QFont font = badgeFont(base);
        const QFont nameFont = rowFont({}, base, 0, 600);
        // The name comes first: the badge takes what is left and is cut, or left out when too narrow.
        // The name is cut only where even the narrowest badge would not fit beside it.
        const int nameAdvance = QFontMetrics(nameFont).horizontalAdvance(cells.name) + 1;
        const int badgeWidth = rowChipWidth(font, cells.badge);
        const int spacing = rowScaled(8);
        const int narrowestBadge = rowScaled(40);
        // Unscaled example: in a column 200 wide with a badge of 90, a name of 180 is held to 200
        // - 40 - 8 = 152 and the badge is cut to 40. A name of 100 keeps its full width, and the
        // badge fits whole, as 92 are left.
        const int nameWidth = std::min(
            nameAdvance, std::max(nameColumn.width() / 2, nameColumn.width() - std::min(badgeWidth, narrowestBadge) - spacing));
        layout.name = QRect(nameColumn.left(), area.top(), nameWidth, area.height());
        const int room = std::min(badgeWidth, nameColumn.right() - layout.name.right() - spacing);
        const int height = QFontMetrics(font).height() + 2 * rowScaled(2) + 2;
        // When this fails, layout.badge stays a null rectangle, which paint and helpEvent both
        // read as no badge.
        if (room >= narrowestBadge)
            layout.badge = QRect(layout.name.right() + 1 + spacing, area.center().y() - height / 2 + 1, room, height);
    } else {
        layout.name = nameColumn;
    }
    return layout;
}

void SoundRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is unchecked: the view's model must be a SoundRowModel itself, as a proxy model in
    // between would make it undefined behaviour.
    const auto* model = static_cast<const SoundRowModel*>(index.model());
    const SoundRowCells cells = model->cellsAt(index.row());
    const QWidget* view = option.widget;
    // Paired with the restore at the end, so an early return added in between would leak this
    // row's pen and font into the next.
    painter->save();
    // The flag is true for every row but the last: of 5 rows, row 3 gives 4 < 5 and row 4 gives 5
    // < 5.
    paintRowGround(painter, option, index.row() + 1 < model->rowCount());

    const SoundRowLayout layout = layoutOf(option, *model, cells);
    const QFont base = view ? view->font() : option.font;
    const QColor primary = DesignTokens::color(view, "BrushTextPrimary");
    const QColor secondary = DesignTokens::color(view, "BrushTextSecondary");
    const int gap = rowScaled(10);
    // Measures a chip for its column; each caller must pass the font it then paints with, or the
    // text would not match its box.
    const auto chipBox = [gap](const QRect& column, const QFont& font, const QString& text) {
        return rowChipBox(column, font, text, gap);
    };

    paintRowText(painter, layout.columns[0].adjusted(0, 0, -gap, 0), rowFont({QStringLiteral("caption")}, base), cells.bank,
              secondary, Qt::AlignLeft);
    if (!cells.slot.isEmpty())
        paintRowChip(painter, view, chipBox(layout.columns[1], chipFont(base), cells.slot), chipFont(base), cells.slot,
                  secondary, false);
    paintRowText(painter, layout.name, rowFont({}, base, 0, 600), cells.name, primary, Qt::AlignLeft);
    if (!layout.badge.isEmpty())
        paintRowChip(painter, view, layout.badge, badgeFont(base), cells.badge, primary, false);
    if (!cells.middle.isEmpty()) {
        const bool programs = model->kind() == SoundBrowsePage::Kind::Programs;
        // The font follows the kind, as do the colour and the last flag below: a Program's engine
        // is a pill in the primary colour, a Timbres count a plain chip in the secondary one.
        const QFont font = programs ? pillFont(base) : chipFont(base);
        paintRowChip(painter, view, chipBox(layout.columns[3], font, cells.middle), font, cells.middle,
                  programs ? primary : secondary, programs);
    }
    if (!cells.transfer.isEmpty())
        paintRowChip(painter, view, chipBox(layout.columns[4], badgeFont(base), cells.transfer), badgeFont(base),
                  cells.transfer, cells.transferColour, false);
    if (model->kind() == SoundBrowsePage::Kind::Programs)
        paintRowText(painter, layout.columns[5], rowFont({QStringLiteral("mono")}, base), cells.size, secondary, Qt::AlignLeft);
    else
        paintRowText(painter, layout.columns[5], rowFont({QStringLiteral("caption")}, base), cells.size, secondary,
                  Qt::AlignRight);
    painter->restore();
}

// Every row asks for the same height whatever it holds, so no cells are read, and for no width of
// its own.
QSize SoundRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, rowScaled(kBrowseRowHeight)};
}

bool SoundRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    // Other help events, and a pointer over no row, go to the base class; past this line
    // index.row() is a valid row for cellsAt.
    if (event->type() != QEvent::ToolTip || !index.isValid()) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto* model = static_cast<const SoundRowModel*>(index.model());
    const SoundRowCells cells = model->cellsAt(index.row());
    const SoundRowLayout layout = layoutOf(option, *model, cells);
    if (!layout.badge.isEmpty() && layout.badge.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), kBadgeTip, view);
        return true;
    }
    // The whole size column answers, not just its text, and only for rows that have something to
    // say there.
    if (!cells.sizeTip.isEmpty() && layout.columns[5].contains(event->pos())) {
        QToolTip::showText(event->globalPos(), cells.sizeTip, view);
        return true;
    }
    // Over any other part of the row a tip left from the badge or the size is taken down;
    // returning true here means the base class is not asked for one.
    QToolTip::hideText();
    event->ignore();
    return true;
}

}  // namespace plexa::views
