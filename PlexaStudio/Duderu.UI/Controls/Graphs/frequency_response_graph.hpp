#pragma once
// FrequencyResponseGraph: a frequency response (level in dB over a logarithmic frequency axis)
// with grid, axis labels, the host-supplied curve with its filled area, and one marker on the
// curve that the user drags: sideways moves the marker frequency, up and down the Emphasis
// value (0..1, reported, not drawn). Schematic look: a badge instead of frequency labels;
// compact look: the curve only, no input.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QList>
#include <QRectF>
#include <QWidget>

namespace plexa::ui {

class FrequencyResponseGraph : public QWidget {
  Q_OBJECT
public:
  explicit FrequencyResponseGraph(QWidget* parent = nullptr);

  QList<double> curve() const { return m_curve; }
  void setCurve(const QList<double>& curve);
  void setAxes(double minHz, double maxHz, double minDb, double maxDb);
  double minHz() const { return m_minHz; }
  double maxHz() const { return m_maxHz; }
  double markerHz() const { return m_markerHz; }
  void setMarkerHz(double hz);
  double emphasis() const { return m_emphasis; }
  void setEmphasis(double emphasis);
  QString markerLabel() const { return m_markerLabel; }
  void setMarkerLabel(const QString& label);
  bool isInteracting() const { return m_isInteracting; }
  bool isCompact() const { return m_isCompact; }
  void setIsCompact(bool compact);
  bool isSchematic() const { return m_isSchematic; }
  void setIsSchematic(bool schematic);
  bool isEdited() const { return m_isEdited; }
  void setIsEdited(bool edited);
  bool isHandleHovered() const { return m_hovered; }
  // "CurveBrush", "FillBrush", "GridBrush", "GridStrongBrush", "LabelBrush", "MarkerTextBrush",
  // "HandleFillBrush", "EditedBrush"
  PanelBrushes& brushes() { return m_brushes; }

  QRectF plot() const;
  double xOf(double hz) const;
  double hzAt(double x) const;
  double yOf(double db) const;
  double curveDbAt(double hz) const;
  QPointF handlePoint() const;
  // The frequency line values and which are strong and labelled, in drawing order.
  struct FrequencyLine {
    double hz;
    bool strong;
    bool labelled;
  };
  QList<FrequencyLine> frequencyLines() const;
  QList<double> levelLines() const;
  static QString frequencyText(double hz);
  static QString levelText(double db);

  QSize sizeHint() const override { return {360, 180}; }

Q_SIGNALS:
  void markerHzChanged(double hz);
  void emphasisChanged(double emphasis);
  void isInteractingChanged(bool interacting);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void setInteracting(bool interacting);

  QList<double> m_curve;
  double m_minHz = 20;
  double m_maxHz = 20000;
  double m_minDb = -42;
  double m_maxDb = 24;
  double m_markerHz = 1000;
  double m_emphasis = 0;
  QString m_markerLabel;
  bool m_isInteracting = false;
  bool m_isCompact = false;
  bool m_isSchematic = false;
  bool m_isEdited = false;
  bool m_dragging = false;
  bool m_hovered = false;
  QPointF m_pressAt;
  double m_pressLogHz = 0;
  double m_pressEmphasis = 0;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
