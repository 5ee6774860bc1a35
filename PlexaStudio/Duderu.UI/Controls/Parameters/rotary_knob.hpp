#pragma once
// rotary_knob: the rotary parameter knob of the sample screens. All value editing (vertical
// drag, wheel, keys, inline editor, value menu) comes from the parameter control base; the knob
// adds a dial of its own size between its label and its value row. The standard look draws a
// KnobFace; the physical look (the sample screens' panels) a PhysicalKnobFace in the family's
// colours with a printed label.
#include "Duderu.UI/Controls/Parameters/parameter_control_base.hpp"

namespace plexa::ui {

class KnobFace;
class PhysicalKnobFace;

class RotaryKnob : public ParameterControlBase {
  Q_OBJECT

public:
  enum class Look { Standard, Physical };

  explicit RotaryKnob(QWidget* parent = nullptr);

  double knobSize() const { return knobSize_; }
  void setKnobSize(double size);
  Look look() const { return look_; }
  void setLook(Look look);

  // The dial widget of the look in use ("PART_Face").
  QWidget* face() const;
  KnobFace* standardFace() const { return standardFace_; }
  PhysicalKnobFace* physicalFace() const { return physicalFace_; }

protected:
  Qt::Orientation dragOrientation() const override { return Qt::Vertical; }
  void syncFace() override;
  bool event(QEvent* event) override;

private:
  // The physical look prints its label in the family's print colour.
  void updateLabelInk();

  double knobSize_ = 42;
  Look look_ = Look::Standard;
  KnobFace* standardFace_;
  PhysicalKnobFace* physicalFace_;
};

}  // namespace plexa::ui
