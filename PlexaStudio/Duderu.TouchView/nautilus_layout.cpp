/*
 * Turns a slots-per-page style into rectangles: rowTops picks the tile rows, and tile and
 * commentArea both start from it, so the comment grows into the space the dropped rows leave,
 * while the fixed button tables are built once and returned by reference.
 */
#include "Duderu.TouchView/nautilus_layout.hpp"

#include <algorithm>
#include <stdexcept>

namespace plexa::touchview {

const std::array<QRectF, 3>& NautilusLayout::sizeButtons() {
    static const std::array<QRectF, 3> buttons = {QRectF(500, 27, 68, 21), QRectF(570, 27, 68, 21), QRectF(640, 27, 68, 21)};
    return buttons;
}

const std::array<QRectF, 3>& NautilusLayout::padTools() {
    static const std::array<QRectF, 3> tools = {QRectF(16, 82, 48, 22), QRectF(68, 82, 48, 22), QRectF(120, 82, 48, 22)};
    return tools;
}

const std::array<QRectF, 4>& NautilusLayout::fontButtons() {
    static const std::array<QRectF, 4> buttons = {QRectF(424, 441, 55, 28), QRectF(481, 441, 55, 28), QRectF(538, 441, 55, 28),
                                                  QRectF(595, 441, 55, 28)};
    return buttons;
}

std::vector<double> NautilusLayout::rowTops(SlotStyle style) {
    switch (style) {
    case SlotStyle::Slots8: return {kTileTops[2], kTileTops[3]};
    case SlotStyle::Slots4: return {kTileTops[3]};
    case SlotStyle::Slots16: break;
    }
    return {kTileTops.begin(), kTileTops.end()};
}

QRectF NautilusLayout::tile(SlotStyle style, int k) {
    if (k < 0) throw std::invalid_argument("A Set List tile number cannot be negative.");
    const std::vector<double> rows = rowTops(style);
    // An index past the last row stays on that row: with Slots8, k = 5 gives row 1, column 1 at
    // (210, 354.5), and k = 9 gives the same tile.
    const int row = std::min(k / 4, static_cast<int>(rows.size()) - 1);
    return QRectF(kTileLefts[static_cast<std::size_t>(k % 4)], rows[static_cast<std::size_t>(row)], kTileWidth, kTileHeight);
}

QRectF NautilusLayout::commentArea(SlotStyle style) {
    const double firstRow = rowTops(style).front();
    // Four pixels stay free above the first tile row, so Slots8 gives a height of 284.8 - 81 =
    // 203.8.
    return QRectF(13, 77, 774, firstRow - 4 - 77);
}

}  // namespace plexa::touchview
