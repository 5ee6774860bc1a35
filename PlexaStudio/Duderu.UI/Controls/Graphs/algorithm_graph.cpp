/*
 * Turns a list of nodes and edges into a drawn signal flow. columns() gives each node a depth,
 * layout() turns the depths into boxes, and routes() threads the edges between those boxes, trying
 * candidates from plain to roundabout. These three are static and work on their arguments alone;
 * paintEvent() runs them afresh at each paint and keeps the boxes in m_rects. nodeAt() reads
 * m_rects, so clicks are matched against what was last painted, not against nodes set since. Edge
 * order matters in routing: a line that takes a lane narrows the choice for the edges after it.
 */
#include "Duderu.UI/Controls/Graphs/algorithm_graph.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace plexa::ui {
namespace algorithm_graph_routing {

// Room kept between a line and a box it passes: the selection ring stands 3 out, 2.2 wide.
constexpr double kClearance = 5;
constexpr double kHeadLength = 6;
constexpr double kHeadHalfWidth = 3.5;

using Rects = std::vector<std::pair<QString, QRectF>>;

// How many boxes other than the edge's own two the line or the head runs under.
int boxesCrossed(const Rects& rects, const PatchEdge& edge, const QPainterPath& line, const QPainterPath& head) {
  // The test needs the outline of the stroke: QPainterPath::intersects() treats a path as a filled
  // area, so the bare curve would also hit boxes lying between it and its chord. The width of 1.4
  // matches the edge pen in paintEvent().
  QPainterPathStroker stroker;
  stroker.setWidth(1.4);
  stroker.setCapStyle(Qt::RoundCap);
  const QPainterPath stroke = stroker.createStroke(line);
  int crossed = 0;
  for (const auto& [id, rect] : rects) {
    if (id == edge.from || id == edge.to) continue;
    // Boxes grow by 4, one less than the lane clearance. A lane exactly 5 from a box has a stroke
    // that reaches to 4.3, so it still counts as clear.
    const QRectF grown = rect.adjusted(-kClearance + 1, -kClearance + 1, kClearance - 1, kClearance - 1);
    if (stroke.intersects(grown) || head.intersects(grown)) ++crossed;
  }
  return crossed;
}

// Heights at which a horizontal run from x0 to x1 passes no box and keeps off the runs of the
// lines already routed, each as near `preferred` as its free band allows, nearest first.
std::vector<double> freeLanes(const Rects& rects, const std::vector<QRectF>& runs, double x0, double x1, double height,
                              double preferred) {
  // Vertical spans that are blocked somewhere between x0 and x1, which may come in either order.
  // Boxes wholly to one side of that range do not matter and are skipped by take().
  std::vector<std::pair<double, double>> taken;
  const auto take = [&](const QRectF& rect, double clearance) {
    if (rect.right() + clearance < std::min(x0, x1) || rect.left() - clearance > std::max(x0, x1)) return;
    taken.emplace_back(rect.top() - clearance, rect.bottom() + clearance);
  };
  for (const auto& [id, rect] : rects) take(rect, kClearance);
  // Runs have no height, so a clearance of 4 keeps a new lane at least 4 above or below an earlier
  // one.
  for (const QRectF& run : runs) take(run, kClearance - 1);
  std::sort(taken.begin(), taken.end());
  std::vector<double> lanes;
  double from = 3;
  const auto addBand = [&](double a, double b) {
    if (b < a) return;
    // The lane stays 6 off the ends of its band, or sits in the middle of a band narrower than 12.
    // With a preferred height of 120, the band 40 to 100 gives 94 and the band 40 to 48 gives 44.
    const double inset = std::min(6.0, (b - a) / 2);
    lanes.push_back(std::clamp(preferred, a + inset, b - inset));
  };
  // The spans are sorted by their tops, and `from` is the lowest bottom met so far. Taking the
  // maximum keeps a short span inside a taller one from opening a false gap. Where spans overlap,
  // addBand() gets b < a and adds nothing.
  for (const auto& [top, bottom] : taken) {
    addBand(from, top);
    from = std::max(from, bottom);
  }
  addBand(from, height - 3);
  std::sort(lanes.begin(), lanes.end(),
            [preferred](double a, double b) { return std::abs(a - preferred) < std::abs(b - preferred); });
  return lanes;
}

// A head pointing along (dx, dy) with its tip on `tip`.
QPainterPath arrowhead(QPointF tip, double dx, double dy) {
  QPainterPath head;
  // (dx, dy) must have length 1, as it is not normalised here. A tip at (100, 50) with direction
  // (1, 0) gives the back corners (94, 53.5) and (94, 46.5).
  const QPointF back(tip.x() - dx * kHeadLength, tip.y() - dy * kHeadLength);
  head.moveTo(tip);
  head.lineTo(back.x() - dy * kHeadHalfWidth, back.y() + dx * kHeadHalfWidth);
  head.lineTo(back.x() + dy * kHeadHalfWidth, back.y() - dx * kHeadHalfWidth);
  head.closeSubpath();
  return head;
}

// Both control points sit halfway across, at the heights of the two ends, so the curve leaves and
// arrives horizontally and joins a straight lane without a kink. The path must already stand at
// `from`, since cubicTo() starts from its current position.
void sCurve(QPainterPath& path, QPointF from, QPointF to) {
  const double mid = (from.x() + to.x()) / 2;
  path.cubicTo(QPointF(mid, from.y()), QPointF(mid, to.y()), to);
}

// A line that leaves the source's bottom (or top), runs along `lane` and enters the target's
// bottom (or top), its corners rounded.
QPainterPath roundAbout(const QRectF& source, const QRectF& target, double lane, bool below) {
  const double sy = below ? source.bottom() : source.top();
  const double ty = below ? target.bottom() : target.top();
  const double sx = source.center().x();
  const double tx = target.center().x();
  const double dir = tx < sx ? -1 : 1;
  // The radius shrinks when there is little room, so that the two corners cannot overlap and a
  // corner cannot reach back past a box edge. Centres 8 apart give at most 4.
  const double r = std::min({6.0, std::abs(lane - sy), std::abs(lane - ty), std::abs(tx - sx) / 2});
  const double v = below ? 1 : -1;
  QPainterPath path(QPointF(sx, sy));
  path.lineTo(sx, lane - v * r);
  path.quadTo(QPointF(sx, lane), QPointF(sx + dir * r, lane));
  path.lineTo(tx - dir * r, lane);
  path.quadTo(QPointF(tx, lane), QPointF(tx, lane - v * r));
  path.lineTo(tx, ty);
  return path;
}

// The best candidate so far for one edge. `crossed` starts at the largest int, so the first
// candidate is taken whatever it crosses; `run` stays null for a line that uses no lane.
struct RouteChoice {
  QPainterPath line;
  QPainterPath head;
  QRectF run;
  int crossed = std::numeric_limits<int>::max();
};

}  // namespace algorithm_graph_routing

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

// The selection is left alone, even if its id is no longer among the nodes. No box then shows the
// ring, and the next arrow key starts again at the first node.
void AlgorithmGraph::setNodes(const QList<PatchNode>& nodes) {
  m_nodes = nodes;
  update();
}

void AlgorithmGraph::setEdges(const QList<PatchEdge>& edges) {
  m_edges = edges;
  update();
}

void AlgorithmGraph::setSelectedNode(const QString& id) {
  if (id == m_selectedNode) return;
  m_selectedNode = id;
  update();
  Q_EMIT selectedNodeChanged(id);
}

// A depth is the longest chain of parents above a node, found by recursion and remembered in
// `depths`. Edges with an unknown end and edges from a node to itself do not count. In a cycle the
// result depends on the order of the nodes: with A to B and B to A, and A listed first, B gets 1
// and A gets 2.
QHash<QString, int> AlgorithmGraph::columns(const QList<PatchNode>& nodes, const QList<PatchEdge>& edges) {
  QSet<QString> ids;
  QHash<QString, QList<QString>> parents;
  for (const PatchNode& node : nodes) {
    ids.insert(node.id);
    parents[node.id];
  }
  for (const PatchEdge& edge : edges) {
    if (!ids.contains(edge.from) || !ids.contains(edge.to) || edge.from == edge.to) continue;
    parents[edge.to].append(edge.from);
  }
  QHash<QString, int> depths;
  for (const PatchNode& node : nodes) {
    QSet<QString> underWay;
    std::function<int(const QString&)> depthOf = [&](const QString& id) -> int {
      if (const auto found = depths.constFind(id); found != depths.cend()) return *found;
      if (underWay.contains(id)) return 0;  // a cycle closes here
      underWay.insert(id);
      int depth = 0;
      for (const QString& parent : parents.value(id)) depth = std::max(depth, depthOf(parent) + 1);
      underWay.remove(id);
      depths.insert(id, depth);
      return depth;
    };
    depthOf(node.id);
  }
  // An output goes at least one column past the deepest node of another kind. If a source feeds
  // both an operator and an output, both have depth 1, and the output moves to column 2.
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
  // QHash iterates in no fixed order, so the order in which columns first appear is kept apart. It
  // decides the order of the result, and with it which box nodeAt() tries first.
  QList<int> groupOrder;
  QHash<int, QList<QString>> groups;
  for (const PatchNode& node : nodes) {
    const int c = column.value(node.id);
    if (!groups.contains(c)) groupOrder.append(c);
    groups[c].append(node.id);
  }
  qsizetype largest = 0;
  for (const auto& group : groups) largest = std::max(largest, group.size());
  // For a width of 360 and three columns, 120 - 22 = 98 is cut to 86 and the step is (360 - 86 -
  // 8) / 2 = 133. The boxes then start at 4, 137 and 270, and the last one ends at 356, 4 from the
  // edge.
  const double w = std::clamp(size.width() / (deepest + 1) - 22, 52.0, 86.0);
  const double step = deepest >= 1 ? (size.width() - w - 8) / deepest : 0;
  // The fullest column sets one pitch for all columns, and a shorter column is centred on the
  // height. The minimum of 34 leaves 8 between boxes 26 high, which is too little for a lane, as
  // that needs 5 on either side.
  const double pitch = std::max(34.0, (size.height() - 8) / std::max<qsizetype>(largest, 1));
  for (int c : groupOrder) {
    const QList<QString>& group = groups[c];
    const auto n = static_cast<double>(group.size());
    for (qsizetype i = 0; i < group.size(); ++i) {
      const double top = i * pitch + (size.height() - n * pitch) / 2 + (pitch - 26) / 2;
      rects.emplace_back(group[i], QRectF(4 + c * step, top, w, 26));
    }
  }
  return rects;
}

std::vector<PatchEdgeRoute> AlgorithmGraph::routes(const std::vector<std::pair<QString, QRectF>>& rects,
                                                   const QList<PatchEdge>& edges, QSizeF size) {
  using namespace algorithm_graph_routing;
  QHash<QString, QRectF> rectOf;
  for (const auto& [id, rect] : rects) rectOf.insert(id, rect);
  std::vector<PatchEdgeRoute> out;
  std::vector<QRectF> runs;  // lanes taken, so that two lines never share one
  for (const PatchEdge& edge : edges) {
    if (!rectOf.contains(edge.from) || !rectOf.contains(edge.to) || edge.from == edge.to) continue;
    const QRectF source = rectOf.value(edge.from);
    const QRectF target = rectOf.value(edge.to);
    RouteChoice best;
    // The first clear candidate wins; when none is clear, the one that crosses fewest boxes.
    const auto consider = [&](const QPainterPath& line, const QPainterPath& head, const QRectF& run = {}) {
      // Candidates must be offered in order of preference: after a clear one the rest are ignored,
      // and the strict comparison below lets the earlier of two equals stand.
      if (best.crossed == 0) return;
      const int crossed = boxesCrossed(rects, edge, line, head);
      if (crossed < best.crossed) best = {line, head, run, crossed};
    };
    if (target.left() > source.right()) {
      const QPointF start(source.right(), source.center().y());
      const QPointF end(target.left(), target.center().y());
      const QPainterPath head = arrowhead(end, 1, 0);
      QPainterPath direct(start);
      sCurve(direct, start, end);
      consider(direct, head);
      // Boxes in between: bend into the first free gap, run along a free lane, bend out of the
      // last gap before the target.
      double gapStart = target.left();
      double gapEnd = source.right();
      for (const auto& [id, rect] : rects) {
        if (rect.left() > source.right() && rect.left() < gapStart) gapStart = rect.left();
        if (rect.right() < target.left() && rect.right() > gapEnd) gapEnd = rect.right();
      }
      // This holds only if there is a box between the two columns. With the source ending at 90, a
      // box from 137 to 223 and the target starting at 270, the lane runs from 137 to 223. With
      // nothing between, gapStart stays 270 and gapEnd 90, and the direct curve is the sole
      // candidate.
      if (gapStart < gapEnd) {
        for (double lane : freeLanes(rects, runs, gapStart, gapEnd, size.height(), (start.y() + end.y()) / 2)) {
          QPainterPath line(start);
          sCurve(line, start, QPointF(gapStart, lane));
          line.lineTo(gapEnd, lane);
          sCurve(line, QPointF(gapEnd, lane), end);
          consider(line, head, QRectF(gapStart, lane, gapEnd - gapStart, 0));
        }
      }
    } else if (std::abs(target.left() - source.left()) < 1) {
      // One column: a loop out to the right and back into the target's right side.
      const QPointF start(source.right(), source.center().y());
      const QPointF end(target.right(), target.center().y());
      // Both control points lie 14 out, so the curve itself swings about 10.5 to the right. As the
      // only candidate in this branch it is used even if it crosses a box.
      const double bulge = source.right() + 14;
      QPainterPath line(start);
      line.cubicTo(QPointF(bulge, start.y()), QPointF(bulge, end.y()), end);
      consider(line, arrowhead(end, -1, 0));
    } else {
      const QPointF start(source.center().x(), source.bottom());
      const QPointF end(target.center().x(), target.bottom());
      // `low` and `high` bound the pair of boxes together. A lane must lie beyond one of them,
      // because roundAbout() leaves and enters on the same side; lanes in between are dropped
      // below.
      const double low = std::max(source.bottom(), target.bottom());
      const double high = std::min(source.top(), target.top());
      QPainterPath snug(start);
      snug.cubicTo(QPointF(start.x(), low + 10), QPointF(end.x(), low + 10), end);
      consider(snug, arrowhead(end, 0, -1));
      struct Lane {
        double y;
        bool below;
      };
      std::vector<Lane> lanes;
      for (double y : freeLanes(rects, runs, end.x(), start.x(), size.height(), low)) {
        if (y > low) lanes.push_back({y, true});
        if (y < high) lanes.push_back({y, false});
      }
      // freeLanes() orders by distance from `low`, which puts lanes above the boxes at a
      // disadvantage. This order uses the detour past the pair: with high 60 and low 100, the lane
      // at 50 costs 10 and goes before the lane at 112, which costs 12.
      std::stable_sort(lanes.begin(), lanes.end(), [low, high](const Lane& a, const Lane& b) {
        return (a.below ? a.y - low : high - a.y) < (b.below ? b.y - low : high - b.y);
      });
      for (const Lane& lane : lanes) {
        const QPointF tip(target.center().x(), lane.below ? target.bottom() : target.top());
        consider(roundAbout(source, target, lane.y, lane.below), arrowhead(tip, 0, lane.below ? -1 : 1),
                 QRectF(std::min(start.x(), end.x()), lane.y, std::abs(start.x() - end.x()), 0));
      }
    }
    // isNull() is right here and isEmpty() would not be: a run has width but no height, so
    // isEmpty() would be true for it and no lane would be remembered as taken.
    if (!best.run.isNull()) runs.push_back(best.run);
    out.push_back({edge, best.line, best.head});
  }
  return out;
}

// The margin of 3 reaches as far out as the selection ring is drawn. Before the first paint there
// are no boxes, and the result is a null string.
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
  // A press beside the boxes leaves the selection as it is and goes to the base class.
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
  // Steps follow the order of the node list, not the places on screen. With nothing selected,
  // either direction picks the first node; at the ends the selection stays put instead of wrapping
  // round.
  const int next = position < 0 ? 0 : std::clamp(position + direction, 0, static_cast<int>(m_nodes.size()) - 1);
  setSelectedNode(m_nodes[next].id);
  event->accept();
}

void AlgorithmGraph::paintEvent(QPaintEvent*) {
  // Stored before the early return, so that an emptied graph leaves no old boxes for nodeAt() to
  // hit.
  m_rects = layout(m_nodes, m_edges, size());
  if (m_rects.empty()) return;
  QHash<QString, QRectF> rectOf;
  for (const auto& [id, rect] : m_rects) rectOf.insert(id, rect);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QBrush accent = firstSet(Section::accent(this), m_brushes.get("NodeBrush"));
  const QBrush edgeBrush = m_brushes.get("EdgeBrush");
  QPen edgePen = Draw::pen(visible(edgeBrush), 1.4, Qt::RoundCap);

  const std::vector<PatchEdgeRoute> lines = routes(m_rects, m_edges, size());
  for (const PatchEdgeRoute& route : lines) painter.strokePath(route.line, edgePen);

  const QFont font = panelFont(this, 11, 600);
  const QFontMetricsF metrics(font);
  for (const PatchNode& node : m_nodes) {
    const QRectF rect = rectOf.value(node.id);
    const bool accentKind = node.kind == PatchNodeKind::Operator || node.kind == PatchNodeKind::Output;
    const QBrush outline = !node.isActive ? m_brushes.get("DimBrush") : (accentKind ? accent : m_brushes.get("NodeBrush"));
    QBrush fill = m_brushes.get("NodeFillBrush");
    if (node.isActive && node.isCarrier) fill = firstSet(Section::accentSubtle(this), fill);
    QPen pen = Draw::pen(visible(outline), node.isCarrier ? 1.6 : 1.0);
    // QPen measures dashes in pen widths, so dividing by the width gives dashes and gaps of 2
    // units at either width: for 1.6 the entry is 1.25, and 1.25 * 1.6 = 2.
    if (!node.isActive) pen.setDashPattern({2 / pen.widthF(), 2 / pen.widthF()});
    painter.setBrush(fill);
    painter.setPen(pen);
    painter.drawRoundedRect(rect, 4, 4);
    if (node.id == m_selectedNode) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(Draw::pen(visible(firstSet(m_brushes.get("SelectionBrush"), accent)), 2.2));
      painter.drawRoundedRect(rect.adjusted(-3, -3, 3, 3), 6, 6);
    }
    const double room = rect.width() - 6;
    const QString text = metrics.horizontalAdvance(node.label) > room
                             ? metrics.elidedText(node.label, Qt::ElideRight, room)
                             : node.label;
    // An elided text can still be wider than the room; the cap keeps its start 3 inside the left
    // edge of the box.
    const double textWidth = std::min(metrics.horizontalAdvance(text), room);
    drawPanelText(painter, font, m_brushes.get(node.isActive ? "LabelBrush" : "DimBrush"),
                  {rect.center().x() - textWidth / 2, rect.center().y() - metrics.height() / 2}, text);
    // The feedback loop starts and ends on the top edge near the right corner. Its control points
    // stand 11 above, so it rises about 8 over the box.
    if (node.isActive && node.hasFeedback) {
      const double r = rect.right();
      const double t = rect.top();
      QPainterPath loop(QPointF(r - 14, t));
      loop.cubicTo(QPointF(r - 14, t - 11), QPointF(r + 6, t - 11), QPointF(r - 2, t));
      painter.strokePath(loop, edgePen);
    }
  }

  // Heads last: a selected target's ring would otherwise cover their tips.
  if (edgeBrush.style() != Qt::NoBrush)
    for (const PatchEdgeRoute& route : lines) painter.fillPath(route.head, edgeBrush);
}

}  // namespace plexa::ui
