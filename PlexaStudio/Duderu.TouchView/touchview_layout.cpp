/*
 * Works out where the Play page puts its buttons, tiles and comment. The rows a style uses decide
 * both the tile positions and the comment's height, so the two cannot overlap.
 */
#include "Duderu.TouchView/touchview_layout.hpp"

#include <algorithm>
#include <stdexcept>

namespace plexa::touchview {

const std::array<QRectF, 3>& TouchViewLayout::sizeButtons() {
    static const std::array<QRectF, 3> buttons = {QRectF(500, 31, 68, 24), QRectF(570, 31, 68, 24), QRectF(640, 31, 68, 24)};
    return buttons;
}

const std::array<QRectF, 3>& TouchViewLayout::padTools() {
    static const std::array<QRectF, 3> tools = {QRectF(14, 93, 51, 29), QRectF(66, 93, 52, 29), QRectF(119, 93, 51, 29)};
    return tools;
}

const std::array<QRectF, 5>& TouchViewLayout::fontButtons() {
    static const std::array<QRectF, 5> buttons = {QRectF(425, 508, 40, 30), QRectF(471, 508, 40, 30), QRectF(517, 508, 40, 30),
                                                  QRectF(563, 508, 40, 30), QRectF(609, 508, 40, 30)};
    return buttons;
}

std::vector<double> TouchViewLayout::rowTops(SlotStyle style) {
    switch (style) {
    case SlotStyle::Slots8: return {kTileTops[2], kTileTops[3]};
    case SlotStyle::Slots4: return {kTileTops[3]};
    case SlotStyle::Slots16: break;
    }
    return {kTileTops.begin(), kTileTops.end()};
}

QRectF TouchViewLayout::tile(SlotStyle style, int k) {
    if (k < 0) throw std::invalid_argument("A Set List tile number cannot be negative.");
    const std::vector<double> rows = rowTops(style);
    // Tiles fill rows of four from the left. A k past the last row is held in that row: with
    // Slots8, k = 9 gives row 2, cut to 1, and column 1, the same place as k = 5.
    const int row = std::min(k / 4, static_cast<int>(rows.size()) - 1);
    return QRectF(kTileLefts[static_cast<std::size_t>(k % 4)], rows[static_cast<std::size_t>(row)], kTileWidth, kTileHeight);
}

QRectF TouchViewLayout::commentArea(SlotStyle style) {
    const double firstRow = rowTops(style).front();
    // The comment ends 6 pixels above the first tile row: for Slots8 that row is at 326, so the
    // height is 231 and the bottom 320.
    return QRectF(13, 89, 774, firstRow - 6 - 89);
}

}  // namespace plexa::touchview
