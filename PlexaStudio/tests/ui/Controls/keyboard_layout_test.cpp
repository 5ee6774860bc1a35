// Piano-key geometry: key edges, slices, fits and hit tests at their rounding rules; key zones'
// change notifications.
#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Keyboard/keyboard_layout.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plexa::ui {
namespace {

TEST(KeyboardLayout, BuildsAscendingRangeAndUsableScale) {
  // The ends may come in either order and are sorted; 60, 62 and 64 are the three white keys.
  const KeyboardLayout swapped(64, 60, 100, 1);
  EXPECT_EQ(swapped.lowest(), 60);
  EXPECT_EQ(swapped.highest(), 64);
  EXPECT_EQ(swapped.whiteCount(), 3);
  // A scale that is zero, negative, infinite or not a number would spoil every rounding to device
  // pixels, so 1 is used instead.
  for (double scale : {0.0, -2.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(KeyboardLayout(60, 71, 140, scale).scale(), 1.0) << scale;
  }
  // The remainder of a negative number is negative in C++: -11 % 12 is -11, so the pitch class
  // must be wrapped up to 1 before it is compared.
  EXPECT_TRUE(KeyboardLayout::isBlack(-11));  // pitch class 1 also for negative notes
  EXPECT_FALSE(KeyboardLayout::isBlack(-12));
  EXPECT_EQ(KeyboardLayout::whitesIn(21, 108), 52);
  EXPECT_EQ(KeyboardLayout::whitesIn(127, 0), 75);
}

TEST(KeyboardLayout, KeyExtentsOfOneOctave) {
  // Seven white keys share 140, so each is 20 wide. The black keys of the group of two take 0.6 of
  // that, those of the group of three 4/7.
  const KeyboardLayout layout(60, 71, 140, 1);
  EXPECT_EQ(layout.whiteWidth(), 20);
  EXPECT_EQ(layout.twoGroupBlackWidth(), 12);
  EXPECT_EQ(layout.threeGroupBlackWidth(), 11);  // 11.43 rounded
  struct Case { int note; KeySpan extent; };
  // Extents are whole keys and overlap: 61 covers 12 to 24 and so lies over parts of both 60 and
  // 62, which keep their full width of 20.
  const Case cases[] = {
      {60, {0, 20}},   {61, {12, 24}},  {62, {20, 40}},   {63, {36, 48}},
      {64, {40, 60}},  {65, {60, 80}},  {66, {72, 83}},   {67, {80, 100}},
      {68, {95, 106}},  // left edge 94.5 rounds away from zero
      {69, {100, 120}}, {70, {117, 128}}, {71, {120, 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(layout.keyExtent(c.note), c.extent);
  }
}

TEST(KeyboardLayout, SlicesTileTheWidth) {
  // Slices do not overlap, unlike extents: a white key gives up what its black neighbours cover.
  // Key 62 spans 20 to 40 but keeps only 24 to 36, between 61 and 63.
  const KeyboardLayout layout(60, 64, 60, 1);
  const KeySpan expected[] = {{0, 12}, {12, 24}, {24, 36}, {36, 48}, {48, 60}};
  for (int note = 60; note <= 64; ++note) EXPECT_EQ(layout.slice(note), expected[note - 60]) << note;
  // Positions off either end are clamped to the nearest key, and a slice includes its left edge
  // but not its right, so 12 already belongs to 61.
  EXPECT_EQ(layout.sliceAt(-5), 60);
  EXPECT_EQ(layout.sliceAt(65), 64);
  EXPECT_EQ(layout.sliceAt(12), 61);
  // A black neighbour outside the range does not cut the white key's slice.
  const KeyboardLayout edge(62, 62, 20, 1);
  EXPECT_EQ(edge.slice(62), (KeySpan{0, 20}));
}

TEST(KeyboardLayout, SnapsToDevicePixelsOfTheScale) {
  const KeyboardLayout layout(60, 71, 100, 2);  // white width 14.2857
  EXPECT_EQ(layout.boundary(1), 14.5);          // 28.57 device pixels round to 29
  // Each boundary is rounded from its exact position, not summed from rounded widths: seven times
  // 14.5 would be 101.5 and overrun the control.
  EXPECT_EQ(layout.boundary(7), 100);
  EXPECT_EQ(layout.twoGroupBlackWidth(), 8.5);  // 17.14 device pixels round to 17
}

TEST(KeyboardLayout, NoteAtPrefersBlackKeysWhenAsked) {
  const KeyboardLayout layout(60, 71, 140, 1);
  // At 15 the black key 61 (12 to 24) lies over the white key 60 (0 to 20), and the flag decides
  // which one answers.
  EXPECT_EQ(layout.noteAt(true, 15), 61);
  EXPECT_EQ(layout.noteAt(false, 15), 60);
  EXPECT_EQ(layout.noteAt(true, 140), 71);  // the right edge itself
  EXPECT_FALSE(layout.noteAt(true, -0.1));
  EXPECT_FALSE(layout.noteAt(true, 140.1));
  // Widths are derived from the white keys, so a range with none has no geometry and nothing can
  // be hit.
  const KeyboardLayout noWhites(61, 61, 100, 1);
  EXPECT_EQ(noWhites.whiteWidth(), 0);
  EXPECT_FALSE(noWhites.noteAt(true, 10));
}

TEST(KeyboardLayout, FitKeepsPianoProportions) {
  struct Case { const char* name; int low, high; double w, h, scale; KeyboardFit expected; };
  // The result is left edge, width and height. For 600 wide, 75 white keys get 8 each, and 8 *
  // 6.383 = 51.06 gives 51. For 100 high, a white key may be 15.67 wide, 1175 in all; half of the
  // 825 left over is 412.5, which goes to the even 412.
  const Case cases[] = {
      {"width limits", 0, 127, 600, 150, 1, {0, 600, 51}},
      {"height limits, centring rounds to even", 0, 127, 2000, 100, 1, {412, 1175, 100}},
      {"no white key", 61, 61, 600, 150, 1, {0, 0, 0}},
      {"no width", 0, 127, 0, 150, 1, {0, 0, 0}},
      {"no height", 0, 127, 600, -1, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyboardLayout::fit(c.low, c.high, c.w, c.h, c.scale), c.expected);
  }
  // The height is left unrounded here: 600 / 52 = 11.54 per white key, times 6.383.
  EXPECT_NEAR(KeyboardLayout::keysHeightFor(21, 108, 600), 73.65, 0.005);
  EXPECT_EQ(KeyboardLayout::keysHeightFor(61, 61, 600), 0);
  EXPECT_EQ(KeyboardLayout::keysHeightFor(21, 108, 0), 0);
}

TEST(KeyboardLayout, KeyAtReadsBandColumnsBlackTopsAndWhiteBottoms) {
  // 60..71 in 140 x (14 band + 127.66 keys): the fit fills the width exactly.
  const double band = 14;
  const double h = band + 20 * KeyboardLayout::kWhiteLengthPerWidth;
  struct Case { const char* name; double x, y; int note; };
  // The same x of 15 gives different keys by height: the band goes by slices, the upper part of
  // the keys prefers black ones, and below the black keys only white ones are left. Unlike noteAt,
  // the right edge counts as outside here.
  const Case cases[] = {
      {"band over a black key names its slice", 15, 5, 61},
      {"band over a white slice", 5, 5, 60},
      {"upper keys over a black key", 15, band + 20, 61},
      {"lower keys under a black key", 15, band + 100, 60},
      {"below the keys", 15, h + 1, -1},
      {"above the control", 15, -1, -1},
      {"right edge is outside", 140, band + 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyboardLayout::keyAt(60, 71, c.x, c.y, 140, h, band, 1), c.note);
  }
  // Centred keyboard: left of its x nothing is hit.
  EXPECT_EQ(KeyboardLayout::keyAt(0, 127, 100, 50, 2000, 100, 0, 1), -1);
  // The fitted keys start at 412, so 413 is just inside the first white key, and 99 is low enough
  // to be under the black ones.
  EXPECT_EQ(KeyboardLayout::keyAt(0, 127, 413, 99, 2000, 100, 0, 1), 0);
  EXPECT_EQ(KeyboardLayout::keyAt(61, 61, 10, 10, 100, 100, 0, 1), -1);
}

TEST(KeyZone, NotifiesOnlyRealChanges) {
  KeyZone zone;
  QSignalSpy spy(&zone, &KeyZone::propertyChanged);
  // A new zone's low is already 0, so setting it again must stay silent.
  zone.setLow(0);
  EXPECT_EQ(spy.count(), 0);
  zone.setLow(5);
  zone.setSelected(true);
  zone.setRow(2);
  ASSERT_EQ(spy.count(), 3);
  // The signal carries the property's name, and the selected flag is announced as IsSelected
  // although its setter is setSelected.
  EXPECT_EQ(spy.at(0).at(0).toString(), "Low");
  EXPECT_EQ(spy.at(1).at(0).toString(), "IsSelected");
  EXPECT_EQ(spy.at(2).at(0).toString(), "Row");
}

}  // namespace
}  // namespace plexa::ui
