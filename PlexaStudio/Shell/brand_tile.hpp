#pragma once
// brand_tile: the app's tile, drawn rather than loaded (its artwork is not part of the sources):
// a rounded square in the accent colours with a white "P", for the header, the About window, the
// export window and the desktop icons the package installs.
#include <QColor>
#include <QPainterPath>
#include <QPixmap>

namespace plexa::shell {

// The tile's shapes in a square of `side` units: the rounded square, filled with a diagonal
// gradient from `from` (top left) to `to` (bottom right), and the letter's outline, filled white.
struct BrandMark {
    QPainterPath tile;
    QPainterPath letter;
    QColor from;
    QColor to;
};

BrandMark brandMark(double side, double radius);

// `side` and `radius` in device-independent pixels, drawn sharp at three times that.
QPixmap brandTile(int side, double radius);

}  // namespace plexa::shell
