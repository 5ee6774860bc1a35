// Waveform view, drawbar with its face, rocker switch and step bars: geometry rules, drags and
// key edits, and pixel probes at the token colours.
#include "Duderu.UI/Controls/Parameters/drawbar.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Graphs/step_bars.hpp"
#include "Duderu.UI/Controls/Graphs/waveform_view.hpp"
#include "ui/panel_probe.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace plexa::ui;
using namespace plexa::ui::testing;

// Checks four controls in three ways: geometry functions are called with hand-computed numbers,
// QTest sends mouse and key events, and rendered images are probed at single pixels against the
// token colours. Probe points follow from the same geometry, so a changed margin or size moves the
// pixel a probe has to hit. StepBars hands its edits to a callback, which Edits records without
// writing anything back. The bars therefore keep the values the test gave them, and each expected
// edit can be worked out from that starting list.
TEST(WaveformView, PlotCyclesAndPoints) {
  EXPECT_EQ(WaveformView::plotRect({300, 130}, false), QRectF(8, 10, 284, 102));
  // Margins of 8 at the sides, 10 above and 18 below would leave 4 by -18 here, so both sides fall
  // back to the minimum of 10.
  EXPECT_EQ(WaveformView::plotRect({20, 10}, false), QRectF(8, 10, 10, 10));  // the minimum overflows
  EXPECT_EQ(WaveformView::plotRect({90, 36}, true), QRectF(1, 2, 88, 32));
  struct Case {
    double cycles;
    int expected;
  };
  // Halves go to the even neighbour, so 1.5 and 2.5 both give 2 while 3.5 gives 4. Anything that
  // would come out below one cycle is raised to 1.
  for (const Case& c : {Case{0.4, 1}, Case{1.5, 2}, Case{2.5, 2}, Case{3.5, 4}, Case{-2, 1}}) {
    EXPECT_EQ(WaveformView::drawnCycles(c.cycles), c.expected) << c.cycles;
  }
  const QRectF plot(8, 10, 284, 102);
  // Values map to y = 61.5 - 50 * value after clamping to -1..1, and the index spreads over count
  // - 1 gaps. Index 1 of 3 thus lies at 8 + 284 / 2 = 150.
  EXPECT_EQ(WaveformView::pointAt(0, 3, 0, plot), QPointF(8, 61.5));
  EXPECT_EQ(WaveformView::pointAt(2, 3, 5, plot), QPointF(292, 11.5));  // one unit inside the top
  EXPECT_EQ(WaveformView::pointAt(1, 3, -5, plot), QPointF(150, 111.5));
}

TEST(WaveformView, FillsBetweenCurveAndCentre) {
  WaveformView view;
  view.resize(300, 130);
  // A constant 1 puts the curve at y 11.5 and the centre at 61.5, so the probe at y 40 falls
  // inside the fill and the one at y 90 falls outside it.
  view.setSamples({1, 1, 1});
  QImage image = render(view);
  const QColor fill = tokenColour(view, "ModulationSubtle");
  const QColor under = pixel(image, 100, 40);
  EXPECT_TRUE(near(under, fill, 4)) << under.name(QColor::HexArgb).toStdString();
  EXPECT_EQ(pixel(image, 100, 90).alpha(), 0);  // nothing below the centre for a positive wave
  view.setSamples({0.5});
  image = render(view);
  EXPECT_EQ(pixel(image, 100, 40).alpha(), 0);  // a single value draws only the grid
}

TEST(DrawbarFace, HandleAndMarks) {
  // The travel is 90 - 16 - 2 = 72 with one unit kept free at each end. Value 3 of 8 gives 1 + 72
  // * 3 / 8 = 28, and larger values stand lower.
  EXPECT_DOUBLE_EQ(DrawbarFace::handleTop(8, 8, 90, 16), 73);
  EXPECT_DOUBLE_EQ(DrawbarFace::handleTop(0, 8, 90, 16), 1);
  EXPECT_DOUBLE_EQ(DrawbarFace::handleTop(3, 8, 90, 16), 28);
  EXPECT_DOUBLE_EQ(DrawbarFace::handleTop(1, 0, 90, 16), 1);  // callers pass max(Maximum, 1)
  EXPECT_EQ(DrawbarFace::toneColourKey("Sub"), "BarBrown");
  // Tone group names are matched with their case, so "sub" falls through to the white bar.
  EXPECT_EQ(DrawbarFace::toneColourKey("sub"), "BarWhite");
  EXPECT_EQ(DrawbarFace::toneColourKey("Harmonic"), "BarBlack");
  EXPECT_EQ(DrawbarFace::toneColourKey("Ex"), "Cap");

  DrawbarFace face;
  face.resize(34, 90);
  // A red that no token is expected to match makes the marks easy to tell from the slot and the
  // handle.
  face.brushes().set("MarkBrush", QColor("#ff0000"));
  face.setModel({.value = 8});
  QImage image = render(face);
  // Mark n sits at the handle's centre for value n, which is 9 + 9 * n at this size. These rows
  // are marks 1, 2 and 7, the last one just above the handle top at 73.
  for (double y : {18.5, 27.5, 72.5}) EXPECT_TRUE(near(pixel(image, 17, y), QColor("#ff0000"))) << y;
  EXPECT_TRUE(near(pixel(image, 10, 81), tokenColour(face, "KeyWhite")));  // the handle at 73..89

  face.setModel({.value = 3});
  image = render(face);
  // With value 3 the handle starts at 28, so mark 2 at 27 is the last one still visible above it.
  EXPECT_TRUE(near(pixel(image, 17, 27), QColor("#ff0000")));
  EXPECT_FALSE(near(pixel(image, 17, 36), QColor("#ff0000")));  // mark 3 lies under the handle

  face.setModel({.value = 8, .isHarmonic = true});
  image = render(face);
  EXPECT_TRUE(near(pixel(image, 10, 81), tokenColour(face, "KeyBlack")));

  // Without a value neither marks nor handle are painted: row 81, where the handle stood before,
  // now shows the slot's colour.
  face.setModel({.value = 8, .hasValue = false});
  image = render(face);
  EXPECT_TRUE(near(pixel(image, 17, 50), tokenColour(face, "KnobWell")));  // slot only
  EXPECT_TRUE(near(pixel(image, 17, 81), tokenColour(face, "KnobWell")));

  // At a height of 25 even the slot is left out, so the middle of the face stays transparent.
  face.resize(34, 25);
  image = render(face);
  EXPECT_EQ(pixel(image, 17, 12).alpha(), 0);
}

TEST(DrawbarFace, PaletteModeTakesTheInstrumentColours) {
  QWidget panel;
  // The palette is set on the parent and the face finds it there. The panel also owns the face, so
  // the raw pointer needs no delete.
  Instrument::setPalette(&panel, "Cx");
  auto* face = new DrawbarFace(&panel);
  face->resize(60, 120);
  face->setModel({.value = 8, .toneGroup = "Sub"});
  const QImage image = render(*face);
  const QColor recess = tokenColour(*face, "PanelRecess");
  EXPECT_TRUE(near(pixel(image, 18, 5), recess));
  // The handle is a gradient around the family's brown: reddish, not the plain white key.
  const QColor handle = pixel(image, 30, 110);
  EXPECT_GT(handle.red(), handle.blue());
}

TEST(Drawbar, PullingDownRaisesTheValue) {
  Drawbar bar;
  bar.resize(34, 200);
  bar.show();
  EXPECT_EQ(bar.maximum(), 8);
  // Press, move and release go to the Drawbar, not to its face. Moving down by 110 pixels gives 4
  // of 8, and the face's model must follow the bar's value.
  QTest::mousePress(&bar, Qt::LeftButton, {}, {17, 40});
  QTest::mouseMove(&bar, {17, 150});
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, {17, 150});
  EXPECT_EQ(bar.value(), 4);
  EXPECT_EQ(bar.face()->model().value, 4);
  bar.setToneGroup("Ex");
  bar.setIsHarmonic(true);
  EXPECT_EQ(bar.face()->model().toneGroup, "Ex");
  EXPECT_TRUE(bar.face()->model().isHarmonic);
}

TEST(RockerSwitch, TextsAndLitHalf) {
  RockerSwitch rocker;
  EXPECT_EQ(rocker.onText(), "ON");
  EXPECT_EQ(rocker.offText(), "OFF");
  rocker.resize(52, 52);
  QImage image = render(rocker);
  const QColor lit = tokenColour(rocker, "KnobArc");
  // The probes sit near the left corners, away from the texts in the middle. Unchecked lights the
  // lower half, checked the upper one, and indeterminate neither.
  EXPECT_TRUE(near(pixel(image, 3, 48), lit));
  EXPECT_FALSE(near(pixel(image, 3, 3), lit));
  QTest::mouseClick(&rocker, Qt::LeftButton);
  EXPECT_TRUE(rocker.isChecked());
  image = render(rocker);
  EXPECT_TRUE(near(pixel(image, 3, 3), lit));
  rocker.setIndeterminate(true);
  image = render(rocker);
  EXPECT_FALSE(near(pixel(image, 3, 3), lit));
  EXPECT_FALSE(near(pixel(image, 3, 48), lit));
}

namespace {

// The callback holds a pointer to this object, so an Edits must stay alive and in place for as
// long as its bars can still send edits.
struct Edits {
  QList<std::pair<int, int>> sent;
  void attach(StepBars& bars) {
    bars.setEditStep([this](int step, int value) { sent.append({step, value}); });
  }
};

// The parentheses matter: with braces QList would take 16 and the value as a list of two elements.
QList<double> sixteen(double value) { return QList<double>(16, value); }

}  // namespace

TEST(StepBars, PlotIndexAndValue) {
  StepBars bars;
  bars.resize(324, 122);
  // With no values there are no columns, so every position gives -1. Once values are set,
  // positions beyond the plot clamp to the first or last step instead.
  EXPECT_EQ(bars.indexAt(50), -1);
  bars.setValues(sixteen(0));
  EXPECT_EQ(bars.plot(), QRectF(2, 4, 320, 100));
  EXPECT_EQ(bars.indexAt(1), 0);
  EXPECT_EQ(bars.indexAt(400), 15);
  // Sixteen steps over 320 units make columns 20 wide starting at x 2, so x 22 is the shared edge
  // and belongs to the step on its right.
  EXPECT_EQ(bars.indexAt(22), 1);
  EXPECT_EQ(bars.valueAt(0), 100);
  // The centre line is at 4 + 50 = 54 and one unit of height is worth 2, clamped to -100..100.
  EXPECT_EQ(bars.valueAt(54), 0);
  EXPECT_EQ(bars.valueAt(200), -100);
  EXPECT_EQ(bars.valueAt(54 - 1.25), 2);  // 2.5 rounds to 2
}

TEST(StepBars, DragPaintsOnlyChangedOrSpecialSteps) {
  StepBars bars;
  bars.resize(324, 122);
  bars.show();
  QList<double> values = sixteen(0);
  values[2] = 50;
  bars.setValues(values);
  QStringList specials(16, QString());
  specials[3] = "AMS Vel";
  // The specials are measured against the current values, so setValues has to come first.
  ASSERT_TRUE(bars.setSpecials(specials));
  EXPECT_FALSE(bars.setSpecials(QStringList(4, QString())));  // shorter than the values: refused
  Edits edits;
  edits.attach(bars);
  QSignalSpy interacting(&bars, &StepBars::isInteractingChanged);
  const int y50 = 4 + 25;  // value 50
  // The x positions 30, 50, 70 and 90 fall in steps 1 to 4. Step 2 already holds 50, so passing
  // over it sends nothing.
  QTest::mousePress(&bars, Qt::LeftButton, {}, {30, y50});
  QTest::mouseMove(&bars, {50, y50});
  QTest::mouseMove(&bars, {70, y50});
  QTest::mouseMove(&bars, {90, y50});
  QTest::mouseRelease(&bars, Qt::LeftButton, {}, {90, y50});
  EXPECT_EQ(edits.sent, (QList<std::pair<int, int>>{{1, 50}, {3, 50}, {4, 50}}));
  EXPECT_EQ(bars.selectedIndex(), 4);
  // One change comes with the press and one with the release; the moves between them add none.
  EXPECT_EQ(interacting.count(), 2);

  StepBars unset;
  unset.resize(324, 122);
  unset.setValues(sixteen(0));
  QTest::mouseClick(&unset, Qt::LeftButton, {}, {70, 10});
  EXPECT_EQ(unset.selectedIndex(), 3);  // no EditStep: only the selection moves
}

TEST(StepBars, KeysSelectAndStep) {
  StepBars bars;
  bars.resize(324, 122);
  QList<double> values = sixteen(0);
  values[0] = 99.6;
  values[1] = -95;
  values[2] = 2.5;
  bars.setValues(values);
  QStringList specials(16, QString());
  specials[3] = "Pitch";
  bars.setSpecials(specials);
  Edits edits;
  edits.attach(bars);
  // Selection starts at step 0. The stored 99.6 steps up past the limit and is clamped to 100,
  // which still counts as an edit.
  QTest::keyClick(&bars, Qt::Key_Up);
  QTest::keyClick(&bars, Qt::Key_Right);
  // Shift takes a larger step: -95 ends at the limit of -100, where a plain step would give -96.
  QTest::keyClick(&bars, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&bars, Qt::Key_Right);
  // The value is rounded before it is stepped: 2.5 becomes 2 and then 3. Stepping first would give
  // 3.5, which rounds to 4.
  QTest::keyClick(&bars, Qt::Key_Up);
  QTest::keyClick(&bars, Qt::Key_Right);
  QTest::keyClick(&bars, Qt::Key_Up);
  EXPECT_EQ(edits.sent, (QList<std::pair<int, int>>{{0, 100}, {1, -100}, {2, 3}, {3, 1}}));
  QTest::keyClick(&bars, Qt::Key_End);
  EXPECT_EQ(bars.selectedIndex(), 15);
  QTest::keyClick(&bars, Qt::Key_Right);
  EXPECT_EQ(bars.selectedIndex(), 15);
  QTest::keyClick(&bars, Qt::Key_Home);
  EXPECT_EQ(bars.selectedIndex(), 0);

  bars.setHasValue(false);
  QTest::keyClick(&bars, Qt::Key_Up);
  // This x lies in step 4, so an unchanged selection shows that the click was ignored as well as
  // the key.
  QTest::mouseClick(&bars, Qt::LeftButton, {}, {100, 10});
  EXPECT_EQ(edits.sent.size(), 4);
  EXPECT_EQ(bars.selectedIndex(), 0);
}

TEST(StepBars, ActiveRangeAndSelectionColours) {
  StepBars bars;
  bars.resize(324, 122);
  bars.setValues(sixteen(80));
  // Start and end count from 1 and may come in either order: 12 and 5 light steps 5 to 12, which
  // are indices 4 to 11.
  bars.setStartStep(12);
  bars.setEndStep(5);
  // Clearing the selection keeps its highlight from changing a probed colour.
  bars.setSelectedIndex(-1);
  const QImage image = render(bars);
  const double g = 20;
  // A value of 80 reaches from the centre at 54 up to 14, so row 30 is well inside every bar.
  const auto barColour = [&](int step) { return pixel(image, 2 + step * g + g / 2, 30); };
  EXPECT_TRUE(near(barColour(4), tokenColour(bars, "KnobArc")));  // step 5
  EXPECT_TRUE(near(barColour(11), tokenColour(bars, "KnobArc")));  // step 12
  EXPECT_TRUE(near(barColour(3), tokenColour(bars, "KnobTrack")));
  EXPECT_TRUE(near(barColour(12), tokenColour(bars, "KnobTrack")));
}

// A special step's label stands inside its own dashed box, clear of the outline and of the bars
// beside it (here at full height, the harshest neighbours), and is painted; where the box is too
// narrow for any layout there is no label at all.
TEST(StepBars, SpecialLabelHasRoomInsideItsOwnBox) {
  struct Case {
    int width;
    const char* special;
    bool labelled;
  };
  // Width 324 gives columns 20 apart and width 204 only 12.5, too narrow for a label.
  for (const Case& c : {Case{324, "AMS Vel", true}, Case{324, "AMS Joy+Y", true}, Case{204, "AMS Vel", false}}) {
    SCOPED_TRACE(c.special);
    SCOPED_TRACE(c.width);
    StepBars bars;
    bars.resize(c.width, 122);
    QList<double> values = sixteen(100);
    values[4] = -100;
    bars.setValues(values);
    QStringList specials(16, QString());
    specials[5] = c.special;
    ASSERT_TRUE(bars.setSpecials(specials));
    bars.setSelectedIndex(6);
    const std::optional<StepBars::SpecialLabel> label = bars.specialLabel(5);
    ASSERT_EQ(label.has_value(), c.labelled);
    const QImage image = render(bars);
    if (!label) {
      const QRectF inside = bars.column(5).adjusted(2.5, 2.5, -2.5, -2.5);
      // Every pixel within the outline must be transparent, which rules out a clipped or partial
      // label. The inset of 2.5 and the rounded-up left edge keep the dashes' soft edges out of
      // the scan.
      for (int y = int(inside.top()); y < int(inside.bottom()) - 1; ++y) {
        if (std::abs(y - bars.plot().center().y()) < 2) continue;  // the centre line crosses every column
        for (int x = int(std::ceil(inside.left())); x < int(inside.right()); ++x)
          ASSERT_EQ(pixel(image, x, y).alpha(), 0) << x << "," << y;
      }
      continue;
    }
    // The first four characters, "AMS ", are dropped from the label, leaving "Vel" or "Joy+Y".
    EXPECT_EQ(label->text, QString(c.special).mid(4));
    // The dashed outline is drawn one unit in from the column and is one unit wide.
    const QRectF interior = bars.column(5).adjusted(2, 2, -2, 0);
    EXPECT_TRUE(interior.contains(label->rect)) << label->rect.x() << " " << label->rect.width();
    EXPECT_LE(label->rect.bottom(), bars.plot().center().y());
    // The neighbours are grown by 2, so the label must keep a gap to them and not merely avoid
    // overlap.
    for (int neighbour : {4, 6}) EXPECT_FALSE(label->rect.intersects(bars.column(neighbour).adjusted(-2, -2, 2, 2)));
    int inked = 0;
    for (int y = int(label->rect.top()); y < int(label->rect.bottom()); ++y)
      for (int x = int(label->rect.left()); x < int(label->rect.right()); ++x)
        if (pixel(image, x, y).alpha() > 100) ++inked;
    // A rectangle alone would not prove that text was drawn, so a few clearly opaque pixels must
    // lie inside it.
    EXPECT_GT(inked, 8);
  }
}
