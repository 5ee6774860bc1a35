// Dial numbers: metrics per size, value angles and detent counts.
#include "Duderu.UI/Controls/Parameters/knob_metrics.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace plexa::ui {
namespace {

TEST(KnobMetrics, SizesOfTheScreensDials) {
  struct Case { double size; KnobMetrics expected; };
  // In each row the arc radius is half of what the size leaves after the thickness, less 0.5: for
  // 42 that is (42 - 3) / 2 - 0.5 = 19.
  const Case cases[] = {
      {24, {2, 10.5, 8, 6.5}},
      {32, {2, 14.5, 12, 10.24}},
      {36, {2.5, 16.25, 13.38, 11.4}},
      {42, {3, 19, 15.61, 13.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const KnobMetrics m = KnobMetrics::forSize(c.size);
    EXPECT_DOUBLE_EQ(m.thickness, c.expected.thickness);
    EXPECT_NEAR(m.arcRadius, c.expected.arcRadius, 1e-9);
    EXPECT_NEAR(m.wellRadius, c.expected.wellRadius, 1e-9);
    EXPECT_NEAR(m.capRadius, c.expected.capRadius, 1e-9);
  }
}

TEST(KnobMetrics, AnglesPinToTheDialEnds) {
  struct Case { const char* name; double value, min, max, angle; };
  // The dial sweeps 270 degrees from 135 to 405, so 50 of 100 gives 135 + 135 = 270. Values
  // outside are held at the ends. An empty or reversed range and a value that is not a number rest
  // at the start, so no division by zero or NaN reaches the drawing.
  const Case cases[] = {
      {"minimum", 0, 0, 127, 135},          {"maximum", 127, 0, 127, 405},
      {"middle", 50, 0, 100, 270},          {"below", -5, 0, 127, 135},
      {"above", 500, 0, 127, 405},          {"empty range", 3, 5, 5, 135},
      {"reversed range", 3, 10, 0, 135},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 127, 135},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(knobAngleOf(c.value, c.min, c.max), c.angle);
  }
  EXPECT_NEAR(knobAngleOf(64, 0, 127), 271.06, 0.01);
}

TEST(KnobMetrics, DetentsOnlyForShortWideRanges) {
  struct Case { const char* name; double min, max, step, size; int segments; };
  // The count is one more than the steps, and 0 means that no detents are drawn. The limit depends
  // on the room along the arc: at size 24 the arc of radius 10.5 is about 49.5 long, so 7 steps
  // get 7.07 each and are drawn, while 8 get 6.19 and are not.
  const Case cases[] = {
      {"0..4 at 42", 0, 4, 1, 42, 5},      {"0..4 at 24", 0, 4, 1, 24, 5},
      {"12 steps at 42", 0, 12, 1, 42, 13}, {"12 steps at 24", 0, 12, 1, 24, 0},
      {"10 steps at 36", 0, 10, 1, 36, 11}, {"11 steps at 36", 0, 11, 1, 36, 0},
      {"9 steps at 32", 0, 9, 1, 32, 10},  {"10 steps at 32", 0, 10, 1, 32, 0},
      {"7 steps at 24", 0, 7, 1, 24, 8},   {"8 steps at 24", 0, 8, 1, 24, 0},
      {"continuous 0..127", 0, 127, 1, 42, 0}, {"step 0", 0, 4, 0, 42, 0},
      {"negative step", 0, 4, -1, 42, 0},  {"empty range", 4, 4, 1, 42, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(knobDrawnSteps(c.min, c.max, c.step, KnobMetrics::forSize(c.size).arcRadius),
              c.segments);
  }
}

}  // namespace
}  // namespace plexa::ui
