#pragma once
// EnvelopeEditor: a multi-segment envelope (start level, attack, decay to a break level, slope to
// the sustain level, a sustain hold, release) as a filled line graph whose corner nodes the user
// drags to change times and levels. The time axis is schematic: a power law gives short times
// more room. Compact mode draws the shape only, without labels, nodes or input.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <array>

namespace plexa::ui {

enum class EnvelopeField {
  StartLevel, AttackTime, AttackLevel, DecayTime, BreakLevel, SlopeTime, SustainLevel, ReleaseTime, ReleaseLevel
};

class EnvelopeEditor : public QWidget {
  Q_OBJECT
public:
  explicit EnvelopeEditor(QWidget* parent = nullptr);

  double field(EnvelopeField field) const { return m_fields[static_cast<int>(field)]; }
  void setField(EnvelopeField field, double value);
  bool isBipolar() const { return m_isBipolar; }
  void setIsBipolar(bool bipolar);
  bool hasStartLevel() const { return m_hasStartLevel; }
  void setHasStartLevel(bool has);
  bool hasBreakPoint() const { return m_hasBreakPoint; }
  void setHasBreakPoint(bool has);
  bool hasReleaseLevel() const { return m_hasReleaseLevel; }
  void setHasReleaseLevel(bool has);
  double levelMaximum() const { return m_levelMaximum; }
  void setLevelMaximum(double maximum);
  double timeMaximum() const { return m_timeMaximum; }
  void setTimeMaximum(double maximum);
  bool isCompact() const { return m_isCompact; }
  void setIsCompact(bool compact);
  int editedNodes() const { return m_editedNodes; }
  void setEditedNodes(int bits);
  bool isInteracting() const { return m_isInteracting; }
  // "EditedBrush", "CurveBrush", "FillBrush", "GridBrush", "GridStrongBrush", "NodeBrush",
  // "NodeFillBrush", "LabelBrush", "ValueLabelBrush"
  PanelBrushes& brushes() { return m_brushes; }

  QRectF plot() const;
  double segmentWidth(double time, const QRectF& plot) const;
  double timeFromWidth(double width, const QRectF& plot) const;
  double levelY(double level, const QRectF& plot) const;
  double levelFromY(double y, const QRectF& plot) const;
  std::array<QPointF, 6> nodes(const QRectF& plot) const;
  bool isNodeShown(int node) const;
  int nodeAt(QPointF point) const;
  void drag(int node, bool keepTimes, QPointF point);
  int hoveredNode() const { return m_hovered; }
  int draggedNode() const { return m_dragged; }
  // The readout for a node: its upper-case name, "   T " and time, "   L " and level.
  QString readout(int node) const;

  QSize sizeHint() const override { return {300, 160}; }

Q_SIGNALS:
  void fieldChanged(plexa::ui::EnvelopeField field, double value);
  void isInteractingChanged(bool interacting);

protected:
  void paintEvent(QPaintEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  double nodeLevel(int node) const;
  double unit(const QRectF& plot) const;
  void setInteracting(bool interacting);

  std::array<double, 9> m_fields{};
  bool m_isBipolar = false;
  bool m_hasStartLevel = true;
  bool m_hasBreakPoint = true;
  bool m_hasReleaseLevel = false;
  double m_levelMaximum = 99;
  double m_timeMaximum = 99;
  bool m_isCompact = false;
  int m_editedNodes = 0;
  bool m_isInteracting = false;
  int m_hovered = -1;
  int m_dragged = -1;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
