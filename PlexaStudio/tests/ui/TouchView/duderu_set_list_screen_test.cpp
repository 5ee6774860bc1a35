// The DUDERU Set List screen: the frame, the Play page's tiles and selection, the slots a page,
// the slot colours, the EQ box, the Comment Pad and the picture page, checked by pixels.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_layout.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_pictures.hpp"
#include "Duderu.TouchView/touchview_text.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace plexa::touchview {
namespace {

// The three styles share one grid of four columns. Left edges run from 12 to 603 in steps of 197,
// and tops from 166 to 406 in steps of 80. Fewer slots drop rows from the top, so the last tile
// stays at (603, 406) while the first one moves down: 166, then 326, then 406.
TEST(DuderuSetListScreen, TilePositionsForEachStyle) {
    struct Case {
        int style;
        std::size_t count;
        QRectF first;
        QRectF last;
    };
    const std::vector<Case> cases = {
        {0, 16, QRectF(12, 166, 184, 71), QRectF(603, 406, 184, 71)},
        {1, 8, QRectF(12, 326, 184, 71), QRectF(603, 406, 184, 71)},
        {2, 4, QRectF(12, 406, 184, 71), QRectF(603, 406, 184, 71)},
    };
    for (const Case& c : cases) {
        DuderuRig rig(duderuSample(c.style));
        const std::vector<QRectF> tiles = rig.control.tileRects();
        // This has to be an assertion that stops the test, because front(), back() and tiles[1]
        // below have no meaning on a list that is too short.
        ASSERT_EQ(tiles.size(), c.count) << c.style;
        EXPECT_EQ(tiles.front(), c.first) << c.style;
        EXPECT_EQ(tiles.back(), c.last) << c.style;
        const QImage image = rig.render();
        // Tile 1 is unselected: its fill is the slot colour away from its texts.
        const QRectF second = tiles[1];
        EXPECT_EQ(pixelAt(image, second.right() - 6, second.bottom() - 3), duderuSlotColour(1)) << c.style;
        // Above the first tile row is the comment, not a tile.
        EXPECT_NE(pixelAt(image, second.right() - 6, second.top() - 10), duderuSlotColour(1)) << c.style;
    }
}

TEST(DuderuSetListScreen, TilesTakeTheirSlotColour) {
    DuderuRig rig(duderuSample());
    const QImage image = rig.render();
    const std::vector<QRectF> tiles = rig.control.tileRects();
    // Tile k is compared with slot colour k, so the order of tileRects() must be the order of the
    // slots. The sample point, 6 in from the right and 3 up from the bottom, keeps clear of the
    // tile's texts.
    for (int k = 1; k < 16; ++k) {
        const QRectF& tile = tiles[static_cast<std::size_t>(k)];
        EXPECT_EQ(pixelAt(image, tile.right() - 6, tile.bottom() - 3), duderuSlotColour(k)) << k;
    }
}

TEST(DuderuSetListScreen, SelectedTileHasTheSelectionFrame) {
    DuderuRig rig(duderuSample(), 5);
    const QImage image = rig.render();
    const QRectF tile = rig.control.tileRects()[5];
    // The accent strip above the tile's left end and the accent line along its right edge.
    EXPECT_EQ(pixelAt(image, tile.x() + 20, tile.y() - 1), duderuColour("Selection"));
    // This point lies 2 outside the tile, so the accent is drawn beyond the rectangle that
    // tileRects() reports. The next check is 8 inside the top edge, where the strip carries on
    // into the tile, and the last one shows that the lower part keeps its slot colour.
    EXPECT_EQ(pixelAt(image, tile.right() + 2, tile.center().y()), duderuColour("Selection"));
    EXPECT_EQ(pixelAt(image, tile.x() + 20, tile.y() + 8), duderuColour("Selection"));
    EXPECT_EQ(pixelAt(image, tile.right() - 6, tile.bottom() - 3), duderuSlotColour(5));
    // An unselected tile has none.
    const QRectF other = rig.control.tileRects()[6];
    EXPECT_NE(pixelAt(image, other.x() + 20, other.y() - 1), duderuColour("Selection"));
}

// Scaled as the preview shows it in a window, the chosen slot's colour is one area: no seam of the
// frame's colour runs down through its name where its two parts meet.
TEST(DuderuSetListScreen, TheChosenSlotScaledHasNoSeamThroughItsName) {
    // Scale 1.0 is the plain case. The others put edges between whole pixels: at 1.37 an edge 47
    // from the tile's left falls 64.39 pixels along, where two antialiased parts that only touch
    // would let the colour beneath show through.
    for (const double scale : {1.0, 1.37, 0.83, 1.61}) {
        SCOPED_TRACE(scale);
        DuderuRig rig(duderuSample(), 5, true, scale);
        const QSizeF size(DuderuRig::kW * scale, DuderuRig::kH * scale);
        QImage image(size.toSize(), QImage::Format_RGB32);
        // Magenta makes an area that was never painted fail the colour check instead of passing by
        // chance.
        image.fill(Qt::magenta);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&image);
            rig.control.renderInto(painter, size);
        }
        const QRectF tile = rig.control.tileRects()[5];
        // Tile rectangles are in the screen's own units, while the image is in scaled pixels. Each
        // sample point therefore goes through the same placement as the drawing: multiplied by the
        // scale, then moved by the offset.
        const ScreenPlacement placed = rig.control.placementFor(size.width(), size.height());
        const double y = (tile.bottom() - 3) * placed.scale + placed.offsetY;
        // The three positions straddle 47 from the tile's left edge, so a seam that rounding
        // pushes to a neighbouring pixel is still met.
        for (const double seam : {46.5, 47.0, 47.5}) {
            const double x = (tile.x() + seam) * placed.scale + placed.offsetX;
            EXPECT_EQ(pixelAt(image, x, y), duderuSlotColour(5)) << seam;
        }
    }
}

TEST(DuderuSetListScreen, RangeToolTurnsTheAccent) {
    DuderuRig rig(duderuSample(), 2);
    // The tool is switched before render(), since the image is a still of the state at that
    // moment. The point checked is the one where the plain selection shows its accent strip.
    rig.state.toggleRangeTool();
    const QImage image = rig.render();
    const QRectF tile = rig.control.tileRects()[2];
    EXPECT_EQ(pixelAt(image, tile.x() + 20, tile.y() - 1), duderuColour("RangeHighlight"));
}

TEST(DuderuSetListScreen, TextsSitInTheirBoxes) {
    DuderuRig rig(duderuSample());
    const QImage image = rig.render();
    const QColor background = duderuColour("Background");
    // Page title, Set List title, heading, tile name lines, tab labels, previous and next labels.
    EXPECT_GT(inkedPixels(image, QRectF(8, 5, 200, 18), background), 20);
    EXPECT_GT(inkedPixels(image, QRectF(42, 33, 200, 18), background), 20);
    EXPECT_GT(inkedPixels(image, QRectF(15, 62, 300, 22), duderuColour("Yellow")), 20);
    const QRectF tile = rig.control.tileRects()[3];
    EXPECT_GT(inkedPixels(image, QRectF(tile.x() + 9, tile.y() + 20, 120, 14), duderuSlotColour(3)), 10);
    EXPECT_GT(inkedPixels(image, QRectF(tile.x() + 9, tile.y() + 40, 120, 12), duderuSlotColour(3)), 10);
    EXPECT_GT(inkedPixels(image, QRectF(tile.x() + 9, tile.y() + 55, 120, 12), duderuSlotColour(3)), 10);
    EXPECT_GT(inkedPixels(image, QRectF(53, 490, 100, 46), duderuColour("Button")), 20);
    EXPECT_GT(inkedPixels(image, QRectF(88, 556, 70, 38), background), 10);
    // The comment area holds the comment.
    EXPECT_GT(inkedPixels(image, QRectF(13, 92, 300, 60), background), 40);
}

TEST(DuderuSetListScreen, FrameLeavesTheCurrentTabOpen) {
    DuderuRig rig(duderuSample());
    const QImage image = rig.render();
    const QColor frame = duderuColour("Frame");
    EXPECT_EQ(pixelAt(image, 400, 26), frame);
    EXPECT_EQ(pixelAt(image, 2, 300), frame);
    EXPECT_EQ(pixelAt(image, 797, 300), frame);
    EXPECT_EQ(pixelAt(image, 300, 550), frame);
    // The bottom frame line runs along y 550 and is broken over the current tab: x 300 has the
    // line, x 40 does not.
    EXPECT_NE(pixelAt(image, 40, 550), frame);
    EXPECT_EQ(pixelAt(image, 6, 570), duderuColour("TabOutlineSelected"));
    EXPECT_EQ(pixelAt(image, 85, 570), duderuColour("TabOutline"));
}

TEST(DuderuSetListScreen, SlotStyleButtonMarksTheStyle) {
    for (int style = 0; style < 3; ++style) {
        DuderuRig rig(duderuSample(style));
        const QImage image = rig.render();
        for (int i = 0; i < 3; ++i) {
            const QRectF button = TouchViewLayout::sizeButtons()[static_cast<std::size_t>(i)];
            // The sample is the middle of the button's top edge, which is its outline. Over both
            // loops each style must turn exactly one of the three buttons yellow.
            EXPECT_EQ(pixelAt(image, button.center().x(), button.y()), duderuColour(i == style ? "Yellow" : "SlotStyleOutline"))
                << style << " " << i;
        }
    }
}

TEST(DuderuSetListScreen, EqCurveAndBypass) {
    TouchViewSetList list = duderuSample();
    EXPECT_DOUBLE_EQ(DuderuSetListScreen::eqLevel(list, 0.0), 36.0);
    EXPECT_DOUBLE_EQ(DuderuSetListScreen::eqLevel(list, 1.0), -36.0);
    const std::vector<QPointF> curve = DuderuSetListScreen::eqCurve(list);
    // 61 points make 60 equal steps across 361 to 507, about 2.43 apart. The ends, 494.5 and
    // 532.5, lie 19 above and below the middle line at 513.5, matching levels of 36 and -36.
    ASSERT_EQ(curve.size(), 61u);
    EXPECT_DOUBLE_EQ(curve.front().x(), 361.0);
    EXPECT_DOUBLE_EQ(curve.back().x(), 507.0);
    EXPECT_DOUBLE_EQ(curve.front().y(), 494.5);
    EXPECT_DOUBLE_EQ(curve.back().y(), 532.5);
    // 409.5 and 468.5 go to the even neighbour.
    const std::vector<double> grid = DuderuSetListScreen::eqGridLefts();
    ASSERT_EQ(grid.size(), 9u);
    EXPECT_EQ(grid[2], 410.0);
    // This is the value that tells the rounding rules apart: rounding halves upwards would give
    // 469 here, while 409.5 becomes 410 either way.
    EXPECT_EQ(grid[6], 468.0);
    // Bypass flattens the whole curve onto the middle line. The flag is set before the rig is
    // built from the list, so the picture shows it too, and the point (362, 500) is then 13.5
    // above the curve, on the bare graph.
    list.eqBypassed = true;
    for (const QPointF& point : DuderuSetListScreen::eqCurve(list)) EXPECT_DOUBLE_EQ(point.y(), 513.5);
    DuderuRig rig(list);
    const QImage image = rig.render();
    EXPECT_EQ(pixelAt(image, 288, 530), duderuColour("EqBox"));
    EXPECT_EQ(pixelAt(image, 362, 500), duderuColour("EqGraph"));
}

TEST(DuderuSetListScreen, LegacyStyleShowsOnlyTheFill) {
    DuderuRig rig(duderuSample(), 0);
    // Command 5 switches the legacy slot style on. The assertion after it stops the test if the
    // command did not take effect, as the colours below would then mean nothing.
    rig.state.menuCommand(5);
    ASSERT_TRUE(rig.state.legacySlotStyle());
    const QImage image = rig.render();
    const QRectF selected = rig.control.tileRects()[0];
    const QRectF other = rig.control.tileRects()[1];
    EXPECT_EQ(pixelAt(image, selected.right() - 6, selected.bottom() - 3), duderuColour("LegacySelected"));
    EXPECT_EQ(pixelAt(image, other.right() - 6, other.bottom() - 3), duderuColour("LegacySlot"));
    // No raised strip above the selected tile.
    EXPECT_EQ(pixelAt(image, selected.x() + 20, selected.y() - 2), duderuColour("Background"));
}

TEST(DuderuSetListScreen, TransposeMarkPointsByItsSign) {
    TouchViewSetList list = duderuSample();
    list.slotList[1].transpose = -5;
    list.slotList[2].transpose = 3;
    DuderuRig rig(list);
    const QImage image = rig.render();
    // Returns the ink near the top and near the base of the mark beside the reference text of tile
    // k. The mark has no rectangle of its own to ask for, so its left edge is worked out: an inset
    // of 9, the measured text width, then a gap of 6.
    const auto markInk = [&](int k) {
        const QRectF tile = rig.control.tileRects()[static_cast<std::size_t>(k)];
        const double x = tile.x() + 9 + TouchViewText::measure(list.slotList[static_cast<std::size_t>(k)].reference, TouchViewText::tileDetail()) + 6;
        const double y = tile.y() + 41;
        // Rows just under the top and just over the base of the mark.
        return std::pair{inkedPixels(image, QRectF(x, y + 2, 7, 2), duderuSlotColour(k)),
                         inkedPixels(image, QRectF(x, y + TouchViewText::tileDetail().capHeight() - 2, 7, 2), duderuSlotColour(k))};
    };
    const auto down = markInk(1);
    const auto up = markInk(2);
    // A mark pointing down is widest at the top, so its upper rows hold more ink. One pointing up
    // is the reverse. Comparing the two counts avoids fixing an exact shape.
    EXPECT_GT(down.first, down.second);
    EXPECT_LT(up.first, up.second);
    const QRectF plain = rig.control.tileRects()[3];
    const double after = plain.x() + 9 + TouchViewText::measure(list.slotList[3].reference, TouchViewText::tileDetail()) + 6;
    // Tile 3 keeps the sample's own transpose and must show no mark, so the space after its text
    // has to be entirely slot colour.
    EXPECT_EQ(inkedPixels(image, QRectF(after, plain.y() + 41, 20, 9), duderuSlotColour(3)), 0);
}

TEST(DuderuSetListScreen, PageTitles) {
    EXPECT_EQ(DuderuSetListScreen::pageTitle(ScreenPage::Play), QStringLiteral("Set List P0: Play"));
    EXPECT_EQ(DuderuSetListScreen::pageTitle(ScreenPage::Edit), QStringLiteral("Set List P1: Edit"));
    // The number in a title belongs to the page and is not a running count, as the step from P1 to
    // P9 shows.
    EXPECT_EQ(DuderuSetListScreen::pageTitle(ScreenPage::ControlSurface), QStringLiteral("Set List P9: Control Surface"));
    EXPECT_EQ(DuderuSetListScreen::tabOf(ScreenPage::Edit), DuderuSetListScreen::kEditPageTab);
    EXPECT_EQ(DuderuSetListScreen::commentInk(0), QStringLiteral("CommentDim"));
    EXPECT_EQ(DuderuSetListScreen::commentInk(1), QStringLiteral("CommentMedium"));
    EXPECT_EQ(DuderuSetListScreen::commentInk(2), QStringLiteral("CommentBright"));
}

TEST(DuderuSetListScreen, LongCommentScrolls) {
    TouchViewSetList list = duderuSample();
    QStringList lines;
    // Twelve lines are more than the comment area holds with 16 slots, the style whose tiles start
    // highest and leave the least room above them.
    for (int i = 0; i < 12; ++i) lines << QStringLiteral("Line %1").arg(i);
    list.slotList[0].comment = lines.join(QLatin1Char('\n'));
    DuderuRig rig(list);
    const QImage image = rig.render();
    EXPECT_GT(rig.control.commentMaxScroll(), 0);
    const QRectF area = TouchViewLayout::commentArea(SlotStyle::Slots16);
    EXPECT_EQ(pixelAt(image, area.right() - 5, area.bottom() - 4), duderuColour("ScrollTrack"));
}

TEST(DuderuSetListScreen, CommentPadDrawsItsPanel) {
    DuderuRig rig(duderuSample());
    rig.state.openCommentPad();
    ASSERT_TRUE(rig.state.commentPadOpen());
    const QImage image = rig.render();
    if (qEnvironmentVariableIsSet("DUDERU_PAD_PNG")) image.save(qEnvironmentVariable("DUDERU_PAD_PNG"));
    // PadText is the ground the comment is written on, not the colour of its letters. That is why
    // the last check below passes it as the colour to be ignored.
    EXPECT_EQ(pixelAt(image, 500, 300), duderuColour("PadText"));
    EXPECT_EQ(pixelAt(image, 300, 100), duderuColour("PadTitleBox"));
    EXPECT_GT(inkedPixels(image, QRectF(150, 512, 60, 20), duderuColour("PadBar")), 10);
    EXPECT_GT(inkedPixels(image, QRectF(16, 127, 300, 60), duderuColour("PadText")), 40);
}

TEST(DuderuSetListScreen, PicturePageIsNativeAndExact) {
    QWidget* seen = nullptr;
    // The unique_ptr deletes the picture when the test ends. The callback keeps a reference to
    // seen, which is declared first and so outlives the widget.
    std::unique_ptr<QWidget> picture(duderuPicture([&seen](QWidget* w) { seen = w; }));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(seen, picture.get());
    auto* control = qobject_cast<DuderuSetListScreen*>(picture.get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->scaling(), ScreenScaling::Native);
    EXPECT_EQ(picture->size(), QSize(800, 600));
    ASSERT_NE(control->setListScreen(), nullptr);
    EXPECT_EQ(control->setListScreen()->list().title(), QStringLiteral("005: Live Set"));
    // grab() renders in device pixels, so 800 by 600 holds at a device pixel ratio of 1. At 2 the
    // image would be 1600 by 1200.
    const QImage image = picture->grab().toImage();
    if (qEnvironmentVariableIsSet("DUDERU_PREVIEW_PNG")) image.save(qEnvironmentVariable("DUDERU_PREVIEW_PNG"));
    EXPECT_EQ(image.size(), QSize(800, 600));
}

}  // namespace
}  // namespace plexa::touchview
