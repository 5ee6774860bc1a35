#pragma once
// wave_window: the value rules of the sample waveform view. Which window of the sample is shown,
// the mapping between frames and x coordinates (snapped to device pixels), the ruler's step and
// label texts, the wheel zoom around the pointer and which marker lies near a point. Pure
// functions over plain numbers, so the view and its tests share them.
#include <QString>

#include <cstdint>
#include <optional>

namespace plexa::ui {

enum class WaveMarker { Start = 0, LoopStart = 1, End = 2 };

// The frames [first, end) on show.
struct WaveSpan {
  std::int64_t first = 0;
  std::int64_t end = 0;
  friend bool operator==(const WaveSpan&, const WaveSpan&) = default;
};

// The window pulled inside the sample; a view end not above the start means the sample's end,
// and an empty window shows the whole sample.
WaveSpan visibleWaveSpan(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd);

// x of a frame in a view of the given width, snapped to device pixels (halves away from zero).
double waveXOf(std::int64_t frame, WaveSpan span, double width, double scale);

// The frame under x (clamped into the view), within 0..frames - 1.
std::int64_t waveFrameAt(double x, WaveSpan span, double width, std::int64_t frames);

// A ruler step rounded up to 1, 2 or 5 times a power of ten; 1 for anything not positive.
double niceStep(double seconds);

// "1.5 s": as many decimals as the step needs (0 to 3), a point as decimal separator.
QString formatTime(double seconds, double step);

// The view window after one wheel step around the frame under the pointer: zoom in by 0.8 on a
// positive delta, out by 1.25 otherwise, never below 64 frames nor beyond the sample.
// The end is 0 when the window covers the whole sample.
struct WaveZoom {
  std::int64_t viewStart = 0;
  std::int64_t viewEnd = 0;
  friend bool operator==(const WaveZoom&, const WaveZoom&) = default;
};
WaveZoom zoomWaveWindow(std::int64_t frames, WaveSpan span, std::int64_t pointerFrame, bool zoomIn);

// The marker positions a view shows, and whether the loop start can be grabbed.
struct WaveMarkers {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> loopStart;
  std::optional<std::int64_t> end;
  bool isLooped = false;
};

// The marker whose line lies nearest to x within 6 units; on equal distances the later of
// Start, LoopStart (only while looped), End wins.
std::optional<WaveMarker> waveMarkerNear(const WaveMarkers& markers, double x, WaveSpan span,
                                         double width, double scale);

}  // namespace plexa::ui
