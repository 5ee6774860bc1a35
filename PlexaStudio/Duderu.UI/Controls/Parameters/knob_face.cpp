/*
 * Paints the whole dial afresh on each paint event from the stored value, range and flags, with no
 * cached geometry. KnobMetrics supplies the radii and knobDrawnSteps chooses between a continuous
 * arc and separate segments. Setters store their field, and the brushes are looked up by name
 * during painting. Layers go from back to front: arc, origin tick, well, cap, pointer, then the
 * modulation diamond.
 */
#include "Duderu.UI/Controls/Parameters/knob_face.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Parameters/knob_metrics.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

KnobFace::KnobFace(QWidget* parent)
    : QWidget(parent),
      brushes_(this, {{"TrackBrush", "KnobTrack"},
                      {"ValueBrush", "KnobArc"},
                      {"WellBrush", "KnobWell"},
                      {"CapBrush", "KnobCap"},
                      {"CapEdgeBrush", "KnobCapEdge"},
                      {"PointerBrush", "KnobPointer"},
                      {"ScaleBrush", "KnobScale"},
                      {"ModulationBrush", "ModulationPrimary"}}) {
  // Mouse events pass through to the widget underneath, since the face handles none itself.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Hover lives entirely in these two tokens; paintEvent never reads isHot_.
void KnobFace::setIsHot(bool hot) {
  if (hot == isHot_) return;
  isHot_ = hot;
  brushes_.setToken(QStringLiteral("CapBrush"), hot ? QStringLiteral("KnobCapHover") : QStringLiteral("KnobCap"));
  brushes_.setToken(QStringLiteral("CapEdgeBrush"), hot ? QStringLiteral("BorderStrong") : QStringLiteral("KnobCapEdge"));
}

double KnobFace::angleOf(double value, double minimum, double maximum) {
  return knobAngleOf(value, minimum, maximum);
}

// An empty or reversed range is stored as given; angleOf then answers 135 and the arc is drawn as
// continuous.
void KnobFace::setRange(double minimum, double maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  update();
}

bool KnobFace::event(QEvent* event) {
  if (event->type() == Instrument::paletteChangeEvent()) update();
  return QWidget::event(event);
}

void KnobFace::paintEvent(QPaintEvent*) {
  const double size = std::min(width(), height());
  if (size < 12) return;
  const double cx = width() / 2.0;
  const double cy = height() / 2.0;
  const KnobMetrics m = KnobMetrics::forSize(size);
  // With the default range 0 to 127 and step 1 this is 0, as 127 steps exceed the limit of 12.
  const int count = knobDrawnSteps(minimum_, maximum_, step_, m.arcRadius);
  const double valueAngle = angleOf(value_, minimum_, maximum_);
  double originAngle = 135;
  if (isBipolar_) {
    // The range is tested first because std::clamp needs ordered bounds. For -64 to 63 with origin
    // 0 the angle is 135 + 270 * 64 / 127, about 271.
    originAngle = maximum_ > minimum_ ? angleOf(std::clamp(origin_, minimum_, maximum_), minimum_, maximum_) : 135;
  }
  // Sorting the two angles keeps the sweep positive when a bipolar value lies below its origin.
  const double low = std::min(originAngle, valueAngle);
  const double high = std::max(originAngle, valueAngle);
  QBrush valueBrush = brushes_.get(QStringLiteral("ValueBrush"));
  if (!isModulationAmount_) {
    const QBrush accent = Section::accent(this);
    if (accent.style() != Qt::NoBrush) valueBrush = accent;
  }

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  auto arc = [&](const QBrush& brush, bool dashed, double start, double sweep) {
    if (brush.style() == Qt::NoBrush || std::abs(sweep) < 0.3) return;
    QPen pen = Draw::pen(brush, m.thickness, Qt::FlatCap);
    // Qt measures dashes in pen widths, so they grow with the stroke.
    if (dashed) pen.setDashPattern({1.2, 1.2});
    p.setPen(pen);
    p.drawPath(Draw::arc(cx, cy, m.arcRadius, start, sweep));
  };

  const QBrush track = brushes_.get(QStringLiteral("TrackBrush"));
  if (!hasValue_) {
    arc(track, true, 135, 270);
  } else if (count == 0) {
    arc(track, false, 135, 270);
    arc(valueBrush, false, low, high - low);
  } else {
    // A non-zero count is at least 2, so the divisor cannot be zero. Five segments give a spacing
    // of 67.5 and a length of 28.35, cut to 26.
    const double spacing = 270.0 / (count - 1);
    const double length = std::clamp(0.42 * spacing, 7.0, 26.0);
    for (int i = 0; i < count; ++i) {
      const double centre = 135 + i * spacing;
      // End segments are pushed inward to stay on the dial: with length 26 the first starts at 135
      // instead of 122.
      const double start = std::clamp(centre - length / 2, 135.0, 405 - length);
      // The 0.01 margin absorbs rounding, so the segments at the origin and at the value both
      // light up.
      const bool lit = centre >= low - 0.01 && centre <= high + 0.01;
      arc(lit ? valueBrush : track, false, start, length);
    }
  }

  const QBrush scale = brushes_.get(QStringLiteral("ScaleBrush"));
  if (isBipolar_ && scale.style() != Qt::NoBrush) {
    p.setPen(Draw::pen(scale, std::max(0.5 * m.thickness, 1.25), Qt::FlatCap));
    p.drawLine(Draw::onCircle(cx, cy, m.wellRadius + 0.5, originAngle),
               Draw::onCircle(cx, cy, m.arcRadius + 0.5 * m.thickness + 0.5, originAngle));
  }

  p.setPen(Qt::NoPen);
  p.setBrush(brushes_.get(QStringLiteral("WellBrush")));
  p.drawEllipse(QPointF(cx, cy), m.wellRadius, m.wellRadius);

  p.setBrush(brushes_.get(QStringLiteral("CapBrush")));
  p.setPen(Draw::pen(brushes_.get(QStringLiteral("CapEdgeBrush")), 1, Qt::FlatCap));
  p.drawEllipse(QPointF(cx, cy), m.capRadius - 0.5, m.capRadius - 0.5);

  const QBrush pointer = brushes_.get(QStringLiteral("PointerBrush"));
  if (hasValue_ && pointer.style() != Qt::NoBrush) {
    const double w = std::max(0.052 * size, 1.75);
    p.setPen(Draw::pen(pointer, w, Qt::RoundCap));
    // The round cap adds w / 2 beyond the end point, so the line stops that much short and its tip
    // meets the well's rim.
    p.drawLine(Draw::onCircle(cx, cy, 0.32 * m.capRadius, valueAngle),
               Draw::onCircle(cx, cy, m.wellRadius - w / 2, valueAngle));
  }

  const QBrush modulation = brushes_.get(QStringLiteral("ModulationBrush"));
  if (modulationSources_ > 0 && modulation.style() != Qt::NoBrush) {
    const double k = std::max(0.07 * size, 2.5);
    // Angle 90 is the bottom of the dial, the middle of the gap that the track leaves open.
    const QPointF c = Draw::onCircle(cx, cy, m.arcRadius - 1, 90);
    QPainterPath diamond;
    diamond.moveTo(c.x(), c.y() - k);
    diamond.lineTo(c.x() + k, c.y());
    diamond.lineTo(c.x(), c.y() + k);
    diamond.lineTo(c.x() - k, c.y());
    diamond.closeSubpath();
    p.setPen(Qt::NoPen);
    p.fillPath(diamond, modulation);
  }
}

}  // namespace plexa::ui
