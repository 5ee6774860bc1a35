/*
 * Paints the tile anew on each call: a diagonal gradient between two theme colours inside a
 * rounded square, then a white letter centred over it. Nothing is cached, so the colours are the
 * ones the theme gives at the time of the call.
 */
#include "App/brand_tile.hpp"

#include "Duderu.UI/Themes/theme.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace plexa::app {

QPixmap brandTile(int side, double radius) {
    const ui::Theme& theme = ui::Theme::instance();
    const qreal ratio = 3;
    // For a side of 40 the pixmap holds 120 by 120 pixels, and the ratio set on it next lets all
    // drawing below stay in 0 to 40 coordinates.
    QPixmap tile(QSize(side, side) * ratio);
    tile.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined contents, and the corners outside the rounded shape are
    // not painted later.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, side, side);
    fill.setColorAt(0, theme.color("BrushAccent"));
    fill.setColorAt(1, theme.color("BrushViolet"));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    painter.fillPath(shape, fill);
    const int letterPixels = qRound(side * 0.57);
    QFont letter = theme.uiFont(letterPixels, 700);
    letter.setPixelSize(letterPixels);
    painter.setFont(letter);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, QStringLiteral("P"));
    return tile;
}

}  // namespace plexa::app
