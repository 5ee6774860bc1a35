// The NAUTILUS Home page geometry (tiles, rows, comment area) and its text styles.
#include "Duderu.TouchView/nautilus_layout.hpp"
#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace plexa::touchview {
namespace {

// Pins the Home page geometry and the text styles to exact numbers, with no window or painter
// involved. The figures hang together: the row tops fix the y of the tiles, and the comment area
// ends four pixels above the first row, so moving a row changes all three tests. Styles with fewer
// slots keep the lowest rows and leave the space above to the comment. On the text side a font
// size is derived from the wanted height of the capitals, so the tables list that height instead
// of a point size.
TEST(NautilusLayout, RowTopsSitAtTheBottomOfTheTileArea) {
    EXPECT_EQ(NautilusLayout::rowTops(SlotStyle::Slots16), (std::vector<double>{145.5, 215.2, 284.8, 354.5}));
    EXPECT_EQ(NautilusLayout::rowTops(SlotStyle::Slots8), (std::vector<double>{284.8, 354.5}));
    EXPECT_EQ(NautilusLayout::rowTops(SlotStyle::Slots4), (std::vector<double>{354.5}));
}

// The column is the index modulo four and the row is the index divided by four. Index 5 is thus
// column 1, row 1: x is 13 + 197 = 210 and y is the second row top, 215.2.
TEST(NautilusLayout, TilesByStyleAndIndex) {
    struct Case {
        SlotStyle style;
        int index;
        QRectF tile;
    };
    const std::vector<Case> cases = {
        {SlotStyle::Slots16, 0, QRectF(13, 145.5, 183, 60.5)},   {SlotStyle::Slots16, 5, QRectF(210, 215.2, 183, 60.5)},
        {SlotStyle::Slots16, 15, QRectF(604, 354.5, 183, 60.5)}, {SlotStyle::Slots8, 0, QRectF(13, 284.8, 183, 60.5)},
        {SlotStyle::Slots8, 7, QRectF(604, 354.5, 183, 60.5)},   {SlotStyle::Slots4, 0, QRectF(13, 354.5, 183, 60.5)},
        {SlotStyle::Slots4, 3, QRectF(604, 354.5, 183, 60.5)},
        // Past the last row the tiles stay on it.
        {SlotStyle::Slots4, 6, QRectF(407, 354.5, 183, 60.5)},
    };
    // QRectF compares with a small tolerance, so rounding in a tile's numbers does no harm here,
    // whereas the row tops are compared as exact doubles.
    for (const Case& c : cases) EXPECT_EQ(NautilusLayout::tile(c.style, c.index), c.tile) << int(c.style) << " " << c.index;
    // The two ends differ: an index past the last row is held on it (index 6 with four slots lands
    // in column 2 of the one row), but a negative index throws.
    EXPECT_THROW(NautilusLayout::tile(SlotStyle::Slots16, -1), std::invalid_argument);
}

TEST(NautilusLayout, CommentAreaFillsDownToTheFirstRow) {
    struct Case {
        SlotStyle style;
        double height;
    };
    for (const Case& c : {Case{SlotStyle::Slots16, 64.5}, Case{SlotStyle::Slots8, 203.8}, Case{SlotStyle::Slots4, 273.5}}) {
        // The area reaches from 13 to 787, the right edge of the fourth tile column. Its height is
        // the first row top less 4 less 77, so sixteen slots give 145.5 - 4 - 77 = 64.5.
        const QRectF area = NautilusLayout::commentArea(c.style);
        EXPECT_EQ(area.x(), 13);
        EXPECT_EQ(area.y(), 77);
        EXPECT_EQ(area.width(), 774);
        EXPECT_NEAR(area.height(), c.height, 1e-9) << int(c.style);
    }
}

TEST(NautilusLayout, ButtonTables) {
    EXPECT_EQ(NautilusLayout::sizeButtons()[0], QRectF(500, 27, 68, 21));
    EXPECT_EQ(NautilusLayout::sizeButtons()[2], QRectF(640, 27, 68, 21));
    EXPECT_EQ(NautilusLayout::padTools()[1], QRectF(68, 82, 48, 22));
    EXPECT_EQ(NautilusLayout::fontButtons()[3], QRectF(595, 441, 55, 28));
    // Links a font button's index to its size. The first button is S, so XS, though a valid stored
    // value, is not the start of the row.
    EXPECT_EQ(NautilusLayout::kFontOrder[0], CommentFont::S);
    EXPECT_EQ(NautilusLayout::kFontOrder[3], CommentFont::XL);
}

TEST(NautilusText, StylesAreArialSizedByTheirCapitals) {
    struct Case {
        const char* name;
        std::function<const TextStyle&()> style;
        int weight;
        double cap;
        double scaleX;
        double lineHeight;  // NaN: the font's own
    };
    // NaN marks a style without a line height of its own. It never equals itself, so the loop has
    // to ask isnan; a plain comparison would fail even when both sides are NaN.
    const double none = std::nan("");
    const std::vector<Case> cases = {
        {"Title", NautilusText::titleStyle, 400, 10, 0.8, none},
        {"Label", NautilusText::labelStyle, 400, 10, 0.86, none},
        {"Value", NautilusText::valueStyle, 400, 10, 0.82, none},
        {"Bold", NautilusText::boldStyle, 700, 10, 0.8, none},
        {"ClipLine", NautilusText::clipLineStyle, 400, 8.5, 0.86, none},
        {"Tab", NautilusText::tabStyle, 400, 10, 0.81, none},
        {"Group", NautilusText::groupStyle, 400, 10, 0.905, none},
        {"Heading", NautilusText::headingStyle, 700, 17.6, 0.939, none},
        {"SlotName", NautilusText::slotNameStyle, 400, 11.6, 0.92, none},
        {"SlotDetail", NautilusText::slotDetailStyle, 400, 9.6, 0.83, none},
        {"PadTitle", NautilusText::padTitleStyle, 700, 16.5, 0.995, none},
        {"FontButton", NautilusText::fontButtonStyle, 700, 15.5, 1, none},
        {"DialogTitle", NautilusText::dialogTitleStyle, 400, 10, 0.86, none},
        {"Question", NautilusText::questionStyle, 700, 18.5, 0.97, none},
        {"DialogHeading", NautilusText::dialogHeadingStyle, 400, 11, 0.86, none},
        {"ListRow", NautilusText::listRowStyle, 700, 11, 0.94, none},
        {"CommentS", NautilusText::commentS, 400, 8.5, 1.01, 14},
        {"CommentM", NautilusText::commentM, 400, 11, 1.01, 18},
        {"CommentL", NautilusText::commentL, 400, 15, 1, 24.5},
        {"CommentXL", NautilusText::commentXL, 400, 21, 1, 34},
        {"EditText", NautilusText::editTextStyle, 400, 10.5, 1.06, 21},
        {"Key", NautilusText::keyStyle, 400, 10, 0.95, none},
        {"Small", NautilusText::smallStyle, 400, 9, 0.85, 10},
    };
    for (const Case& c : cases) {
        const TextStyle& style = c.style();
        EXPECT_EQ(style.family(), QStringLiteral("Arial")) << c.name;
        EXPECT_EQ(style.weight(), c.weight) << c.name;
        EXPECT_DOUBLE_EQ(style.capRatio(), 0.716) << c.name;
        // Arial's capitals are taken as 0.716 of the font size, so CommentM with capitals of 11
        // pixels needs a size of about 15.36.
        EXPECT_NEAR(style.size(), c.cap / 0.716, 1e-9) << c.name;
        EXPECT_NEAR(style.capHeight(), c.cap, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(style.scaleX(), c.scaleX) << c.name;
        EXPECT_FALSE(style.slashedZero()) << c.name;
        if (std::isnan(c.lineHeight)) {
            EXPECT_TRUE(std::isnan(style.lineHeight())) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(style.lineHeight(), c.lineHeight) << c.name;
        }
    }
    // Ten-pixel capitals give the size the keyboard's own fonts have.
    EXPECT_NEAR(NautilusText::labelStyle().size(), 13.966480, 1e-6);
}

TEST(NautilusText, CommentStyleOfEachFont) {
    // The addresses are compared, not the contents: comment() must hand out the one shared style
    // object. XS has no style of its own and gets that of S.
    EXPECT_EQ(&NautilusText::comment(int(CommentFont::S)), &NautilusText::commentS());
    EXPECT_EQ(&NautilusText::comment(int(CommentFont::XS)), &NautilusText::commentS());
    EXPECT_EQ(&NautilusText::comment(int(CommentFont::M)), &NautilusText::commentM());
    EXPECT_EQ(&NautilusText::comment(int(CommentFont::L)), &NautilusText::commentL());
    EXPECT_EQ(&NautilusText::comment(int(CommentFont::XL)), &NautilusText::commentXL());
    // A value outside the enumeration reads as M.
    EXPECT_EQ(&NautilusText::comment(9), &NautilusText::commentM());
    EXPECT_EQ(&NautilusText::comment(-1), &NautilusText::commentM());
}

}  // namespace
}  // namespace plexa::touchview
