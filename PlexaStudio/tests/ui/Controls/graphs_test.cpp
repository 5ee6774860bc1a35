// Algorithm graph, string diagram and frequency response graph: layout rules, picking, drags
// and label placement.
#include "Duderu.UI/Controls/Graphs/algorithm_graph.hpp"
#include "Duderu.UI/Controls/Graphs/frequency_response_graph.hpp"
#include "Duderu.UI/Controls/Graphs/string_diagram.hpp"
#include "ui/panel_probe.hpp"

#include <QPainterPathStroker>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace plexa::ui;
using namespace plexa::ui::testing;

namespace {

// Tests three graph controls, mostly through static layout functions that give columns,
// rectangles, routes and label rows without a widget. Live widgets are then driven with mouse and
// key events, using positions taken from the same functions. In the algorithm graph, columns lead
// to rectangles and rectangles to routes, so calls with equal nodes, edges and size describe what
// the widget paints. The string diagram and the frequency graph instead turn pointer movement into
// parameter values, more finely while Shift is held.
PatchNode node(const char* id, PatchNodeKind kind = PatchNodeKind::Source) { return {id, id, kind}; }

}  // namespace

TEST(AlgorithmGraph, ColumnsFollowDepthAndOutputsStandLast) {
  const QList<PatchNode> chain = {node("A"), node("B"), node("C", PatchNodeKind::Output), node("D", PatchNodeKind::Output),
                                  node("E")};
  // The edge from the unknown "X" and the loop from A to itself do not deepen any column. D has no
  // edges but still goes to the last column because it is an output.
  const QHash<QString, int> columns = AlgorithmGraph::columns(chain, {{"A", "B"}, {"B", "C"}, {"X", "A"}, {"A", "A"}});
  EXPECT_EQ(columns.value("A"), 0);
  EXPECT_EQ(columns.value("B"), 1);
  EXPECT_EQ(columns.value("C"), 2);
  EXPECT_EQ(columns.value("D"), 2);
  EXPECT_EQ(columns.value("E"), 0);

  const QHash<QString, int> cycle = AlgorithmGraph::columns({node("A"), node("B")}, {{"A", "B"}, {"B", "A"}});
  // A cycle has no longest path, so the deepening must stop after a bounded number of passes.
  // These depths match a single pass in edge order: B rises to 1, then A to 2. A second pass would
  // already lift B to 3.
  EXPECT_EQ(cycle.value("A"), 2);
  EXPECT_EQ(cycle.value("B"), 1);
}

TEST(AlgorithmGraph, LayoutSizesAndCentresNodes) {
  auto single = AlgorithmGraph::layout({node("A")}, {}, {300, 100});
  ASSERT_EQ(single.size(), 1u);
  // The box is 26 high and centred, (100 - 26) / 2 = 37, and starts at the margin of 4.
  EXPECT_EQ(single[0].second, QRectF(4, 37, 86, 26));
  auto output = AlgorithmGraph::layout({node("O", PatchNodeKind::Output)}, {}, {200, 100});
  EXPECT_EQ(output[0].second.width(), 78);
  EXPECT_EQ(output[0].second.left(), 200 - 78 - 4);
  auto narrow = AlgorithmGraph::layout({node("A")}, {}, {40, 100});
  // A box does not shrink below 52, even when the widget is only 40 wide and the box runs over its
  // edge.
  EXPECT_EQ(narrow[0].second.width(), 52);
}

TEST(AlgorithmGraph, PressesAndArrowKeysSelect) {
  AlgorithmGraph graph;
  graph.resize(300, 100);
  graph.setNodes({node("A"), node("B", PatchNodeKind::Output)});
  graph.show();
  render(graph);  // lays the rectangles out
  QSignalSpy selected(&graph, &AlgorithmGraph::selectedNodeChanged);
  const QRectF a = graph.layout(graph.nodes(), {}, graph.size())[0].second;
  // The hit area reaches 3 pixels beyond the box; 4 pixels out, the press below selects nothing.
  QTest::mouseClick(&graph, Qt::LeftButton, {}, QPoint(static_cast<int>(a.right() + 3), static_cast<int>(a.center().y())));
  EXPECT_EQ(graph.selectedNode(), "A");
  graph.setSelectedNode({});
  QTest::mouseClick(&graph, Qt::LeftButton, {}, QPoint(static_cast<int>(a.right() + 4), static_cast<int>(a.center().y())));
  EXPECT_TRUE(graph.selectedNode().isEmpty());
  QTest::keyClick(&graph, Qt::Key_Right);
  EXPECT_EQ(graph.selectedNode(), "A");  // no selection: the first node
  // The keys stop at the first and last node instead of wrapping, so this Left and the second Down
  // leave the selection alone.
  QTest::keyClick(&graph, Qt::Key_Left);
  EXPECT_EQ(graph.selectedNode(), "A");
  QTest::keyClick(&graph, Qt::Key_Down);
  QTest::keyClick(&graph, Qt::Key_Down);
  EXPECT_EQ(graph.selectedNode(), "B");
  // The changes are A by the click, the clearing, A by Right and B by the first Down. Keys that
  // leave the selection in place send no signal.
  EXPECT_EQ(selected.count(), 4);
}

TEST(AlgorithmGraph, InactiveCarrierIsDimAndUnfilledByTheAccent) {
  AlgorithmGraph graph;
  graph.resize(300, 100);
  graph.setNodes({{"A", "", PatchNodeKind::Operator, false, true, true}});
  const QImage image = render(graph);
  const QRectF a = graph.layout(graph.nodes(), {}, graph.size())[0].second;
  EXPECT_TRUE(near(pixel(image, a.center().x(), a.center().y()), tokenColour(graph, "SurfaceInset")));
}

TEST(StringDiagram, GeometryAndMarkers) {
  const StringGeometry narrow = StringDiagram::geometry({100, 45});
  // The string starts 54 in from the left and lies at half the height.
  EXPECT_EQ(narrow.left, 54);
  EXPECT_EQ(narrow.right, 80);
  EXPECT_EQ(narrow.y, 22.5);
  StringDiagram diagram;
  diagram.resize(608, 100);  // a 500-pixel string
  diagram.put("exc", 500);
  diagram.put("harm", 2000);
  // Positions run from 0 to 1000 over the string from x 54 to 554, so 500 lies at 54 + 250 = 304
  // and one pixel is worth 2.
  EXPECT_EQ(diagram.xOf(500), 304);
  EXPECT_EQ(diagram.xOf(2000), 554);  // drawn clamped to the nut
  EXPECT_EQ(diagram.markers().size(), 4);
  diagram.setHarmonicFollowsExcitation(true);
  // A harmonic that follows the excitation has no marker of its own.
  EXPECT_EQ(diagram.markers().size(), 3);
}

TEST(StringDiagram, DragsMoveTheNearestMarkerAndShiftIsFine) {
  StringDiagram diagram;
  diagram.resize(608, 100);
  diagram.show();
  diagram.put("exc", 500);
  diagram.put("p1", 500);
  QSignalSpy interacting(&diagram, &StringDiagram::isInteractingChanged);
  QTest::mousePress(&diagram, Qt::LeftButton, {}, {310, 90});  // 6 pixels away, any height
  EXPECT_EQ(diagram.draggedKey(), "exc");  // ties keep the marker order
  QTest::mouseMove(&diagram, {311, 90});
  // The drag adds the movement to the starting value: one pixel makes 500 into 502. Taking the
  // pointer's own position would jump to 514.
  EXPECT_EQ(diagram.excitation(), 502);
  // QTest::mouseMove takes no modifiers, so a move with Shift has to be built by hand, with the
  // left button in the held buttons.
  QMouseEvent fine(QEvent::MouseMove, QPointF(312, 90), diagram.mapToGlobal(QPointF(312, 90)), Qt::NoButton,
                   Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(&diagram, &fine);
  // Shift scales the movement to a tenth, so one pixel adds 0.2.
  EXPECT_EQ(diagram.excitation(), 502);  // 502.2 rounds back
  QTest::mouseMove(&diagram, {900, 90});
  QTest::mouseRelease(&diagram, Qt::LeftButton, {}, {900, 90});
  EXPECT_EQ(diagram.excitation(), 1000);
  EXPECT_EQ(interacting.count(), 2);
  // Pickup 1 began at the same place but must not be carried along by the drag.
  EXPECT_EQ(diagram.pickup1(), 500);

  QTest::mousePress(&diagram, Qt::LeftButton, {}, {100, 50});  // nothing within 9 pixels
  EXPECT_TRUE(diagram.draggedKey().isNull());
  diagram.setHasValue(false);
  // Pickup 1 still stands at x 304, so only the missing value can keep this press from starting a
  // drag.
  QTest::mousePress(&diagram, Qt::LeftButton, {}, {304, 50});
  EXPECT_TRUE(diagram.draggedKey().isNull());
}

TEST(StringDiagram, LabelsStepAwayFromEachOther) {
  // placeLabel adds the rectangle it chooses to this list, so every call depends on those before
  // it and their order matters.
  QList<QRectF> placed;
  const QSizeF size(50, 13);
  EXPECT_EQ(StringDiagram::placeLabel(placed, 100, 70, 13, size), 70);
  EXPECT_EQ(StringDiagram::placeLabel(placed, 110, 70, 13, size), 83);  // one row lower
  EXPECT_EQ(StringDiagram::placeLabel(placed, 300, 70, 13, size), 70);
  EXPECT_EQ(StringDiagram::placeLabel(placed, 100, 30, -13, size), 30);
  EXPECT_EQ(StringDiagram::placeLabel(placed, 105, 30, -13, size), 17);  // upwards
  // A step of 0 leaves each label on the row it was given, which fills 200, 213, 226 and 239. The
  // next call tries these same four rows and stays on the last although it is taken.
  for (int i = 0; i < 4; ++i) StringDiagram::placeLabel(placed, 500, 200 + 13 * i, 0, size);
  EXPECT_EQ(StringDiagram::placeLabel(placed, 500, 200, 13, size), 239);  // all four collide: the fourth
}

TEST(FrequencyResponse, AxesLinesAndLabels) {
  FrequencyResponseGraph graph;
  graph.resize(346, 132);  // plot 300 x 100
  const QRectF plot = graph.plot();
  EXPECT_EQ(plot, QRectF(34, 12, 300, 100));
  QList<double> hz;
  QList<double> strong;
  QStringList labels;
  for (const auto& line : graph.frequencyLines()) {
    hz.append(line.hz);
    if (line.strong) strong.append(line.hz);
    if (line.labelled) labels.append(FrequencyResponseGraph::frequencyText(line.hz));
  }
  EXPECT_EQ(hz, (QList<double>{20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}));
  EXPECT_EQ(strong, (QList<double>{100, 1000, 10000}));
  // The ends of the axis and the lines that start with 2 carry no label.
  EXPECT_EQ(labels, (QStringList{"50", "100", "500", "1k", "5k", "10k"}));
  EXPECT_EQ(graph.levelLines(), (QList<double>{-36, -24, -12, 0, 12, 24}));
  EXPECT_EQ(FrequencyResponseGraph::levelText(-36), "-36");
  EXPECT_EQ(FrequencyResponseGraph::levelText(12), "+12");
  EXPECT_EQ(FrequencyResponseGraph::levelText(0), "0 dB");
  EXPECT_NEAR(graph.xOf(20000), 334, 1e-9);
  // The axis is logarithmic, so the middle of the plot is the geometric mean of its ends, about
  // 632 Hz.
  EXPECT_NEAR(graph.hzAt(34 + 150), std::sqrt(20.0 * 20000), 1e-6);
  // A level above the range is held at the top edge of the plot.
  EXPECT_EQ(graph.yOf(100), 12);
  graph.setIsCompact(true);
  EXPECT_EQ(graph.frequencyLines().size(), 3);
  EXPECT_EQ(graph.levelLines(), QList<double>{0});
}

TEST(FrequencyResponse, CurveInterpolatesInLogFrequency) {
  FrequencyResponseGraph graph;
  EXPECT_EQ(graph.curveDbAt(1000), 0);
  graph.setCurve({-6, 6});
  // The two values stand at 20 Hz and 20 kHz, so the middle of the axis lies halfway between -6
  // and 6. Frequencies below the axis take the first value.
  EXPECT_NEAR(graph.curveDbAt(std::sqrt(20.0 * 20000)), 0, 1e-9);
  EXPECT_EQ(graph.curveDbAt(5), -6);
}

TEST(FrequencyResponse, DraggingMovesFrequencyAndEmphasis) {
  FrequencyResponseGraph graph;
  graph.resize(346, 132);
  graph.show();
  QSignalSpy interacting(&graph, &FrequencyResponseGraph::isInteractingChanged);
  // A press away from the handle brings the marker to the pointer at once, and the drag then goes
  // on from there.
  QTest::mousePress(&graph, Qt::LeftButton, {}, {34 + 150, 60});  // away from the handle
  EXPECT_NEAR(graph.markerHz(), std::sqrt(20.0 * 20000), 1e-6);
  QMouseEvent fine(QEvent::MouseMove, QPointF(34 + 450, 60 - 160), graph.mapToGlobal(QPointF(484, -100)), Qt::NoButton,
                   Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(&graph, &fine);
  // The full 300 pixels stand for a factor of 1000, and Shift here keeps a fifth of the movement,
  // hence the power 0.2. The string diagram keeps a tenth instead.
  EXPECT_NEAR(graph.markerHz() / std::sqrt(20.0 * 20000), std::pow(1000, 0.2), 1e-6);
  // The emphasis moves by 160 pixels per unit, not by the plot's height of 100, so 160 pixels up
  // with Shift give 0.2.
  EXPECT_NEAR(graph.emphasis(), 0.2, 1e-9);
  QTest::mouseRelease(&graph, Qt::LeftButton, {}, {484, -100});
  EXPECT_EQ(interacting.count(), 2);

  const QPointF handle = graph.handlePoint();
  QTest::mouseMove(&graph, handle.toPoint() + QPoint(5, 5));
  EXPECT_TRUE(graph.isHandleHovered());
  const double before = graph.markerHz();
  // The pointer is 5 pixels off in both directions, so a marker that jumped to it would change its
  // frequency.
  QTest::mousePress(&graph, Qt::LeftButton, {}, handle.toPoint() + QPoint(5, 5));
  EXPECT_EQ(graph.markerHz(), before);  // a press on the handle keeps it
  QTest::mouseRelease(&graph, Qt::LeftButton, {}, handle.toPoint() + QPoint(5, 5));

  graph.setIsCompact(true);
  QTest::mousePress(&graph, Qt::LeftButton, {}, {40, 60});
  EXPECT_EQ(graph.markerHz(), before);
}

namespace {

// Edges that jump forward over a column, come back past boxes and feed a node of their own column.
struct RoutedGraph {
  const char* name;
  QList<PatchNode> nodes;
  QList<PatchEdge> edges;
  QSizeF size;
};

QList<RoutedGraph> routedGraphs() {
  const auto op = [](const char* id, bool carrier = false) {
    return PatchNode{id, id, PatchNodeKind::Operator, true, carrier, false};
  };
  // Each of the graphs contains a cycle, such as op4 to op3 to op2 and back, so some line must run
  // against the column order.
  return {
      {"four operators and a mixer",
       {op("op4"), op("op3"), op("op2", true), {"op1", "op1", PatchNodeKind::Operator, false, true, true},
        {"mix", "Mixer", PatchNodeKind::Mixer}, {"out", "Output", PatchNodeKind::Output}},
       {{"op4", "op3"}, {"op3", "op2"}, {"op2", "mix"}, {"op1", "mix"}, {"mix", "out"}, {"op2", "op4"}},
       {420, 180}},
      {"a chain with a skip and a return",
       {node("A"), node("B"), node("C"), node("D"), node("E", PatchNodeKind::Output)},
       {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"A", "D"}, {"D", "E"}, {"D", "A"}},
       {420, 120}},
      {"two stacks side by side",
       {node("A"), node("B"), node("C"), node("D"), node("E"), node("F")},
       {{"A", "C"}, {"B", "C"}, {"C", "E"}, {"D", "E"}, {"A", "F"}, {"E", "B"}, {"F", "A"}},
       {560, 200}},
  };
}

// QPainterPath::intersects treats a path as an area and closes an open one implicitly, so a bent
// line would seem to hit boxes it only goes round. The stroke's outline is the area the line
// really covers.
QPainterPath routedStroke(const QPainterPath& line) {
  QPainterPathStroker stroker;
  stroker.setWidth(1.4);
  return stroker.createStroke(line);
}

}  // namespace

// No line runs under a box other than its own two (nor under a selection ring around one), every
// arrowhead lies outside all boxes but its target's and its tip touches the target's edge.
TEST(AlgorithmGraph, RoutesLinesAroundOtherBoxes) {
  for (const RoutedGraph& graph : routedGraphs()) {
    SCOPED_TRACE(graph.name);
    const auto rects = AlgorithmGraph::layout(graph.nodes, graph.edges, graph.size);
    QHash<QString, QRectF> rectOf;
    for (const auto& [id, rect] : rects) rectOf.insert(id, rect);
    const std::vector<PatchEdgeRoute> routes = AlgorithmGraph::routes(rects, graph.edges, graph.size);
    // One route per edge is required, so an edge that cannot be routed must not be dropped
    // silently.
    ASSERT_EQ(routes.size(), static_cast<size_t>(graph.edges.size()));
    for (const PatchEdgeRoute& route : routes) {
      SCOPED_TRACE((route.edge.from + " to " + route.edge.to).toStdString());
      const QPainterPath stroke = routedStroke(route.line);
      for (const auto& [id, rect] : rects) {
        // The order of the two skips matters: the head must stay clear of the source box too,
        // while the line may touch both of its own boxes.
        if (id == route.edge.to) continue;
        EXPECT_FALSE(route.head.intersects(rect.adjusted(-1, -1, 1, 1))) << id.toStdString();
        if (id == route.edge.from) continue;
        // The growth of 4 leaves room for a selection ring around a box that the line passes.
        EXPECT_FALSE(stroke.intersects(rect.adjusted(-4, -4, 4, 4)))
            << id.toStdString() << " " << rect.x() << "," << rect.y() << " from " << rectOf.value(route.edge.from).x() << ","
            << rectOf.value(route.edge.from).y() << " to " << rectOf.value(route.edge.to).x() << ","
            << rectOf.value(route.edge.to).y();
      }
      const QRectF target = rectOf.value(route.edge.to);
      const QPointF tip = route.line.currentPosition();
      const bool onEdge = std::abs(tip.x() - target.left()) < 0.01 || std::abs(tip.x() - target.right()) < 0.01 ||
                          std::abs(tip.y() - target.top()) < 0.01 || std::abs(tip.y() - target.bottom()) < 0.01;
      // onEdge compares with the edges' endless extensions, so a tip far above the box could still
      // match its left side. The containment check ties the tip to the box itself.
      EXPECT_TRUE(onEdge && target.adjusted(-0.01, -0.01, 0.01, 0.01).contains(tip));
      EXPECT_TRUE(route.head.boundingRect().adjusted(-0.01, -0.01, 0.01, 0.01).contains(tip));
      // The head must not be squeezed flat where the gap before the target is short: its bounding
      // box has to cover at least 6 by 7 units.
      EXPECT_GE(route.head.boundingRect().width() * route.head.boundingRect().height(), 6 * 7 - 0.01);
    }
  }
}

// Painted: a selected target's ring does not cover the head of the line coming back into it.
TEST(AlgorithmGraph, ArrowheadShowsOverTheSelectionRing) {
  const RoutedGraph setup = routedGraphs().first();
  AlgorithmGraph graph;
  graph.resize(setup.size.toSize());
  graph.setNodes(setup.nodes);
  graph.setEdges(setup.edges);
  graph.setSelectedNode("op3");
  const QImage image = render(graph);
  // The routes are worked out again from the nodes, edges and size given to the widget. If any of
  // them differed, the probe would miss the painted head.
  const auto rects = AlgorithmGraph::layout(setup.nodes, setup.edges, setup.size);
  const std::vector<PatchEdgeRoute> routes = AlgorithmGraph::routes(rects, setup.edges, setup.size);
  const auto back = std::find_if(routes.begin(), routes.end(),
                                 [](const PatchEdgeRoute& r) { return r.edge == PatchEdge{"op4", "op3"}; });
  ASSERT_NE(back, routes.end());
  const QRectF head = back->head.boundingRect();
  // Inside the head, two units from its tip: where the ring would lie over a head drawn first.
  const QPointF tip = back->line.currentPosition();
  const QPointF probe = tip + (head.center() - tip) * 0.7;
  // The wide tolerance of 40 allows for soft edges in such a small shape.
  EXPECT_TRUE(near(pixel(image, probe.x(), probe.y()), tokenColour(graph, "GraphCurve"), 40))
      << probe.x() << "," << probe.y();
}
