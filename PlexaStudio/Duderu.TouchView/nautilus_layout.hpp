#pragma once
// nautilus_layout: the fixed geometry of the NAUTILUS Set List Home page, shared by its drawing and
// its hit tests. All values are screen pixels of the 800 × 480 picture; the tile rows sit at
// fractional tops, drawn as given.
#include "Duderu.TouchView/set_list_records.hpp"

#include <QRectF>

#include <array>
#include <vector>

namespace plexa::touchview {

class NautilusLayout {
public:
    static constexpr double kTileWidth = 183;
    static constexpr double kTileHeight = 60.5;

    // The three slots-per-page buttons, for 16, 8 and 4 slots.
    static const std::array<QRectF, 3>& sizeButtons();
    static constexpr std::array<double, 4> kTileLefts = {13, 210, 407, 604};
    static constexpr std::array<double, 4> kTileTops = {145.5, 215.2, 284.8, 354.5};
    // Offsets of a tile's number, name and detail lines below its top.
    static constexpr std::array<double, 3> kTileTextTops = {2.5, 25.3, 47.1};
    // The Comment Pad's brightness tools (dim, medium, bright) and its four font buttons.
    static const std::array<QRectF, 3>& padTools();
    static const std::array<QRectF, 4>& fontButtons();
    // The NAUTILUS offers four comment sizes; XS is shown as S.
    static constexpr std::array<CommentFont, 4> kFontOrder = {CommentFont::S, CommentFont::M, CommentFont::L, CommentFont::XL};

    // The tile rows a style uses: fewer slots sit at the bottom of the tile area.
    static std::vector<double> rowTops(SlotStyle style);
    // The k-th shown tile; throws std::invalid_argument for a negative k.
    static QRectF tile(SlotStyle style, int k);
    // The comment between the heading and the first tile row.
    static QRectF commentArea(SlotStyle style);
};

}  // namespace plexa::touchview
