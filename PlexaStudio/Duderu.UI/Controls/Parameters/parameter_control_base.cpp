/*
 * Holds the value, display text, visual states and input handling shared by parameter controls,
 * while syncFace passes changes on to whatever draws the control. Keys, wheel, paste, typed text
 * and reset go through setUserValue, which snaps the number and brackets the change with
 * isInteractingChanged. A drag opens that bracket on press and closes it in endDrag, calling
 * setValue in between. setValue is the common end point: it refreshes text and face before it
 * emits valueChanged. Visual states are kept as a set of pseudo-class names that also decides
 * whether the state dot is shown.
 */
#include "Duderu.UI/Controls/Parameters/parameter_control_base.hpp"

#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Controls/Drawing/path_data.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

// The grid starts at the minimum, not at zero: with minimum 1 and step 5, the value 9 is 1.6 steps
// up, rounds to 2 and becomes 11. Clamping comes last because rounding can step past the end.
// Reversed bounds are accepted, NaN becomes the minimum, and a step of zero or less only clamps.
double snapToRange(double value, double minimum, double maximum, double step) {
  if (std::isnan(value)) return minimum;
  if (step > 0) value = minimum + roundHalfEven((value - minimum) / step) * step;
  return std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
}

QString parameterDisplayText(double value, double step, bool hasValue, const QString& valueText) {
  if (!hasValue) return QStringLiteral("\u2014");
  // The test is for a null string, so an empty but non-null text is shown as blank instead of
  // falling back to the number.
  if (!valueText.isNull()) return valueText;
  QString text = QString::number(value, 'f', step >= 1 ? 0 : 2);
  // Whole numbers return before the zero trimming below, which would turn 10 into 1.
  if (step >= 1) return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
  while (text.endsWith(u'0')) text.chop(1);
  // With a step below 1, 0.50 becomes 0.5 and 2.00 becomes 2. A value of -0.001 prints as -0.00,
  // shrinks to -0 and is shown as 0.
  if (text.endsWith(u'.')) text.chop(1);
  return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

std::optional<double> parseParameterNumber(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (QChar c : trimmed) {
    const bool allowed = c.isDigit() || c == u'.' || c == u'+' || c == u'-' || c == u'e' || c == u'E';
    if (!allowed) return std::nullopt;  // no separators, no words such as "inf"
  }
  bool ok = false;
  const double number = QLocale::c().toDouble(trimmed, &ok);
  // A number too large for a double, such as 1e999, gives no result, so callers keep their old
  // value.
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

namespace {

// Only arrival by Tab or Backtab turns on the keyboard focus look in focusInEvent.
bool isNavigationFocus(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
}

}  // namespace

ParameterControlBase::ParameterControlBase(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  m_labelPart = new QLabel(this);
  m_labelPart->setObjectName(QStringLiteral("PART_Label"));
  m_valuePart = new QLabel(this);
  m_valuePart->setObjectName(QStringLiteral("PART_Value"));
  // The effect lets the text be made invisible during editing while the label keeps its place in
  // the layout.
  m_valuePart->setGraphicsEffect(new QGraphicsOpacityEffect(m_valuePart));
  m_unitPart = new QLabel(this);
  m_unitPart->setObjectName(QStringLiteral("PART_Unit"));
  m_stateDot = new QWidget(this);
  m_stateDot->setObjectName(QStringLiteral("PART_StateDot"));
  m_stateDot->setFixedSize(6, 6);
  m_stateDot->hide();
  for (QWidget* part : {static_cast<QWidget*>(m_labelPart), static_cast<QWidget*>(m_valuePart),
                        static_cast<QWidget*>(m_unitPart), m_stateDot}) {
    // Presses on the labels and the dot reach the control itself, so a drag can start on them. The
    // editor is left out because it needs its own mouse events.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  m_editor = new QLineEdit(this);
  m_editor->setObjectName(QStringLiteral("PART_Editor"));
  m_editor->setProperty("class", QStringLiteral("inline-editor"));
  m_editor->hide();
  // The filter lets the control see Enter, Escape and loss of focus in the editor.
  m_editor->installEventFilter(this);
  buildContextMenu();
  updateDisplayText();
}

// The child editor is destroyed later, by the base class, so it is detached here and its last
// events no longer come back to this object.
ParameterControlBase::~ParameterControlBase() { m_editor->removeEventFilter(this); }

// Takes the value as given, without snapping or clamping. The equality test stops repeated
// signals, for instance when two controls update each other. Listeners of valueChanged find text
// and face already up to date.
void ParameterControlBase::setValue(double value) {
  if (value == m_value) return;
  m_value = value;
  updateDisplayText();
  syncFace();
  update();
  Q_EMIT valueChanged(m_value);
}

// The current value is not adjusted to a new bound; one that now lies outside stays until the next
// user edit snaps it.
void ParameterControlBase::setMinimum(double minimum) {
  m_minimum = minimum;
  syncFace();
}

void ParameterControlBase::setMaximum(double maximum) {
  m_maximum = maximum;
  syncFace();
}

void ParameterControlBase::setStep(double step) {
  m_step = step;
  // The step also decides how many decimals are shown.
  updateDisplayText();
  syncFace();
}

void ParameterControlBase::setIsBipolar(bool bipolar) {
  m_isBipolar = bipolar;
  setPseudoClass(QStringLiteral(":bipolar"), bipolar);
  syncFace();
}

void ParameterControlBase::setLabel(const QString& label) {
  m_label = label;
  m_labelPart->setText(label);
}

void ParameterControlBase::setValueText(const QString& text) {
  m_valueText = text;
  updateDisplayText();
}

void ParameterControlBase::setState(ParameterVisualState state) {
  m_state = state;
  using S = ParameterVisualState;
  // Transmitting and Confirmed count as modified too, so the dot stays visible through the whole
  // send; :transmitting only turns it into a ring. Invalid sets a class of its own but shows no
  // dot.
  setPseudoClass(QStringLiteral(":modified"), state == S::Modified || state == S::Transmitting || state == S::Confirmed);
  setPseudoClass(QStringLiteral(":transmitting"), state == S::Transmitting);
  setPseudoClass(QStringLiteral(":rejected"), state == S::Rejected);
  setPseudoClass(QStringLiteral(":invalid"), state == S::Invalid);
  update();
}

void ParameterControlBase::setIsInteracting(bool interacting) {
  if (interacting == m_isInteracting) return;
  m_isInteracting = interacting;
  Q_EMIT isInteractingChanged(interacting);
}

void ParameterControlBase::setShowsExternalChange(bool shows) {
  m_showsExternalChange = shows;
  setPseudoClass(QStringLiteral(":external"), shows);
}

void ParameterControlBase::setHasValue(bool hasValue) {
  m_hasValue = hasValue;
  setPseudoClass(QStringLiteral(":novalue"), !hasValue);
  // setUnit applies the same condition, so the unit's visibility comes out right in whichever
  // order the two setters are called.
  m_unitPart->setVisible(hasValue && !m_unit.isEmpty());
  updateDisplayText();
  syncFace();
}

void ParameterControlBase::setModulationAmount(double amount) {
  m_modulationAmount = amount;
  syncFace();
}

void ParameterControlBase::setOrigin(double origin) {
  m_origin = origin;
  syncFace();
}

void ParameterControlBase::setUnit(const QString& unit) {
  m_unit = unit;
  m_unitPart->setText(unit);
  m_unitPart->setVisible(m_hasValue && !unit.isEmpty());
}

void ParameterControlBase::setIsModulationAmount(bool isAmount) {
  m_isModulationAmount = isAmount;
  setPseudoClass(QStringLiteral(":modulation"), isAmount);
  syncFace();
}

void ParameterControlBase::setModulationSources(int sources) {
  m_modulationSources = sources;
  syncFace();
}

double ParameterControlBase::snapToRange(double value) const {
  return plexa::ui::snapToRange(value, m_minimum, m_maximum, m_step);
}

void ParameterControlBase::setUserValue(double value) {
  const double snapped = snapToRange(value);
  // The snapped number is compared, so an edit that rounds back to the current value, or pushes
  // against the end of the range, emits nothing.
  if (snapped == m_value) return;
  // Inside a running interaction the value is set alone; closing the bracket here would end a
  // drag's interaction early.
  if (m_isInteracting) {
    setValue(snapped);
    return;
  }
  // A single edit is reported as a complete interaction: true, then the value, then false.
  setIsInteracting(true);
  setValue(snapped);
  setIsInteracting(false);
}

void ParameterControlBase::updateDisplayText() {
  const QString text = parameterDisplayText(m_value, m_step, m_hasValue, m_valueText);
  if (text == m_displayText) return;
  m_displayText = text;
  m_valuePart->setText(text);
  Q_EMIT displayTextChanged(text);
}

void ParameterControlBase::setPseudoClass(const QString& name, bool on) {
  // Setting a class to the state it already has is ignored, so visualStateChanged marks real
  // changes.
  if (m_pseudoClasses.contains(name) == on) return;
  if (on)
    m_pseudoClasses.insert(name);
  else
    m_pseudoClasses.remove(name);
  updateStateDot();
  update();
  Q_EMIT visualStateChanged();
}

void ParameterControlBase::updateStateDot() {
  const bool shown = hasPseudoClass(QStringLiteral(":modified")) || hasPseudoClass(QStringLiteral(":rejected")) ||
                     hasPseudoClass(QStringLiteral(":external"));
  m_stateDot->setVisible(shown);
  m_stateDot->update();
}

void ParameterControlBase::setHot(bool hot) {
  if (hot == m_isHot) return;
  m_isHot = hot;
  syncFace();
  update();
  Q_EMIT visualStateChanged();
}

void ParameterControlBase::setFocusVisible(bool visible) {
  setPseudoClass(QStringLiteral(":keyboard-focus"), visible);
  if (visible == m_isFocusVisible) return;
  m_isFocusVisible = visible;
  syncFace();
  update();
  Q_EMIT visualStateChanged();
}

// isHidden tells whether the editor itself was hidden; isVisible would also be false whenever a
// parent is not shown.
bool ParameterControlBase::isEditing() const { return !m_editor->isHidden(); }

void ParameterControlBase::beginTextEdit() {
  if (!isEnabled() || !m_hasValue) return;
  // Editing starts from the displayed text, which may be a custom valueText instead of a plain
  // number.
  m_editor->setText(m_displayText);
  m_editor->show();
  m_editor->raise();
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_valuePart->graphicsEffect())) effect->setOpacity(0);
  // The editor is shown before this call, since a hidden widget cannot take the focus.
  m_editor->setFocus(Qt::OtherFocusReason);
  m_editor->selectAll();
}

// Enter and loss of focus commit, Escape discards. Text that cannot be parsed leaves the value as
// it was.
void ParameterControlBase::endTextEdit(bool commit) {
  if (m_editor->isHidden()) return;
  const QString text = m_editor->text();
  // The text is read first and the editor hidden before anything else: hiding it sends a focus-out
  // that comes back here through eventFilter, and the hidden check above ends that second call.
  m_editor->hide();
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_valuePart->graphicsEffect())) effect->setOpacity(1);
  if (commit) {
    if (const auto parsed = parseUserText(text)) setUserValue(*parsed);
  }
  // This focus reason does not count as navigation, so the keyboard focus look stays off.
  setFocus(Qt::OtherFocusReason);
}

std::optional<double> ParameterControlBase::parseUserText(const QString& text) const {
  // An installed parser replaces the numeric one completely; there is no fallback when it returns
  // no value.
  if (m_valueParser) return m_valueParser(text);
  return parseParameterNumber(text);
}

bool ParameterControlBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_editor) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      endTextEdit(true);
      return true;
    }
    if (key == Qt::Key_Escape) {
      endTextEdit(false);
      return true;
    }
  } else if (event->type() == QEvent::FocusOut) {
    // The event is not consumed, so the line edit still does its own focus-out handling.
    endTextEdit(true);
  }
  return QWidget::eventFilter(watched, event);
}

void ParameterControlBase::buildContextMenu() {
  m_menu = new QMenu(this);
  QAction* reset = m_menu->addAction(QStringLiteral("Reset to default"));
  connect(reset, &QAction::triggered, this, [this] { setUserValue(m_defaultValue); });
  QAction* type = m_menu->addAction(QStringLiteral("Type a value\u2026"));
  type->setShortcut(QKeySequence(Qt::Key_Return));
  // The shortcut is confined to the menu that holds the action; on the control itself
  // keyPressEvent handles Return.
  type->setShortcutContext(Qt::WidgetShortcut);
  // The zero timer opens the editor on a later pass of the event loop, once the menu has finished
  // closing and no longer competes for the focus.
  connect(type, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, [this] { beginTextEdit(); }); });
  m_menu->addSeparator();
  QAction* copy = m_menu->addAction(QStringLiteral("Copy value"));
  connect(copy, &QAction::triggered, this, [this] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(m_displayText);
  });
  QAction* paste = m_menu->addAction(QStringLiteral("Paste value"));
  connect(paste, &QAction::triggered, this, [this] { pasteValue(); });
  connect(m_menu, &QMenu::aboutToShow, this, [this, reset, paste] {
    // setUserValue does not check m_hasValue, so Reset has to be disabled here while there is no
    // value.
    reset->setEnabled(m_hasValue);
    paste->setEnabled(m_hasValue);
  });
}

void ParameterControlBase::pasteValue() {
  if (!m_hasValue) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  const QString text = clipboard->text();
  // Blank clipboard text is dropped before a custom parser gets to see it.
  if (text.trimmed().isEmpty()) return;
  if (const auto parsed = parseUserText(text)) setUserValue(*parsed);
}

void ParameterControlBase::contextMenuEvent(QContextMenuEvent* event) {
  Q_EMIT m_menu->aboutToShow();
  m_menu->popup(event->globalPos());
  event->accept();
}

void ParameterControlBase::enterEvent(QEnterEvent* event) {
  setHot(true);
  QWidget::enterEvent(event);
}

void ParameterControlBase::leaveEvent(QEvent* event) {
  // During a drag the pointer may leave the control without losing the hot look; endDrag works it
  // out again.
  if (!m_dragging) setHot(false);
  QWidget::leaveEvent(event);
}

void ParameterControlBase::mousePressEvent(QMouseEvent* event) {
  if (!isEnabled() || !m_hasValue || isEditing() || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  setFocusVisible(false);
  setFocus(Qt::MouseFocusReason);
  m_dragging = true;
  m_dragStart = event->position();
  // The drag keeps its own unsnapped value, starting from the current one.
  m_dragValue = m_value;
  m_dragOffset = 0;
  setPseudoClass(QStringLiteral(":dragging"), true);
  // The interaction begins on the press, even if the pointer never moves.
  setIsInteracting(true);
  event->accept();
}

void ParameterControlBase::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!isEnabled() || !m_hasValue || isEditing() || event->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  endDrag();
  setFocusVisible(false);
  setFocus(Qt::MouseFocusReason);
  // The value label lets mouse events through, so its area is tested by hand: a double click on it
  // opens the editor, one elsewhere resets to the default.
  const QPoint inValue = m_valuePart->mapFrom(this, event->position().toPoint());
  if (m_valuePart->isVisible() && inValue.x() >= 0 && inValue.y() >= 0 && inValue.x() <= m_valuePart->width() &&
      inValue.y() <= m_valuePart->height()) {
    beginTextEdit();
  } else {
    setUserValue(m_defaultValue);
  }
  event->accept();
}

void ParameterControlBase::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  const QPointF at = event->position();
  // Screen y grows downward, so the vertical difference is reversed to make an upward drag
  // positive.
  double offset = dragOrientation() == Qt::Horizontal ? at.x() - m_dragStart.x() : m_dragStart.y() - at.y();
  if (invertsDrag()) offset = -offset;
  const double scale = std::max(m_dragPixelsPerRange, 40.0);
  const double fine = event->modifiers().testFlag(Qt::ShiftModifier) ? 0.1 : 1.0;
  // Only the movement since the last event is added, so pressing Shift midway changes the speed
  // without a jump. With 200 pixels per range and a range of 0 to 127, 10 pixels add 6.35, or
  // 0.635 with Shift.
  m_dragValue += (offset - m_dragOffset) / scale * (m_maximum - m_minimum) * fine;
  // Clamping on each move makes the value respond at once when the pointer turns back after
  // overshooting an end.
  m_dragValue = std::clamp(m_dragValue, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
  m_dragOffset = offset;
  // Snapping a copy lets small movements add up in m_dragValue until they reach the next step.
  const double snapped = snapToRange(m_dragValue);
  if (snapped != m_value) setValue(snapped);
  event->accept();
}

void ParameterControlBase::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_dragging) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  endDrag();
  event->accept();
}

// Called on release, double click and disabling; the first check makes repeated calls harmless.
void ParameterControlBase::endDrag() {
  if (!m_dragging) return;
  m_dragging = false;
  setPseudoClass(QStringLiteral(":dragging"), false);
  setIsInteracting(false);
  // Leave events were ignored during the drag, so the hot state is taken afresh from the pointer's
  // position.
  setHot(rect().contains(mapFromGlobal(QCursor::pos())) || underMouse());
}

void ParameterControlBase::changeEvent(QEvent* event) {
  // A disabled or hidden control loses its grab the way a lost capture ends a drag.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) endDrag();
  if (event->type() == QEvent::EnabledChange) {
    if (isEnabled() || m_disabledOpacity >= 1) {
      // The widget owns its effect, and setting null or a new one deletes the old.
      setGraphicsEffect(nullptr);
    } else {
      auto* fade = new QGraphicsOpacityEffect(this);
      fade->setOpacity(m_disabledOpacity);
      setGraphicsEffect(fade);
    }
  }
  QWidget::changeEvent(event);
}

bool ParameterControlBase::event(QEvent* event) {
  // The inks of the template parts depend on the variant of the window the control lands in.
  if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange) syncFace();
  return QWidget::event(event);
}

void ParameterControlBase::wheelEvent(QWheelEvent* event) {
  if (!isEnabled() || !m_hasValue || isEditing()) {
    QWidget::wheelEvent(event);
    return;
  }
  int delta = event->angleDelta().y();
  // Horizontal movement is used when there is no vertical part.
  if (delta == 0) delta = event->angleDelta().x();
  if (delta == 0) {
    event->accept();
    return;
  }
  const bool large = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  const double increment = large ? m_largeStep : m_step;
  // Only the sign of the delta counts, so each event moves one step however far the wheel turned.
  setUserValue(m_value + (delta > 0 ? increment : -increment));
  event->accept();
}

void ParameterControlBase::keyPressEvent(QKeyEvent* event) {
  if (isEditing() || !isEnabled() || !m_hasValue) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: setUserValue(m_defaultValue); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2: beginTextEdit(); break;
    // Overshooting is fine, since setUserValue clamps: 120 plus a large step of 10 ends at 127 in
    // the default range.
    case Qt::Key_PageUp: setUserValue(m_value + m_largeStep); break;
    case Qt::Key_PageDown: setUserValue(m_value - m_largeStep); break;
    case Qt::Key_End: setUserValue(m_maximum); break;
    case Qt::Key_Home: setUserValue(m_minimum); break;
    case Qt::Key_Up:
    case Qt::Key_Right: setUserValue(m_value + m_step); break;
    case Qt::Key_Down:
    case Qt::Key_Left: setUserValue(m_value - m_step); break;
    // Unhandled keys return here and so do not switch on the keyboard focus look below.
    default: QWidget::keyPressEvent(event); return;
  }
  setFocusVisible(true);
  event->accept();
}

void ParameterControlBase::focusInEvent(QFocusEvent* event) {
  // The look is left alone while the inline editor is open.
  if (!isEditing()) setFocusVisible(isNavigationFocus(event->reason()));
  QWidget::focusInEvent(event);
}

void ParameterControlBase::focusOutEvent(QFocusEvent* event) {
  setFocusVisible(false);
  QWidget::focusOutEvent(event);
}

// The dot's shape for the control's state: circle (modified), triangle (rejected), square
// (external, which wins); its fill, or a ring while transmitting.
void ParameterControlBase::paintStateDot(QPainter& painter, QPointF topLeft) const {
  QString data;
  const char* fill = nullptr;
  // The tests run in rising priority and each overwrites the last, so external beats rejected and
  // rejected beats modified.
  if (hasPseudoClass(":modified")) {
    data = QStringLiteral("M3,0.5 A2.5,2.5 0 1 1 2.99,0.5 Z");
    fill = "AccentPrimary";
  }
  if (hasPseudoClass(":rejected")) {
    data = QStringLiteral("M3,0 L6,5.5 L0,5.5 Z");
    fill = "StatusError";
  }
  if (hasPseudoClass(":external")) {
    data = QStringLiteral("M0.5,0.5 L5.5,0.5 L5.5,5.5 L0.5,5.5 Z");
    fill = "MidiIn";
  }
  if (!fill) return;
  const QPainterPath path = parsePathData(data).translated(topLeft);
  // Only the modified circle can become a ring; the triangle and the square are filled even while
  // transmitting.
  const bool ring = hasPseudoClass(":transmitting") && !hasPseudoClass(":rejected") &&
                    !hasPseudoClass(":external");
  if (ring) {
    painter.strokePath(path, Draw::pen(tokenBrush(this, fill), 1.2));
    return;
  }
  painter.fillPath(path, tokenBrush(this, fill));
}

}  // namespace plexa::ui
