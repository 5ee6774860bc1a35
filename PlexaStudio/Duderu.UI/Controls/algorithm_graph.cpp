/*
 * Draws nodes as boxes in columns, joined by curved edges, and lets mouse and keys select one.
 * columns gives each node a depth from its incoming edges, layout turns the depths into
 * rectangles, and paintEvent stores these in m_rects, which nodeAt later searches. Clicks and
 * arrow keys both end in setSelectedNode, which repaints and emits the change. Node ids tie nodes,
 * edges, rectangles and the selection together.
 */
#include "Duderu.UI/Controls/algorithm_graph.hpp"

#include "Duderu.UI/Controls/panel_text.hpp"
#include "Duderu.UI/Controls/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <functional>

namespace plexa::ui {

AlgorithmGraph::AlgorithmGraph(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"NodeBrush", "BorderStrong"},
                       {"NodeFillBrush", "SurfaceInset"},
                       {"EdgeBrush", "GraphCurve"},
                       {"LabelBrush", "TextPrimary"},
                       {"DimBrush", "TextDisabled"},
                       {"SelectionBrush", ""}}) {
  setFocusPolicy(Qt::StrongFocus);
}

void AlgorithmGraph::setNodes(const QList<PatchNode>& nodes) {
  m_nodes = nodes;
  update();
}

void AlgorithmGraph::setEdges(const QList<PatchEdge>& edges) {
  m_edges = edges;
  update();
}

// The id is not checked against the nodes, and setNodes leaves the selection alone. An id that
// matches no node simply draws no ring.
void AlgorithmGraph::setSelectedNode(const QString& id) {
  if (id == m_selectedNode) return;
  m_selectedNode = id;
  update();
  emit selectedNodeChanged(id);
}

// A node's column is the length of its longest path from a node without parents. In a chain A, B,
// C with an extra edge from A to C, the columns are 0, 1 and 2, since the longer path counts.
QHash<QString, int> AlgorithmGraph::columns(const QList<PatchNode>& nodes, const QList<PatchEdge>& edges) {
  QSet<QString> ids;
  QHash<QString, QList<QString>> parents;
  for (const PatchNode& node : nodes) {
    ids.insert(node.id);
    parents[node.id];
  }
  for (const PatchEdge& edge : edges) {
    // Edges to unknown nodes and self-loops have no say in the columns.
    if (!ids.contains(edge.from) || !ids.contains(edge.to) || edge.from == edge.to) continue;
    parents[edge.to].append(edge.from);
  }
  QHash<QString, int> depths;
  for (const PatchNode& node : nodes) {
    // Holds the ids on the current recursion path. Meeting one again means a cycle, and returning
    // 0 there ends the recursion. With edges A to B and B to A, starting at A gives B 1 and A 2,
    // so the result depends on the order of the nodes.
    QSet<QString> underWay;
    std::function<int(const QString&)> depthOf = [&](const QString& id) -> int {
      if (const auto found = depths.constFind(id); found != depths.cend()) return *found;
      if (underWay.contains(id)) return 0;  // a cycle closes here
      underWay.insert(id);
      int depth = 0;
      for (const QString& parent : parents.value(id)) depth = std::max(depth, depthOf(parent) + 1);
      underWay.remove(id);
      // Stored once finished, so each node's parents are walked only once.
      depths.insert(id, depth);
      return depth;
    };
    depthOf(node.id);
  }
  // Outputs move to the right of every other node. If the deepest other node is in column 1, an
  // output without edges goes to column 2 rather than 0.
  int deepest = 0;
  for (const PatchNode& node : nodes) {
    if (node.kind != PatchNodeKind::Output) deepest = std::max(deepest, depths.value(node.id));
  }
  for (const PatchNode& node : nodes) {
    if (node.kind == PatchNodeKind::Output) depths[node.id] = std::max(depths.value(node.id), deepest + 1);
  }
  return depths;
}

std::vector<std::pair<QString, QRectF>> AlgorithmGraph::layout(const QList<PatchNode>& nodes,
                                                               const QList<PatchEdge>& edges, QSizeF size) {
  std::vector<std::pair<QString, QRectF>> rects;
  if (nodes.isEmpty()) return rects;
  const QHash<QString, int> column = columns(nodes, edges);
  int deepest = 0;
  for (int c : column) deepest = std::max(deepest, c);
  // Keeps the columns in order of first appearance, because iterating a QHash has no dependable
  // order. Within a column, nodes keep their order in the list.
  QList<int> groupOrder;
  QHash<int, QList<QString>> groups;
  for (const PatchNode& node : nodes) {
    const int c = column.value(node.id);
    if (!groups.contains(c)) groupOrder.append(c);
    groups[c].append(node.id);
  }
  qsizetype largest = 0;
  for (const auto& group : groups) largest = std::max(largest, group.size());
  // With width 300 and three columns, w is 300 / 3 - 22 = 78 and step is (300 - 78 - 8) / 2 = 107.
  // The boxes start at 4, 111 and 218, and the last ends at 296, leaving 4 pixels on both sides.
  const double w = std::clamp(size.width() / (deepest + 1) - 22, 52.0, 86.0);
  const double step = deepest >= 1 ? (size.width() - w - 8) / deepest : 0;
  // All columns share the pitch of the fullest one. The minimum of 34 leaves 8 pixels between
  // boxes 26 high.
  const double pitch = std::max(34.0, (size.height() - 8) / std::max<qsizetype>(largest, 1));
  for (int c : groupOrder) {
    const QList<QString>& group = groups[c];
    const auto n = static_cast<double>(group.size());
    for (qsizetype i = 0; i < group.size(); ++i) {
      // Centres the column, then the box in its slot. At height 200 and pitch 64 a lone node gets
      // top 68 + 19 = 87, so its middle is at 100.
      const double top = i * pitch + (size.height() - n * pitch) / 2 + (pitch - 26) / 2;
      rects.emplace_back(group[i], QRectF(4 + c * step, top, w, 26));
    }
  }
  return rects;
}

// Searches the rectangles of the last paint, so a hit matches what is on screen; before the first
// paint nothing is found. The 3-pixel margin equals that of the selection ring, so a click on the
// ring counts. A null string means no node.
QString AlgorithmGraph::nodeAt(QPointF point) const {
  for (const auto& [id, rect] : m_rects) {
    const QRectF grown = rect.adjusted(-3, -3, 3, 3);
    if (point.x() >= grown.left() && point.x() <= grown.right() && point.y() >= grown.top() &&
        point.y() <= grown.bottom())
      return id;
  }
  return {};
}

void AlgorithmGraph::mousePressEvent(QMouseEvent* event) {
  const QString id = nodeAt(event->position());
  if (id.isNull()) {
    QWidget::mousePressEvent(event);
    return;
  }
  setSelectedNode(id);
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

void AlgorithmGraph::keyPressEvent(QKeyEvent* event) {
  int direction = 0;
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up) direction = -1;
  if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down) direction = 1;
  if (m_nodes.isEmpty() || direction == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  int position = -1;
  for (qsizetype i = 0; i < m_nodes.size(); ++i) {
    if (m_nodes[i].id == m_selectedNode) {
      position = static_cast<int>(i);
      break;
    }
  }
  // Keys follow the order of the node list, not the columns, and stop at both ends. If the
  // selection matches no node, either direction picks the first.
  const int next = position < 0 ? 0 : std::clamp(position + direction, 0, static_cast<int>(m_nodes.size()) - 1);
  setSelectedNode(m_nodes[next].id);
  event->accept();
}

void AlgorithmGraph::paintEvent(QPaintEvent*) {
  // Laid out at each paint, so changed nodes, edges or size need no more than an update.
  m_rects = layout(m_nodes, m_edges, size());
  if (m_rects.empty()) return;
  QHash<QString, QRectF> rectOf;
  for (const auto& [id, rect] : m_rects) rectOf.insert(id, rect);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QBrush accent = firstSet(Section::accent(this), m_brushes.get("NodeBrush"));
  const QBrush edgeBrush = m_brushes.get("EdgeBrush");
  QPen edgePen = Draw::pen(visible(edgeBrush), 1.4, Qt::RoundCap);

  // Edges come before the nodes, so the boxes cover any line that passes behind them.
  for (const PatchEdge& edge : m_edges) {
    if (!rectOf.contains(edge.from) || !rectOf.contains(edge.to) || edge.from == edge.to) continue;
    const QRectF source = rectOf.value(edge.from);
    const QRectF target = rectOf.value(edge.to);
    QPainterPath curve;
    QPainterPath head;
    // A target further right gets an S-curve from side to side. Otherwise, as for a cycle's return
    // edge or two nodes in one column, the curve dips below both boxes and enters from underneath.
    if (target.left() > source.right()) {
      const QPointF start(source.right(), source.center().y());
      const QPointF end(target.left(), target.center().y());
      const double mid = (start.x() + end.x()) / 2;
      curve.moveTo(start);
      curve.cubicTo(QPointF(mid, start.y()), QPointF(mid, end.y()), end);
      head.moveTo(end);
      head.lineTo(end.x() - 6, end.y() - 3.5);
      head.lineTo(end.x() - 6, end.y() + 3.5);
    } else {
      const QPointF start(source.center().x(), source.bottom());
      const QPointF end(target.center().x(), target.bottom());
      const double below = std::max(start.y(), end.y()) + 10;
      curve.moveTo(start);
      curve.cubicTo(QPointF(start.x(), below), QPointF(end.x(), below), end);
      head.moveTo(end);
      head.lineTo(end.x() - 3.5, end.y() + 6);
      head.lineTo(end.x() + 3.5, end.y() + 6);
    }
    head.closeSubpath();
    painter.strokePath(curve, edgePen);
    if (edgeBrush.style() != Qt::NoBrush) painter.fillPath(head, edgeBrush);
  }

  const QFont font = panelFont(this, 11, 600);
  const QFontMetricsF metrics(font);
  for (const PatchNode& node : m_nodes) {
    const QRectF rect = rectOf.value(node.id);
    const bool accentKind = node.kind == PatchNodeKind::Operator || node.kind == PatchNodeKind::Output;
    const QBrush outline = !node.isActive ? m_brushes.get("DimBrush") : (accentKind ? accent : m_brushes.get("NodeBrush"));
    QBrush fill = m_brushes.get("NodeFillBrush");
    if (node.isActive && node.isCarrier) fill = firstSet(Section::accentSubtle(this), fill);
    QPen pen = Draw::pen(visible(outline), node.isCarrier ? 1.6 : 1.0);
    // Qt counts dashes in pen widths, so this gives 2-pixel dashes for both widths: a pattern of 2
    // at width 1.0 and of 1.25 at width 1.6.
    if (!node.isActive) pen.setDashPattern({2 / pen.widthF(), 2 / pen.widthF()});
    painter.setBrush(fill);
    painter.setPen(pen);
    painter.drawRoundedRect(rect, 4, 4);
    if (node.id == m_selectedNode) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(Draw::pen(visible(firstSet(m_brushes.get("SelectionBrush"), accent)), 2.2));
      painter.drawRoundedRect(rect.adjusted(-3, -3, 3, 3), 6, 6);
    }
    // Leaves 3 pixels on each side of the caption; longer text is shortened with an ellipsis.
    const double room = rect.width() - 6;
    const QString text = metrics.horizontalAdvance(node.label) > room
                             ? metrics.elidedText(node.label, Qt::ElideRight, room)
                             : node.label;
    const double textWidth = std::min(metrics.horizontalAdvance(text), room);
    drawPanelText(painter, font, m_brushes.get(node.isActive ? "LabelBrush" : "DimBrush"),
                  {rect.center().x() - textWidth / 2, rect.center().y() - metrics.height() / 2}, text);
    // Feedback comes from the node's own flag, drawn as a small loop over the top right corner;
    // the edge pass above skips self-edges.
    if (node.isActive && node.hasFeedback) {
      const double r = rect.right();
      const double t = rect.top();
      QPainterPath loop(QPointF(r - 14, t));
      loop.cubicTo(QPointF(r - 14, t - 11), QPointF(r + 6, t - 11), QPointF(r - 2, t));
      painter.strokePath(loop, edgePen);
    }
  }
}

}  // namespace plexa::ui
