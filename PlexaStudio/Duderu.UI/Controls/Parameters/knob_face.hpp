#pragma once
// knob_face: the drawn dial of the rotary knob. A 270-degree track with a value arc (or lit
// detent segments for a short range), a tick at a bipolar origin, a well, a cap with its edge, a
// pointer and a diamond that marks modulation. It has no input of its own; the knob pushes its
// value and states into it. Colours are the theme's knob tokens unless a brush is given; inside
// a section the value arc takes the section's accent.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QBrush>
#include <QString>
#include <QWidget>

namespace plexa::ui {

class KnobFace : public QWidget {
  Q_OBJECT

public:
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
  // The theme dresses a hot face's cap in KnobCapHover with a BorderStrong edge.
  void setIsHot(bool hot);
  bool hasValue() const { return hasValue_; }
  void setHasValue(bool has) { hasValue_ = has; update(); }
  bool isModulationAmount() const { return isModulationAmount_; }
  void setIsModulationAmount(bool amount) { isModulationAmount_ = amount; update(); }

  // "TrackBrush", "ValueBrush", "WellBrush", "CapBrush", "CapEdgeBrush", "PointerBrush",
  // "ScaleBrush" and "ModulationBrush", each from its knob token unless set in code.
  PanelBrushes& brushes() { return brushes_; }
  const PanelBrushes& brushes() const { return brushes_; }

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
  PanelBrushes brushes_;
};

}  // namespace plexa::ui
