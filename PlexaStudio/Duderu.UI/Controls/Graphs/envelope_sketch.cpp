/*
 * Turns five normalised envelope values into a polyline and paints it with a caption and stage
 * letters. The setters store a value and schedule a repaint; paintEvent then asks corners for the
 * shape in unit coordinates and maps it into plotRect. NaN marks an absent delay or decay stage.
 * Both corners and letters test for it in the same way, so letter i belongs to the segment between
 * points i and i + 1, and a stage added to one must be added to the other.
 */
#include "Duderu.UI/Controls/Graphs/envelope_sketch.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

EnvelopeSketch::EnvelopeSketch(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"CurveBrush", "GraphCurve"},
                       {"FillBrush", "GraphCurveFill"},
                       {"GridBrush", "GraphGridStrong"},
                       {"LabelBrush", "TextTertiary"}}) {}

void EnvelopeSketch::setEnvelope(const Envelope& envelope) {
  m_envelope = envelope;
  update();
}

void EnvelopeSketch::setHasValue(bool hasValue) {
  m_hasValue = hasValue;
  update();
}

void EnvelopeSketch::setNote(const QString& note) {
  m_note = note;
  update();
}

// A zero time still gets 0.02 of the width, so its corner stays apart from the one before; time
// 0.5 gives 0.12 and anything from 1 up gives 0.22.
double EnvelopeSketch::segmentWidth(double time) { return 0.02 + 0.2 * std::clamp(time, 0.0, 1.0); }

QList<QPointF> EnvelopeSketch::corners(double delay, double attack, double decay, double sustain, double release,
                                       double hold) {
  QList<QPointF> points{{0, 0}};
  double x = 0;
  if (!std::isnan(delay)) {
    x = segmentWidth(delay);
    points.append({x, 0});
  }
  x += segmentWidth(attack);
  points.append({x, 1});
  double level = 1;
  // Without a decay stage the level stays at 1 and the sustain argument is ignored, so the hold
  // runs flat from the peak.
  if (!std::isnan(decay)) {
    x += segmentWidth(decay);
    level = std::clamp(sustain, 0.0, 1.0);
    points.append({x, level});
  }
  x += hold;
  points.append({x, level});
  x += segmentWidth(release);
  points.append({x, 0});
  // Short envelopes keep their scale and leave room on the right; longer ones are squeezed. Four
  // segments at full time plus a hold of 0.18 reach 1.06, so each x is divided by 1.06 and the
  // last corner lands on 1.
  const double scale = std::max(x, 1.0);
  for (QPointF& point : points) point.setX(point.x() / scale);
  return points;
}

QStringList EnvelopeSketch::letters(double delay, double decay) {
  QStringList list;
  if (!std::isnan(delay)) list << QStringLiteral("D");
  list << QStringLiteral("A");
  if (!std::isnan(decay)) list << QStringLiteral("D");
  list << (std::isnan(decay) ? QStringLiteral("HELD") : QStringLiteral("S"));
  list << QStringLiteral("R");
  return list;
}

QRectF EnvelopeSketch::plotRect(QSizeF size) {
  // Leaves 18 above for the caption and 22 below for the letters; the floor of 10 keeps the plot
  // from collapsing in a tiny widget.
  return {8, 18, std::max(size.width() - 16, 10.0), std::max(size.height() - 40, 10.0)};
}

void EnvelopeSketch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF plot = plotRect(size());
  const QBrush grid = m_brushes.get("GridBrush");
  painter.setPen(Draw::pen(grid.style() == Qt::NoBrush ? QBrush(Qt::transparent) : grid, 1));
  for (double y : {Draw::crisp(plot.bottom()), Draw::crisp(plot.top())}) {
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  const QFont font = panelFont(this);
  const QBrush label = m_brushes.get("LabelBrush");
  drawPanelText(painter, font, label, {8, 2}, QStringLiteral("SCHEMATIC"));
  if (!m_note.isEmpty()) drawPanelText(painter, font, label, {plot.right() - panelTextSize(font, m_note).width(), 2}, m_note);
  if (!m_hasValue) {
    const QString message = QStringLiteral("not read from this sound");
    const QSizeF size = panelTextSize(font, message);
    drawPanelText(painter, font, label, {plot.center().x() - size.width() / 2, plot.center().y() - size.height() / 2},
                  message);
    return;
  }
  const Envelope& e = m_envelope;
  const QList<QPointF> points = corners(e.delay, e.attack, e.decay, e.sustain, e.release, 0.18);
  const auto at = [&](const QPointF& corner) {
    return QPointF(plot.left() + corner.x() * plot.width(), plot.top() + plot.height() - corner.y() * plot.height());
  };
  QPainterPath curve(at(points.first()));
  for (qsizetype i = 1; i < points.size(); ++i) curve.lineTo(at(points[i]));
  QPainterPath fill = curve;
  // The first and last corners both lie at level 0, so the closing edge runs along the baseline.
  fill.closeSubpath();
  QBrush fillBrush = Section::accentSubtle(this);
  if (fillBrush.style() == Qt::NoBrush) fillBrush = m_brushes.get("FillBrush");
  if (fillBrush.style() != Qt::NoBrush) painter.fillPath(fill, fillBrush);
  QBrush curveBrush = Section::accent(this);
  if (curveBrush.style() == Qt::NoBrush) curveBrush = m_brushes.get("CurveBrush");
  QPen pen = Draw::pen(curveBrush, 1.6);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(curve, pen);

  const QStringList names = letters(e.delay, e.decay);
  double previousRight = -std::numeric_limits<double>::infinity();
  for (qsizetype i = 0; i < names.size() && i + 1 < points.size(); ++i) {
    const double width = panelTextSize(font, names[i]).width();
    const double left = (at(points[i]).x() + at(points[i + 1]).x()) / 2 - width / 2;
    // A letter that would come within 3 of the last drawn one is dropped. previousRight is left
    // alone then, so the next letter is measured against one that is really on screen.
    if (i > 0 && left < previousRight + 3) continue;
    drawPanelText(painter, font, label, {left, plot.bottom() + 4}, names[i]);
    previousRight = left + width;
  }
}

}  // namespace plexa::ui
