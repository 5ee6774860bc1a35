#pragma once
// SliderTrack: the track, value fill, step segments, origin tick, modulation mark and thumb of
// the horizontal parameter slider, drawn from the slider's value and range. The value fill takes
// the inherited section accent unless the parameter is itself a modulation amount.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QWidget>

namespace plexa::ui {

struct SliderTrackModel {
  double value = 0;
  double minimum = 0;
  double maximum = 127;
  double step = 1;
  double origin = 0;
  bool isBipolar = false;
  bool isHot = false;
  int modulationSources = 0;
  double trackThickness = 3;
  bool hasValue = true;
  bool isModulationAmount = false;
};

class SliderTrack : public QWidget {
  Q_OBJECT
public:
  explicit SliderTrack(QWidget* parent = nullptr);

  const SliderTrackModel& model() const { return m_model; }
  void setModel(const SliderTrackModel& model);
  PanelBrushes& brushes() { return m_brushes; }

  // x of a value on a track from left over length: the value's share of the range, clamped.
  static double xOf(double value, double minimum, double maximum, double left, double length);
  // Step positions to draw (each at least 8 apart, at most 13), or 0 for a continuous track.
  static int drawnSteps(double minimum, double maximum, double step, double length);
  // The track's length in a control of the given width.
  static double trackLength(double width, int modulationSources);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  SliderTrackModel m_model;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
