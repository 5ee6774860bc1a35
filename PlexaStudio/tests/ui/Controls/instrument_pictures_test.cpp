// Instrument pictures and the rotor indicator: the lid law, state words, picture placement and
// the picture cache.
#include "Duderu.UI/Controls/Panel/instrument_art.hpp"
#include "Duderu.UI/Controls/Panel/instrument_pictures.hpp"
#include "ui/panel_probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace plexa::ui;
using namespace plexa::ui::testing;

// The pixel sizes matter beyond loading: the lid's geometry is worked out from a picture of 1400
// by 965.
TEST(InstrumentArt, PicturesLoadByNameOnce) {
  const std::pair<const char*, QSize> pictures[] = {
      {"grand-piano-body.png", {1400, 965}}, {"grand-piano-lid.png", {1400, 965}}, {"rotary-cabinet.png", {560, 738}},
      {"organ.png", {900, 688}},             {"reed-piano.png", {900, 758}},       {"tine-piano.png", {900, 599}},
      {"patch-cables.jpg", {1000, 669}},     {"plucked-strings.jpg", {1000, 1307}}};
  for (const auto& [name, size] : pictures) {
    const auto picture = InstrumentArt::load(name);
    ASSERT_TRUE(picture.has_value()) << name;
    EXPECT_EQ(picture->size(), size) << name;
  }
  // Names match whatever their case, but only as plain names: a path is refused even when it ends
  // in a known picture.
  EXPECT_TRUE(InstrumentArt::load("ORGAN.PNG").has_value());
  EXPECT_FALSE(InstrumentArt::load("harp.png").has_value());
  EXPECT_FALSE(InstrumentArt::load("../Instruments/organ.png").has_value());
}

// The angle grows by 0.35 degrees per unit of position, so 70 gives 24.5 and 100 gives 35. The
// scale is the sine of that angle over the sine of 35 degrees, 0.4147 / 0.5736 = 0.723 for 70.
// Positions above 100 are held at fully open.
TEST(PianoLid, LidLaw) {
  EXPECT_EQ(PianoLid::lidScale(0), 0);
  EXPECT_NEAR(PianoLid::lidScale(100), 1, 1e-12);
  EXPECT_NEAR(PianoLid::lidScale(250), 1, 1e-12);
  EXPECT_NEAR(PianoLid::angleOf(70), 24.5, 1e-12);
  EXPECT_NEAR(PianoLid::lidScale(70), std::sin(24.5 * std::numbers::pi / 180) / std::sin(35 * std::numbers::pi / 180), 1e-12);
  EXPECT_NEAR(PianoLid::lidScale(70), 0.72, 0.005);
  // The width would allow 0.94 * 2000 / 1400 = 1.34, the height only 0.187, and the smaller one is
  // taken.
  EXPECT_NEAR(PianoLid::frameScale({2000, 200}), 0.9 * 200 / 965, 1e-12);  // a wide lid follows the height
}

TEST(PianoLid, ClosedLidShowsTheLacquerEdge) {
  PianoLid piano;
  piano.resize(1400 / 0.94, 965 / 0.9);  // scale 1
  piano.setPosition(0);
  const QImage image = render(piano);
  // The picture is centred in the widget, so at scale 1 these offsets turn picture coordinates
  // into widget pixels.
  const double x0 = (piano.width() - 1400) / 2.0;
  const double y0 = (piano.height() - 965) / 2.0;
  const QColor edge = pixel(image, x0 + 600, y0 + 437);
  EXPECT_GT(edge.alpha(), 0);
  piano.setPosition(100);
  const QImage open = render(piano);
  EXPECT_NE(pixel(open, x0 + 1200, y0 + 100), pixel(image, x0 + 1200, y0 + 100));  // the lid stands up
}

// Cover crops the source to the target's shape: a square of 1000 for a 2:1 target keeps the full
// width and the middle 500 rows, from 250. Staging keeps the whole picture, fits it, shrinks it by
// the last factor and centres it: 100 by 100 fits as it is, becomes 50 by 50 and lands at (75,
// 25).
TEST(InstrumentPhoto, CoverAndStagePlacement) {
  EXPECT_EQ(InstrumentPhoto::coverSource({1000, 500}, {200, 100}), QRectF(0, 0, 1000, 500));
  EXPECT_EQ(InstrumentPhoto::coverSource({1000, 1000}, {200, 100}), QRectF(0, 250, 1000, 500));
  EXPECT_EQ(InstrumentPhoto::stagedTarget({1000, 500}, {200, 200}, 1), QRectF(0, 50, 200, 100));
  EXPECT_EQ(InstrumentPhoto::stagedTarget({100, 100}, {200, 100}, 0.5), QRectF(75, 25, 50, 50));
}

TEST(RotorIndicator, StateWordsAndArrows) {
  // The arguments are judged from left to right: no value beats off, off beats stopped, and
  // stopped beats fast.
  EXPECT_EQ(RotorIndicator::stateText(false, true, false, false), "\u2014");
  EXPECT_EQ(RotorIndicator::stateText(true, false, false, true), "OFF");
  EXPECT_EQ(RotorIndicator::stateText(true, true, true, true), "STOP");
  EXPECT_EQ(RotorIndicator::stateText(true, true, false, true), "FAST");
  EXPECT_EQ(RotorIndicator::stateText(true, true, false, false), "SLOW");

  RotorIndicator rotor;
  rotor.resize(160, 170);
  // Pure red makes the arrows recognisable, so the search needs to know nothing of where they are
  // drawn.
  rotor.brushes().set("ArrowBrush", QColor("#ff0000"));
  const auto hasArrowPixels = [&] {
    const QImage image = render(rotor);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (near(image.pixelColor(x, y), QColor("#ff0000"), 10)) return true;
    return false;
  };
  EXPECT_TRUE(hasArrowPixels());
  rotor.setIsStopped(true);
  EXPECT_FALSE(hasArrowPixels());
  // Each state is undone before the next is set, so that only one reason at a time can hide the
  // arrows.
  rotor.setIsStopped(false);
  rotor.setIsOn(false);
  EXPECT_FALSE(hasArrowPixels());
  rotor.setIsOn(true);
  rotor.setHasValue(false);
  EXPECT_FALSE(hasArrowPixels());
  rotor.setHasValue(true);
  rotor.setShowsCabinet(true);
  EXPECT_TRUE(hasArrowPixels());
}
