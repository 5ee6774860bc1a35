// Envelope sketch and envelope editor: corners, letters, the schematic time axis, node picking
// and drags within their limits.
#include "Duderu.UI/Controls/Graphs/envelope_editor.hpp"
#include "Duderu.UI/Controls/Graphs/envelope_sketch.hpp"
#include "ui/panel_probe.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plexa::ui;
using namespace plexa::ui::testing;

namespace {

// Tests two envelope controls that share the idea of turning times and levels into corner points
// but scale them differently. The sketch works in fractions of its width from normalised inputs,
// where this NaN marks a stage that is absent. The editor works in pixels and whole parameter
// values, and its nodes follow from its fields, so a test sets the fields first and then asks for
// the nodes to press or probe. Drags run both through real mouse events and through direct calls
// to drag.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A failed ASSERT leaves only this helper, not the calling test. It is still needed to keep the
// loop from indexing past the shorter list.
void expectCorners(const QList<QPointF>& actual, const QList<QPointF>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (qsizetype i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << i;
    EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << i;
  }
}

}  // namespace

TEST(EnvelopeSketch, CornersAndLetters) {
  // A time t takes 0.02 + 0.2 * t of the width, so even a zero time has a visible slope, and the
  // hold adds 0.18. Without a delay or decay the corners end at 0.22 and are not stretched to fill
  // the plot.
  expectCorners(EnvelopeSketch::corners(kNaN, 0, kNaN, 1, 0, 0.18), {{0, 0}, {0.02, 1}, {0.2, 1}, {0.22, 0}});
  EXPECT_EQ(EnvelopeSketch::letters(kNaN, kNaN), (QStringList{"A", "HELD", "R"}));
  // Four full times of 0.22 and the hold of 0.18 add up to 1.06. A sum above 1 divides every x, so
  // the last corner lands exactly on 1.
  const double s = 1.06;
  expectCorners(EnvelopeSketch::corners(1, 1, 1, 0.5, 1, 0.18),
                {{0, 0}, {0.22 / s, 0}, {0.44 / s, 1}, {0.66 / s, 0.5}, {0.84 / s, 0.5}, {1, 0}});
  EXPECT_EQ(EnvelopeSketch::letters(1, 1), (QStringList{"D", "A", "D", "S", "R"}));
  const QList<QPointF> clamped = EnvelopeSketch::corners(kNaN, 3, 0, 1.4, -1, 0.18);
  EXPECT_NEAR(clamped[1].x(), 0.22, 1e-9);  // a time of 3 counts as 1
  EXPECT_EQ(clamped[2].y(), 1);             // sustain 1.4 counts as 1
  EXPECT_EQ(EnvelopeSketch::corners(kNaN, 0, 0, -0.2, 0, 0.18)[2].y(), 0);
  // The height of 45 less 40 for the margins would leave 5, so the minimum of 10 applies.
  EXPECT_EQ(EnvelopeSketch::plotRect({100, 45}), QRectF(8, 18, 84, 10));
}

TEST(EnvelopeSketch, DrawsTheShapeOrTheMessage) {
  EnvelopeSketch sketch;
  sketch.resize(220, 110);
  sketch.setEnvelope({kNaN, 0, kNaN, 1, 0});
  QImage image = render(sketch);
  // Plot (8, 18, 204, 70): the held top lies in the left 22 %, the rest is empty.
  EXPECT_TRUE(near(pixel(image, 30, 60), tokenColour(sketch, "GraphCurveFill")));
  EXPECT_EQ(pixel(image, 150, 60).alpha(), 0);
  sketch.setHasValue(false);
  image = render(sketch);
  EXPECT_EQ(pixel(image, 30, 60).alpha(), 0);
}

namespace {

// The widget has no parent, so the caller owns it and wraps it in a unique_ptr.
EnvelopeEditor* editor300x160() {
  auto* editor = new EnvelopeEditor;
  editor->resize(300, 160);
  return editor;
}

}  // namespace

TEST(EnvelopeEditor, SchematicTimeAxisAndLevels) {
  std::unique_ptr<EnvelopeEditor> editor(editor300x160());
  const QRectF plot = editor->plot();
  EXPECT_EQ(plot, QRectF(30, 22, 260, 118));
  // The sustain hold keeps 13 % of the 260 units, 33.8, and four timed segments share the rest:
  // 226.2 / 4 = 56.55. Without the break point three segments share it, giving 75.4.
  EXPECT_NEAR(editor->segmentWidth(99, plot), 56.55, 1e-9);
  for (EnvelopeField time : {EnvelopeField::AttackTime, EnvelopeField::DecayTime, EnvelopeField::SlopeTime,
                             EnvelopeField::ReleaseTime})
    editor->setField(time, 99);
  const auto nodes = editor->nodes(plot);
  // With all times at 99 the segments fill the plot exactly. The shorter gap from 199.65 to 233.45
  // is the hold between nodes 3 and 4.
  const double xs[] = {30, 86.55, 143.1, 199.65, 233.45, 290};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(nodes[i].x(), xs[i], 1e-9) << i;
  // Widths grow with the power 0.6 of the time, 56.55 * (10 / 99)^0.6 = 14.29, which gives short
  // times more room than a linear axis would (5.71).
  EXPECT_NEAR(editor->segmentWidth(10, plot), 14.29, 0.01);
  EXPECT_EQ(editor->timeFromWidth(editor->segmentWidth(10, plot), plot), 10);
  // The inverse gives about 17.5 here and is rounded to a whole time.
  EXPECT_EQ(editor->timeFromWidth(20, plot), 18);
  EXPECT_DOUBLE_EQ(editor->levelY(0, plot), 140);
  EXPECT_DOUBLE_EQ(editor->levelY(99, plot), 22);
  EXPECT_NEAR(editor->levelY(50, plot), 80.4, 0.01);
  editor->setIsBipolar(true);
  // In bipolar mode zero moves to the middle of the plot, 22 + 59 = 81, and the lower edge stands
  // for -99.
  EXPECT_DOUBLE_EQ(editor->levelY(0, plot), 81);
  EXPECT_DOUBLE_EQ(editor->levelY(-99, plot), 140);
  EXPECT_EQ(editor->levelFromY(500, plot), -99);
  editor->setIsBipolar(false);
  editor->setHasBreakPoint(false);
  EXPECT_NEAR(editor->segmentWidth(99, plot), 75.4, 1e-9);
  EXPECT_FALSE(editor->isNodeShown(3));
  EXPECT_FALSE(editor->isNodeShown(4));
  editor->setLevelMaximum(0);  // counts as 1
  EXPECT_DOUBLE_EQ(editor->levelY(1, plot), 22);
}

TEST(EnvelopeEditor, DragsWriteWithinTheirLimits) {
  std::unique_ptr<EnvelopeEditor> editor(editor300x160());
  editor->show();
  const QRectF plot = editor->plot();
  editor->setField(EnvelopeField::AttackTime, 50);
  editor->setField(EnvelopeField::AttackLevel, 50);
  QSignalSpy interacting(editor.get(), &EnvelopeEditor::isInteractingChanged);
  // Rounding to a whole pixel puts the press slightly off the node, so a press that wrote the
  // pointer's position could already change the values.
  const QPoint attack = editor->nodes(plot)[1].toPoint();
  QTest::mousePress(editor.get(), Qt::LeftButton, {}, attack);
  EXPECT_TRUE(editor->isInteracting());
  EXPECT_EQ(editor->field(EnvelopeField::AttackTime), 50);  // a press alone changes nothing
  QTest::mouseMove(editor.get(), {10, 5});  // left of node 0 and above the plot
  QTest::mouseRelease(editor.get(), Qt::LeftButton, {}, {10, 5});
  // The time is measured from node 0 at x 30, so a pointer at x 10 gives 0 rather than a negative
  // time, and the level stops at its maximum.
  EXPECT_EQ(editor->field(EnvelopeField::AttackTime), 0);
  EXPECT_EQ(editor->field(EnvelopeField::AttackLevel), 99);
  EXPECT_EQ(interacting.count(), 2);

  editor->setHasBreakPoint(false);
  editor->setField(EnvelopeField::DecayTime, 40);
  const double breakBefore = editor->field(EnvelopeField::BreakLevel);
  // The direct call needs no press before it. Its second argument stands for Shift.
  editor->drag(2, false, {200, 30});
  EXPECT_NE(editor->field(EnvelopeField::DecayTime), 40);
  EXPECT_EQ(editor->field(EnvelopeField::BreakLevel), breakBefore);
  const double decay = editor->field(EnvelopeField::DecayTime);
  editor->drag(2, true, {120, 100});  // Shift keeps the times
  EXPECT_EQ(editor->field(EnvelopeField::DecayTime), decay);

  editor->drag(5, false, {290, 30});
  EXPECT_EQ(editor->field(EnvelopeField::ReleaseLevel), 0);  // no release level to write
  EXPECT_GT(editor->field(EnvelopeField::ReleaseTime), 0);
  editor->drag(0, false, {0, 500});
  // The pointer is far below the plot, and outside bipolar mode the level stops at 0.
  EXPECT_EQ(editor->field(EnvelopeField::StartLevel), 0);
}

TEST(EnvelopeEditor, PicksTheLaterOfTwoNodesAndIgnoresInputWhenCompact) {
  std::unique_ptr<EnvelopeEditor> editor(editor300x160());
  editor->show();
  const QRectF plot = editor->plot();
  // These times spread the later nodes to the right, leaving only nodes 0 and 1 on the same point.
  editor->setField(EnvelopeField::DecayTime, 50);
  editor->setField(EnvelopeField::SlopeTime, 50);
  editor->setField(EnvelopeField::ReleaseTime, 50);
  const QPointF start = editor->nodes(plot)[0];
  EXPECT_EQ(editor->nodeAt(start), 1);  // attack time 0, same level as the start
  EXPECT_EQ(editor->nodeAt(start + QPointF(10, 0)), -1);
  EXPECT_EQ(editor->nodeAt(editor->nodes(plot)[4]), -1);  // the sustain hold is never picked
  editor->setField(EnvelopeField::AttackTime, 10);
  editor->setField(EnvelopeField::AttackLevel, 80);
  EXPECT_EQ(editor->readout(1), "ATTACK   T 10   L 80");
  editor->setIsBipolar(true);
  // Bipolar levels carry a plus sign when positive, while zero stays unsigned.
  EXPECT_EQ(editor->readout(1), "ATTACK   T 10   L +80");
  EXPECT_EQ(editor->readout(2), "DECAY   T 50   L 0");

  editor->setIsCompact(true);
  QSignalSpy interacting(editor.get(), &EnvelopeEditor::isInteractingChanged);
  QTest::mousePress(editor.get(), Qt::LeftButton, {}, editor->nodes(editor->plot())[1].toPoint());
  EXPECT_EQ(interacting.count(), 0);
  EXPECT_EQ(editor->plot(), QRectF(1, 2, 298, 157));
}

TEST(EnvelopeEditor, NodesShowTheEditedColour) {
  std::unique_ptr<EnvelopeEditor> editor(editor300x160());
  editor->setField(EnvelopeField::AttackTime, 50);
  editor->setField(EnvelopeField::AttackLevel, 50);
  // The mask holds one bit per node, so bit 1 marks the attack node.
  editor->setEditedNodes(1 << 1);
  const QPointF attack = editor->nodes(editor->plot())[1];
  const QImage image = render(*editor);
  const auto ringHas = [&](const QColor& colour) {
    // The ring is antialiased around a fractional centre, so a small square is searched for the
    // colour instead of probing one fixed pixel.
    for (int dy = -5; dy <= 5; ++dy)
      for (int dx = -5; dx <= 5; ++dx)
        if (near(pixel(image, attack.x() + dx, attack.y() + dy), colour, 12)) return true;
    return false;
  };
  EXPECT_TRUE(ringHas(tokenColour(*editor, "AccentPrimary")));
  editor->setEditedNodes(0);
  const QImage plain = render(*editor);
  bool accent = false;
  for (int dy = -5; dy <= 5; ++dy)
    for (int dx = -5; dx <= 5; ++dx)
      accent = accent || near(pixel(plain, attack.x() + dx, attack.y() + dy), tokenColour(*editor, "AccentPrimary"), 12);
  EXPECT_FALSE(accent);
}
