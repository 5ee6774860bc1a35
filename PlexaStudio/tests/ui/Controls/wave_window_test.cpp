// The waveform view's value rules: the window, frame/x mapping, ruler steps and texts, wheel
// zoom and marker grabbing.
#include "Duderu.UI/Controls/Graphs/wave_window.hpp"

#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

// Pins the view's arithmetic with plain numbers, so no widget or event loop is needed. A span is a
// first frame and an end frame, and {0, 0} doubles as the sign for the whole sample:
// zoomWaveWindow answers with it, and visibleWaveSpan widens it back to {0, frames}. The mapping,
// zoom and marker functions all take such a span, so a change to that convention reaches every
// test here except the one for steps and texts.
TEST(WaveWindow, VisibleSpanStaysInsideTheSample) {
  struct Case { const char* name; std::int64_t frames, start, end; WaveSpan expected; };
  const Case cases[] = {
      {"whole sample", 48000, 0, 0, {0, 48000}},
      {"end before start", 48000, 1000, 500, {1000, 48000}},
      {"negative start", 48000, -5, 0, {0, 48000}},
      {"window", 48000, 100, 200, {100, 200}},
      {"end beyond the sample", 48000, 100, 90000, {100, 48000}},
      {"start beyond the sample", 48000, 90000, 0, {0, 48000}},
      {"empty sample", 0, 10, 20, {0, 0}},
      {"negative frames", -4, 0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visibleWaveSpan(c.frames, c.start, c.end), c.expected);
  }
}

TEST(WaveWindow, MapsFramesAndXBothWays) {
  const WaveSpan span{1000, 2000};
  EXPECT_EQ(waveXOf(1500, span, 100, 1), 50);
  EXPECT_EQ(waveXOf(1005, span, 100, 1), 1);    // 0.5 rounds away from zero
  // 3 frames in are 0.3 units, or 0.6 at scale 2, which rounds to 1 and comes back as 0.5.
  EXPECT_EQ(waveXOf(1003, span, 100, 2), 0.5);  // snapped to half units at scale 2
  EXPECT_EQ(waveXOf(500, span, 100, 1), -50);   // outside the window stays outside
  // One unit covers (2000 - 1000) / 100 = 10 frames, so x 50 gives 1000 + 500. An x outside the
  // view is held at the span's ends.
  EXPECT_EQ(waveFrameAt(50, span, 100, 48000), 1500);
  EXPECT_EQ(waveFrameAt(-10, span, 100, 48000), 1000);
  EXPECT_EQ(waveFrameAt(500, span, 100, 48000), 2000);
  EXPECT_EQ(waveFrameAt(500, {0, 100}, 100, 100), 99);  // never beyond the last frame
  EXPECT_EQ(waveFrameAt(0.25, {0, 2}, 1, 2), 0);        // 0.5 rounds to the even 0
  EXPECT_EQ(waveFrameAt(0.75, {0, 2}, 1, 3), 2);        // 1.5 rounds to the even 2
  // A view with no width yet has no frames per unit, so the span's start is the answer.
  EXPECT_EQ(waveFrameAt(30, span, 0, 48000), 1000);
}

TEST(WaveWindow, NiceStepsAndTimeTexts) {
  struct StepCase { double in, out; };
  // Steps round up to 1, 2 or 5 times a power of ten, so 1.11 becomes 2 and 7 becomes 10. Zero and
  // negative input fall back to 1.
  const StepCase steps[] = {{1.0, 1}, {1.11, 2}, {0.03, 0.05}, {3, 5}, {7, 10}, {0.0, 1},
                            {-2, 1},  {2, 2}};
  for (const StepCase& c : steps) EXPECT_NEAR(niceStep(c.in), c.out, 1e-12) << c.in;
  struct TextCase { double seconds, step; const char* text; };
  // The step decides the decimals, not the value: 0.1 on a 0.05 step needs two, hence "0.10 s".
  const TextCase texts[] = {{1.5, 0.5, "1.5 s"},     {12, 2, "12 s"},
                            {0.004, 0.002, "0.004 s"}, {0.1, 0.05, "0.10 s"},
                            {0, 1, "0 s"}};
  for (const TextCase& c : texts) EXPECT_EQ(formatTime(c.seconds, c.step), c.text);
}

TEST(WaveWindow, WheelZoomsAroundThePointer) {
  struct Case { const char* name; std::int64_t frames; WaveSpan span; std::int64_t p; bool in; WaveZoom expected; };
  // Zooming in keeps 0.8 of the span and zooming out divides by 0.8, with the pointer's share of
  // the window unchanged. At the middle, 48000 becomes 38400 and the start is 24000 - 19200 =
  // 4800. 70 frames would become 56, so the length is held at 64 and the start is 35 - 32 = 3.
  const Case cases[] = {
      {"in at the middle", 48000, {0, 48000}, 24000, true, {4800, 43200}},
      {"out to the whole sample", 48000, {4800, 43200}, 24000, false, {0, 0}},
      {"in stops at 64 frames", 100, {0, 70}, 35, true, {3, 67}},
      {"a short sample stays whole", 40, {0, 40}, 20, true, {0, 0}},
      {"pointer at the start keeps the start", 48000, {0, 48000}, 0, true, {0, 38400}},
      {"never past the end", 48000, {40000, 48000}, 47999, false, {38000, 48000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zoomWaveWindow(c.frames, c.span, c.p, c.in), c.expected);
  }
}

TEST(WaveWindow, MarkerNearPrefersTheLaterOnTies) {
  // 1000 frames over 1000 units: frame = x.
  const WaveSpan span{0, 1000};
  WaveMarkers markers;
  markers.start = 100;
  markers.end = 104;
  markers.loopStart = 110;
  // 102 lies 2 from both start and end, and the later marker wins. 107 lies 3 from both end and
  // loop start, but the loop start does not count until isLooped is set.
  EXPECT_EQ(waveMarkerNear(markers, 102, span, 1000, 1), WaveMarker::End);
  EXPECT_EQ(waveMarkerNear(markers, 107, span, 1000, 1), WaveMarker::End);
  EXPECT_EQ(waveMarkerNear(markers, 111, span, 1000, 1), std::nullopt);  // loop start only a guess
  markers.isLooped = true;
  EXPECT_EQ(waveMarkerNear(markers, 111, span, 1000, 1), WaveMarker::LoopStart);
  EXPECT_EQ(waveMarkerNear(markers, 94, span, 1000, 1), WaveMarker::Start);   // 6 away, included
  EXPECT_EQ(waveMarkerNear(markers, 93.9, span, 1000, 1), std::nullopt);
}

}  // namespace
}  // namespace plexa::ui
