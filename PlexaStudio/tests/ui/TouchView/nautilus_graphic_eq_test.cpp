// The NAUTILUS graphic EQ page: band field and slider rectangles, presses that focus a band or
// the trim for dragging, Bypass on an editable and a read-only set, Close, the grid, band marks,
// sliders and the trim knob in pixels, and the keys of the page.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_text.hpp"
#include "Duderu.TouchView/nautilus_text.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace plexa::touchview {
namespace {

// Draws the EQ page on its own and starts a value drag as the press dispatch does.
class NautilusEqProbe : public NautilusSetListScreen {
public:
    using NautilusSetListScreen::frequencyLabelLeft;
    // Paints at 1:1 without going through the widget, so pixel positions equal page coordinates.
    // It draws whatever the screen holds, whether or not the EQ dialog was opened. Magenta goes in
    // first so that a spot the page leaves unpainted stands out.
    QImage paint(const SetListScreen& screen) {
        QImage image(800, 480, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        drawGraphicEq(painter, screen);
        return image;
    }
    // Hands the press straight to the EQ page and arms the drag just when the page asks for it, as
    // for a band or the trim. The tests then send move and release through the rig. Returns what
    // the page answered, so a test can stop if no drag began.
    bool pressAndHold(SetListScreen& screen, QPointF point) {
        const bool drag = graphicEqPress(screen, point);
        if (drag) startDrag(point);
        return drag;
    }
};

using NautilusEqRig = TouchRig<NautilusEqProbe>;

// Whether the colour shows in column x anywhere from row y0 to row y1.
bool graphicEqTestColumnHas(const QImage& image, int x, int y0, int y1, const QColor& colour) {
    // Both end rows count. Searching a short run of rows lets a line at a fractional height be
    // found on whichever row it was drawn.
    for (int y = y0; y <= y1; ++y) {
        if (image.pixelColor(x, y) == colour) return true;
    }
    return false;
}

TEST(NautilusSetListScreen, EqFieldAndSliderRectangles) {
    // Bands are 74.2 apart: band 4 has its value field at 119 + 296.8 = 415.8 and its slider one
    // pixel further left, at 414.8. QRectF compares with a small tolerance, so rounding in these
    // products does no harm.
    const struct {
        int band;
        QRectF value;
        QRectF slider;
    } cases[] = {{0, {119, 303, 45, 23}, {118, 328, 46, 110}},
                 {4, {119 + 74.2 * 4, 303, 45, 23}, {118 + 74.2 * 4, 328, 46, 110}},
                 {8, {119 + 74.2 * 8, 303, 45, 23}, {118 + 74.2 * 8, 328, 46, 110}}};
    for (const auto& c : cases) {
        EXPECT_EQ(NautilusSetListScreen::eqValue(c.band), c.value) << c.band;
        EXPECT_EQ(NautilusSetListScreen::eqSlider(c.band), c.slider) << c.band;
    }
}

TEST(NautilusSetListScreen, EqPressesFocusBandsAndTrim) {
    NautilusEqRig rig;
    rig.state.openGraphicEq();
    // The rows run on one rig and depend on their order. A press that misses must leave focus and
    // band alone, so the last three rows still expect band 8 from the row before them. Focusing
    // the trim sets the band back to 0. Column 6 ends at 609.2 and column 7 starts at 637.4, so
    // the press at 613.2 falls between them.
    const struct {
        const char* name;
        QPointF point;
        bool drag;
        EditField field;
        int band;
    } cases[] = {
        {"slider 3", NautilusSetListScreen::eqSlider(3).center(), true, EditField::EqBand, 3},
        {"value field 5", NautilusSetListScreen::eqValue(5).topLeft(), true, EditField::EqBand, 5},
        {"graph column 2", {118 + 74.2 * 2 + 46, 80}, true, EditField::EqBand, 2},
        {"trim field, grown", {27, 377}, true, EditField::EqTrim, 0},
        {"knob square", {70, 446}, true, EditField::EqTrim, 0},
        {"last slider, bottom edge", {118 + 74.2 * 8 + 46, 438}, true, EditField::EqBand, 8},
        {"between two columns", {118 + 74.2 * 6 + 50, 150}, false, EditField::EqBand, 8},
        {"below the graph, beside the fields", {100, 290}, false, EditField::EqBand, 8},
        {"title band", {300, 20}, false, EditField::EqBand, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.control.graphicEqPress(rig.state, c.point), c.drag);
        EXPECT_EQ(rig.state.focusedField(), c.field);
        EXPECT_EQ(rig.state.eqBand(), c.band);
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::GraphicEq);
    }
    // Taking the focus stores nothing; a value has to change before the host is called.
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

// Runs at scale 1.5 with distances in page pixels. Nine pixels up is two steps at four pixels a
// step, which takes band 4 from 0 to 2.
TEST(NautilusSetListScreen, EqSliderPressThenDragStepsItsBand) {
    NautilusEqRig rig(duderuSample(), 0, true, 1.5);
    rig.state.openGraphicEq();
    const QPointF start = NautilusSetListScreen::eqSlider(4).center();
    ASSERT_TRUE(rig.control.pressAndHold(rig.state, start));
    rig.move(start - QPointF(0, 9));
    rig.release(start - QPointF(0, 9));
    EXPECT_EQ(rig.state.list().eqBands[4], 2);
    EXPECT_EQ(rig.host.calls, (QStringList{QStringLiteral("setEq(4,2)")}));

    // One wheel notch is 120 in Qt, and a negative one lowers the value by a single step, from 2
    // to 1. The band keeps its focus after the release, so no new press is needed.
    rig.wheel(-120);  // a focused value follows the wheel on this page
    EXPECT_EQ(rig.state.list().eqBands[4], 1);

    // Pressing the knob moves the focus from the band to the trim. Eight pixels down is two steps,
    // from 99 to 97.
    ASSERT_TRUE(rig.control.pressAndHold(rig.state, QPointF(53, 426)));
    rig.move(QPointF(53, 434));
    rig.release(QPointF(53, 434));
    EXPECT_EQ(rig.state.list().eqTrim, 97);
}

TEST(NautilusSetListScreen, EqBypassTogglesOrSaysReadOnly) {
    NautilusEqRig rig;
    rig.state.openGraphicEq();
    // False means no drag is to follow; the press itself has already toggled Bypass.
    EXPECT_FALSE(rig.control.graphicEqPress(rig.state, QPointF(29, 303)));
    EXPECT_TRUE(rig.state.list().eqBypassed);
    EXPECT_EQ(rig.host.calls, (QStringList{QStringLiteral("setEqBypass(1)")}));

    NautilusEqRig readOnly(duderuSample(), 0, false);
    readOnly.state.openGraphicEq();
    EXPECT_FALSE(readOnly.control.graphicEqPress(readOnly.state, QPointF(77, 337)));
    EXPECT_FALSE(readOnly.state.list().eqBypassed);
    // Asserted because the next line reads entry 0, which has to exist.
    ASSERT_EQ(readOnly.unavailable.count(), 1);
    EXPECT_EQ(readOnly.unavailable.at(0).at(0).toString(), QStringLiteral("Bypass, in this set's file"));
    // A band still takes the focus, but dragging it changes nothing.
    EXPECT_TRUE(readOnly.control.pressAndHold(readOnly.state, NautilusSetListScreen::eqSlider(1).center()));
    // Twenty pixels would be five steps on an editable set, so the unchanged 36 below shows that
    // the drag was refused and not merely too short.
    readOnly.move(NautilusSetListScreen::eqSlider(1).center() - QPointF(0, 20));
    readOnly.release(NautilusSetListScreen::eqSlider(1).center() - QPointF(0, 20));
    EXPECT_EQ(readOnly.state.list().eqBands[1], 36);
    EXPECT_TRUE(readOnly.host.calls.isEmpty());
}

TEST(NautilusSetListScreen, EqCloseBoxCancelsAndEnterDoesNothing) {
    NautilusEqRig rig;
    rig.state.openGraphicEq();
    // Both Return and the keypad's Enter are tried, since Qt reports them as different keys.
    rig.key(Qt::Key_Return);
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::GraphicEq);
    rig.key(Qt::Key_Enter);
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::GraphicEq);
    // The outermost corner pixel of the 800 by 480 page still belongs to the close box. False
    // again, as closing starts no drag.
    EXPECT_FALSE(rig.control.graphicEqPress(rig.state, QPointF(799, 0)));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);

    // Opened anew because the close box has just shut the page; Escape needs an open page to act
    // on.
    rig.state.openGraphicEq();
    rig.key(Qt::Key_Escape);
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
}

TEST(NautilusSetListScreen, EqPageDrawsGridMarksSlidersAndFrame) {
    NautilusEqRig rig;
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    rig.state.openGraphicEq();
    // Focus changes the colour of a band's mark, so band 4 is expected in the curve's colour and
    // the others in the grid's.
    rig.state.focus(EditField::EqBand, 4);
    const QImage image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 600, 5), nautilusColour("DialogTitle"));
    EXPECT_EQ(pixelAt(image, 730, 5), nautilusColour("PanelDark"));
    EXPECT_EQ(pixelAt(image, 761, 25), nautilusColour("Text"));  // the close cross
    EXPECT_EQ(pixelAt(image, 4, 60), nautilusColour("Panel"));
    EXPECT_EQ(pixelAt(image, 20, 280), nautilusColour("PanelDark"));
    EXPECT_EQ(pixelAt(image, 60, 90), nautilusColour("EqGraph"));
    // One decibel is 4.15 pixels, with 0 dB at 173.5. The line for +18 lies at 98.8, so rows 97
    // and 98 are searched; the one for -18 lies at 248.2. Zero is left out because the curve runs
    // there in this column.
    for (const int db : {-18, -12, -6, 6, 12, 18}) {
        const double y = 173.5 - 4.15 * db;
        // Column 400 lies where the curve runs at 0 dB, clear of every grid line.
        EXPECT_TRUE(graphicEqTestColumnHas(image, 400, static_cast<int>(y) - 1, static_cast<int>(y), nautilusColour("EqGrid"))) << db;
    }
    // These rows fall between the +6 line at 148.6 and the middle at 173.5, so no grid line may
    // appear in them.
    EXPECT_FALSE(graphicEqTestColumnHas(image, 400, 160, 168, nautilusColour("EqGrid")));
    // Band marks, halves to even: 140.5 → 140, 214.5 → 214, 189.78 → 190; the focused band 4 at 436.
    const struct {
        int x;
        const char* colour;
    } columns[] = {{140, "EqGridBand"}, {141, "EqGraph"}, {190, "EqGridBand"}, {214, "EqGridBand"},
                   {215, "EqGraph"},    {436, "EqCurve"}, {732, "EqGridBand"}};
    // Row 90 is above the top grid line, so just the upright marks can colour it. Band marks are
    // 74 apart from 140.5, which puts band 4 at 436.5, drawn at 436, and band 8 at 732.5, drawn at
    // 732. Columns 141 and 215 show that a mark is one pixel wide.
    for (const auto& c : columns) EXPECT_EQ(pixelAt(image, c.x, 90), nautilusColour(c.colour)) << c.x;
    EXPECT_EQ(pixelAt(image, 400, 267), nautilusColour("EqGridBand"));  // base line

    EXPECT_EQ(pixelAt(image, 30, 304), nautilusColour("Field"));  // Bypass off
    // Sliders: band 0 at +18 dB has its handle at the top, band 3 at 0 dB in the middle, band 6 at −18 at the bottom.
    const struct {
        int band;
        double y;
    } handles[] = {{0, 331}, {3, 383}, {6, 435}};
    // The handle travels 104 pixels over 36 dB, from 331 to 435, which puts 0 dB at 383. Four rows
    // below its centre the panel must show again. The last point is three pixels right of the
    // 46-wide slider, at half its height, which is that same row 383.
    for (const auto& h : handles) {
        const QRectF slider = NautilusSetListScreen::eqSlider(h.band);
        EXPECT_EQ(pixelAt(image, slider.x() + 20, h.y), nautilusColour("Knob")) << h.band;
        EXPECT_EQ(pixelAt(image, slider.x() + 20, h.y + 4), nautilusColour("Panel")) << h.band;
        EXPECT_EQ(pixelAt(image, slider.x() + 1, 400), nautilusColour("Field")) << h.band;
        EXPECT_EQ(pixelAt(image, slider.x() + 49, slider.y() + 55), nautilusColour("ScrollThumb")) << h.band;
    }
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, EqBypassedCurveIsFlatWhileSlidersKeepValues) {
    TouchViewSetList list = duderuSample();
    list.eqBypassed = true;
    NautilusEqRig rig(list);
    rig.state.openGraphicEq();
    const QImage image = rig.control.paint(rig.state);
    // Bypassed, the curve must stay near the 0 dB height of 173.5 across the graph, and no part of
    // it may rise into rows 100 to 165, although the bands still hold their values.
    for (const int x : {60, 300, 600, 770}) {
        EXPECT_TRUE(graphicEqTestColumnHas(image, x, 172, 174, nautilusColour("EqCurve"))) << x;
        EXPECT_FALSE(graphicEqTestColumnHas(image, x, 100, 165, nautilusColour("EqCurve"))) << x;
    }
    EXPECT_EQ(pixelAt(image, 30, 304), nautilusColour("Green"));
    // The same handle position as without Bypass: band 0 stays at the top of its slider.
    EXPECT_EQ(pixelAt(image, NautilusSetListScreen::eqSlider(0).x() + 20, 331), nautilusColour("Knob"));
}

TEST(NautilusSetListScreen, EqTrimKnobSweepsFromTheSmallestArcToThreeHundredDegrees) {
    const QColor knob = nautilusColour("Knob");
    // Angles are in radians and run clockwise, because y grows downwards. The sweep starts at
    // 2.0944, which is 120°, and at trim 99 ends at 7.3304, which is 420°. Around the centre (53,
    // 426.5) a radius of 7 puts the pointer near (49.5, 432.6) at the start and (56.5, 432.6) at
    // the end.
    const struct {
        int trim;
        bool top;        // the arc passes over the top of the knob
        bool bottom;     // the gap at the bottom stays open
        QPointF pointer; // a point on the pointer
    } cases[] = {
        {0, false, false, {53 + 7 * std::cos(2.0944 + 0.01), 426.5 + 7 * std::sin(2.0944 + 0.01)}},
        {99, true, false, {53 + 7 * std::cos(7.3304), 426.5 + 7 * std::sin(7.3304)}},  // 420°: down and to the right
    };
    for (const auto& c : cases) {
        TouchViewSetList list = duderuSample();
        list.eqTrim = c.trim;
        NautilusEqRig rig(list);
        const QImage image = rig.control.paint(rig.state);
        EXPECT_EQ(pixelAt(image, 53, 414) == knob, c.top) << c.trim;
        // Straight down is 90°, in the middle of the 60° that the sweep leaves out, so neither end
        // of the trim range may show the knob colour there.
        EXPECT_EQ(pixelAt(image, 53, 438.5) == knob, c.bottom) << c.trim;
        EXPECT_EQ(pixelAt(image, c.pointer.x(), c.pointer.y()), knob) << c.trim;
    }
    // The smallest arc still draws where the sweep starts, down and to the left.
    TouchViewSetList list = duderuSample();
    list.eqTrim = 0;
    NautilusEqRig rig(list);
    const QImage image = rig.control.paint(rig.state);
    // The square lies below and mainly left of the knob's centre. Any pixel in it that differs
    // from the panel counts.
    EXPECT_GT(inkedPixels(image, QRectF(40, 430, 14, 14), nautilusColour("Panel")), 0);
}

TEST(NautilusSetListScreen, EqFrequencyLabelsStayInsideTheGraph) {
    const TextStyle& small = NautilusText::smallStyle();
    const QString high = QStringLiteral("24k");
    const double width = TouchViewText::measure(high, small);
    // An octave is 74 pixels wide, with 63 Hz at 140.5. For 24000 that gives about 774.9, just 7
    // pixels short of the limit at 782.
    const double centre = std::log2(24000 / 63.0) * 74 + 140.5;
    // Checks the test's own premise: if the label were narrow enough to fit when centred, the next
    // line would not exercise the limit.
    ASSERT_GT(centre + width / 2, 782);  // centred, it would end beyond the edge
    EXPECT_DOUBLE_EQ(NautilusEqProbe::frequencyLabelLeft(high, 24000), 782 - width);
    const QString low = QStringLiteral("100");
    // Far from the edge, a label is simply centred on its frequency, here at about 190.
    EXPECT_DOUBLE_EQ(NautilusEqProbe::frequencyLabelLeft(low, 100),
                     std::log2(100 / 63.0) * 74 + 140.5 - TouchViewText::measure(low, small) / 2);
}

}  // namespace
}  // namespace plexa::touchview
