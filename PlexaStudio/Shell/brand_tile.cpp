/*
 * Builds the tile as vector shapes with theme colours, then rasterises them into a pixmap.
 * brandTile takes its geometry and colours from brandMark, so both give the same picture. Colours
 * are read at call time; a finished pixmap does not follow a later variant switch.
 */
#include "Shell/brand_tile.hpp"

#include "Duderu.UI/Themes/theme.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

namespace plexa::shell {

BrandMark brandMark(double side, double radius) {
    const ui::Theme& theme = ui::Theme::instance();
    BrandMark mark;
    mark.tile.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    mark.from = theme.color("BrushAccent");
    mark.to = theme.color("BrushViolet");
    const double letterPixels = side * 0.57;
    QFont letter = theme.uiFont(letterPixels, 700);
    // Pixel sizes are whole and must be positive: side 32 gives 18.24, set as 18, and a tiny side
    // still gets 1.
    letter.setPixelSize(qMax(1, qRound(letterPixels)));
    // Centred as a centred line of text is: its advance across, its ascent and descent down.
    const QString text = QStringLiteral("P");
    const QFontMetricsF metrics(letter);
    const QPointF baseline((side - metrics.horizontalAdvance(text)) / 2,
                           (side - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent());
    mark.letter.addText(baseline, letter, text);
    return mark;
}

QPixmap brandTile(int side, double radius) {
    const qreal ratio = 3;
    QPixmap tile(QSize(side, side) * ratio);
    // Set before painting, so the painter works in `side` units: side 32 fills a 96 by 96 pixmap.
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    const BrandMark mark = brandMark(side, radius);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, side, side);
    fill.setColorAt(0, mark.from);
    fill.setColorAt(1, mark.to);
    painter.fillPath(mark.tile, fill);
    painter.fillPath(mark.letter, Qt::white);
    return tile;
}

}  // namespace plexa::shell
