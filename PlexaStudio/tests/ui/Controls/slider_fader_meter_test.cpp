// Slider track, fader face and level meter: their geometry rules and pixel probes of their
// states at the theme's token colours.
#include "Duderu.UI/Controls/Parameters/fader_face.hpp"
#include "Duderu.UI/Controls/Parameters/level_meter.hpp"
#include "Duderu.UI/Controls/Parameters/parameter_controls.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Controls/Parameters/slider_track.hpp"
#include "ui/panel_probe.hpp"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plexa::ui;
using namespace plexa::ui::testing;

TEST(SliderTrack, PositionsAndStepCounts) {
  EXPECT_DOUBLE_EQ(SliderTrack::xOf(63.5, 0, 127, 2.5, 100), 52.5);
  EXPECT_DOUBLE_EQ(SliderTrack::xOf(200, 0, 127, 2.5, 100), 102.5);
  EXPECT_DOUBLE_EQ(SliderTrack::xOf(5, 10, 10, 2.5, 100), 2.5);  // no range: the low end
  struct Case {
    double minimum, maximum, step, length;
    int expected;
  };
  // A range has one more stop than it has steps, so 0..4 gives 5. Stops too close together are
  // dropped: 0..12 over 60 units leaves 5 per step and draws none, while 96 units leave 8 and draw
  // 13. A zero step or a reversed range also gives 0, and a step that does not divide the range
  // still gives a count (0.4 in 0..1 gives 3).
  const Case cases[] = {{0, 127, 1, 300, 0}, {0, 4, 1, 100, 5},  {0, 12, 1, 60, 0},  {0, 12, 1, 96, 13},
                        {0, 4, 0, 100, 0},   {4, 0, 1, 100, 0},  {0, 1, 0.4, 100, 3}, {0, 1, 0.5, 100, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    EXPECT_EQ(SliderTrack::drawnSteps(c.minimum, c.maximum, c.step, c.length), c.expected);
  }
  // Without sources the track loses 2.5 units at each end.
  EXPECT_EQ(SliderTrack::trackLength(105, 0), 100);
  EXPECT_EQ(SliderTrack::trackLength(105, 1), 90);  // the modulation mark takes 10
}

TEST(SliderTrack, FillsInTheValueBrushOrTheSectionAccent) {
  QWidget section;
  auto* track = new SliderTrack(&section);
  track->resize(105, 18);
  track->setModel({.value = 127, .trackThickness = 4});
  const int cy = 9;
  QImage image = render(*track);
  EXPECT_TRUE(near(pixel(image, 30, cy), tokenColour(*track, "KnobArc")));

  // The accent is set on the parent after a first render. The track must pick it up at the next
  // paint, with no new model.
  Section::setAccent(&section, QColor("#ff0000"));
  image = render(*track);
  EXPECT_TRUE(near(pixel(image, 30, cy), QColor("#ff0000")));

  SliderTrackModel amount = track->model();
  amount.isModulationAmount = true;  // a modulation amount keeps its own value brush
  track->setModel(amount);
  image = render(*track);
  EXPECT_TRUE(near(pixel(image, 30, cy), tokenColour(*track, "KnobArc")));

  // A fresh model also clears isModulationAmount, since fields left out return to their defaults.
  // At the minimum there is no fill, so the bare track shows even under a section accent.
  track->setModel({.value = 0, .trackThickness = 4});
  image = render(*track);
  EXPECT_TRUE(near(pixel(image, 60, cy), tokenColour(*track, "KnobTrack")));
}

TEST(SliderTrack, BipolarAtOriginDrawsNoFillButTheTick) {
  SliderTrack track;
  track.resize(105, 18);
  track.brushes().set("TickBrush", QColor("#00ff00"));
  // Without its two brushes the thumb is not drawn. At value 0 it would sit on the origin and
  // could hide the tick being probed.
  track.brushes().unset("ThumbBrush");
  track.brushes().unset("ThumbBorderBrush");
  track.setModel({.value = 0, .minimum = -50, .maximum = 50, .isBipolar = true, .trackThickness = 4});
  const QImage image = render(track);
  EXPECT_TRUE(near(pixel(image, 52, 5), QColor("#00ff00")));  // crisp tick at 52.5, above the track
  EXPECT_TRUE(near(pixel(image, 40, 9), tokenColour(track, "KnobTrack")));
  EXPECT_TRUE(near(pixel(image, 60, 9), tokenColour(track, "KnobTrack")));
}

TEST(SliderTrack, WithoutValueOnlyADashedTrack) {
  SliderTrack track;
  track.resize(105, 18);
  track.brushes().set("TrackBrush", QColor("#0000ff"));
  track.setModel({.value = 60, .hasValue = false});
  const QImage image = render(track);
  int lit = 0;
  // Counts opaque pixels along the track's middle row, 97 in all. A solid line would light nearly
  // all of them and a missing one none, so the two bounds accept only a broken line.
  for (int x = 3; x < 100; ++x) lit += pixel(image, x, 9).alpha() > 200 ? 1 : 0;
  EXPECT_GT(lit, 20);
  EXPECT_LT(lit, 80);  // dashes and gaps
  EXPECT_EQ(pixel(image, 60, 3).alpha(), 0);  // no thumb
}

TEST(FaderFace, CapTravelsFromBottomToTop) {
  // The cap centre stays 7 units from either end, which leaves 100 - 14 = 86 units of travel. Y
  // grows downwards, so the minimum lies at 93 and the maximum at 7; an empty range rests at the
  // bottom.
  EXPECT_DOUBLE_EQ(FaderFace::capCentreY(0, 0, 127, 100), 7 + 86);
  EXPECT_DOUBLE_EQ(FaderFace::capCentreY(127, 0, 127, 100), 7);
  EXPECT_DOUBLE_EQ(FaderFace::capCentreY(5, 3, 3, 100), 93);

  FaderFace face;
  face.resize(34, 100);
  face.setModel({.value = 127});
  QImage image = render(face);
  EXPECT_TRUE(near(pixel(image, 8, 3), tokenColour(face, "KnobCap")));
  face.setModel({.value = 127, .isHot = true});
  image = render(face);
  EXPECT_TRUE(near(pixel(image, 8, 3), tokenColour(face, "KnobCapHover")));
  // 23 - 14 leaves 9 units of travel, just under the limit.
  face.resize(34, 23);  // travel under 10 draws nothing
  image = render(face);
  EXPECT_EQ(pixel(image, 17, 11).alpha(), 0);
}

TEST(LevelMeter, DeflectionLaw) {
  struct Case {
    double db, expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The law is linear between its marks: -25 lies midway between -30 (0.3) and -20 (0.5) and gives
  // 0.4. Levels above 0 stay at 1, those below -70 at 0, and NaN counts as 0.
  const Case cases[] = {{-20, 0.5}, {-6, 0.85}, {3, 1},      {0, 1},     {-70, 0},  {-71, 0},
                        {-60, 0.025}, {-50, 0.075}, {-40, 0.15}, {-30, 0.3}, {nan, 0}, {-25, 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    EXPECT_NEAR(LevelMeter::deflection(c.db), c.expected, 1e-12);
  }
  EXPECT_EQ(LevelMeter::markText(0), "0");
  // Negative marks use the typographic minus sign U+2212, not the ASCII hyphen, so a plain "-12"
  // would not match.
  EXPECT_EQ(LevelMeter::markText(-12), "\u221212");
}

TEST(LevelMeter, SegmentsLightUpToTheLevel) {
  LevelMeter meter;
  meter.resize(6, 128);  // span 120
  // Probes 10 units above the bottom of the span, which starts 8 units down. At -20 dB the
  // deflection of 0.5 lights the lower 60 units and covers the probe; -90 dB and minus infinity
  // light nothing.
  const auto litBelowHalf = [&](double db) {
    meter.setLevelDb(db);
    const QImage image = render(meter);
    return near(pixel(image, 3, 8 + 120 - 10), tokenColour(meter, "MeterNormal"));
  };
  EXPECT_TRUE(litBelowHalf(-20));
  EXPECT_FALSE(litBelowHalf(-90));
  EXPECT_FALSE(litBelowHalf(-std::numeric_limits<double>::infinity()));

  meter.setLevelDb(0);
  QImage image = render(meter);
  // Row 10 is 2 units below the top of the span, a deflection of about 0.98, well past the 0.85
  // that belongs to -6 dB. Row 2 lies above the span in the clip lamp, which follows setIsClipped
  // and stays dark at 0 dB.
  EXPECT_TRUE(near(pixel(image, 3, 10), tokenColour(meter, "MeterHot")));  // above -6 dB
  EXPECT_TRUE(near(pixel(image, 3, 2), tokenColour(meter, "MeterTrack")));
  meter.setIsClipped(true);
  image = render(meter);
  EXPECT_TRUE(near(pixel(image, 3, 2), tokenColour(meter, "MeterClip")));

  // NaN is not treated as silence: the segments disappear altogether, where minus infinity merely
  // leaves them unlit.
  meter.setLevelDb(std::numeric_limits<double>::quiet_NaN());
  image = render(meter);
  EXPECT_EQ(pixel(image, 3, 60).alpha(), 0);  // only the dashed outline
  EXPECT_EQ(meter.sizeHint(), QSize(6, 120));
  meter.setShowScale(true);
  EXPECT_EQ(meter.sizeHint().width(), 34);
}

TEST(ParameterControls, NumberFieldButtonsStepWithinTheRange) {
  NumericControl field;
  field.setMaximum(10);
  field.setValue(9);
  QTest::mouseClick(field.upButton(), Qt::LeftButton);
  // The second click would pass the maximum and is held at 10. The following click down gives 9,
  // so the surplus step is not remembered.
  QTest::mouseClick(field.upButton(), Qt::LeftButton);
  EXPECT_EQ(field.value(), 10);
  QTest::mouseClick(field.downButton(), Qt::LeftButton);
  EXPECT_EQ(field.value(), 9);
  EXPECT_EQ(field.downButton()->accessibleName(), "Lower");
  EXPECT_EQ(field.upButton()->objectName(), "PART_Up");
  EXPECT_EQ(field.upButton()->focusPolicy(), Qt::NoFocus);
}

TEST(ParameterControls, SliderAndFaderDriveTheirFaces) {
  ParameterSlider slider;
  slider.resize(400, 28);
  slider.setValue(100);
  slider.setIsBipolar(true);
  slider.setModulationSources(2);
  EXPECT_EQ(slider.track()->model().value, 100);
  EXPECT_TRUE(slider.track()->model().isBipolar);
  EXPECT_EQ(slider.track()->model().modulationSources, 2);
  EXPECT_EQ(slider.labelWidth(), 134);
  EXPECT_EQ(slider.valueWidth(), 60);

  MixerFader fader;
  fader.resize(40, 200);
  fader.show();
  // The fader turns travel into value as the knob does: 150 - 40 = 110 units, half of the range,
  // 63.5 rounded to 64. The face's model must hold the same rounded value.
  QTest::mousePress(&fader, Qt::LeftButton, {}, {20, 150});
  QTest::mouseMove(&fader, {20, 40});
  QTest::mouseRelease(&fader, Qt::LeftButton, {}, {20, 40});
  EXPECT_EQ(fader.value(), 64);  // 110 of 220 units upwards
  EXPECT_EQ(fader.face()->model().value, 64);
}

TEST(PanelBrushes, FollowTheVariantAndCodeBrushesWin) {
  QWidget window;
  auto* face = new FaderFace(&window);
  face->resize(34, 100);
  face->setModel({.value = 127});
  for (ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
    // The variant is set on the window, yet the face's brushes must resolve to the new tokens at
    // the next render. Its model and brushes are not touched between the two passes.
    DesignTokens::setVariantOf(&window, variant);
    const QImage image = render(*face);
    EXPECT_TRUE(near(pixel(image, 8, 3), tokenColour(*face, "KnobCap"))) << variantName(variant);
  }
  face->brushes().set("CapBrush", QColor("#123456"));
  face->setModel({.value = 127, .isHot = true});  // a brush set in code wins over the hot look
  EXPECT_TRUE(near(pixel(render(*face), 8, 3), QColor("#123456")));
  // unset leaves a brush empty, while reset gives it back to the theme. Every brush that could
  // paint the probed pixel is emptied first, so that alpha 0 is conclusive. After the reset the
  // cap shows the hover token, because the model is still hot.
  face->brushes().unset("CapBrush");
  face->brushes().unset("CapBorderBrush");
  face->brushes().unset("CapLineBrush");
  face->brushes().unset("FillBrush");
  face->brushes().unset("SlotBrush");
  EXPECT_EQ(pixel(render(*face), 8, 3).alpha(), 0);  // an unset brush draws nothing
  face->brushes().reset("CapBrush");
  EXPECT_TRUE(near(pixel(render(*face), 8, 3), tokenColour(*face, "KnobCapHover")));
}
