#pragma once
// brand_tile: the app's tile, drawn rather than loaded (its artwork is not part of the sources):
// a rounded square in the accent colours with a white "P", for the header, the About window and
// the export window.
#include <QPixmap>

namespace plexa::app {

// `side` and `radius` in device-independent pixels, drawn sharp at three times that.
QPixmap brandTile(int side, double radius);

}  // namespace plexa::app
