/*
 * Draws a row of step values and turns pointer and key input into edit requests. plot() and
 * column() turn the widget size into places, indexAt() and valueAt() turn a pointer position back
 * into a step and a value, and both directions share the same plot rectangle, so they must change
 * together. A press or drag goes through paint(), which selects the step and calls m_editStep. The
 * new bar appears once the owner answers with setValues(). setInteracting() brackets each gesture,
 * so that a listener can tell where it begins and ends.
 */
#include "Duderu.UI/Controls/Graphs/step_bars.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {
namespace {

// Dash lengths count in pen widths, so at width 1 the outline runs 2 on, 2 off. A missing brush
// becomes transparent and the outline is then not seen.
QPen dashedPen(const QBrush& brush) {
  QPen pen = Draw::pen(brush.style() == Qt::NoBrush ? QBrush(Qt::transparent) : brush, 1);
  pen.setDashPattern({2, 2});
  pen.setDashOffset(0);
  return pen;
}

}  // namespace

StepBars::StepBars(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"BarBrush", "KnobArc"},
                       {"DimBrush", "KnobTrack"},
                       {"GridBrush", "GraphGridStrong"},
                       {"SelectionBrush", "AccentPrimary"},
                       {"LabelBrush", "TextTertiary"},
                       {"FocusBrush", "FocusRing"}}) {
  setFocusPolicy(Qt::StrongFocus);
}

void StepBars::setValues(const QList<double>& values) {
  m_values = values;
  // Labels that no longer cover all steps are dropped as a whole. A list longer than the values is
  // kept.
  if (!m_specials.isEmpty() && m_specials.size() < m_values.size()) m_specials.clear();
  update();
}

bool StepBars::setSpecials(const QStringList& specials) {
  // A refused list leaves the former labels in place. An empty list is accepted and removes all
  // labels.
  if (!specials.isEmpty() && specials.size() < m_values.size()) return false;
  m_specials = specials;
  update();
  return true;
}

void StepBars::setStartStep(int step) {
  m_startStep = step;
  update();
}

void StepBars::setEndStep(int step) {
  m_endStep = step;
  update();
}

void StepBars::setSelectedIndex(int index) {
  if (index == m_selectedIndex) return;
  m_selectedIndex = index;
  update();
  Q_EMIT selectedIndexChanged(index);
}

void StepBars::setHasValue(bool hasValue) {
  m_hasValue = hasValue;
  update();
}

void StepBars::setInteracting(bool interacting) {
  if (interacting == m_isInteracting) return;
  m_isInteracting = interacting;
  Q_EMIT isInteractingChanged(interacting);
}

// The test is for null, not for empty: an empty but non-null string still makes a step special,
// with a dashed box and no label. Indexes outside the list are simply ordinary steps.
bool StepBars::isSpecial(int index) const {
  return index >= 0 && index < m_specials.size() && !m_specials[index].isNull();
}

// The 18 units left below the plot hold the step numbers. A widget of 324 by 122 gives a plot 320
// wide and 100 high, from y 4 to 104.
QRectF StepBars::plot() const { return {2, 4, std::max(width() - 4.0, 10.0), std::max(height() - 22.0, 10.0)}; }

// Each step owns an equal share of the plot, and its column is inset by 1.5 on both sides. With 16
// steps over 320 units the share is 20 and the first column runs from 3.5 to 20.5. The lower bound
// of 1 on the count avoids a division by zero.
QRectF StepBars::column(int index) const {
  const QRectF p = plot();
  const double g = p.width() / std::max<qsizetype>(m_values.size(), 1);
  return {p.left() + index * g + 1.5, p.top(), std::max(g - 3, 1.0), p.height()};
}

std::optional<StepBars::SpecialLabel> StepBars::specialLabel(int index) const {
  if (!m_hasValue || !isSpecial(index) || index >= m_values.size()) return std::nullopt;
  const QString text = QString(m_specials[index]).remove(QStringLiteral("AMS "));
  if (text.isEmpty()) return std::nullopt;
  // Clear of the dashed outline on both sides, and above the centre line.
  const QRectF room = column(index).adjusted(3, 3, -3, 0);
  const QRectF p = plot();
  const double baseLine = Draw::crisp(p.top() + p.height() / 2) - 2;
  // The order of the tries is the order of preference: across at 10.5, across at 9, then upwards
  // at 10.5 and at 9. Upwards, the text's width has to fit the height above the centre line, hence
  // the transposed size.
  for (const bool upright : {true, false}) {
    for (const double fontSize : {10.5, 9.0}) {
      const QSizeF size = panelTextSize(panelFont(this, fontSize), text);
      const QSizeF placed = upright ? size : size.transposed();
      if (placed.width() > room.width() || placed.height() > baseLine - room.top()) continue;
      return SpecialLabel{text, QRectF(QPointF(room.center().x() - placed.width() / 2, baseLine - placed.height()), placed),
                          fontSize, upright};
    }
  }
  return std::nullopt;
}

int StepBars::indexAt(double x) const {
  if (m_values.isEmpty()) return -1;
  const QRectF p = plot();
  const auto count = static_cast<int>(m_values.size());
  // Positions beyond either edge fall on the first or last step, so a drag that leaves the plot
  // goes on editing there. With steps 20 wide, x 47 gives 45 / 20 = 2.25, thus index 2.
  const double index = std::trunc((x - p.left()) / (p.width() / count));
  return static_cast<int>(std::clamp(index, 0.0, count - 1.0));
}

// The centre line is 0 and the plot edges are 100 and -100, also for a pointer beyond them. With a
// plot from 4 to 104, y 29 lies 25 of 50 units above the centre and gives 50.
int StepBars::valueAt(double y) const {
  const QRectF p = plot();
  const double share = std::clamp((p.top() + p.height() / 2 - y) / (p.height() / 2), -1.0, 1.0);
  return static_cast<int>(roundHalfEven(share * 100));
}

void StepBars::paint(double x, double y) {
  const int index = indexAt(x);
  if (index == -1) return;
  setSelectedIndex(index);
  const int value = valueAt(y);
  // Small moves that round to the value already held are not reported again. A special step is
  // reported even then, because it shows its label and not its number.
  if (index < m_values.size() && roundHalfEven(m_values[index]) == value && !isSpecial(index)) return;
  if (m_editStep) m_editStep(index, value);
}

void StepBars::mousePressEvent(QMouseEvent* event) {
  if (!m_hasValue || m_values.isEmpty() || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  // A control that already has the focus gets no focus event from setFocus(), so a ring left from
  // the keyboard has to be cleared here.
  m_focusShown = false;
  setSelectedIndex(indexAt(event->position().x()));
  m_dragging = true;
  // The gesture is announced before the first edit, so the owner receives that edit while
  // isInteracting() is true.
  setInteracting(true);
  paint(event->position().x(), event->position().y());
  update();
  event->accept();
}

void StepBars::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging) paint(event->position().x(), event->position().y());
  QWidget::mouseMoveEvent(event);
}

void StepBars::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (!m_dragging) return;
  m_dragging = false;
  setInteracting(false);
}

void StepBars::focusInEvent(QFocusEvent* event) {
  // Only focus that arrives by Tab or Shift+Tab shows the ring at once.
  m_focusShown = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
  QWidget::focusInEvent(event);
}

void StepBars::focusOutEvent(QFocusEvent* event) {
  m_focusShown = false;
  update();
  QWidget::focusOutEvent(event);
}

void StepBars::keyPressEvent(QKeyEvent* event) {
  if (!m_hasValue || m_values.isEmpty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int count = static_cast<int>(m_values.size());
  // The selected index is stored unchecked and may lie outside the values, so the keys work from
  // the nearest existing step.
  const int current = std::clamp(m_selectedIndex, 0, count - 1);
  switch (event->key()) {
    case Qt::Key_Home: setSelectedIndex(0); break;
    case Qt::Key_End: setSelectedIndex(count - 1); break;
    case Qt::Key_Left: setSelectedIndex(std::max(current - 1, 0)); break;
    case Qt::Key_Right: setSelectedIndex(std::min(current + 1, count - 1)); break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // A special step counts from 0, so Up gives 1 and Shift with Up gives 10. The result is held
      // in range: 95 with Shift and Up becomes 100.
      const int base = isSpecial(current) ? 0 : static_cast<int>(roundHalfEven(m_values[current]));
      const int amount = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
      const int next = std::clamp(base + (event->key() == Qt::Key_Up ? amount : -amount), -100, 100);
      // One key press is a complete gesture of its own, with a single edit between the two
      // signals.
      setInteracting(true);
      if (m_editStep) m_editStep(current, next);
      setInteracting(false);
      break;
    }
    default: QWidget::keyPressEvent(event); return;
  }
  m_focusShown = true;
  update();
  event->accept();
}

void StepBars::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF p = plot();
  const double y0 = Draw::crisp(p.top() + p.height() / 2);
  const QBrush grid = m_brushes.get("GridBrush");
  painter.setPen(Draw::pen(grid.style() == Qt::NoBrush ? QBrush(Qt::transparent) : grid, 1));
  for (double y : {y0, Draw::crisp(p.top()), Draw::crisp(p.bottom())}) painter.drawLine(QPointF(p.left(), y), QPointF(p.right(), y));
  if (m_values.isEmpty()) return;

  QBrush bar = Section::accent(this);
  // The section's accent wins over the control's own bar brush, and with neither the bars are
  // transparent.
  if (bar.style() == Qt::NoBrush) bar = m_brushes.get("BarBrush");
  if (bar.style() == Qt::NoBrush) bar = Qt::transparent;
  const QBrush dim = m_brushes.get("DimBrush");
  const QBrush label = m_brushes.get("LabelBrush");
  const QBrush selection = m_brushes.get("SelectionBrush");
  const QFont font = panelFont(this);
  const int count = static_cast<int>(m_values.size());
  const double g = p.width() / count;
  // The two limits count from 1 and may come in either order: 12 and 5 mark steps 5 to 12, both
  // included.
  const int low = std::min(m_startStep, m_endStep);
  const int high = std::max(m_startStep, m_endStep);

  for (int i = 0; i < count; ++i) {
    const QRectF column = this->column(i);
    const bool active = low <= i + 1 && i + 1 <= high;
    const QBrush fill = active ? bar : dim;
    painter.setBrush(Qt::NoBrush);
    if (!m_hasValue) {
      painter.setPen(dashedPen(dim));
      painter.drawRect(column.adjusted(1, 1, -1, -1));
      // Without a value a step is only a dim dashed box, and the selection outline is skipped with
      // the bar.
      continue;
    }
    if (isSpecial(i)) {
      painter.setPen(dashedPen(active ? bar : dim));
      painter.drawRect(column.adjusted(1, 1, -1, -1));
    } else {
      const double v = std::clamp(m_values[i], -100.0, 100.0);
      // A full bar stops 1 unit short of the plot's edge. In a plot 100 high, 50 reaches 24.5
      // units from the centre line, and 0 still leaves a bar 1 unit high.
      const double end = y0 - v / 100 * (p.height() / 2 - 1);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawRoundedRect(QRectF(column.left(), std::min(end, y0), column.width(), std::max(std::abs(end - y0), 1.0)), 1, 1);
    }
    if (i == m_selectedIndex && selection.style() != Qt::NoBrush) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(Draw::pen(selection, 1.5));
      painter.drawRoundedRect(column.adjusted(-0.5, -1, 0.5, 1), 2, 2);
    }
  }

  const QBrush focus = m_brushes.get("FocusBrush");
  if (m_focusShown && focus.style() != Qt::NoBrush && m_selectedIndex >= 0 && m_selectedIndex < count) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Draw::pen(focus, 1.5));
    painter.drawRoundedRect(QRectF(p.left() + m_selectedIndex * g, p.top() - 2, g, p.height() + 4).adjusted(-1, -1, 1, 1), 3, 3);
  }

  // Labels last, so that no bar, ring or outline crosses them.
  for (int i = 0; i < count; ++i) {
    const std::optional<SpecialLabel> special = specialLabel(i);
    if (!special) continue;
    const QFont small = panelFont(this, special->fontSize);
    if (special->upright) {
      drawPanelText(painter, small, label, special->rect.topLeft(), special->text);
      continue;
    }
    painter.save();
    // After the turn the text's x axis points up and its y axis to the right, so drawing from the
    // bottom left corner fills the rectangle reserved for it.
    painter.translate(special->rect.bottomLeft());
    painter.rotate(-90);
    drawPanelText(painter, small, label, {0, 0}, special->text);
    painter.restore();
  }

  for (int k = 0; k < count; ++k) {
    // Below 16 units per step only every fourth number is drawn: 1, 5, 9 and so on.
    if (g < 16 && k % 4 != 0) continue;
    const QString number = QString::number(k + 1);
    const double centre = p.left() + (k + 0.5) * g;
    drawPanelText(painter, font, label, {centre - panelTextSize(font, number).width() / 2, p.bottom() + 3}, number);
  }
}

}  // namespace plexa::ui
