#pragma once
// touchview_layout: the fixed geometry of the DUDERU Set List Play page, shared by its drawing
// and its hit tests. All values are screen pixels.
#include "Duderu.TouchView/set_list_records.hpp"

#include <QRectF>

#include <array>
#include <vector>

namespace plexa::touchview {

class TouchViewLayout {
public:
    static constexpr double kTileWidth = 184;
    static constexpr double kTileHeight = 71;

    // The three slots-per-page buttons.
    static const std::array<QRectF, 3>& sizeButtons();
    // Left edges of the four tile columns and tops of the four tile rows.
    static constexpr std::array<double, 4> kTileLefts = {12, 209, 406, 603};
    static constexpr std::array<double, 4> kTileTops = {166, 246, 326, 406};
    // Offsets of a tile's text lines from its top.
    static constexpr std::array<double, 4> kTileTextTops = {7, 22, 41, 56};
    // The Comment Pad's three brightness tools and five font buttons.
    static const std::array<QRectF, 3>& padTools();
    static const std::array<QRectF, 5>& fontButtons();
    // The font of each font button, left to right.
    static constexpr std::array<CommentFont, 5> kFontOrder = {CommentFont::XS, CommentFont::S, CommentFont::M, CommentFont::L, CommentFont::XL};

    // The tile rows a style uses; the rows above are left to the comment.
    static std::vector<double> rowTops(SlotStyle style);
    // The k-th shown tile; throws std::invalid_argument for a negative k.
    static QRectF tile(SlotStyle style, int k);
    // The comment above the tiles.
    static QRectF commentArea(SlotStyle style);
};

}  // namespace plexa::touchview
