/*
 * Shows a string from bridge to nut with markers for the excitation, two pickups and a harmonic,
 * and lets them be dragged along it. geometry() and xOf() place a value on the string for both
 * painting and hit testing, so the two agree. A press picks the nearest marker, moves add up in
 * m_running, and put() stores the rounded result, repaints and emits positionChanged. Labels are
 * placed one after another while painting, each avoiding those already set, so the order of
 * drawing decides which one gives way.
 */
#include "Duderu.UI/Controls/Graphs/string_diagram.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

StringDiagram::StringDiagram(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"StringBrush", "GraphCurve"},
                       {"BodyBrush", "SurfaceControlPressed"},
                       {"MarkerBrush", "KnobArc"},
                       {"LabelBrush", "TextTertiary"},
                       {"DimBrush", "TextDisabled"},
                       {"GridBrush", "KnobScale"}}) {
  // Moves without a pressed button are needed to change the cursor over a marker.
  setMouseTracking(true);
}

double StringDiagram::get(const QString& key) const {
  if (key == QStringLiteral("exc")) return m_excitation;
  if (key == QStringLiteral("p1")) return m_pickup1;
  if (key == QStringLiteral("p2")) return m_pickup2;
  // Any other key reads the harmonic, and put() falls back in the same way, so the two must stay
  // matched.
  return m_harmonic;
}

void StringDiagram::put(const QString& key, double value) {
  if (value == get(key)) return;
  if (key == QStringLiteral("exc"))
    m_excitation = value;
  else if (key == QStringLiteral("p1"))
    m_pickup1 = value;
  else if (key == QStringLiteral("p2"))
    m_pickup2 = value;
  else
    m_harmonic = value;
  update();
  // The value is stored before the signal, so a slot reads the new position. Keys that fell back
  // to the harmonic are reported under its one name.
  Q_EMIT positionChanged(key == QStringLiteral("exc") || key == QStringLiteral("p1") || key == QStringLiteral("p2")
                           ? key
                           : QStringLiteral("harm"),
                       value);
}

void StringDiagram::setMaximum(double maximum) {
  m_maximum = maximum;
  update();
}

void StringDiagram::setHarmonicFollowsExcitation(bool follows) {
  m_harmonicFollows = follows;
  update();
}

// Any number other than 1 addresses the second pickup.
void StringDiagram::setPickupSilent(int pickup, bool silent) {
  (pickup == 1 ? m_pickup1Silent : m_pickup2Silent) = silent;
  update();
}

void StringDiagram::setHasValue(bool hasValue) {
  m_hasValue = hasValue;
  update();
}

void StringDiagram::setInteracting(bool interacting) {
  if (interacting == m_isInteracting) return;
  m_isInteracting = interacting;
  Q_EMIT isInteractingChanged(interacting);
}

// The margins of 54 leave room for the end blocks and their labels, and the lower bound of 80
// keeps the right end beyond the left one in a narrow widget. A size of 308 by 100 gives a string
// from 54 to 254 at y 50.5.
StringGeometry StringDiagram::geometry(QSizeF size) {
  return {54, std::max(80.0, size.width() - 54), roundHalfEven(size.height() / 2) + 0.5};
}

double StringDiagram::xOf(double value) const {
  const StringGeometry g = geometry(size());
  // A maximum below 1 counts as 1 here, which avoids a division by zero. On a string from 54 to
  // 254, 25 of 100 lands at 104, and values out of range stay at the ends.
  const double m = std::max(1.0, m_maximum);
  return g.left + (g.right - g.left) * std::clamp(value / m, 0.0, 1.0);
}

QList<std::pair<QString, double>> StringDiagram::markers() const {
  QList<std::pair<QString, double>> list{{QStringLiteral("exc"), xOf(m_excitation)},
                                         {QStringLiteral("p1"), xOf(m_pickup1)},
                                         {QStringLiteral("p2"), xOf(m_pickup2)}};
  // A harmonic that follows the excitation has no position of its own, so it is left out and
  // cannot be grabbed.
  if (!m_harmonicFollows) list.append({QStringLiteral("harm"), xOf(m_harmonic)});
  return list;
}

QString StringDiagram::markerNear(double x) const {
  QList<std::pair<QString, double>> list = markers();
  // The stable sort keeps the list's order for markers at equal distance: excitation and pickups
  // come before the harmonic when they lie on one spot.
  std::stable_sort(list.begin(), list.end(),
                   [x](const auto& a, const auto& b) { return std::abs(a.second - x) < std::abs(b.second - x); });
  // Only the horizontal distance counts, up to and including 9 units. The null string returned
  // beyond that is what the callers test for.
  if (list.isEmpty() || std::abs(list.first().second - x) > 9) return {};
  return list.first().first;
}

void StringDiagram::mousePressEvent(QMouseEvent* event) {
  if (!m_hasValue || !isEnabled() || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QString key = markerNear(event->position().x());
  if (key.isNull()) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_dragKey = key;
  m_lastX = event->position().x();
  // The drag starts from the marker's value and not from the pointer, so grabbing a marker off its
  // centre does not make it jump.
  m_running = get(key);
  setInteracting(true);
  event->accept();
}

void StringDiagram::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragKey.isNull()) {
    const bool near = m_hasValue && !markerNear(event->position().x()).isNull();
    setCursor(near ? Qt::SizeHorCursor : Qt::ArrowCursor);
    return;
  }
  const StringGeometry g = geometry(size());
  const double span = std::max(1.0, g.right - g.left);
  const double k = event->modifiers().testFlag(Qt::ShiftModifier) ? 0.1 : 1;
  const double x = event->position().x();
  // The unrounded sum is kept between moves so that slow drags are not lost to rounding. With a
  // span of 200 and a maximum of 100, 3 units add 1.5, or 0.15 with Shift. Such a Shift move may
  // leave the rounded value unchanged, yet ten of them add up to 1.5.
  m_running = std::clamp(m_running + m_maximum * (x - m_lastX) / span * k, 0.0, std::max(0.0, m_maximum));
  m_lastX = x;
  put(m_dragKey, roundHalfEven(m_running));
}

void StringDiagram::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  endDrag();
}

void StringDiagram::endDrag() {
  // A release without a drag ends here, so no signal follows it. Clearing the key makes it null
  // again, which is the mark for no drag.
  if (m_dragKey.isNull()) return;
  m_dragKey.clear();
  setInteracting(false);
}

// Tries up to four rows, each one step further from the first, and takes the fourth even if it
// collides, so a label is not dropped. A negative step stacks upwards. The box is 2 units wider on
// both sides than the text to keep neighbours apart, and it joins the list so that later labels
// avoid it.
double StringDiagram::placeLabel(QList<QRectF>& placed, double left, double rowY, double step, QSizeF textSize) {
  double top = rowY;
  for (int i = 0; i < 4; ++i) {
    top = rowY + i * step;
    const QRectF box(left - 2, top, textSize.width() + 4, textSize.height());
    const bool collides = std::any_of(placed.cbegin(), placed.cend(), [&](const QRectF& other) { return other.intersects(box); });
    if (!collides || i == 3) {
      placed.append(box);
      return top;
    }
  }
  return top;
}

void StringDiagram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const StringGeometry g = geometry(size());
  const double y = g.y;
  const QFont font = panelFont(this);
  QList<QRectF> placed;
  const auto label = [&](const QString& text, double x, double rowY, double step, const QBrush& brush) {
    const QSizeF size = panelTextSize(font, text);
    // A label is centred on its marker but kept inside the widget, and one wider than the widget
    // starts at the left edge.
    const double left = std::clamp(x - size.width() / 2, 0.0, std::max(0.0, width() - size.width()));
    const double top = placeLabel(placed, left, rowY, step, size);
    drawPanelText(painter, font, brush, {left, top}, text);
  };

  painter.setPen(Qt::NoPen);
  painter.setBrush(m_brushes.get("BodyBrush"));
  painter.drawRoundedRect(QRectF(g.left - 12, y - 16, 10, 32), 2, 2);
  painter.drawRoundedRect(QRectF(g.right + 2, y - 16, 10, 32), 2, 2);
  const QBrush labelBrush = m_brushes.get("LabelBrush");
  // The end labels go first and keep the row nearest the string. A pickup label that would cross
  // one moves down by 13.
  label(QStringLiteral("BRIDGE"), g.left - 7, y + 20, 13, labelBrush);
  label(QStringLiteral("NUT"), g.right + 7, y + 20, 13, labelBrush);

  painter.setPen(Draw::pen(visible(m_brushes.get("GridBrush")), 1));
  for (int i = 0; i <= 4; ++i) {
    const double x = std::floor(g.left + (g.right - g.left) * i / 4) + 0.5;
    painter.drawLine(QPointF(x, y + 8), QPointF(x, y + 12));
  }
  QPen stringPen = Draw::pen(visible(m_brushes.get(m_hasValue ? "StringBrush" : "DimBrush")), 2);
  if (!m_hasValue) stringPen.setDashPattern({1.5, 1.5});  // 3 on, 3 off at width 2
  painter.setPen(stringPen);
  painter.drawLine(QPointF(g.left - 2, y), QPointF(g.right + 2, y));
  if (!m_hasValue) return;

  QBrush marker = Section::accent(this);
  if (marker.style() == Qt::NoBrush) marker = m_brushes.get("MarkerBrush");
  const double excitationX = xOf(m_excitation);
  QPainterPath triangle(QPointF(excitationX, y - 4));
  triangle.lineTo(excitationX - 7, y - 16);
  triangle.lineTo(excitationX + 7, y - 16);
  triangle.closeSubpath();
  painter.fillPath(triangle, marker);
  label(QStringLiteral("EXCITATION"), excitationX, y - 32, -13, labelBrush);

  const QBrush dim = m_brushes.get("DimBrush");
  const std::pair<double, bool> pickups[] = {{m_pickup1, m_pickup1Silent}, {m_pickup2, m_pickup2Silent}};
  for (int i = 0; i < 2; ++i) {
    const double x = xOf(pickups[i].first);
    const bool silent = pickups[i].second;
    painter.setPen(Qt::NoPen);
    painter.setBrush(silent ? dim : m_brushes.get("MarkerBrush"));
    painter.drawRoundedRect(QRectF(x - 5, y + 4, 10, 8), 2, 2);
    // A silent pickup is only dimmed. It keeps its label and can still be dragged, since markers()
    // does not look at silence.
    label(QStringLiteral("PICKUP %1").arg(i + 1), x, y + 20, 13, silent ? dim : labelBrush);
  }

  // While following, the ring sits at the excitation and goes without a label, as that place is
  // already named.
  const double harmonicX = m_harmonicFollows ? excitationX : xOf(m_harmonic);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(Draw::pen(visible(m_brushes.get("MarkerBrush")), 1.5));
  painter.drawEllipse(QPointF(harmonicX, y), 5, 5);
  if (!m_harmonicFollows) label(QStringLiteral("HARMONIC"), harmonicX, y - 32, -13, labelBrush);
}

}  // namespace plexa::ui
