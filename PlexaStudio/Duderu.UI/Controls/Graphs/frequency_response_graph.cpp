/*
 * Paints a level curve over a logarithmic frequency axis and lets the user drag a marker along it.
 * xOf, hzAt and yOf hold the mapping between values and widget coordinates, and painting, hit
 * testing and dragging all go through them or through the same plot rectangle. The mouse handlers
 * change the marker through setMarkerHz and setEmphasis, so user input and host calls raise the
 * same signals. A press records the starting values, moves are computed from them, and the release
 * ends the interaction.
 */
#include "Duderu.UI/Controls/Graphs/frequency_response_graph.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QMarginsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

FrequencyResponseGraph::FrequencyResponseGraph(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"CurveBrush", "GraphCurve"},
                       {"FillBrush", "GraphCurveFill"},
                       {"GridBrush", "GraphGrid"},
                       {"GridStrongBrush", "GraphGridStrong"},
                       {"LabelBrush", "TextTertiary"},
                       {"MarkerTextBrush", "TextSecondary"},
                       {"HandleFillBrush", "SurfaceInset"},
                       {"EditedBrush", "AccentPrimary"}}) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events arrive only while a button is down, and the hover test in
  // mouseMoveEvent would not run.
  setMouseTracking(true);
}

void FrequencyResponseGraph::setCurve(const QList<double>& curve) {
  m_curve = curve;
  update();
}

void FrequencyResponseGraph::setAxes(double minHz, double maxHz, double minDb, double maxDb) {
  m_minHz = minHz;
  m_maxHz = maxHz;
  m_minDb = minDb;
  m_maxDb = maxDb;
  update();
}

void FrequencyResponseGraph::setMarkerHz(double hz) {
  // An unchanged value raises no signal, so a host that writes the reported value back does not
  // start a loop. The value is stored as given; xOf and curveDbAt clamp it to the axis when it is
  // used.
  if (hz == m_markerHz) return;
  m_markerHz = hz;
  update();
  Q_EMIT markerHzChanged(hz);
}

void FrequencyResponseGraph::setEmphasis(double emphasis) {
  // No repaint is scheduled here because paintEvent does not read this value.
  if (emphasis == m_emphasis) return;
  m_emphasis = emphasis;
  Q_EMIT emphasisChanged(emphasis);
}

void FrequencyResponseGraph::setMarkerLabel(const QString& label) {
  m_markerLabel = label;
  update();
}
void FrequencyResponseGraph::setIsCompact(bool compact) {
  m_isCompact = compact;
  update();
}
void FrequencyResponseGraph::setIsSchematic(bool schematic) {
  m_isSchematic = schematic;
  update();
}
void FrequencyResponseGraph::setIsEdited(bool edited) {
  m_isEdited = edited;
  update();
}

void FrequencyResponseGraph::setInteracting(bool interacting) {
  if (interacting == m_isInteracting) return;
  m_isInteracting = interacting;
  Q_EMIT isInteractingChanged(interacting);
}

QRectF FrequencyResponseGraph::plot() const {
  const QMarginsF margins = m_isCompact ? QMarginsF(1, 2, 1, 1) : QMarginsF(34, 12, 12, m_isSchematic ? 10 : 20);
  // The minimum of 4 keeps width and height above zero, which the divisions in hzAt and
  // mouseMoveEvent rely on.
  return {margins.left(), margins.top(), std::max(4.0, width() - margins.left() - margins.right()),
          std::max(4.0, height() - margins.top() - margins.bottom())};
}

// Equal frequency ratios take equal widths. On the default 20 to 20000 axis, 200 Hz gives log(10)
// / log(1000), a third of the way across. The formula needs 0 < minHz < maxHz, so setAxes must be
// given such a range.
double FrequencyResponseGraph::xOf(double hz) const {
  const QRectF p = plot();
  const double f = std::clamp(hz, m_minHz, m_maxHz);
  return p.left() + std::log(f / m_minHz) / std::log(m_maxHz / m_minHz) * p.width();
}

// Inverse of xOf. Positions outside the plot give the nearest axis end, and the middle of the
// default axis gives 20 * sqrt(1000), about 632 Hz.
double FrequencyResponseGraph::hzAt(double x) const {
  const QRectF p = plot();
  return m_minHz * std::pow(m_maxHz / m_minHz, std::clamp((x - p.left()) / p.width(), 0.0, 1.0));
}

// Levels beyond the axis are pinned to the plot edge. With the default range of -42 to 24, 0 dB
// lies 24 / 66 of the height below the top.
double FrequencyResponseGraph::yOf(double db) const {
  const QRectF p = plot();
  return p.top() + (m_maxDb - std::clamp(db, m_minDb, m_maxDb)) / (m_maxDb - m_minDb) * p.height();
}

// Treats the curve as samples evenly spaced in log frequency from minHz to maxHz and interpolates
// between two neighbours. With three samples on the default axis, 200 Hz gives t = 2/3, so a third
// of sample 0 plus two thirds of sample 1.
double FrequencyResponseGraph::curveDbAt(double hz) const {
  const auto n = static_cast<int>(m_curve.size());
  if (n < 2) return 0;
  const double f = std::clamp(hz, m_minHz, m_maxHz);
  const double t = std::log(f / m_minHz) / std::log(m_maxHz / m_minHz) * (n - 1);
  // Stopping at n - 2 keeps r + 1 inside the list; at maxHz t is n - 1, so the last sample gets
  // the full weight.
  const int r = std::clamp(static_cast<int>(std::floor(t)), 0, n - 2);
  return m_curve[r] * (1 - (t - r)) + m_curve[r + 1] * (t - r);
}

QPointF FrequencyResponseGraph::handlePoint() const { return {xOf(m_markerHz), yOf(curveDbAt(m_markerHz))}; }

// Walks the 1-2-5 series of each decade from 10 upwards and keeps the values within the axis. The
// 1s are strong, the 1s and 5s get labels, and compact mode keeps just the 1s.
QList<FrequencyResponseGraph::FrequencyLine> FrequencyResponseGraph::frequencyLines() const {
  QList<FrequencyLine> lines;
  for (double decade = 10; decade <= m_maxHz; decade *= 10) {
    for (int multiplier : {1, 2, 5}) {
      const double t = decade * multiplier;
      if (t < m_minHz || t > m_maxHz) continue;
      if (m_isCompact && multiplier != 1) continue;
      const bool labelled = !m_isCompact && !m_isSchematic && multiplier != 2;
      lines.append({t, multiplier == 1, labelled});
    }
  }
  return lines;
}

QList<double> FrequencyResponseGraph::levelLines() const {
  QList<double> lines;
  // Starts at the first multiple of 12 inside the range: for -42, ceil(-3.5) * 12 is -36, so the
  // default axis gets -36, -24, -12, 0, 12 and 24.
  for (double level = std::ceil(m_minDb / 12) * 12; level <= m_maxDb; level += 12) {
    if (m_isCompact && level != 0) continue;
    lines.append(level);
  }
  return lines;
}

QString FrequencyResponseGraph::frequencyText(double hz) {
  if (hz >= 1000) return QString::number(hz / 1000, 'f', 0) + QStringLiteral("k");
  return QString::number(hz, 'f', 0);
}

QString FrequencyResponseGraph::levelText(double db) {
  if (db == 0) return QStringLiteral("0 dB");
  // Negative numbers bring their own sign, so a sign is added for positive levels alone.
  return (db > 0 ? QStringLiteral("+") : QString()) + QString::number(db, 'f', 0);
}

void FrequencyResponseGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF p = plot();
  const QPen gridPen = Draw::pen(visible(m_brushes.get("GridBrush")), 1);
  const QPen strongPen = Draw::pen(visible(m_brushes.get("GridStrongBrush")), 1);
  const QBrush label = m_brushes.get("LabelBrush");
  const QFont font = panelFont(this);

  for (const FrequencyLine& line : frequencyLines()) {
    // The half offset centres the one-unit pen on a unit column, so antialiasing does not spread
    // it over two.
    const double x = std::floor(xOf(line.hz)) + 0.5;
    painter.setPen(line.strong ? strongPen : gridPen);
    painter.drawLine(QPointF(x, p.top()), QPointF(x, p.bottom()));
    if (!line.labelled) continue;
    const QString text = frequencyText(line.hz);
    const double textWidth = panelTextSize(font, text).width();
    // Labels are centred on their line, but one near the right end is shifted left to stay within
    // the plot.
    drawPanelText(painter, font, label, {std::min(x - textWidth / 2, p.right() - textWidth), p.bottom() + 4}, text);
  }
  for (double level : levelLines()) {
    const double y = std::floor(yOf(level)) + 0.5;
    painter.setPen(level == 0 ? strongPen : gridPen);
    painter.drawLine(QPointF(p.left(), y), QPointF(p.right(), y));
    if (m_isCompact || (m_isSchematic && level != 0)) continue;
    const QString text = levelText(level);
    const QSizeF size = panelTextSize(font, text);
    drawPanelText(painter, font, label, {p.left() - size.width() - 5, y - size.height() / 2}, text);
  }

  QList<QPointF> points;
  const auto n = static_cast<int>(m_curve.size());
  // Spaces the samples evenly across the width, which matches curveDbAt and keeps the marker on
  // the drawn line. The n > 1 test also prevents a division by zero.
  for (int i = 0; n > 1 && i < n; ++i) points.append({p.left() + static_cast<double>(i) / (n - 1) * p.width(), yOf(m_curve[i])});
  if (n > 1) {
    // The filled area starts and ends on the bottom edge, while the stroked line holds the samples
    // alone, so the sides and base get no outline.
    QPainterPath area(QPointF(p.left(), p.bottom()));
    QPainterPath line(points.first());
    for (const QPointF& point : points) area.lineTo(point);
    for (qsizetype i = 1; i < points.size(); ++i) line.lineTo(points[i]);
    area.lineTo(p.right(), p.bottom());
    area.closeSubpath();
    const QBrush fill = firstSet(Section::accentSubtle(this), m_brushes.get("FillBrush"));
    if (fill.style() != Qt::NoBrush) painter.fillPath(area, fill);
    QPen pen = Draw::pen(visible(firstSet(Section::accent(this), m_brushes.get("CurveBrush"))), m_isCompact ? 1.2 : 1.5);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(line, pen);
  }
  if (m_isCompact) return;

  QRectF badge;
  if (m_isSchematic) {
    const QString text = QStringLiteral("SCHEMATIC");
    // The rectangle is kept so that the marker label can be moved clear of it further down.
    badge = QRectF(QPointF(p.left() + 6, p.top() + 5), panelTextSize(font, text));
    drawPanelText(painter, font, label, badge.topLeft(), text);
  }
  const QBrush accentOrCurve = firstSet(Section::accent(this), m_brushes.get("CurveBrush"));
  const QBrush markerColour = m_isEdited ? firstSet(m_brushes.get("EditedBrush"), accentOrCurve) : accentOrCurve;
  const QPointF handle = handlePoint();
  QPen dashed = Draw::pen(visible(m_brushes.get("GridStrongBrush")), 1);
  dashed.setDashPattern({2, 3});
  painter.setPen(dashed);
  const double xc = Draw::crisp(handle.x());
  // The dashed line starts 6 below the handle's centre, outside even the enlarged circle.
  painter.drawLine(QPointF(xc, std::max(p.top(), handle.y() + 6)), QPointF(xc, p.bottom()));
  const double radius = (m_dragging || m_hovered) ? 5.5 : 4.5;
  painter.setBrush(m_brushes.get("HandleFillBrush"));
  painter.setPen(Draw::pen(visible(markerColour), 1.75));
  painter.drawEllipse(QPointF(handle.x(), std::max(p.top() + 2, handle.y())), radius, radius);

  if (m_markerLabel.isEmpty()) return;
  const QSizeF size = panelTextSize(font, m_markerLabel);
  double lx = handle.x() + 10;
  // A label that would cross the right edge moves to the left of the handle.
  if (lx + size.width() > p.right()) lx = handle.x() - 10 - size.width();
  // Finds the highest curve point under the label's width, with 2 to spare on each side, so that
  // the label sits above the curve and not just above the handle.
  double highest = handle.y();
  for (const QPointF& point : points) {
    if (point.x() >= lx - 2 && point.x() <= lx + size.width() + 2) highest = std::min(highest, point.y());
  }
  // The inner max keeps the clamp's upper bound from falling below its lower one when the label is
  // taller than the plot.
  double ly = std::clamp(highest - size.height() - 4, p.top(), std::max(p.top(), p.bottom() - size.height()));
  if (!badge.isNull() && QRectF(lx, ly, size.width(), size.height()).intersects(badge.adjusted(-3, -3, 3, 3))) {
    ly = badge.bottom() + 4;
  }
  drawPanelText(painter, font, m_isEdited ? m_brushes.get("EditedBrush") : m_brushes.get("MarkerTextBrush"), {lx, ly},
                m_markerLabel);
}

void FrequencyResponseGraph::mousePressEvent(QMouseEvent* event) {
  if (m_isCompact || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // A press away from the handle brings the marker there first. A press on the handle keeps the
  // frequency, so an off-centre grab does not make it jump. This must come before the starting
  // values are stored below.
  if (!m_hovered) setMarkerHz(hzAt(event->position().x()));
  m_dragging = true;
  m_pressAt = event->position();
  m_pressLogHz = std::log(m_markerHz);
  m_pressEmphasis = m_emphasis;
  setInteracting(true);
  setFocus(Qt::MouseFocusReason);
  update();
  event->accept();
}

void FrequencyResponseGraph::mouseMoveEvent(QMouseEvent* event) {
  if (m_isCompact) return;
  const QPointF at = event->position();
  if (m_dragging) {
    const double k = event->modifiers().testFlag(Qt::ShiftModifier) ? 0.2 : 1;
    // Works in log frequency from the press point, so rounding does not build up over many moves.
    // On the default axis, dragging right by a third of the plot multiplies the frequency by 10;
    // with Shift, by 10 to the power 0.2, about 1.58.
    const double logHz = m_pressLogHz + (at.x() - m_pressAt.x()) / plot().width() * std::log(m_maxHz / m_minHz) * k;
    setMarkerHz(std::clamp(std::exp(logHz), m_minHz, m_maxHz));
    // Moving up by 160 covers the whole 0 to 1 range; with Shift the same distance adds 0.2.
    setEmphasis(std::clamp(m_pressEmphasis + (m_pressAt.y() - at.y()) / 160 * k, 0.0, 1.0));
    // Hover state and cursor stay as they were during a drag, even when the pointer leaves the
    // handle.
    return;
  }
  const QPointF handle = handlePoint();
  const bool hovered = std::abs(at.x() - handle.x()) < 14 && std::abs(at.y() - handle.y()) < 14;
  setCursor(hovered ? Qt::SizeAllCursor : Qt::CrossCursor);
  if (hovered != m_hovered) {
    m_hovered = hovered;
    update();
  }
}

void FrequencyResponseGraph::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (!m_dragging) return;
  m_dragging = false;
  setInteracting(false);
  update();
}

}  // namespace plexa::ui
