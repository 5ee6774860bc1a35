#pragma once
// The three parameter controls of the base: NumericControl (a number field with minus and plus
// buttons), ParameterSlider (a one-row horizontal slider with label and readout) and MixerFader
// (a vertical fader strip with its readout on top).
#include "Duderu.UI/Controls/Parameters/parameter_control_base.hpp"

class QAbstractButton;

namespace plexa::ui {

class FaderFace;
class SliderTrack;

class NumericControl : public ParameterControlBase {
  Q_OBJECT
public:
  explicit NumericControl(QWidget* parent = nullptr);
  QAbstractButton* downButton() const { return m_down; }
  QAbstractButton* upButton() const { return m_up; }

protected:
  Qt::Orientation dragOrientation() const override { return Qt::Horizontal; }
  void paintEvent(QPaintEvent* event) override;
  void syncFace() override;

private:
  QAbstractButton* m_down = nullptr;
  QAbstractButton* m_up = nullptr;
};

class ParameterSlider : public ParameterControlBase {
  Q_OBJECT
public:
  explicit ParameterSlider(QWidget* parent = nullptr);
  double labelWidth() const { return m_labelWidth; }
  void setLabelWidth(double width);
  double valueWidth() const { return m_valueWidth; }
  void setValueWidth(double width);
  SliderTrack* track() const { return m_track; }

protected:
  Qt::Orientation dragOrientation() const override { return Qt::Horizontal; }
  void paintEvent(QPaintEvent* event) override;
  void syncFace() override;

private:
  double m_labelWidth = 134;
  double m_valueWidth = 60;
  SliderTrack* m_track = nullptr;
  QWidget* m_valueColumn = nullptr;
};

class MixerFader : public ParameterControlBase {
  Q_OBJECT
public:
  explicit MixerFader(QWidget* parent = nullptr);
  FaderFace* face() const { return m_face; }

protected:
  Qt::Orientation dragOrientation() const override { return Qt::Vertical; }
  void paintEvent(QPaintEvent* event) override;
  void syncFace() override;

private:
  FaderFace* m_face = nullptr;
};

}  // namespace plexa::ui
