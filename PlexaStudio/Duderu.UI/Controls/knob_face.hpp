#pragma once
// knob_face: the drawn dial of the rotary knob. A 270-degree track with a value arc (or lit
// detent segments for a short range), a tick at a bipolar origin, a well, a cap with its edge, a
// pointer and a diamond that marks modulation. It has no input of its own; the knob pushes its
// value and states into it. Colours are the theme's knob tokens unless a brush is given; inside
// a section the value arc takes the section's accent.
#include <QBrush>
#include <QString>
#include <QWidget>

#include <optional>

namespace plexa::ui {

class KnobFace : public QWidget {
  Q_OBJECT

public:
  enum class BrushRole { Track, Value, Well, Cap, CapEdge, Pointer, Scale, Modulation };

  explicit KnobFace(QWidget* parent = nullptr);

  static double angleOf(double value, double minimum, double maximum);

  double value() const { return value_; }
  void setValue(double value) { value_ = value; update(); }
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  void setRange(double minimum, double maximum);
  double step() const { return step_; }
  void setStep(double step) { step_ = step; update(); }
  double origin() const { return origin_; }
  void setOrigin(double origin) { origin_ = origin; update(); }
  bool isBipolar() const { return isBipolar_; }
  void setIsBipolar(bool bipolar) { isBipolar_ = bipolar; update(); }
  int modulationSources() const { return modulationSources_; }
  void setModulationSources(int sources) { modulationSources_ = sources; update(); }
  bool isHot() const { return isHot_; }
  void setIsHot(bool hot) { isHot_ = hot; update(); }
  bool hasValue() const { return hasValue_; }
  void setHasValue(bool has) { hasValue_ = has; update(); }
  bool isModulationAmount() const { return isModulationAmount_; }
  void setIsModulationAmount(bool amount) { isModulationAmount_ = amount; update(); }

  // An explicit brush for a role (Qt::NoBrush draws nothing); none gives the role back to its
  // token.
  void setBrush(BrushRole role, std::optional<QBrush> brush);
  // The token the value arc takes when no brush is given (KnobArc; the knob switches it to
  // ModulationPrimary or KnobArcActive by its state).
  void setValueToken(const char* token) { valueToken_ = token; update(); }
  // The brush a role paints with now.
  QBrush brushFor(BrushRole role) const;

protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

private:
  double value_ = 0;
  double minimum_ = 0;
  double maximum_ = 127;
  double step_ = 1;
  double origin_ = 0;
  bool isBipolar_ = false;
  int modulationSources_ = 0;
  bool isHot_ = false;
  bool hasValue_ = true;
  bool isModulationAmount_ = false;
  const char* valueToken_ = "KnobArc";
  std::optional<QBrush> brushes_[8];
};

}  // namespace plexa::ui
