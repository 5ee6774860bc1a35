#pragma once
// ParameterControlBase: the value model and input of every panel value control (number field,
// slider, fader, drawbar, rotary knob). It owns one value with its range, step and default and
// gives all of them the same drag, wheel, key, inline text entry and context menu behaviour plus
// a small visual state shown through pseudo-classes. Subclasses choose the drag axis, place the
// template parts this class creates (label, value, unit, state dot, editor) and draw their face.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace plexa::ui {

// Edit state that templates show; nothing in the control changes it.
enum class ParameterVisualState { Normal = 0, Modified = 1, Transmitting = 2, Confirmed = 3, Rejected = 4, Invalid = 5 };

using ValueParser = std::function<std::optional<double>(const QString&)>;

// Nearest point of the grid minimum + k * step (halves to the even k), clamped into the range
// (a reversed range still clamps); NaN gives the minimum, a step of 0 or less leaves it unsnapped.
double snapToRange(double value, double minimum, double maximum, double step);

// "—" without a value, else the value text when set, else the value as "0" (step >= 1) or
// "0.##" (at most two decimals, no trailing zeros, a point as decimal separator).
QString parameterDisplayText(double value, double step, bool hasValue, const QString& valueText);

// A plain floating-point number: optional sign, decimal point and exponent, white space around
// it allowed, no thousands separators.
std::optional<double> parseParameterNumber(const QString& text);

class ParameterControlBase : public QWidget {
  Q_OBJECT

 public:
  explicit ParameterControlBase(QWidget* parent = nullptr);
  ~ParameterControlBase() override;

  double value() const { return m_value; }
  void setValue(double value);
  double minimum() const { return m_minimum; }
  void setMinimum(double minimum);
  double maximum() const { return m_maximum; }
  void setMaximum(double maximum);
  double defaultValue() const { return m_defaultValue; }
  void setDefaultValue(double value) { m_defaultValue = value; }
  double step() const { return m_step; }
  void setStep(double step);
  double largeStep() const { return m_largeStep; }
  void setLargeStep(double step) { m_largeStep = step; }
  bool isBipolar() const { return m_isBipolar; }
  void setIsBipolar(bool bipolar);
  QString label() const { return m_label; }
  void setLabel(const QString& label);
  QString valueText() const { return m_valueText; }
  void setValueText(const QString& text);
  QString displayText() const { return m_displayText; }
  ValueParser valueParser() const { return m_valueParser; }
  void setValueParser(ValueParser parser) { m_valueParser = std::move(parser); }
  ParameterVisualState state() const { return m_state; }
  void setState(ParameterVisualState state);
  bool isInteracting() const { return m_isInteracting; }
  void setIsInteracting(bool interacting);
  bool showsExternalChange() const { return m_showsExternalChange; }
  void setShowsExternalChange(bool shows);
  bool hasValue() const { return m_hasValue; }
  void setHasValue(bool hasValue);
  double modulationAmount() const { return m_modulationAmount; }
  void setModulationAmount(double amount);
  double origin() const { return m_origin; }
  void setOrigin(double origin);
  QString unit() const { return m_unit; }
  void setUnit(const QString& unit);
  bool isModulationAmount() const { return m_isModulationAmount; }
  void setIsModulationAmount(bool isAmount);
  int modulationSources() const { return m_modulationSources; }
  void setModulationSources(int sources);
  double dragPixelsPerRange() const { return m_dragPixelsPerRange; }
  void setDragPixelsPerRange(double pixels) { m_dragPixelsPerRange = pixels; }
  bool isFocusVisible() const { return m_isFocusVisible; }
  bool isHot() const { return m_isHot; }

  bool hasPseudoClass(const QString& name) const { return m_pseudoClasses.contains(name); }
  QSet<QString> pseudoClasses() const { return m_pseudoClasses; }

  // The one entry for user changes: snapped, and bracketed by IsInteracting when no drag holds it.
  void setUserValue(double value);
  double snapToRange(double value) const;
  void beginTextEdit();
  void endTextEdit(bool commit);
  bool isEditing() const;

  QMenu* valueMenu() const { return m_menu; }

  // Template parts, created here and placed by each subclass's layout.
  QLineEdit* editorPart() const { return m_editor; }
  QLabel* valuePart() const { return m_valuePart; }
  QLabel* labelPart() const { return m_labelPart; }
  QLabel* unitPart() const { return m_unitPart; }
  QWidget* stateDotPart() const { return m_stateDot; }

 Q_SIGNALS:
  void valueChanged(double value);
  void isInteractingChanged(bool interacting);
  void displayTextChanged(const QString& text);
  void visualStateChanged();  // any pseudo-class, IsHot or IsFocusVisible changed

 protected:
  virtual Qt::Orientation dragOrientation() const = 0;
  virtual bool invertsDrag() const { return false; }
  // A property a face shows changed: subclasses push it to their face and repaint.
  virtual void syncFace() {}
  // The opacity the whole control takes while disabled (its template's look).
  void setDisabledOpacity(double opacity) { m_disabledOpacity = opacity; }
  // The 6 x 6 state dot: circle (modified; a ring while transmitting), triangle (rejected) or
  // square (external, which wins); nothing in the normal state.
  void paintStateDot(QPainter& painter, QPointF topLeft) const;

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void buildContextMenu();
  void updateDisplayText();
  void setPseudoClass(const QString& name, bool on);
  void setHot(bool hot);
  void setFocusVisible(bool visible);
  void endDrag();
  void updateStateDot();
  std::optional<double> parseUserText(const QString& text) const;
  void pasteValue();

  double m_value = 0;
  double m_minimum = 0;
  double m_maximum = 127;
  double m_defaultValue = 0;
  double m_step = 1;
  double m_largeStep = 10;
  bool m_isBipolar = false;
  QString m_label;
  QString m_valueText;
  QString m_displayText;
  ValueParser m_valueParser;
  ParameterVisualState m_state = ParameterVisualState::Normal;
  bool m_isInteracting = false;
  bool m_showsExternalChange = false;
  bool m_hasValue = true;
  double m_modulationAmount = 0;
  double m_origin = 0;
  QString m_unit;
  bool m_isModulationAmount = false;
  int m_modulationSources = 0;
  double m_dragPixelsPerRange = 220;
  double m_disabledOpacity = 1;
  bool m_isFocusVisible = false;
  bool m_isHot = false;

  bool m_dragging = false;
  QPointF m_dragStart;
  double m_dragValue = 0;
  double m_dragOffset = 0;
  QSet<QString> m_pseudoClasses;

  QMenu* m_menu = nullptr;
  QLineEdit* m_editor = nullptr;
  QLabel* m_valuePart = nullptr;
  QLabel* m_labelPart = nullptr;
  QLabel* m_unitPart = nullptr;
  QWidget* m_stateDot = nullptr;
};

}  // namespace plexa::ui
