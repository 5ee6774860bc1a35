#pragma once
// AlgorithmGraph: the signal flow of a sound engine's patch: nodes (sources, operators, mixers,
// filters, outputs) in columns by their depth in the chain, joined by curved edges with
// arrowheads; carriers, switched-off nodes, feedback loops and one selected node are marked.
// Clicking a node or stepping with the arrow keys selects it.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <utility>
#include <vector>

namespace plexa::ui {

enum class PatchNodeKind { Source = 0, Operator = 1, Mixer = 2, Filter = 3, Output = 4 };

struct PatchNode {
  QString id;
  QString label;
  PatchNodeKind kind = PatchNodeKind::Source;
  bool isActive = true;
  bool isCarrier = false;
  bool hasFeedback = false;
  bool operator==(const PatchNode&) const = default;
};

struct PatchEdge {
  QString from;
  QString to;
  bool operator==(const PatchEdge&) const = default;
};

// An edge as drawn: its line and the arrowhead whose tip touches the target's box.
struct PatchEdgeRoute {
  PatchEdge edge;
  QPainterPath line;
  QPainterPath head;
};

class AlgorithmGraph : public QWidget {
  Q_OBJECT
public:
  explicit AlgorithmGraph(QWidget* parent = nullptr);

  QList<PatchNode> nodes() const { return m_nodes; }
  void setNodes(const QList<PatchNode>& nodes);
  QList<PatchEdge> edges() const { return m_edges; }
  void setEdges(const QList<PatchEdge>& edges);
  QString selectedNode() const { return m_selectedNode; }
  void setSelectedNode(const QString& id);
  // "NodeBrush", "NodeFillBrush", "EdgeBrush", "LabelBrush", "DimBrush", "SelectionBrush"
  PanelBrushes& brushes() { return m_brushes; }

  // Each node's column: its depth below its parents; outputs stand right of everything else.
  static QHash<QString, int> columns(const QList<PatchNode>& nodes, const QList<PatchEdge>& edges);
  // The node rectangles in layout order (column groups by first appearance, Nodes order inside).
  static std::vector<std::pair<QString, QRectF>> layout(const QList<PatchNode>& nodes, const QList<PatchEdge>& edges,
                                                         QSizeF size);
  // The drawable edges (both ends laid out, not a node to itself) routed through the laid out
  // rectangles: a line never runs under a box other than its own two, so no box hides a line or
  // an arrowhead. Forward edges enter the target's left side; the others come round below or
  // above the boxes in between and enter from underneath or on top.
  static std::vector<PatchEdgeRoute> routes(const std::vector<std::pair<QString, QRectF>>& rects,
                                            const QList<PatchEdge>& edges, QSizeF size);
  // The first node whose rectangle grown by 3 holds the point, as the last paint laid them out.
  QString nodeAt(QPointF point) const;

  QSize sizeHint() const override { return {360, 160}; }

Q_SIGNALS:
  void selectedNodeChanged(const QString& id);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  QList<PatchNode> m_nodes;
  QList<PatchEdge> m_edges;
  QString m_selectedNode;
  std::vector<std::pair<QString, QRectF>> m_rects;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
