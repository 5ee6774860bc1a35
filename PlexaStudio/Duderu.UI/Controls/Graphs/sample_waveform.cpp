/*
 * Paints a sample's peaks with a time ruler, loop shading, markers and a playhead. Setters store
 * their value and schedule a repaint. Frame and pixel positions are converted through visible(),
 * so the wave, ruler and markers share one window of frames. paintEvent works from back to front,
 * and its order decides what covers what. Sizes are in widget units, while 1 / scale() is one
 * device pixel and gives the thin lines their width.
 */
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plexa::ui {

// Looked up once per repaint in paintEvent and handed to the drawing helpers, so that they all use
// the same set.
struct SampleWaveform::Colours {
  QBrush background;
  QColor text;
  QColor accent;
};

namespace {

QColor withOpacity(QColor colour, double opacity) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
  return colour;
}

}  // namespace

SampleWaveform::SampleWaveform(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
}

// The two lists hold one minimum and one maximum per bucket and must have equal length, or
// hasWaveform reports false and the empty text is shown. Buckets are taken to cover the whole
// sample evenly, so setFrames must match them.
void SampleWaveform::setPeaks(QVector<float> minima, QVector<float> maxima) {
  minima_ = std::move(minima);
  maxima_ = std::move(maxima);
  update();
}

void SampleWaveform::setFrames(std::int64_t frames) { frames_ = frames; update(); }
void SampleWaveform::setRate(int rate) { rate_ = rate; update(); }

void SampleWaveform::setView(std::int64_t start, std::int64_t end) {
  // An unchanged view raises no signal, so two widgets that copy each other's view settle instead
  // of calling back and forth.
  if (start == viewStart_ && end == viewEnd_) return;
  viewStart_ = start;
  viewEnd_ = end;
  update();
  Q_EMIT viewChanged(start, end);
}

void SampleWaveform::setStart(std::optional<std::int64_t> frame) { start_ = frame; update(); }
void SampleWaveform::setLoopStart(std::optional<std::int64_t> frame) { loopStart_ = frame; update(); }
void SampleWaveform::setEnd(std::optional<std::int64_t> frame) { end_ = frame; update(); }

void SampleWaveform::setMarker(WaveMarker marker, std::int64_t frame) {
  switch (marker) {
    case WaveMarker::Start: setStart(frame); return;
    case WaveMarker::LoopStart: setLoopStart(frame); return;
    case WaveMarker::End: setEnd(frame); return;
  }
}

void SampleWaveform::setIsLooped(bool looped) { isLooped_ = looped; update(); }
void SampleWaveform::setLoopIsHypothesis(bool hypothesis) { loopIsHypothesis_ = hypothesis; update(); }
void SampleWaveform::setPlayhead(std::int64_t frame) { playhead_ = frame; update(); }
void SampleWaveform::setShowRuler(bool show) { showRuler_ = show; update(); }
void SampleWaveform::setEmptyText(const QString& text) { emptyText_ = text; update(); }

WaveSpan SampleWaveform::visible() const { return visibleWaveSpan(frames_, viewStart_, viewEnd_); }

double SampleWaveform::scale() const {
  const QWidget* top = window();
  // Until the top-level window has a native handle, a ratio of 1 is used.
  return top && top->windowHandle() ? top->devicePixelRatioF() : 1.0;
}

// The part below the marker chips and, when shown, above the ruler. Its height becomes 0 in a
// widget too low for both strips.
QRectF SampleWaveform::waveArea() const {
  const double h = std::max(height() - kChipStrip - (showRuler_ ? kRulerStrip : 0), 0.0);
  return {0, kChipStrip, double(width()), h};
}

double SampleWaveform::xOf(std::int64_t frame) const { return waveXOf(frame, visible(), width(), scale()); }

std::int64_t SampleWaveform::frameAt(double x) const { return waveFrameAt(x, visible(), width(), frames_); }

std::optional<WaveMarker> SampleWaveform::markerNear(double x) const {
  return waveMarkerNear({start_, loopStart_, end_, isLooped_}, x, visible(), width(), scale());
}

// Painting relies on this test before drawWave, which divides by the bucket count and by a frame
// count that must be above 0.
bool SampleWaveform::hasWaveform() const {
  return !minima_.isEmpty() && minima_.size() == maxima_.size() && frames_ > 0;
}

double SampleWaveform::snap(double v) const {
  const double s = scale();
  return roundHalfAway(v * s) / s;
}

bool SampleWaveform::event(QEvent* event) {
  // Colours are fetched during painting, so a palette change needs nothing more than a repaint.
  // The event still goes on to the base class.
  if (event->type() == Instrument::paletteChangeEvent()) update();
  return QWidget::event(event);
}

void SampleWaveform::paintEvent(QPaintEvent*) {
  const double w = width();
  if (w < 4 || height() < 24) return;
  Colours colours;
  colours.background = Instrument::brush(this, QStringLiteral("Display"), "GlassFill");
  colours.text = Instrument::colourOf(Instrument::brush(this, QStringLiteral("DisplayText"), "GlassValue"));
  colours.accent = Instrument::colourOf(Instrument::brush(this, QStringLiteral("Accent"), "AccentPrimary"));
  QPainter p(this);
  p.setClipRect(rect());
  p.fillRect(rect(), colours.background);
  drawRuler(p, colours);

  const QRectF area = waveArea();
  const double px = 1 / scale();
  const double mid = snap(area.top() + area.height() / 2);
  p.fillRect(QRectF(0, mid, w, px), withOpacity(colours.text, 0.22));
  // These two fainter lines lie halfway between the centre line and the edges of the wave area.
  p.fillRect(QRectF(0, snap(mid - area.height() / 4), w, px), withOpacity(colours.text, 0.1));
  p.fillRect(QRectF(0, snap(mid + area.height() / 4), w, px), withOpacity(colours.text, 0.1));

  // The ruler and level lines are already painted, so a widget without peaks keeps its background.
  if (!hasWaveform()) {
    if (emptyText_.isEmpty()) return;
    const QFont font = panelFont(this, 12);
    const QSizeF size = panelTextSize(font, emptyText_);
    drawPanelText(p, font, withOpacity(colours.text, 0.62),
                  QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), emptyText_);
    return;
  }

  const WaveSpan span = visible();
  if (isLooped_ && loopStart_ && end_ && *loopStart_ < *end_) {
    // The loop is cut to the widget's width; when it lies wholly outside the view, x1 is not above
    // x0 and nothing is shaded.
    const double x0 = std::max(xOf(*loopStart_), 0.0);
    const double x1 = std::min(xOf(*end_), w);
    if (x1 > x0) {
      p.fillRect(QRectF(x0, area.top(), x1 - x0, area.height()), withOpacity(colours.accent, 0.13));
      p.fillRect(QRectF(x0, area.top(), x1 - x0, 2 * px), withOpacity(colours.accent, loopIsHypothesis_ ? 0.35 : 0.7));
    }
  }
  drawWave(p, colours);

  // The parts before the start and after the end are covered with translucent background colour.
  // This has to follow drawWave to dim the wave, and precede the markers so that they keep their
  // full strength.
  const QColor dim = withOpacity(Instrument::colourOf(colours.background), 0.62);
  if (start_ && *start_ > span.first) p.fillRect(QRectF(0, area.top(), std::max(xOf(*start_), 0.0), area.height()), dim);
  if (end_ && *end_ < span.end) {
    const double x = std::max(xOf(*end_), 0.0);
    p.fillRect(QRectF(x, area.top(), w - x, area.height()), dim);
  }

  const QColor cut = Instrument::colourOf(colours.background);
  drawMarker(p, WaveMarker::Start, start_, QStringLiteral("S"), colours.text, false, cut);
  // An assumed loop start is shown even when looping is off, and its line is dashed.
  if (loopStart_ && (isLooped_ || loopIsHypothesis_))
    drawMarker(p, WaveMarker::LoopStart, loopStart_, QStringLiteral("L"), colours.accent, loopIsHypothesis_, cut);
  drawMarker(p, WaveMarker::End, end_, QStringLiteral("E"), colours.text, false, cut);

  // Painted last so that it stays visible over markers and chips; it runs from the widget's top to
  // the end of the wave area.
  if (span.first <= playhead_ && playhead_ <= span.end)
    p.fillRect(QRectF(xOf(playhead_), 0, 2 * px, area.bottom()), colours.accent);
}

// Draws vertical time lines across the wave area and, when the ruler is on, ticks and labels under
// it. niceStep receives the time that fits in about 90 units of width: 20 seconds over a width of
// 900 gives 2.
void SampleWaveform::drawRuler(QPainter& p, const Colours& colours) const {
  const WaveSpan span = visible();
  // A rate of at least 1 avoids dividing by zero before a rate has been set.
  const double rate = std::max(rate_, 1);
  const double visibleSeconds = static_cast<double>(span.end - span.first) / rate;
  if (!(span.end > span.first) || !(visibleSeconds > 0)) return;
  const double step = niceStep(visibleSeconds / std::max(width() / 90.0, 1.0));
  const QRectF area = waveArea();
  const double px = 1 / scale();
  const QFont font = panelFont(this);
  const QColor grid = withOpacity(colours.text, 0.1);
  const QColor tick = withOpacity(colours.text, 0.22);
  const QBrush label(withOpacity(colours.text, 0.62));
  // The 1e-9 in the loop start below absorbs division error. If the quotient came out as
  // 3.0000000000000004, a plain ceil would begin at 4 and lose the line on the left edge.
  const double firstSecond = static_cast<double>(span.first) / rate;
  // Count whole steps rather than adding them up, so long samples gather no rounding drift.
  for (long long i = static_cast<long long>(std::ceil(firstSecond / step - 1e-9));; ++i) {
    const double t = static_cast<double>(i) * step;
    if (t * rate > static_cast<double>(span.end)) break;
    const double x = xOf(static_cast<std::int64_t>(roundHalfEven(t * rate)));
    p.fillRect(QRectF(x, area.top(), px, area.height()), grid);
    if (!showRuler_) continue;
    p.fillRect(QRectF(x, area.bottom(), px, 4), tick);
    const QString text = formatTime(t, step);
    // A label that would reach the right edge is left out, though its line and tick remain.
    if (x + 3 + panelTextSize(font, text).width() < width())
      drawPanelText(p, font, label, QPointF(x + 3, area.bottom() + 2), text);
  }
}

// Builds one column per device pixel from the extremes of the buckets it touches, so short peaks
// survive when zoomed out. The columns are then joined into one closed outline, which is filled
// and stroked in a single call.
void SampleWaveform::drawWave(QPainter& p, const Colours& colours) const {
  const WaveSpan span = visible();
  const QRectF area = waveArea();
  const double s = scale();
  const double px = 1 / s;
  const auto n = static_cast<std::int64_t>(minima_.size());
  const double framesPerBucket = static_cast<double>(frames_) / static_cast<double>(n);
  const auto columns = static_cast<std::int64_t>(std::ceil(width() * s));
  if (columns <= 0) return;
  const double mid = snap(area.top() + area.height() / 2);
  // The factor 0.94 leaves 3 percent of the area's height free above and below a full-scale wave.
  const double halfScale = area.height() * 0.5 * 0.94;
  const double windowFrames = static_cast<double>(span.end - span.first);
  std::vector<double> top(static_cast<std::size_t>(columns));
  std::vector<double> bottom(static_cast<std::size_t>(columns));
  for (std::int64_t i = 0; i < columns; ++i) {
    const double first = static_cast<double>(span.first) + static_cast<double>(i) / columns * windowFrames;
    const double last = static_cast<double>(span.first) + static_cast<double>(i + 1) / columns * windowFrames;
    // With 10 frames per bucket, a column over frames 25 to 45 reads buckets 2 to 4. One ending at
    // 40 stops at bucket 3, because the end is exclusive. The lower bound b0 for b1 guarantees at
    // least one bucket when zoomed in far.
    const auto b0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(first / framesPerBucket)), 0, n - 1);
    const auto b1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(last / framesPerBucket)) - 1, b0, n - 1);
    // The extremes start crossed, so the first bucket's values replace them. If they are still
    // crossed after the loop, as with NaN peaks, the column falls back to zero.
    double high = -1;
    double low = 1;
    for (std::int64_t b = b0; b <= b1; ++b) {
      high = std::max(high, static_cast<double>(maxima_[static_cast<qsizetype>(b)]));
      low = std::min(low, static_cast<double>(minima_[static_cast<qsizetype>(b)]));
    }
    if (high < low) high = low = 0;
    high = std::clamp(high, -1.0, 1.0);
    low = std::clamp(low, -1.0, 1.0);
    const auto k = static_cast<std::size_t>(i);
    top[k] = mid - high * halfScale;
    bottom[k] = mid - low * halfScale;
    // Silence would have no height, so each column is at least one device pixel tall and shows as
    // a thin line.
    if (bottom[k] - top[k] < px) bottom[k] = top[k] + px;
  }
  QPainterPath outline;
  outline.moveTo(0, top.front());
  for (std::size_t i = 0; i < top.size(); ++i) outline.lineTo((static_cast<double>(i) + 0.5) * px, top[i]);
  outline.lineTo(static_cast<double>(columns) * px, top.back());
  outline.lineTo(static_cast<double>(columns) * px, bottom.back());
  // Returns along the lower edge from right to left. The index is unsigned, so it is tested before
  // being decremented and the loop ends after 0 without wrapping.
  for (std::size_t i = bottom.size(); i-- > 0;) outline.lineTo((static_cast<double>(i) + 0.5) * px, bottom[i]);
  outline.lineTo(0, bottom.front());
  outline.closeSubpath();
  // Saving the state keeps antialiasing, pen and brush from affecting the plain rectangles painted
  // afterwards.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(withOpacity(colours.text, 0.95), px, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.setBrush(withOpacity(colours.text, 0.5));
  p.drawPath(outline);
  p.restore();
}

// Draws a marker's line and its lettered chip, or nothing when the marker is unset or outside the
// visible span. The hovered or dragged marker gets full opacity and, if its line is solid, double
// width.
void SampleWaveform::drawMarker(QPainter& p, WaveMarker which, std::optional<std::int64_t> frame, const QString& label,
                                const QColor& colour, bool dashed, const QColor& background) const {
  const WaveSpan span = visible();
  if (!frame || *frame < span.first || *frame > span.end) return;
  const double x = xOf(*frame);
  const double px = 1 / scale();
  const bool highlighted = dragged_ == which || hovered_ == which;
  const QColor brush = withOpacity(colour, highlighted ? 1 : 0.85);
  const QRectF area = waveArea();
  if (!dashed) {
    p.fillRect(QRectF(x, area.top(), highlighted ? 2 * px : px, area.height()), brush);
  } else {
    // Dashes are 3 long with gaps of 3, and the last is cut at the bottom of the area.
    for (double y = area.top(); y < area.bottom(); y += 6) p.fillRect(QRectF(x, y, px, std::min(3.0, area.bottom() - y)), brush);
  }
  const QFont font = panelFont(this, 10, 700);
  const QSizeF textSize = panelTextSize(font, label);
  const double chipWidth = std::ceil(textSize.width()) + 8;
  // The End chip extends left from its line and the others extend right, so the chips of Start and
  // End point into the range between them.
  double left = which == WaveMarker::End ? x - chipWidth + px : x;
  if (which == WaveMarker::LoopStart && end_ && *end_ >= span.first && *end_ <= span.end) {
    const double endChipLeft = xOf(*end_) - chipWidth + px;
    // Keeps a gap of 2 before the End chip. With End at 100, chips 16 wide and px 1, that chip
    // begins at 85, so a loop start at 80 has its chip moved to 67 while its line stays at 80.
    if (left + chipWidth > endChipLeft - 2) left = endChipLeft - 2 - chipWidth;
  }
  // Comes after the shift above, which could push the chip past the left edge. The inner max keeps
  // the bounds in order when the widget is narrower than the chip.
  left = std::clamp(left, 0.0, std::max(width() - chipWidth, 0.0));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  p.drawRoundedRect(QRectF(left, 0, chipWidth, kChipStrip), 2, 2);
  p.restore();
  // The letter uses the background colour, so it looks cut out of the chip.
  drawPanelText(p, font, QBrush(background),
                QPointF(left + (chipWidth - textSize.width()) / 2, (kChipStrip - textSize.height()) / 2), label);
}

}  // namespace plexa::ui
