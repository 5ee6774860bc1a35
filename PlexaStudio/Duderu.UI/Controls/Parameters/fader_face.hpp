#pragma once
// FaderFace: the slot, scale, fill and cap of the vertical mixer fader, drawn from the fader's
// value and range; the cap sits at the top at the maximum.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QWidget>

namespace plexa::ui {

struct FaderFaceModel {
  double value = 0;
  double minimum = 0;
  double maximum = 127;
  bool isHot = false;
  bool isFocusVisible = false;
};

class FaderFace : public QWidget {
  Q_OBJECT
public:
  explicit FaderFace(QWidget* parent = nullptr);

  const FaderFaceModel& model() const { return m_model; }
  void setModel(const FaderFaceModel& model);
  PanelBrushes& brushes() { return m_brushes; }

  // The cap's centre y for a face of the given height: 7 at the maximum, 7 + travel at the minimum.
  static double capCentreY(double value, double minimum, double maximum, double height);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  FaderFaceModel m_model;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
