// The NAUTILUS Set List screen: the Home page (header, tiles, selection and range, comment, bottom
// bar with its EQ thumbnail) and the Comment Pad, checked by pixels; and the texts it shows.
#include "Duderu.TouchView/nautilus_layout.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace plexa::touchview {
namespace {

QString nautilusTestLines(int count) {
    QStringList lines;
    for (int k = 0; k < count; ++k) lines.append(QStringLiteral("Line %1").arg(k));
    return lines.join(QLatin1Char('\n'));
}

// How many lines of a comment in `font` fit in `bottom` when the first sits at `top`.
int nautilusTestVisible(int font, double bottom, double top) {
    const TextStyle& style = NautilusText::comment(font);
    // `top` is where the capitals begin, so capTopOffset is taken off first to reach the top of
    // the line box. For the Comment Pad, with bottom 437 and top 111, this is floor((326 + offset)
    // / line height). A partly fitting line is not counted, and the result is at least 1 even in a
    // space lower than one line.
    return std::max(1, static_cast<int>(std::floor((bottom - (top - style.capTopOffset())) / style.lineHeight())));
}

TEST(NautilusSetListScreen, ScreenGetsBankAForNewSlots) {
    SetListScreen state(duderuSample(), 0);
    EXPECT_EQ(state.initialBank(), QStringLiteral("I-A"));
    NautilusSetListScreen control;
    // Attaching the state is what changes its initial bank from "I-A" to "A", so the first
    // expectation has to run before this call.
    control.setScreen(&state);
    EXPECT_EQ(state.initialBank(), QStringLiteral("A"));
    EXPECT_EQ(control.setListScreen(), &state);
    // Any other object is no page state and is left alone.
    QObject other;
    control.setScreen(&other);
    EXPECT_EQ(control.setListScreen(), nullptr);
    // Nothing is expected after this call; the test just has to get through detaching when no page
    // state is held.
    control.setScreen(nullptr);
}

// Checks number, place and colour of the tiles for the three slot styles. The first tile keeps its
// x and its 183 by 60.5 size; its top moves from 145.5 to 284.8 to 354.5 as the slots go from 16
// to 8 to 4, which leaves more height above for the comment.
TEST(NautilusSetListScreen, TilesTakeTheirSlotColoursForEachStyle) {
    struct Case {
        int style;
        std::size_t count;
        QRectF first;
    };
    for (const Case& c : {Case{0, 16, QRectF(13, 145.5, 183, 60.5)}, Case{1, 8, QRectF(13, 284.8, 183, 60.5)},
                          Case{2, 4, QRectF(13, 354.5, 183, 60.5)}}) {
        NautilusRig rig(duderuSample(c.style));
        const std::vector<QRectF> tiles = rig.control.tileRects();
        // An assertion that ends the test, because front() and the indexing below need the tiles
        // to be there.
        ASSERT_EQ(tiles.size(), c.count) << c.style;
        EXPECT_EQ(tiles.front(), c.first) << c.style;
        const QImage image = rig.render();
        // Starts at 1 because slot 0 is selected: its bar reaches about 14.7 pixels below the
        // tile's top and would cover a sample taken at top + 12.
        for (std::size_t k = 1; k < tiles.size(); ++k) {
            EXPECT_EQ(pixelAt(image, tiles[k].right() - 4, tiles[k].top() + 12), nautilusSlotColour(static_cast<int>(k))) << c.style << " " << k;
        }
        // Above the first row is the comment, drawn on the background.
        EXPECT_EQ(pixelAt(image, tiles[1].right() - 4, tiles.front().top() - 6), nautilusColour("Background")) << c.style;
    }
}

// Samples the selected slot at x + 150, to the right of its number, so that the bar's plain colour
// is read and not a glyph.
TEST(NautilusSetListScreen, SelectionBarIsGreenOrRangeColourWhilePicking) {
    NautilusRig rig;
    const QRectF tile = rig.control.tileRects()[0];
    QImage image = rig.render();
    // The bar rises 2.3 pixels above the tile and is 17 high; the rest of the tile is its colour.
    EXPECT_EQ(pixelAt(image, tile.x() + 150, tile.y() - 1), nautilusColour("Green"));
    // The bar runs from 2.3 above the tile to 17 - 2.3 = 14.7 below its top, so y + 13 is still on
    // the bar and y + 20 is on the tile.
    EXPECT_EQ(pixelAt(image, tile.x() + 150, tile.y() + 13), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, tile.x() + 150, tile.y() + 20), nautilusSlotColour(0));
    // The selected number is drawn in SelectedText on the bar.
    EXPECT_GT(inkedPixels(image, QRectF(tile.x() + 6, tile.y(), 12, 10), nautilusColour("Green")), 0);

    // Switching the range tool on is enough to recolour the bar; no second slot has been picked
    // yet. The image is a snapshot, so it has to be rendered again after the change.
    rig.state.toggleRangeTool();
    image = rig.render();
    EXPECT_EQ(pixelAt(image, tile.x() + 150, tile.y() + 5), nautilusColour("RangeHighlight"));
}

TEST(NautilusSetListScreen, RangeOutlinesTheOtherSlotsOfTheRange) {
    NautilusRig rig;
    rig.state.toggleRangeTool();
    // Slot 0 is selected, so picking slot 2 makes the range 0 to 2. The range tool is switched on
    // first, as the pick belongs to it.
    rig.state.pickRange(2);
    const std::vector<QRectF> tiles = rig.control.tileRects();
    const QImage image = rig.render();
    const QColor range = nautilusColour("RangeHighlight");
    // Slots 1 and 2: two pixels wide, one in from the edge.
    for (int k : {1, 2}) {
        const QRectF t = tiles[static_cast<std::size_t>(k)];
        EXPECT_EQ(pixelAt(image, t.x() + 1, t.y() + 30), range) << k;
        EXPECT_EQ(pixelAt(image, t.x() + 2, t.y() + 30), range) << k;
        // The third pixel in is the tile's own colour again, which pins the outline's width to
        // two: x + 1 and x + 2 on the left, right - 3 and right - 2 on the right.
        EXPECT_EQ(pixelAt(image, t.x() + 3, t.y() + 30), nautilusSlotColour(k)) << k;
        EXPECT_EQ(pixelAt(image, t.right() - 3, t.y() + 30), range) << k;
        EXPECT_EQ(pixelAt(image, t.x() + 100, t.bottom() - 2.5), range) << k;
    }
    // Slot 3 lies outside; slot 0 is the selected one and has its bar instead.
    EXPECT_EQ(pixelAt(image, tiles[3].x() + 2, tiles[3].y() + 30), nautilusSlotColour(3));
    EXPECT_EQ(pixelAt(image, tiles[0].x() + 2, tiles[0].y() + 30), nautilusSlotColour(0));
}

// The style number doubles as the index of its button, so for style 1 button 1 is green and
// buttons 0 and 2 have the Field colour.
TEST(NautilusSetListScreen, SizeButtonOfTheStyleIsGreen) {
    for (int style = 0; style < 3; ++style) {
        NautilusRig rig(duderuSample(style));
        const QImage image = rig.render();
        const auto& buttons = NautilusLayout::sizeButtons();
        for (int k = 0; k < 3; ++k) {
            const QRectF b = buttons[static_cast<std::size_t>(k)];
            // The point 3 pixels in from the corner reads the button's fill; the label is looked
            // for in the area that begins 4 pixels in, against that same fill colour.
            EXPECT_EQ(pixelAt(image, b.x() + 3, b.y() + 3), nautilusColour(k == style ? "Green" : "Field")) << style << " " << k;
            // Every button has its label.
            EXPECT_GT(inkedPixels(image, b.adjusted(4, 4, -4, -4), nautilusColour(k == style ? "Green" : "Field")), 0);
        }
    }
}

// Reads fixed screen points, one or more for each panel or icon. Text is merely checked for having
// ink, since the exact glyph pixels depend on the font rendering.
TEST(NautilusSetListScreen, HeaderAndBottomBarPanels) {
    NautilusRig rig;
    const QImage image = rig.render();
    EXPECT_EQ(pixelAt(image, 790, 4), nautilusColour("PanelDark"));   // page menu button
    EXPECT_EQ(pixelAt(image, 15, 29), nautilusColour("Panel"));       // Set List button
    EXPECT_EQ(pixelAt(image, 340, 30), nautilusColour("Field"));      // Set List field, past the title
    EXPECT_EQ(pixelAt(image, 780, 60), nautilusColour("Panel"));      // heading bar
    EXPECT_EQ(pixelAt(image, 112, 428), nautilusColour("Panel"));     // previous group
    EXPECT_EQ(pixelAt(image, 28, 446), nautilusColour("Arrow"));      // its arrow
    EXPECT_EQ(pixelAt(image, 770, 446), nautilusColour("Arrow"));
    EXPECT_EQ(pixelAt(image, 160, 467), nautilusColour("Green"));     // PLAY is the page shown
    EXPECT_EQ(pixelAt(image, 172, 432), nautilusColour("Text"));      // PLAY icon stripe
    EXPECT_EQ(pixelAt(image, 172, 439), nautilusColour("IconShade"));
    EXPECT_EQ(pixelAt(image, 610, 444), nautilusColour("Text"));      // TONE ADJ bar
    EXPECT_EQ(pixelAt(image, 307, 427), nautilusColour("Panel"));     // EQ button
    EXPECT_GT(inkedPixels(image, QRectF(10, 5, 80, 12), nautilusColour("Background")), 0);  // title
    EXPECT_GT(inkedPixels(image, QRectF(15, 54, 300, 18), nautilusColour("Panel")), 0);     // heading text
}

// Pixels of the EQ thumbnail's top rows that are neither its fill nor its grid: the curve.
int nautilusTestCurvePixels(const QImage& image) {
    int count = 0;
    // Scans 15 rows by 148 columns, y 428 to 442. A flat curve lies at y 446, below these rows,
    // and so counts as 0. The comparison is by exact colour, so blended pixels at the curve's
    // edges count as curve too.
    for (int y = 428; y < 443; ++y) {
        for (int x = 341; x < 489; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c != nautilusColour("EqGraph") && c != nautilusColour("EqGrid") && c != nautilusColour("EqGridBand")) ++count;
        }
    }
    return count;
}

TEST(NautilusSetListScreen, EqThumbnailFollowsTheBandsAndIsFlatWhenBypassed) {
    NautilusRig rig;
    QImage image = rig.render();
    // The sample lifts the low bands 18 dB: at 5/6 scale the curve rises 15 pixels.
    EXPECT_GT(nautilusTestCurvePixels(image), 0);
    // The flat line is at y 446 and 18 dB * 5/6 = 15 pixels, so the raised part of the curve is
    // expected at 446 - 15 = 431.
    EXPECT_EQ(pixelAt(image, 355, 431), nautilusColour("EqCurve"));
    TouchViewSetList bypassed = duderuSample();
    // The band values stay as in the sample, still lifted, so a flat curve can come from the
    // bypass flag alone.
    bypassed.eqBypassed = true;
    rig.state.update(bypassed);
    image = rig.render();
    EXPECT_EQ(nautilusTestCurvePixels(image), 0);
    // Shows that the curve is still drawn when bypassed, as a level line at y 446; a count of 0
    // above would also result from drawing no curve.
    for (double x : {345.0, 400.0, 480.0}) EXPECT_EQ(pixelAt(image, x, 446), nautilusColour("EqCurve")) << x;
}

// The position is a band index that may be fractional, here from 0 to 8 for nine bands. Between
// two bands the level follows half a cosine wave, not a straight line.
TEST(NautilusSetListScreen, LevelBlendsNeighbouringBands) {
    TouchViewSetList list;
    list.eqBands = {10, 20, 0, 0, 0, 0, 0, 0, -8};
    EXPECT_DOUBLE_EQ(NautilusSetListScreen::level(list, 0), 10);
    EXPECT_DOUBLE_EQ(NautilusSetListScreen::level(list, 1), 20);
    EXPECT_NEAR(NautilusSetListScreen::level(list, 0.5), 15, 1e-9);
    // Halfway, a straight line would give 15 as well, so this quarter point tells the two apart:
    // the weight is (1 - cos(45 degrees)) / 2, about 0.146, which gives about 11.46 where a
    // straight line gives 12.5.
    EXPECT_NEAR(NautilusSetListScreen::level(list, 0.25), 10 + 10 * (1 - std::cos(0.25 * std::numbers::pi)) / 2, 1e-9);
    // The last band has no right-hand neighbour to blend with, so its own value must come back
    // exactly.
    EXPECT_DOUBLE_EQ(NautilusSetListScreen::level(list, 8), -8);
    // Outside the bands the ends hold.
    EXPECT_DOUBLE_EQ(NautilusSetListScreen::level(list, -3), 10);
    EXPECT_DOUBLE_EQ(NautilusSetListScreen::level(list, 12), -8);
    list.eqBypassed = true;
    // Band 1 still holds 20, but bypass takes precedence over the stored values.
    EXPECT_DOUBLE_EQ(NautilusSetListScreen::level(list, 1), 0);
}

TEST(NautilusSetListScreen, TypeNameAndSoundText) {
    EXPECT_EQ(NautilusSetListScreen::typeName(0), QStringLiteral("Combination"));
    EXPECT_EQ(NautilusSetListScreen::typeName(1), QStringLiteral("Program"));
    EXPECT_EQ(NautilusSetListScreen::typeName(2), QStringLiteral("Song"));
    // A kind outside 0 to 2 falls back to "Program".
    EXPECT_EQ(NautilusSetListScreen::typeName(7), QStringLiteral("Program"));

    struct Case {
        int kind;
        QString bank;
        int number;
        QString sound;
        QString text;
    };
    // The number is padded with zeros to three digits, so 5 becomes 005 and 127 stays as it is. An
    // empty bank or sound name drops out together with its space, leaving none at either end.
    const std::vector<Case> cases = {
        {1, QStringLiteral("A"), 5, QStringLiteral("Grand Piano"), QStringLiteral("A 005 Grand Piano")},
        {0, QStringLiteral("USER-B"), 127, QString(), QStringLiteral("USER-B 127")},
        {1, QString(), 42, QStringLiteral("Pad"), QStringLiteral("042 Pad")},
        // A song has no bank.
        {2, QStringLiteral("A"), 3, QStringLiteral("Intro"), QStringLiteral("003 Intro")},
    };
    for (const Case& c : cases) {
        TouchViewSlot slot;
        slot.kind = c.kind;
        slot.bankLabel = c.bank;
        slot.number = c.number;
        slot.soundName = c.sound;
        EXPECT_EQ(NautilusSetListScreen::soundText(slot), c.text);
    }
}

// commentInk gives a palette colour name as a C string, hence EXPECT_STREQ, which compares the
// characters and not the pointers. Brightness 0, 1 and 2 stand for dim, medium and bright, and the
// sample starts at medium.
TEST(NautilusSetListScreen, CommentInkFollowsBrightness) {
    SetListScreen state(duderuSample(), 0);
    EXPECT_STREQ(NautilusSetListScreen::commentInk(state), "CommentMedium");
    state.setBrightness(0);
    EXPECT_STREQ(NautilusSetListScreen::commentInk(state), "CommentDim");
    state.setBrightness(2);
    EXPECT_STREQ(NautilusSetListScreen::commentInk(state), "CommentBright");
}

// A short comment, which leaves no room to scroll on either keyboard's screen, draws no bar.
TEST(NautilusSetListScreen, ShortCommentHasNoScrollBar) {
    NautilusRig rig;
    const QImage image = rig.render();
    EXPECT_EQ(pixelAt(image, 783, 90), nautilusColour("Background"));
    // The comment is drawn in the medium colour.
    EXPECT_GT(inkedPixels(image, QRectF(13, 77, 200, 40), nautilusColour("Background")), 0);
}

TEST(NautilusSetListScreen, LongCommentScrollsWithinItsBound) {
    for (int style = 0; style < 3; ++style) {
        TouchViewSetList list = duderuSample(style);
        // Thirty short lines are more than the comment area holds in any of the three styles, so
        // there is something to scroll in each.
        list.slotList[0].comment = nautilusTestLines(30);
        NautilusRig rig(list);
        QImage image = rig.render();
        const QRectF area = NautilusLayout::commentArea(static_cast<SlotStyle>(style));
        const int visible = nautilusTestVisible(int(CommentFont::M), area.bottom(), 80);
        // Scrolling is counted in lines. The bound is the number of lines that do not fit, so at
        // full scroll the last line is at the bottom of the area.
        EXPECT_EQ(rig.control.commentMaxScroll(), 30 - visible) << style;
        // The bar runs down the area's right edge; its thumb starts at the top.
        EXPECT_EQ(pixelAt(image, area.right() - 4, area.y() + 3), nautilusColour("ScrollThumb")) << style;
        EXPECT_EQ(pixelAt(image, area.right() - 4, area.bottom() - 4), nautilusColour("ScrollTrack")) << style;

        // A stored scroll past the bound draws as the bound.
        const int max = rig.control.commentMaxScroll();
        rig.state.scrollComment(max, max);
        const QImage atMax = rig.render();
        EXPECT_EQ(pixelAt(atMax, area.right() - 4, area.bottom() - 4), nautilusColour("ScrollThumb")) << style;
        // scrollComment adds its first argument and limits the result to the second, the bound
        // given by the caller. With 100 as the bound the state keeps max + 10, so it is the
        // drawing that has to hold the scroll to its own maximum.
        rig.state.scrollComment(10, 100);
        EXPECT_EQ(rig.state.commentScroll(), max + 10);
        EXPECT_EQ(rig.render(), atMax) << style;
    }
}

TEST(NautilusSetListScreen, HeldCommentShowsThePullHint) {
    NautilusRig rig;
    const QRectF area = NautilusLayout::commentArea(SlotStyle::Slots16);
    // A box 32 wide and 20 high, centred near the bottom of the comment area. It must be empty
    // before the drag begins, so that the ink found afterwards belongs to the hint.
    const QRectF spot(area.center().x() - 16, area.bottom() - 22, 32, 20);
    EXPECT_EQ(inkedPixels(rig.render(), spot, nautilusColour("Background")), 0);
    rig.state.setDragging(true);
    const QImage image = rig.render();
    EXPECT_EQ(pixelAt(image, area.center().x(), area.bottom() - 9), nautilusColour("Hint"));
}

// Compares the sample's slot 1, which has no name of its own, with a slot explicitly named "Sound
// 1". The sound name "Other" in the second list shows that a name, when set, wins over the sound
// name.
TEST(NautilusSetListScreen, EmptyNameShowsTheSoundName) {
    TouchViewSetList named = duderuSample();
    named.slotList[1].name = QStringLiteral("Sound 1");
    named.slotList[1].soundName = QStringLiteral("Other");
    NautilusRig plain;
    NautilusRig withName(named);
    const QRectF tile = plain.control.tileRects()[1];
    // Cuts out the name line alone, 16 pixels high, because the rest of the two tiles may differ
    // through their sound names.
    const QRect nameLine = QRectF(tile.x(), tile.y() + 22, tile.width(), 16).toRect();
    const QImage a = plain.render().copy(nameLine);
    // Two blank strips would also be equal, so the strip must first be shown to contain text. The
    // copy has its own origin, hence the rectangle at 0, 0.
    EXPECT_GT(inkedPixels(a, QRectF(0, 0, nameLine.width(), nameLine.height()), nautilusSlotColour(1)), 0);
    EXPECT_EQ(a, withName.render().copy(nameLine));
}

TEST(NautilusSetListScreen, TransposeShowsTextAndKeyMarksOnlyWhenSet) {
    TouchViewSetList list = duderuSample();
    list.slotList[1].transpose = -5;
    NautilusRig rig(list);
    const QImage image = rig.render();
    const std::vector<QRectF> tiles = rig.control.tileRects();
    const QRectF right(0, 0, 50, 14);
    // Moves the 50 by 14 box to the tile's lower right corner, where it ends one pixel inside the
    // right edge. Slot 1 has a transpose of -5 and shows ink there; slot 2 has none and must stay
    // blank.
    const auto detail = [&](std::size_t k) { return right.translated(tiles[k].right() - 51, tiles[k].y() + 45); };
    EXPECT_GT(inkedPixels(image, detail(1), nautilusSlotColour(1)), 0);
    EXPECT_EQ(inkedPixels(image, detail(2), nautilusSlotColour(2)), 0);
    // The key marks are solid Text rectangles left of the value.
    const double textLeft = tiles[1].right() - 1.5 - TouchViewText::measure(QStringLiteral("-5"), NautilusText::slotDetailStyle());
    EXPECT_EQ(pixelAt(image, textLeft - 20 + 1, tiles[1].y() + 53), nautilusColour("Text"));
}

TEST(NautilusSetListScreen, OtherPagesDrawAsTheHomePage) {
    NautilusRig play;
    NautilusRig surface;
    surface.state.showPage(ScreenPage::ControlSurface);
    const QImage home = play.render();
    EXPECT_EQ(surface.render(), home);
    NautilusRig edit;
    edit.state.showPage(ScreenPage::Edit);
    // The Edit page is titled "SET LIST > Edit": its title runs further right.
    const QRectF tail(70, 5, 60, 14);
    EXPECT_EQ(inkedPixels(home, tail, nautilusColour("Background")), 0);
    EXPECT_GT(inkedPixels(edit.render(), tail, nautilusColour("Background")), 0);
}

// Opens the pad and reads its rim, panels and tools at fixed points. The three brightness tools
// are 50 pixels apart, with outline samples at x 30, 80 and 130.
TEST(NautilusSetListScreen, CommentPadPanelsAndBrightnessTools) {
    NautilusRig rig;
    rig.state.openCommentPad();
    QImage image = rig.render();
    EXPECT_EQ(pixelAt(image, 10, 300), nautilusColour("Panel"));
    EXPECT_EQ(pixelAt(image, 6, 300), nautilusColour("PadRim"));
    EXPECT_EQ(pixelAt(image, 14, 80), nautilusColour("PadTools"));
    EXPECT_EQ(pixelAt(image, 400, 300), nautilusColour("Background"));  // text area
    EXPECT_EQ(pixelAt(image, 250, 447), nautilusColour("PanelDark"));   // Edit Comment
    EXPECT_EQ(pixelAt(image, 245, 450), nautilusColour("PadEditOutline"));
    EXPECT_GT(inkedPixels(image, QRectF(696, 83, 20, 20), nautilusColour("Panel")), 0);  // close cross
    // No tiles and no bottom bar under the pad.
    EXPECT_NE(pixelAt(image, 300, 200), nautilusSlotColour(5));
    // Medium is the current brightness: its tool has the selected outline.
    EXPECT_EQ(pixelAt(image, 80, 81), nautilusColour("PadToolOutlineSelected"));
    EXPECT_EQ(pixelAt(image, 30, 81), nautilusColour("PadToolOutline"));
    EXPECT_EQ(pixelAt(image, 20, 84), nautilusColour("Background"));
    // Going from brightness 1 to 2 moves the selected outline from x 80 to x 130, and the tool
    // left behind must go back to the plain outline.
    rig.state.setBrightness(2);
    image = rig.render();
    EXPECT_EQ(pixelAt(image, 130, 81), nautilusColour("PadToolOutlineSelected"));
    EXPECT_EQ(pixelAt(image, 80, 81), nautilusColour("PadToolOutline"));
}

// Five font sizes share four buttons: XS has none of its own and lights button 0 together with S,
// while M, L and XL light 1, 2 and 3.
TEST(NautilusSetListScreen, PadLightsTheFontButtonXsAsS) {
    struct Case {
        CommentFont font;
        int lit;
    };
    for (const Case& c : {Case{CommentFont::S, 0}, Case{CommentFont::XS, 0}, Case{CommentFont::M, 1}, Case{CommentFont::L, 2},
                          Case{CommentFont::XL, 3}}) {
        TouchViewSetList list = duderuSample();
        list.slotList[0].font = int(c.font);
        NautilusRig rig(list);
        rig.state.openCommentPad();
        const QImage image = rig.render();
        const auto& buttons = NautilusLayout::fontButtons();
        for (int k = 0; k < 4; ++k) {
            const QRectF b = buttons[static_cast<std::size_t>(k)];
            EXPECT_EQ(pixelAt(image, b.x() + 2, b.y() + 2), nautilusColour(k == c.lit ? "Green" : "PanelDark")) << int(c.font) << " " << k;
        }
    }
}

TEST(NautilusSetListScreen, XsCommentDrawsInTheSStyle) {
    TouchViewSetList xs = duderuSample();
    xs.slotList[0].font = int(CommentFont::XS);
    TouchViewSetList s = duderuSample();
    s.slotList[0].font = int(CommentFont::S);
    NautilusRig a(xs);
    NautilusRig b(s);
    // The two lists differ in nothing but the font of slot 0, so equal pixels in the comment area
    // mean that both sizes are drawn alike.
    const QRect area = NautilusLayout::commentArea(SlotStyle::Slots16).toRect();
    EXPECT_EQ(a.render().copy(area), b.render().copy(area));
}

TEST(NautilusSetListScreen, PadScrollBarOnlyWhenTheCommentOverflows) {
    NautilusRig rig;
    rig.state.openCommentPad();
    QImage image = rig.render();
    EXPECT_EQ(rig.control.commentMaxScroll(), 0);
    EXPECT_EQ(pixelAt(image, 782, 200), nautilusColour("Background"));

    TouchViewSetList list = duderuSample();
    list.slotList[0].comment = nautilusTestLines(40);
    rig.state.update(list);
    // Opened again after the list is replaced, so that the next render shows the pad and the bound
    // below is worked out for its text area.
    rig.state.openCommentPad();
    image = rig.render();
    // The pad's text area ends at 437 and its first line sits at 111, while on the Home page the
    // line starts at 80, so the same comment has a different bound on each.
    EXPECT_EQ(rig.control.commentMaxScroll(), 40 - nautilusTestVisible(int(CommentFont::M), 437, 111));
    EXPECT_EQ(pixelAt(image, 782, 112), nautilusColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 782, 432), nautilusColour("ScrollTrack"));
}

TEST(NautilusSetListScreen, DrawingNamesNoMissingColour) {
    // The missed names are kept by the palette, which outlives this test, so the list is compared
    // with its state at the start and not with an empty one.
    const QStringList before = TouchViewPalette::nautilus()->missedNames();
    NautilusRig rig;
    // From here the state is led through the conditional parts of the drawing: pull hint, scroll
    // bar, key marks, range outline, pad, the three brightnesses and the Edit page. The images are
    // dropped, since what matters is which colour names get looked up. A newly added conditional
    // part needs a step here to be covered.
    rig.state.setDragging(true);
    TouchViewSetList list = duderuSample();
    list.slotList[0].comment = nautilusTestLines(30);
    list.slotList[2].transpose = 4;
    rig.state.update(list);
    rig.render();
    rig.state.toggleRangeTool();
    rig.state.pickRange(3);
    rig.render();
    rig.state.openCommentPad();
    rig.render();
    for (int b = 0; b < 3; ++b) {
        rig.state.setBrightness(b);
        rig.render();
    }
    rig.state.showPage(ScreenPage::Edit);
    rig.render();
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), before);
}

}  // namespace
}  // namespace plexa::touchview
