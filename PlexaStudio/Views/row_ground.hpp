#pragma once
// row_ground: the ground of one row of the pages' painted tables: the selection fill, else the
// hover fill (where rows answer hovering), and a hairline under every row but the last.
#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QPainter>
#include <QStyleOptionViewItem>

namespace plexa::views {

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

}  // namespace plexa::views
