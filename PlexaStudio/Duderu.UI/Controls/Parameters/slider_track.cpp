/*
 * Paints a horizontal slider from a model that the owner hands over whole through setModel; the
 * widget takes no input itself. paintEvent first fixes the track's length, then maps origin and
 * value to x through xOf, and fills between the two. drawnSteps decides whether the track is one
 * bar or separate segments. The static helpers hold the geometry without needing a widget.
 */
#include "Duderu.UI/Controls/Parameters/slider_track.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace plexa::ui {

SliderTrack::SliderTrack(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"TrackBrush", "KnobTrack"},
                       {"ValueBrush", "KnobArc"},
                       {"ThumbBrush", "KnobPointer"},
                       {"ThumbBorderBrush", "SurfaceBase"},
                       {"TickBrush", "KnobScale"},
                       {"ModulationBrush", "ModulationPrimary"}}) {
  // Mouse events pass through to the widget beneath, so the slider that holds the track handles
  // the dragging.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setMinimumHeight(18);
}

void SliderTrack::setModel(const SliderTrackModel& model) {
  m_model = model;
  update();
}

double SliderTrack::xOf(double value, double minimum, double maximum, double left, double length) {
  // An empty or reversed range gives share 0, which also avoids dividing by zero. For 64 in 0 to
  // 127, left 2.5 and length 95, x is about 50.4.
  const double share = maximum <= minimum ? 0.0 : std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
  return left + length * share;
}

int SliderTrack::drawnSteps(double minimum, double maximum, double step, double length) {
  if (step <= 0 || minimum >= maximum) return 0;
  // A range of 0 to 4 in steps of 1 on a length of 95 gives n = 4, 23.75 apart, so 5 positions. A
  // range of 0 to 127 gives n = 127 and a continuous track.
  const double n = roundHalfEven((maximum - minimum) / step);
  if (n >= 1 && n <= 12 && length / n >= 8) return static_cast<int>(n) + 1;
  return 0;
}

double SliderTrack::trackLength(double width, int modulationSources) {
  // A width of 100 leaves 95, or 85 when the modulation mark needs its 10 pixels on the right.
  return width - 4 - 1 - (modulationSources > 0 ? 10 : 0);
}

void SliderTrack::paintEvent(QPaintEvent*) {
  const double w = width();
  if (w < 16) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const SliderTrackModel& m = m_model;
  const double cy = roundHalfEven(height() / 2.0);
  const double length = trackLength(w, m.modulationSources);
  const double left = 2.5;
  const double t = m.trackThickness;
  const double top = cy - t / 2;
  const QBrush track = m_brushes.get("TrackBrush");

  if (!m.hasValue) {
    QPen dashed = Draw::pen(track, t);
    if (dashed.style() == Qt::NoPen) return;
    // Qt counts dashes in pen widths, so dividing by t keeps them 1.2 pixels long at any
    // thickness.
    dashed.setDashPattern({1.2 / t, 1.2 / t});
    painter.setPen(dashed);
    painter.drawLine(QPointF(left, cy), QPointF(length + left, cy));
    return;
  }

  QBrush fill = m_brushes.get("ValueBrush");
  if (!m.isModulationAmount) {
    const QBrush accent = Section::accent(this);
    if (accent.style() != Qt::NoBrush) fill = accent;
  }
  // std::clamp needs its bounds in order, so they are sorted in case the range is reversed.
  const double lowEnd = std::min(m.minimum, m.maximum);
  const double highEnd = std::max(m.minimum, m.maximum);
  const double originX =
      m.isBipolar ? xOf(std::clamp(m.origin, lowEnd, highEnd), m.minimum, m.maximum, left, length) : left;
  const double valueX = xOf(m.value, m.minimum, m.maximum, left, length);
  const double lo = std::min(originX, valueX);
  const double hi = std::max(originX, valueX);

  painter.setPen(Qt::NoPen);
  const int count = drawnSteps(m.minimum, m.maximum, m.step, length);
  if (count == 0) {
    painter.fillRect(QRectF(left, top, length, t), track);
    if (hi - lo > 0.5) painter.fillRect(QRectF(lo, top, hi - lo, t), fill);
  } else {
    const double pitch = length / (count - 1);
    // With pitch 23.75 a segment is 9.5 wide. The clamp on x below pushes the end segments inward
    // so they stay within the track.
    const double segment = std::clamp(pitch * 0.4, 6.0, 16.0);
    for (int i = 0; i < count; ++i) {
      const double c = left + i * pitch;
      const double x = std::clamp(c - segment / 2, left, length + left - segment);
      // The small tolerance keeps a step lit when rounding puts the value's x just short of its
      // centre.
      const bool lit = lo - 0.01 <= c && c <= hi + 0.01;
      painter.fillRect(QRectF(x, top, segment, t), lit ? fill : track);
    }
  }

  const QBrush tick = m_brushes.get("TickBrush");
  if (m.isBipolar && tick.style() != Qt::NoBrush) {
    painter.setPen(Draw::pen(tick, 1));
    const double x = Draw::crisp(originX);
    painter.drawLine(QPointF(x, top - 3), QPointF(x, top + t + 3));
  }

  const QBrush modulation = m_brushes.get("ModulationBrush");
  if (m.modulationSources > 0 && modulation.style() != Qt::NoBrush) {
    // For width 100 the track ends at 87.5 and the diamond spans 92.5 to 98.5.
    const double mx = length + 10.5;
    QPainterPath diamond;
    diamond.moveTo(mx, cy - 3);
    diamond.lineTo(mx + 3, cy);
    diamond.lineTo(mx, cy + 3);
    diamond.lineTo(mx - 3, cy);
    diamond.closeSubpath();
    painter.fillPath(diamond, modulation);
  }

  // Drawn last so that the thumb lies over the fill and the tick.
  const double thumbHeight = m.isHot ? 14 : 12;
  painter.setBrush(m_brushes.get("ThumbBrush"));
  painter.setPen(Draw::pen(m_brushes.get("ThumbBorderBrush"), 1));
  painter.drawRoundedRect(QRectF(roundHalfEven(valueX - 2), cy - thumbHeight / 2, 4, thumbHeight), 1, 1);
}

}  // namespace plexa::ui
