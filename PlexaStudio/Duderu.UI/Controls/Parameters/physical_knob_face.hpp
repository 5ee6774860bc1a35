#pragma once
// physical_knob_face: a parameter shown as a hardware knob: a printed scale, a lit value arc, a
// shaded cap with a bevel and a pointer, all in the colours of the instrument family in force.
// It only draws what its properties say; the rotary knob's physical look pushes them in.
#include <QWidget>

namespace plexa::ui {

class PhysicalKnobFace : public QWidget {
  Q_OBJECT

public:
  explicit PhysicalKnobFace(QWidget* parent = nullptr);

  double value() const { return value_; }
  void setValue(double value) { value_ = value; update(); }
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  void setRange(double minimum, double maximum) { minimum_ = minimum; maximum_ = maximum; update(); }
  double origin() const { return origin_; }
  void setOrigin(double origin) { origin_ = origin; update(); }
  bool isBipolar() const { return isBipolar_; }
  void setIsBipolar(bool bipolar) { isBipolar_ = bipolar; update(); }
  bool hasValue() const { return hasValue_; }
  void setHasValue(bool has) { hasValue_ = has; update(); }
  bool isHot() const { return isHot_; }
  void setIsHot(bool hot) { isHot_ = hot; update(); }
  bool isFocusVisible() const { return isFocusVisible_; }
  void setIsFocusVisible(bool visible) { isFocusVisible_ = visible; update(); }
  // A modified value: the arc takes the generic accent instead of the family's.
  bool isEdited() const { return isEdited_; }
  void setIsEdited(bool edited) { isEdited_ = edited; update(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double value_ = 0;
  double minimum_ = 0;
  double maximum_ = 127;
  double origin_ = 0;
  bool isBipolar_ = false;
  bool hasValue_ = true;
  bool isHot_ = false;
  bool isFocusVisible_ = false;
  bool isEdited_ = false;
};

}  // namespace plexa::ui
