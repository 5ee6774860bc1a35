#pragma once
// row_painting: what the pages' painted tables share: lengths at the window's zoom, a text
// style's font, column boxes across a row, a row's ground, and its texts and chips, each cut with
// an ellipsis to its box; and the list model that holds a table's rows.
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QAbstractListModel>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace plexa::views {

// A length of the design at the zoom in use.
inline int rowScaled(double pixels) { return qRound(pixels * ui::Theme::instance().uiScale()); }

// The font of a text style, at a size in design pixels and a weight when given.
inline QFont rowFont(const QStringList& classes, const QFont& base, double pixelSize = 0, int weight = 0) {
    QFont font = ui::TextStyles::fontFor(classes, base);
    if (pixelSize > 0) font.setPointSizeF(ui::Theme::pointsFromPixels(pixelSize * ui::Theme::instance().uiScale()));
    if (weight > 0) font.setWeight(QFont::Weight(weight));
    return font;
}

// The boxes of a row's columns, in design widths; a width of 0 takes what the others leave.
template <std::size_t N>
std::array<QRect, N> rowColumnBoxes(const std::array<int, N>& widths, const QRect& line, int paddingX) {
    std::array<QRect, N> boxes;
    int fixed = 0;
    for (int width : widths) fixed += rowScaled(width);
    const int inner = line.width() - 2 * rowScaled(paddingX);
    int x = line.left() + rowScaled(paddingX);
    for (std::size_t column = 0; column < N; ++column) {
        const int width = widths[column] ? rowScaled(widths[column]) : std::max(0, inner - fixed);
        boxes[column] = QRect(x, line.top(), width, line.height());
        x += width;
    }
    return boxes;
}

// The selection fill, else the hover fill (where rows answer hovering), and a hairline under
// every row but the last.
inline void paintRowGround(QPainter* painter, const QStyleOptionViewItem& option, bool lineBelow, bool hover = true) {
    const QWidget* view = option.widget;
    const QRect area = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(area, ui::DesignTokens::brush(view, "BrushSurfaceSelected"));
    else if (hover && (option.state & QStyle::State_MouseOver))
        painter->fillRect(area, ui::DesignTokens::brush(view, "BrushSurfaceHover"));
    if (lineBelow)
        painter->fillRect(QRect(area.left(), area.bottom(), area.width(), 1),
                          ui::DesignTokens::brush(view, "BrushStrokeHairline"));
}

// Word wrap, or wrap anywhere when one word is wider than `width` (a long file or set name), so no
// text is cut at its column's edge.
inline int rowWrapFlag(const QFont& font, int width, const QString& text) {
    const QFontMetrics metrics(font);
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > width) return Qt::TextWrapAnywhere;
    return Qt::TextWordWrap;
}

// One line of text in its box, vertically centred.
inline void paintRowText(QPainter* painter, const QRect& box, const QFont& font, const QString& text,
                         const QColor& colour, Qt::Alignment align = Qt::AlignLeft) {
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// The width a chip needs for its text, and its box at the start of a column, `gap` short of its end.
inline int rowChipWidth(const QFont& font, const QString& text) {
    return QFontMetrics(font).horizontalAdvance(text) + 2 * rowScaled(7) + 2;
}
inline QRect rowChipBox(const QRect& column, const QFont& font, const QString& text, int gap) {
    const int height = QFontMetrics(font).height() + 2 * rowScaled(2) + 2;
    return QRect(column.left(), column.center().y() - height / 2 + 1,
                 std::min(rowChipWidth(font, text), column.width() - gap), height);
}

// A chip ("chip": the overlay surface, rounder) or a pill ("pill": the control surface).
inline void paintRowChip(QPainter* painter, const QWidget* view, const QRect& box, const QFont& font,
                         const QString& text, const QColor& textColour, bool pill) {
    if (box.width() <= 2) return;
    QPainterPath path;
    const double radius = rowScaled(pill ? 3 : 5);
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(path, ui::DesignTokens::brush(view, pill ? "SurfaceControl" : "BrushSurfaceOverlay"));
    painter->setPen(QPen(ui::DesignTokens::color(view, pill ? "BorderDefault" : "BrushStrokeHairline"), 1));
    painter->drawPath(path);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const int padding = rowScaled(7);
    paintRowText(painter, box.adjusted(padding, 0, -padding, 0), font, text, textColour);
}

// A painted table's rows, one list item each; the table says what each row shows (data).
template <class Row>
class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    const Row& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    const std::vector<Row>& rows() const { return m_rows; }
    void setRows(std::vector<Row> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

protected:
    std::vector<Row> m_rows;
};

}  // namespace plexa::views
