// The DUDERU Control Surface page: the plot's frequency scale and band curve, the sliders, the
// bypass and the rows drawn by pixels, and its presses at 1:1 and scaled to fit.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_text.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace plexa::touchview {
namespace {

using SurfaceLayout = DuderuSetListScreen::SurfaceLayout;

// A rig on the Control Surface page.
struct SurfaceRig : DuderuRig {
    // The defaults give an editable host at 1:1. Passing false gives the read-only set, and
    // another scale gives the fitted screen.
    explicit SurfaceRig(const TouchViewSetList& list = duderuSample(), bool editableHost = true, double scale = 1.0)
        : DuderuRig(list, 0, editableHost, scale) {
        // The page is switched once the base rig exists, so each test starts on the Control
        // Surface without having to press its way there.
        state.showPage(ScreenPage::ControlSurface);
    }
    int band(int j) const { return state.list().eqBands[static_cast<std::size_t>(j)]; }
    // Gives the text of the newest refusal, or an empty string when there was none, so a missing
    // signal shows up as a failed comparison and not as a failed last().
    QString lastUnavailable() const { return unavailable.isEmpty() ? QString() : unavailable.last().at(0).toString(); }
};

TouchViewSetList surfaceListWithBands(int value, bool bypassed = false) {
    TouchViewSetList list = duderuSample();
    // One value for each of the nine bands. Values are in half decibels: 30 is drawn at +15 dB.
    list.eqBands.assign(9, value);
    list.eqBypassed = bypassed;
    return list;
}

// Whether `region` of `image` shows exactly `text` drawn at (x, y) on a plain `background`.
bool surfaceShowsText(const QImage& image, const QRectF& region, const QString& text, const TextStyle& style, const char* colour,
                      const char* background, double x, double y) {
    // The comparison draws the text afresh on a canvas of the page's size, so the same coordinates
    // apply to both images.
    QImage expected(800, 600, QImage::Format_RGB32);
    expected.fill(duderuColour(background));
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&expected);
        // The hints have to match those the page draws with, because the comparison allows no
        // tolerance and antialiased edges would differ.
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        TouchViewText::draw(painter, text, style, QBrush(duderuColour(colour)), x, y);
    }
    // Right and bottom are exclusive: QRectF(164, 45, 300, 20) covers x 164 to 463 and y 45 to 64.
    // Anything else drawn inside the region makes the result false, so it must hold only the text
    // and its background.
    for (int py = static_cast<int>(region.top()); py < static_cast<int>(region.bottom()); ++py) {
        for (int px = static_cast<int>(region.left()); px < static_cast<int>(region.right()); ++px) {
            if (image.pixelColor(px, py) != expected.pixelColor(px, py)) return false;
        }
    }
    return true;
}

// The same for a text centred in `box`.
bool surfaceShowsCentred(const QImage& image, const QRectF& region, const QString& text, const TextStyle& style, const char* colour,
                         const char* background, const QRectF& box) {
    // The box decides where the text goes and the region which pixels are compared. A caller can
    // thus centre in a whole tab yet leave its border out.
    QImage expected(800, 600, QImage::Format_RGB32);
    expected.fill(duderuColour(background));
    {
        QPainter painter(&expected);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        TouchViewText::drawCentred(painter, text, style, QBrush(duderuColour(colour)), box.x(), box.y(), box.width(), box.height());
    }
    for (int py = static_cast<int>(region.top()); py < static_cast<int>(region.bottom()); ++py) {
        for (int px = static_cast<int>(region.left()); px < static_cast<int>(region.right()); ++px) {
            if (image.pixelColor(px, py) != expected.pixelColor(px, py)) return false;
        }
    }
    return true;
}

// ---- values ----

TEST(DuderuSetListScreen, SurfacePlotXSpansTwentyFourHertzToTwentyFourKilohertz) {
    // The axis is logarithmic: three decades over 622 pixels, starting at x 138. For 1000 Hz,
    // log10(1000 / 24) is 1.6198, and 1.6198 / 3 * 622 + 138 gives 473.84.
    EXPECT_DOUBLE_EQ(SurfaceLayout::plotX(24), 138.0);
    EXPECT_DOUBLE_EQ(SurfaceLayout::plotX(24000), 760.0);
    EXPECT_DOUBLE_EQ(SurfaceLayout::plotX(240), 138.0 + 622.0 / 3.0);
    EXPECT_NEAR(SurfaceLayout::plotX(1000), 473.84, 0.01);
    EXPECT_EQ(SurfaceLayout::bandLabels(), QStringList({"63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"}));
    EXPECT_EQ(SurfaceLayout::layerTabs()[5], QRectF(8, 341, 87, 32));
}

TEST(DuderuSetListScreen, SurfaceBandLevelFollowsTheRaisedCosine) {
    const TouchViewSetList list = duderuSample();  // +36 ×3, 0 ×3, −36 ×3
    struct Case {
        double frequency;
        double level;
    };
    // At a band's centre the level is the band's own value, and outside the first and last band it
    // stays at the end value. The square roots are geometric means, halfway between two bands on
    // the log scale: between 36 and 0 that gives 18.
    const std::vector<Case> cases = {
        {10, 36},   {63, 36},      {250, 36},  {std::sqrt(250.0 * 500.0), 18}, {500, 0},
        {2000, 0},  {std::sqrt(2000.0 * 4000.0), -18}, {16000, -36}, {24000, -36},
    };
    for (const Case& c : cases) EXPECT_NEAR(DuderuSetListScreen::bandLevel(list, c.frequency), c.level, 1e-9) << c.frequency;
    // A quarter of the way (on the log scale) the cosine has moved 1 − cos(π/4) over 2 of the step.
    const double quarter = 250.0 * std::pow(2.0, 0.25);
    // In numbers: 1 - cos(π/4) is 0.2929, half of it 0.1464, and 36 * (1 - 0.1464) is about 30.73.
    // A straight line would give 27.
    EXPECT_NEAR(DuderuSetListScreen::bandLevel(list, quarter), 36.0 * (1.0 - (1.0 - std::cos(std::numbers::pi / 4)) / 2.0), 1e-9);
}

// ---- drawing ----

TEST(DuderuSetListScreen, SurfaceCapsSitByTheirBandValues) {
    // Other tests ask the shared palette for missing names on purpose: this page adds none.
    const QStringList missedBefore = TouchViewPalette::duderu()->missedNames();
    SurfaceRig rig;
    const QImage image = rig.render();
    // Renders the focused, bypassed and zero states too, so the colour names that only those use
    // are also looked up before the missed names are compared.
    for (const EditField field : {EditField::EqBand, EditField::EqTrim}) {
        SurfaceRig focused(surfaceListWithBands(0, true));
        focused.state.setFocusedField(field);
        focused.render();
    }
    EXPECT_EQ(TouchViewPalette::duderu()->missedNames(), missedBefore);
    const QColor cap = duderuColour("SliderCap");
    const QColor edge = duderuColour("SliderCapEdge");
    for (int i = 0; i < 9; ++i) {
        const double c = SurfaceLayout::bandCentre(i);
        // A cap moves 57 pixels for a value of 36, around 414 for zero: +36 sits at 357 and -36 at
        // 471.
        const double centre = i < 3 ? 357 : i < 6 ? 414 : 471;
        // The cap's top edge, ten pixels above its centre.
        for (const double at : {357.0, 414.0, 471.0}) EXPECT_EQ(pixelAt(image, c - 12, at - 10) == edge, at == centre) << i << " at " << at;
        // Row 440 lies between the zero cap and the lowest one, so the track is bare there for all
        // nine bands.
        EXPECT_EQ(pixelAt(image, c, 440), duderuColour("SliderTrack")) << i;
        EXPECT_EQ(pixelAt(image, c + 31, 414), duderuColour("PlotGrid")) << i;  // the zero mark
    }
    // Unfocused caps have a thin edge; the band value stands in the cap.
    EXPECT_EQ(pixelAt(image, 202, 357), duderuColour("SliderCapEdge"));
    EXPECT_GT(inkedPixels(image, QRectF(211, 351, 28, 12), cap), 10);
}

TEST(DuderuSetListScreen, SurfaceBypassDrawsACheckAndAFlatResponse) {
    struct Case {
        const char* name;
        TouchViewSetList list;
        bool check;
        bool flat;
    };
    // The three cases separate the check mark from the flat curve: bypass brings both, whereas
    // bands at zero flatten the curve without a check.
    const std::vector<Case> cases = {
        {"raised", surfaceListWithBands(30), false, false},
        {"raised, bypassed", surfaceListWithBands(30, true), true, true},
        {"level", surfaceListWithBands(0), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceRig rig(c.list);
        const QImage image = rig.render();
        const QColor body = duderuColour("DialogBody");
        EXPECT_EQ(pixelAt(image, 437, 517), duderuColour("RadioRing"));
        EXPECT_EQ(inkedPixels(image, QRectF(438, 512, 10, 10), body) > 5, c.check);
        // Column x 160: only the plot's fill and grid, but for the curve on the 0 line or at +15 dB.
        const QColor graph = duderuColour("EqGraph");
        const QColor grid = duderuColour("PlotGrid");
        for (int y = 183; y < 320; ++y) {
            const QColor seen = pixelAt(image, 160, y);
            // These rows hold the zero line, and the curve too when it is flat. They are left out
            // of the plain-background test and checked after the loop.
            if (y >= 248 && y <= 250) continue;
            // +15 dB puts the raised curve in these rows. In the flat cases they are not skipped,
            // so a curve left there by mistake would fail.
            if (!c.flat && y >= 204 && y <= 207) continue;
            EXPECT_TRUE(seen == graph || seen == grid) << y;
        }
        EXPECT_EQ(pixelAt(image, 160, 205) != graph, !c.flat);
        EXPECT_EQ(pixelAt(image, 160, 248) != graph, c.flat);
        // The sliders keep the stored bands.
        const bool raised = c.list.eqBands[0] == 30;
        const double x = SurfaceLayout::bandCentre(0) - 12;
        // The cap for 30 is centred at 414 - 30 * 57 / 36 = 366.5. Its top edge, ten pixels
        // higher, falls in row 356, where a cap at zero leaves the bare panel.
        EXPECT_EQ(pixelAt(image, x, 356) != duderuColour("SurfacePanel"), raised);
        EXPECT_EQ(pixelAt(image, x, 404) == duderuColour("SliderCapEdge"), !raised);
    }
}

TEST(DuderuSetListScreen, SurfaceOneKilohertzLineSitsLeftOfTheDecadeLine) {
    SurfaceRig rig;
    const QImage image = rig.render();
    // 1000 Hz lies at 473.84, which rounds to 474 for the decade line. The 1 kHz band line is
    // expected one pixel to the left, so both stay visible.
    EXPECT_EQ(pixelAt(image, 474, 190), duderuColour("PlotDecade"));
    EXPECT_EQ(pixelAt(image, 473, 190), duderuColour("PlotPink"));
    EXPECT_EQ(pixelAt(image, 267, 190), duderuColour("PlotDecade"));  // 100 Hz at 266.5009
    // 10 kHz: log10(10000 / 24) is 2.6198, which puts it at 681.17.
    EXPECT_EQ(pixelAt(image, 681, 190), duderuColour("PlotDecade"));
    EXPECT_EQ(pixelAt(image, 287, 190), duderuColour("PlotPink"));  // 125 Hz
    EXPECT_EQ(pixelAt(image, 138, 190), duderuColour("PlotAxis"));
    // The grid, away from the curve (+18 left of 350, −18 right of 600).
    for (const int y : {214, 232, 249, 266, 284, 301}) EXPECT_EQ(pixelAt(image, 300, y), duderuColour("PlotGrid")) << y;
    // The top grid row is read at x 450 because the curve, at +18 dB, runs along it further left.
    EXPECT_EQ(pixelAt(image, 450, 197), duderuColour("PlotGrid"));
}

TEST(DuderuSetListScreen, SurfaceRowsShowTheListSlotAndSound) {
    struct Case {
        const char* name;
        int kind;
        QString tab;
        QString sound;
    };
    const std::vector<Case> cases = {
        {"program", 1, "OSC1/2", "INT-A"},
        {"combination", 0, "TIMBRE", "INT-A"},
        {"song", 2, "TRACK", "SONG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchViewSetList list = duderuSample();
        list.name = QStringLiteral("Live");
        // The kind selects the tab's caption and how the sound is named. The bank is the same in
        // all three cases, yet a song shows SONG and ignores it.
        list.slotList[0].kind = c.kind;
        list.slotList[0].bankLabel = QStringLiteral("I-A");
        SurfaceRig rig(list);
        const QImage image = rig.render();
        const QRectF tab = SurfaceLayout::layerTabs()[0];
        // Comparing three pixels inside the tab leaves its border out, while the text is still
        // centred in the full tab.
        EXPECT_TRUE(surfaceShowsCentred(image, tab.adjusted(3, 3, -3, -3), c.tab, TouchViewText::surfaceLabel(), "SurfaceTabText",
                                        "SurfaceTab", tab));
        EXPECT_TRUE(surfaceShowsText(image, QRectF(104, 99, 125, 20), c.sound, TouchViewText::surfaceLabel(), "SurfaceText",
                                     "SurfacePanel", 117, 106));
        EXPECT_TRUE(surfaceShowsText(image, QRectF(164, 45, 300, 20), "005 Live", TouchViewText::surfaceText(), "SurfaceText",
                                     "SurfacePanel", 165, 51));
        // The same region must not match the text with a colon, which also shows that the pixel
        // comparison can tell two such similar strings apart.
        EXPECT_FALSE(surfaceShowsText(image, QRectF(164, 45, 300, 20), "005: Live", TouchViewText::surfaceText(), "SurfaceText",
                                      "SurfacePanel", 165, 51));
    }
    // A user bank reads USER-.
    TouchViewSetList list = duderuSample();
    list.slotList[0].bankLabel = QStringLiteral("U-B");
    SurfaceRig rig(list);
    EXPECT_TRUE(surfaceShowsText(rig.render(), QRectF(104, 99, 125, 20), "USER-B", TouchViewText::surfaceLabel(), "SurfaceText",
                                 "SurfacePanel", 117, 106));
}

// ---- presses ----

TEST(DuderuSetListScreen, SurfaceSliderPressJumpsToThePressedHeight) {
    struct Case {
        int band;
        double y;
        int expected;
        double scale;
    };
    // Bands 3 to 5 start at 0, 6 to 8 at −36.
    const std::vector<Case> cases = {
        {3, 414, 0, 1.0}, {3, 357, 36, 1.0},  {4, 350, 36, 1.0},  {5, 480, -36, 1.0}, {7, 414, 0, 1.0},
        {3, 357, 36, 1.5}, {6, 471, -36, 1.5}, {8, 385.5, 18, 1.5}, {4, 346, 36, 1.5}, {5, 484, -36, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "band " << c.band << " y " << c.y << " scale " << c.scale);
        SurfaceRig rig(duderuSample(), true, c.scale);
        const int before = rig.band(c.band);
        // Pressing 20 pixels beside the centre shows that the press counts across the cap's width
        // and not just on the track.
        rig.tap(QPointF(SurfaceLayout::bandCentre(c.band) + 20, c.y));
        EXPECT_EQ(rig.state.focusedField(), EditField::EqBand);
        EXPECT_EQ(rig.state.eqBand(), c.band);
        EXPECT_EQ(rig.band(c.band), c.expected);
        // A press that leaves the value as it was, such as band 6 at 471 where it already stands
        // at -36, still moves the focus but must not reach the host.
        const QStringList expectedCalls =
            c.expected == before ? QStringList() : QStringList{QStringLiteral("setEq(%1,%2)").arg(c.band).arg(c.expected)};
        EXPECT_EQ(rig.host.calls, expectedCalls);
        EXPECT_EQ(rig.unavailable.count(), 0);
    }
}

TEST(DuderuSetListScreen, SurfaceSliderDragStepsFromThePressedValue) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        SurfaceRig rig(duderuSample(), true, scale);
        const double c = SurfaceLayout::bandCentre(4);
        // A drag uses four pixels to a step, relative to the value at the press. The scale of a
        // direct press would turn the same 12 pixels into 7.6.
        rig.drag(QPointF(c, 414), QPointF(c, 402), 3);  // 12 pixels up: three steps
        EXPECT_EQ(rig.band(4), 3);
        // The host hears of each step as it happens, not just of the final value.
        EXPECT_EQ(rig.host.calls, QStringList({"setEq(4,1)", "setEq(4,2)", "setEq(4,3)"}));
        // The pressed cap shows the focus.
        EXPECT_EQ(pixelAt(rig.render(), std::floor(c - 23) + 1, 414 - 3.0 / 36 * 57), duderuColour("Focus"));
    }
}

TEST(DuderuSetListScreen, SurfacePressesOnTrimBypassAndControlFrom) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        SurfaceRig rig(duderuSample(), true, scale);
        // One rig goes through all the presses in turn, so each step builds on the one before and
        // the host's calls add up to the list checked at the end.
        rig.tap(QPointF(114, 403));  // the trim box grown by 4
        EXPECT_EQ(rig.state.focusedField(), EditField::EqTrim);
        EXPECT_EQ(pixelAt(rig.render(), 116, 414), duderuColour("Focus"));
        // The wheel turns the field that has the focus, so the tap on the trim box has to come
        // first. Qt counts 120 units to a notch, and a negative delta lowers the value.
        rig.wheel(-120);
        EXPECT_EQ(rig.state.list().eqTrim, 98);
        rig.tap(QPointF(443, 517));
        EXPECT_TRUE(rig.state.list().eqBypassed);
        // The label works as part of the check box, so this second press takes the bypass off
        // again.
        rig.tap(QPointF(500, 520));  // the label
        EXPECT_FALSE(rig.state.list().eqBypassed);
        rig.tap(QPointF(612, 77));  // the Control Assign From popup grown by 6
        EXPECT_FALSE(rig.state.list().controlFromSlot);
        EXPECT_EQ(rig.host.calls, QStringList({"setEqTrim(98)", "setEqBypass(1)", "setEqBypass(0)", "setControlFromSlot(0)"}));
        EXPECT_EQ(rig.unavailable.count(), 0);
    }
}

TEST(DuderuSetListScreen, SurfaceOtherLayersBelongToTheSound) {
    SurfaceRig rig(duderuSample(), true, 1.5);
    const auto& tabs = SurfaceLayout::layerTabs();
    // The first five tabs are refused with one and the same text, and none of them leaves the page
    // or opens a dialog.
    for (int i = 0; i < 5; ++i) {
        rig.tap(tabs[static_cast<std::size_t>(i)].center());
        EXPECT_EQ(rig.lastUnavailable(),
                  "The Control Surface's other layers (mixer, Audio In, External, RT/KARMA, Tone Adjust) belong to the sound")
            << i;
    }
    EXPECT_EQ(rig.unavailable.count(), 5);
    rig.tap(tabs[5].center());  // the EQ layer is the one shown
    // The count stays at five: pressing the layer already shown is accepted in silence and not
    // refused.
    EXPECT_EQ(rig.unavailable.count(), 5);
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.state.page(), ScreenPage::ControlSurface);
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
}

TEST(DuderuSetListScreen, SurfaceReadOnlyListRefusesItsEdits) {
    struct Case {
        QPointF point;
        QString text;
    };
    // One press for each kind of edit: a band slider, the trim box, the bypass, the Control Assign
    // From popup and the sound. Each refusal names what was asked for, so the texts differ.
    const std::vector<Case> cases = {
        {QPointF(SurfaceLayout::bandCentre(2), 414), "Changing values, in this set's file"},
        {QPointF(139, 414), "Changing values, in this set's file"},
        {QPointF(443, 517), "Bypass, in this set's file"},
        {QPointF(625, 77), "Control Assign From, in this set's file"},
        {QPointF(240, 111), "The sound, in this set's file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A fresh rig for each case, so the unchanged values and the empty call list speak for
        // that single press.
        SurfaceRig rig(duderuSample(), false);
        rig.tap(c.point);
        EXPECT_EQ(rig.lastUnavailable(), c.text);
        // The refusal comes before the focus moves, so a later wheel turn has no field to act on.
        EXPECT_EQ(rig.state.focusedField(), EditField::None);
        EXPECT_EQ(rig.state.list().eqBands, duderuSample().eqBands);
        EXPECT_FALSE(rig.state.list().eqBypassed);
        EXPECT_TRUE(rig.state.list().controlFromSlot);
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
        EXPECT_TRUE(rig.host.calls.isEmpty());
    }
}

TEST(DuderuSetListScreen, SurfaceSoundPressOpensTheSoundSelect) {
    for (const QPointF point : {QPointF(240, 111), QPointF(400, 110)}) {
        // Without a catalogue there is nothing to choose from, so the press is reported as
        // unavailable and no dialog opens.
        SurfaceRig bare;
        bare.tap(point);
        EXPECT_EQ(bare.lastUnavailable(), "Bank/Program Select");
        EXPECT_EQ(bare.state.activeDialog(), ScreenDialog::None);

        // Declared before the rig because the state is handed a pointer to it. Locals are
        // destroyed in reverse order, so the catalogue outlives the rig.
        ScreenFixedCatalogue catalogue;
        SurfaceRig rig(duderuSample(), true, 1.5);
        rig.state.setCatalogue(&catalogue);
        rig.tap(point);
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SoundSelect);
        EXPECT_EQ(rig.unavailable.count(), 0);
    }
}

TEST(DuderuSetListScreen, SurfaceHeaderOpensThePageMenuAndElsewhereNothing) {
    SurfaceRig rig;
    rig.tap(QPointF(400, 160));  // the EQ tab
    rig.tap(QPointF(300, 340));  // between the plot and the sliders
    // Checked before the header is pressed, since the page menu would otherwise hide a dialog
    // opened by one of the two idle presses.
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.state.focusedField(), EditField::None);
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.unavailable.count(), 0);
    rig.tap(DuderuSetListScreen::kPageMenuButton.center());
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::PageMenu);
}

}  // namespace
}  // namespace plexa::touchview
