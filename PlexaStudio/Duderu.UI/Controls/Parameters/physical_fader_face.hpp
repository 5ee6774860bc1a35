#pragma once
// physical_fader_face: a parameter shown as a hardware fader: a printed scale, a slot, a lit
// value bar and a shaded cap, in the colours of the instrument family in force. It only draws
// what its properties say.
#include <QWidget>

namespace plexa::ui {

class PhysicalFaderFace : public QWidget {
  Q_OBJECT

public:
  explicit PhysicalFaderFace(QWidget* parent = nullptr);

  double value() const { return value_; }
  void setValue(double value) { value_ = value; update(); }
  void setRange(double minimum, double maximum) { minimum_ = minimum; maximum_ = maximum; update(); }
  bool hasValue() const { return hasValue_; }
  void setHasValue(bool has) { hasValue_ = has; update(); }
  void setIsHot(bool hot) { isHot_ = hot; update(); }
  void setIsFocusVisible(bool visible) { isFocusVisible_ = visible; update(); }

  // Rules of the drawing, for a face of the given size: the travel, the slot centre, the y of a
  // scale tick (i = 0 at the bottom to 10 at the top), the cap centre and the cap width.
  static double travel(double height) { return height - 18 - 4; }
  static double slotCentre(double width);
  static double tickY(int i, double travel);
  static double capCentreY(double value, double minimum, double maximum, double travel);
  static double capWidth(double width);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double value_ = 0;
  double minimum_ = 0;
  double maximum_ = 127;
  bool hasValue_ = true;
  bool isHot_ = false;
  bool isFocusVisible_ = false;
};

}  // namespace plexa::ui
