/*
 * Draws an envelope as a line through six nodes and lets the mouse drag those nodes to change
 * times and levels. nodes() places them from the fields through segmentWidth() and levelY();
 * drag() goes the other way through timeFromWidth() and levelFromY(), so each pair must stay
 * inverse or a node slips from under the pointer. All changes pass through setField(), which
 * repaints and signals. A press sets m_dragged, moves call drag() while it is set, and a release
 * clears it. Compact mode draws just the zero line and the curve, and ignores hovering and
 * presses.
 */
#include "Duderu.UI/Controls/Graphs/envelope_editor.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QMarginsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plexa::ui {
namespace {

using F = EnvelopeField;
// Indexed by node number, 0 to 5. The same numbers are used in nodeLevel(), nodes(),
// isNodeShown(), drag(), readout() and as bit positions in m_editedNodes, so a change of order has
// to be made in all of them.
constexpr const char* kNodeNames[] = {"Start", "Attack", "Decay", "Slope", "Sustain", "Release"};

}  // namespace

EnvelopeEditor::EnvelopeEditor(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"CurveBrush", "GraphCurve"},
                       {"FillBrush", "GraphCurveFill"},
                       {"GridBrush", "GraphGrid"},
                       {"GridStrongBrush", "GraphGridStrong"},
                       {"NodeBrush", "GraphCurve"},
                       {"NodeFillBrush", "SurfaceInset"},
                       {"EditedBrush", "AccentPrimary"},
                       {"LabelBrush", "TextTertiary"},
                       {"ValueLabelBrush", "TextPrimary"}}) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held, and hovering would not
  // light up a node.
  setMouseTracking(true);
}

// An unchanged value ends here without a signal, so a listener that writes the same value back
// starts no loop. The value is stored unclamped; limits are applied when it is drawn or comes from
// a drag.
void EnvelopeEditor::setField(EnvelopeField which, double value) {
  double& slot = m_fields[static_cast<int>(which)];
  if (slot == value) return;
  slot = value;
  update();
  Q_EMIT fieldChanged(which, value);
}

void EnvelopeEditor::setIsBipolar(bool bipolar) {
  m_isBipolar = bipolar;
  update();
}
void EnvelopeEditor::setHasStartLevel(bool has) {
  m_hasStartLevel = has;
  update();
}
void EnvelopeEditor::setHasBreakPoint(bool has) {
  m_hasBreakPoint = has;
  update();
}
void EnvelopeEditor::setHasReleaseLevel(bool has) {
  m_hasReleaseLevel = has;
  update();
}
void EnvelopeEditor::setLevelMaximum(double maximum) {
  m_levelMaximum = maximum;
  update();
}
void EnvelopeEditor::setTimeMaximum(double maximum) {
  m_timeMaximum = maximum;
  update();
}
void EnvelopeEditor::setEditedNodes(int bits) {
  m_editedNodes = bits;
  update();
}

void EnvelopeEditor::setIsCompact(bool compact) {
  m_isCompact = compact;
  if (compact) m_hovered = m_dragged = -1;
  update();
}

void EnvelopeEditor::setInteracting(bool interacting) {
  if (interacting == m_isInteracting) return;
  m_isInteracting = interacting;
  Q_EMIT isInteractingChanged(interacting);
}

// The margins leave room for the level labels, the captions and the segment letters. Width and
// height never go below 4, so the divisions in timeFromWidth() and levelFromY() cannot meet a
// zero.
QRectF EnvelopeEditor::plot() const {
  const QMarginsF margins = m_isCompact ? QMarginsF(1, 2, 1, 1) : QMarginsF(30, 22, 10, 20);
  return {margins.left(), margins.top(), std::max(width() - margins.left() - margins.right(), 4.0),
          std::max(height() - margins.top() - margins.bottom(), 4.0)};
}

// The widest a timed segment can get. Attack, decay and release, plus slope with a break point,
// share 87% of the plot; nodes() gives the other 13% to the sustain stretch, so the curve just
// fills the plot when all times are at their maximum.
double EnvelopeEditor::unit(const QRectF& plot) const { return plot.width() * 0.87 / (m_hasBreakPoint ? 4 : 3); }

// The power of 0.6 widens short times so that they can still be seen and grabbed: 1 out of 100
// gets about 6% of the unit instead of 1%.
double EnvelopeEditor::segmentWidth(double time, const QRectF& plot) const {
  return unit(plot) * std::pow(std::clamp(time / std::max(m_timeMaximum, 1.0), 0.0, 1.0), 0.6);
}

// The exponent 5/3 is 1/0.6 and undoes segmentWidth(). Half a unit with a maximum of 100 gives
// 0.315 * 100, rounded to 31.
double EnvelopeEditor::timeFromWidth(double width, const QRectF& plot) const {
  return roundHalfEven(std::pow(std::clamp(width / unit(plot), 0.0, 1.0), 5.0 / 3.0) * m_timeMaximum);
}

// With a bipolar scale zero lies in the middle: level 25 of 50 stands a quarter of the plot height
// above it. Levels beyond the maximum are held at the plot's edge.
double EnvelopeEditor::levelY(double level, const QRectF& plot) const {
  const double m = std::max(m_levelMaximum, 1.0);
  if (m_isBipolar) return plot.top() + plot.height() / 2 - std::clamp(level / m, -1.0, 1.0) * plot.height() / 2;
  return plot.bottom() - std::clamp(level / m, 0.0, 1.0) * plot.height();
}

double EnvelopeEditor::levelFromY(double y, const QRectF& plot) const {
  const double m = std::max(m_levelMaximum, 1.0);
  const double level = m_isBipolar
                           ? std::clamp((plot.top() + plot.height() / 2 - y) / (plot.height() / 2) * m, -m, m)
                           : std::clamp((plot.bottom() - y) / plot.height() * m, 0.0, m);
  return roundHalfEven(level);
}

// Levels whose part of the envelope is switched off read as 0, whatever their field holds. Nodes 3
// and 4 share the sustain level, which keeps the stretch between them flat.
double EnvelopeEditor::nodeLevel(int node) const {
  switch (node) {
    case 0: return m_hasStartLevel ? field(F::StartLevel) : 0;
    case 1: return field(F::AttackLevel);
    case 2: return m_hasBreakPoint ? field(F::BreakLevel) : 0;
    case 3:
    case 4: return m_hasBreakPoint ? field(F::SustainLevel) : 0;
    default: return m_hasReleaseLevel ? field(F::ReleaseLevel) : 0;
  }
}

// Each x adds to the one before, so a longer attack moves all later nodes. Without a break point
// node 3 falls on node 2; the array keeps its six entries, and the drawing code needs no second
// path.
std::array<QPointF, 6> EnvelopeEditor::nodes(const QRectF& p) const {
  std::array<double, 6> x{};
  x[0] = p.left();
  x[1] = x[0] + segmentWidth(field(F::AttackTime), p);
  x[2] = x[1] + segmentWidth(field(F::DecayTime), p);
  x[3] = m_hasBreakPoint ? x[2] + segmentWidth(field(F::SlopeTime), p) : x[2];
  x[4] = x[3] + 0.13 * p.width();
  x[5] = x[4] + segmentWidth(field(F::ReleaseTime), p);
  std::array<QPointF, 6> points;
  for (int i = 0; i < 6; ++i) points[i] = {x[i], levelY(nodeLevel(i), p)};
  return points;
}

bool EnvelopeEditor::isNodeShown(int node) const {
  if (node == 0) return m_hasStartLevel;
  if (node == 3 || node == 4) return m_hasBreakPoint;
  return node >= 0 && node <= 5;
}

int EnvelopeEditor::nodeAt(QPointF point) const {
  const auto points = nodes(plot());
  int best = -1;
  double bestDistance = 9;
  for (int i = 0; i < 6; ++i) {
    // Node 4 is the end of the sustain stretch. Its distance is fixed and its level belongs to
    // node 3, so there is nothing to drag.
    if (i == 4 || !isNodeShown(i)) continue;
    const double distance = std::hypot(points[i].x() - point.x(), points[i].y() - point.y());
    if (distance <= bestDistance) {  // equal distances: the later node wins
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

void EnvelopeEditor::drag(int node, bool keepTimes, QPointF point) {
  const QRectF p = plot();
  const auto points = nodes(p);
  const double level = levelFromY(point.y(), p);
  // A time is measured from the node before, and a pointer to the left of that node gives 0. The
  // positions were taken before any field changes, so setting the time does not disturb this
  // measurement.
  const auto timeFrom = [&](int k) { return timeFromWidth(std::max(point.x() - points[k - 1].x(), 0.0), p); };
  switch (node) {
    case 0: setField(F::StartLevel, level); break;
    case 1:
      if (!keepTimes) setField(F::AttackTime, timeFrom(1));
      setField(F::AttackLevel, level);
      break;
    case 2:
      if (!keepTimes) setField(F::DecayTime, timeFrom(2));
      // The node's time can be dragged with or without a break point, but its level is fixed at 0
      // without one. The release node below works the same way with its own level switch.
      if (m_hasBreakPoint) setField(F::BreakLevel, level);
      break;
    case 3:
      if (!keepTimes) setField(F::SlopeTime, timeFrom(3));
      setField(F::SustainLevel, level);
      break;
    case 5:
      if (!keepTimes) setField(F::ReleaseTime, timeFrom(5));
      if (m_hasReleaseLevel) setField(F::ReleaseLevel, level);
      break;
    default: break;
  }
}

// A bipolar attack node reads, for example, "ATTACK   T 31   L +25". The plus is added by hand for
// levels above 0; a negative number brings its own sign.
QString EnvelopeEditor::readout(int node) const {
  struct NodeValues {
    bool hasTime = false;
    double time = 0;
    bool hasLevel = false;
    double level = 0;
  };
  NodeValues values;
  switch (node) {
    case 0: values = {false, 0, true, field(F::StartLevel)}; break;
    case 1: values = {true, field(F::AttackTime), true, field(F::AttackLevel)}; break;
    case 2: values = {true, field(F::DecayTime), m_hasBreakPoint, field(F::BreakLevel)}; break;
    case 3: values = {true, field(F::SlopeTime), true, field(F::SustainLevel)}; break;
    case 5: values = {true, field(F::ReleaseTime), m_hasReleaseLevel, field(F::ReleaseLevel)}; break;
    default: break;
  }
  QString text = QString::fromLatin1(kNodeNames[std::clamp(node, 0, 5)]).toUpper();
  if (values.hasTime) text += QStringLiteral("   T ") + QString::number(values.time, 'f', 0);
  if (values.hasLevel) {
    text += QStringLiteral("   L ");
    if (values.level > 0 && m_isBipolar) text += u'+';
    text += QString::number(values.level, 'f', 0);
  }
  return text;
}

void EnvelopeEditor::mouseMoveEvent(QMouseEvent* event) {
  if (m_isCompact) return;
  if (m_dragged >= 0) {
    // Shift is read at every move, so it can be pressed or let go in the middle of a drag to hold
    // the times and change the level alone.
    drag(m_dragged, event->modifiers().testFlag(Qt::ShiftModifier), event->position());
    return;
  }
  const int hovered = nodeAt(event->position());
  setCursor(hovered >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor);
  if (hovered != m_hovered) {
    m_hovered = hovered;
    update();
  }
}

void EnvelopeEditor::mousePressEvent(QMouseEvent* event) {
  if (m_isCompact || event->button() != Qt::LeftButton) return;
  const int node = nodeAt(event->position());
  if (node < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_dragged = node;
  // The signal goes out before the drag has changed a field, and the release sends its counterpart
  // after the last change, so a listener can take the changes between them as one gesture.
  setInteracting(true);
  setFocus(Qt::MouseFocusReason);
  update();
  event->accept();
}

void EnvelopeEditor::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (m_dragged < 0) return;
  m_dragged = -1;
  setInteracting(false);
  update();
}

void EnvelopeEditor::leaveEvent(QEvent* event) {
  // During a drag the pointer may leave the widget without dropping the highlight.
  if (m_dragged < 0 && m_hovered >= 0) {
    m_hovered = -1;
    update();
  }
  QWidget::leaveEvent(event);
}

void EnvelopeEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF p = plot();
  const double m = std::max(m_levelMaximum, 1.0);
  const QString maxText = QString::number(m, 'f', 0);
  const QPen gridPen = Draw::pen(visible(m_brushes.get("GridBrush")), 1);
  const QPen strongPen = Draw::pen(visible(m_brushes.get("GridStrongBrush")), 1);
  const QBrush label = m_brushes.get("LabelBrush");
  const QFont font = panelFont(this);
  const int zeroLine = m_isBipolar ? 2 : 4;
  for (int i = 0; i <= 4; ++i) {
    if (m_isCompact && i != zeroLine) continue;
    // A line one unit wide centred on a half coordinate fills one row; on a whole coordinate
    // antialiasing would smear it over two.
    const double y = std::floor(p.top() + i * p.height() / 4) + 0.5;
    painter.setPen(i == zeroLine ? strongPen : gridPen);
    painter.drawLine(QPointF(p.left(), y), QPointF(p.right(), y));
    if (m_isCompact) continue;
    QString text;
    if (i == 0) text = m_isBipolar ? QStringLiteral("+") + maxText : maxText;
    if (i == zeroLine) text = QStringLiteral("0");
    if (i == 4 && m_isBipolar) text = QStringLiteral("\u2212") + maxText;
    if (text.isEmpty()) continue;
    const QSizeF size = panelTextSize(font, text);
    drawPanelText(painter, font, label, {p.left() - size.width() - 6, y - size.height() / 2}, text);
  }
  if (!m_isCompact) {
    const QString caption = QStringLiteral("TIME SCHEMATIC");
    drawPanelText(painter, font, label, {p.right() - panelTextSize(font, caption).width(), 4}, caption);
  }
  const auto points = nodes(p);
  if (!m_isCompact) {
    // Entry v - 1 names the segment that ends at node v. The fourth is empty because the sustain
    // stretch gets its own label below.
    const QString letters[] = {QStringLiteral("A"), QStringLiteral("D"), m_hasBreakPoint ? QStringLiteral("SL") : QString(),
                               QString(), QStringLiteral("R")};
    for (int v = 1; v <= 5; ++v) {
      if (!isNodeShown(v)) continue;
      painter.setPen(gridPen);
      const double x = std::floor(points[v].x()) + 0.5;
      painter.drawLine(QPointF(x, p.top()), QPointF(x, p.bottom()));
      const QString& letter = letters[v - 1];
      if (letter.isEmpty() || points[v].x() - points[v - 1].x() < 9) continue;
      const double centre = (points[v - 1].x() + points[v].x()) / 2;
      drawPanelText(painter, font, label, {centre - panelTextSize(font, letter).width() / 2, p.bottom() + 3}, letter);
    }
    // The stretch is 13% of the plot, so this label appears once the plot is wider than about 231.
    if (m_hasBreakPoint && points[4].x() - points[3].x() > 30) {
      const QString sus = QStringLiteral("SUS");
      const double centre = (points[3].x() + points[4].x()) / 2;
      drawPanelText(painter, font, label, {centre - panelTextSize(font, sus).width() / 2, p.bottom() + 4}, sus);
    }
  }
  // The fill closes on the zero level, so with a bipolar scale negative parts are filled upwards
  // to the middle line rather than down to the bottom.
  const double baseline = m_isBipolar ? levelY(0, p) : p.bottom();
  QPainterPath curve(points[0]);
  // Hidden nodes are part of the line too; their positions and zero levels from nodes() give the
  // shape without the parts that are switched off.
  for (int i = 1; i < 6; ++i) curve.lineTo(points[i]);
  QPainterPath fill(QPointF(points[0].x(), baseline));
  for (const QPointF& point : points) fill.lineTo(point);
  fill.lineTo(points[5].x(), baseline);
  fill.closeSubpath();
  const QBrush fillBrush = firstSet(Section::accentSubtle(this), m_brushes.get("FillBrush"));
  if (fillBrush.style() != Qt::NoBrush) painter.fillPath(fill, fillBrush);
  QPen curvePen = Draw::pen(visible(firstSet(Section::accent(this), m_brushes.get("CurveBrush"))), m_isCompact ? 1.2 : 1.5);
  curvePen.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(curve, curvePen);
  if (m_isCompact) return;

  // A dragged node keeps the highlight and the readout even when the pointer is over another one.
  const int active = m_dragged >= 0 ? m_dragged : m_hovered;
  for (int i = 0; i < 6; ++i) {
    if (i == 4 || !isNodeShown(i)) continue;
    const bool lit = i == active;
    // Bit i stands for node i, so a value of 6 marks Attack and Decay.
    const bool edited = (m_editedNodes >> i) & 1;
    const QBrush edge = edited ? firstSet(m_brushes.get("EditedBrush"), m_brushes.get("NodeBrush"))
                               : firstSet(Section::accent(this), m_brushes.get("NodeBrush"));
    painter.setBrush(lit ? edge : m_brushes.get("NodeFillBrush"));
    painter.setPen(Draw::pen(visible(edge), 1.5));
    const double radius = lit ? 4.5 : 3.5;
    painter.drawEllipse(points[i], radius, radius);
  }
  if (active >= 0) drawPanelText(painter, font, m_brushes.get("ValueLabelBrush"), {p.left(), 4}, readout(active));
}

}  // namespace plexa::ui
