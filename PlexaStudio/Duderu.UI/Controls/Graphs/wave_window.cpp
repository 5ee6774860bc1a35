/*
 * Turns view settings into a valid span of frames and maps between that span and x coordinates.
 * The span from visibleWaveSpan is what the other functions expect: waveXOf and waveFrameAt
 * translate through it, and waveMarkerNear measures with waveXOf, so hits agree with the snapped
 * lines. zoomWaveWindow returns a start and end in the form visibleWaveSpan reads, where an end of
 * 0 stands for the sample's end.
 */
#include "Duderu.UI/Controls/Graphs/wave_window.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"

#include <algorithm>
#include <cmath>

namespace plexa::ui {

WaveSpan visibleWaveSpan(std::int64_t frames, std::int64_t viewStart, std::int64_t viewEnd) {
  const std::int64_t all = std::max<std::int64_t>(frames, 0);
  const std::int64_t s = std::clamp<std::int64_t>(viewStart, 0, all);
  // The end is compared with the clamped start. With 1000 frames and a view of 1200 to 1500 both
  // become 1000, so the whole sample is returned.
  const std::int64_t e = viewEnd > s ? std::min(viewEnd, all) : all;
  if (e > s) return {s, e};
  return {0, all};
}

double waveXOf(std::int64_t frame, WaveSpan span, double width, double scale) {
  // At least 1, so an empty span does not divide by zero.
  const double frameSpan = static_cast<double>(std::max<std::int64_t>(span.end - span.first, 1));
  const double x = static_cast<double>(frame - span.first) / frameSpan * width;
  return roundHalfAway(x * scale) / scale;
}

std::int64_t waveFrameAt(double x, WaveSpan span, double width, std::int64_t frames) {
  // Written as a negation so that a NaN width is caught as well.
  if (!(width > 0)) return span.first;
  const double clampedX = std::clamp(x, 0.0, width);
  const double f = static_cast<double>(span.first) +
                   roundHalfEven(clampedX / width * static_cast<double>(span.end - span.first));
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(f), 0,
                                  std::max<std::int64_t>(frames - 1, 0));
}

double niceStep(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return 1;
  // For 0.03 the power is 0.01 and m is 3, which gives a step of 0.05.
  const double p = std::pow(10.0, std::floor(std::log10(seconds)));
  const double m = seconds / p;
  if (m <= 1) return p;
  if (m <= 2) return 2 * p;
  if (m <= 5) return 5 * p;
  return 10 * p;
}

QString formatTime(double seconds, double step) {
  const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
  return QString::number(seconds, 'f', decimals) + QStringLiteral(" s");
}

WaveZoom zoomWaveWindow(std::int64_t frames, WaveSpan span, std::int64_t pointerFrame, bool zoomIn) {
  const double all = static_cast<double>(frames);
  const double oldSpan = static_cast<double>(span.end - span.first);
  // The lower bound drops to the sample length below 64 frames; otherwise std::clamp would get
  // crossed bounds.
  const double newSpan =
      std::clamp(oldSpan * (zoomIn ? 0.8 : 1.25), std::min(all, 64.0), std::max(all, 0.0));
  const auto wholeSpan = static_cast<std::int64_t>(newSpan);
  const double p = static_cast<double>(pointerFrame);
  // Keeps the pointer's frame at the same fraction of the window: zooming 0..1000 in at frame 500
  // gives a span of 800 starting at 100.
  double start = roundHalfEven(p - (p - static_cast<double>(span.first)) /
                                       std::max(oldSpan, 1.0) * newSpan);
  start = std::min(std::max(start, 0.0),
                   static_cast<double>(std::max<std::int64_t>(frames - wholeSpan, 0)));
  const auto viewStart = static_cast<std::int64_t>(start);
  return {viewStart, frames > wholeSpan ? viewStart + wholeSpan : 0};
}

std::optional<WaveMarker> waveMarkerNear(const WaveMarkers& markers, double x, WaveSpan span,
                                         double width, double scale) {
  std::optional<WaveMarker> found;
  // Holds the reach first and then the smallest distance found; a marker exactly 6 away still
  // counts.
  double best = 6;
  auto consider = [&](const std::optional<std::int64_t>& frame, WaveMarker which) {
    if (!frame) return;
    const double d = std::abs(waveXOf(*frame, span, width, scale) - x);
    if (d > best) return;
    found = which;
    best = d;
  };
  consider(markers.start, WaveMarker::Start);
  if (markers.isLooped) consider(markers.loopStart, WaveMarker::LoopStart);
  consider(markers.end, WaveMarker::End);
  return found;
}

}  // namespace plexa::ui
