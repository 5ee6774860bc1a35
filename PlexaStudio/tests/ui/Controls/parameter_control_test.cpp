// The parameter control base: snapping, display texts, typed numbers, and the drag, wheel, key,
// inline editor and menu behaviour every value control shares.
#include "Duderu.UI/Controls/Parameters/parameter_control_base.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plexa::ui;

namespace {

// The smallest concrete control: it supplies the drag direction and a layout, and leaves all
// behaviour to the base. The stretch pushes the value part to the right, away from the label,
// which the double click test relies on. The side of 240 leaves room for drags of 220 pixels.
class ProbeControl : public ParameterControlBase {
 public:
  explicit ProbeControl(Qt::Orientation orientation, bool inverted = false)
      : orientation(orientation), inverted(inverted) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(labelPart());
    row->addStretch();
    row->addWidget(valuePart());
    resize(240, 240);
    // The editor is not in the row layout, so it needs a place of its own.
    editorPart()->setGeometry(150, 100, 80, 20);
  }

 protected:
  Qt::Orientation dragOrientation() const override { return orientation; }
  bool invertsDrag() const override { return inverted; }

 private:
  Qt::Orientation orientation;
  bool inverted;
};

QAction* menuAction(const ParameterControlBase& control, const QString& text) {
  for (QAction* action : control.valueMenu()->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// The move event is built by hand because QTest::mouseMove takes no modifiers. As in a real drag,
// the move names no button of its own but reports the left one as held. The whole distance arrives
// in a single move, and the press carries no modifiers, so Shift counts from the move on.
void drag(QWidget& widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
  QTest::mousePress(&widget, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, modifiers);
  QApplication::sendEvent(&widget, &move);
  QTest::mouseRelease(&widget, Qt::LeftButton, modifiers, to);
}

// The delta is passed as the angle, with the pixel delta left empty. An angle of 120 is one notch
// of a common wheel.
void wheel(QWidget& widget, QPoint delta, Qt::KeyboardModifiers modifiers = {}) {
  QWheelEvent event(QPointF(10, 10), widget.mapToGlobal(QPointF(10, 10)), {}, delta, Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &event);
}

}  // namespace

TEST(ParameterControl, SnapsToTheStepGridWithHalvesToEven) {
  struct Case {
    double value, minimum, maximum, step, expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Halves go to the even step: 0.75 / 0.5 = 1.5 becomes 2 steps, or 1.0, while 0.25 / 0.5 = 0.5
  // becomes 0. The grid counts from the minimum, so 4.5 in 1 to 10 is 3.5 steps, rounded to 4,
  // giving 5. A step of 0 only clamps, NaN gives the minimum, and reversed bounds work as if they
  // were swapped.
  const Case cases[] = {
      {0.74, 0, 10, 0.5, 0.5}, {0.75, 0, 10, 0.5, 1.0}, {0.25, 0, 10, 0.5, 0.0},  {3.3, 0, 10, 0, 3.3},
      {12, 0, 10, 0, 10},      {-1, 0, 10, 1, 0},       {nan, 3, 10, 1, 3},       {5, 10, 0, 0, 5},
      {12, 10, 0, 0, 10},      {4.5, 0, 10, 1, 4.0}, {4.5, 1, 10, 1, 5.0},    {64.4, 0, 127, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(snapToRange(c.value, c.minimum, c.maximum, c.step), c.expected);
  }
}

TEST(ParameterControl, DisplayTextFollowsTheStep) {
  struct Case {
    double value, step;
    bool hasValue;
    QString valueText, expected;
  };
  // The step limits the decimals and trailing zeros are dropped, so 1.256 at 0.01 shows 1.26 but
  // 0.5 stays 0.5. A small negative that rounds to zero loses its minus sign. A given text
  // replaces the number, but the dash for a missing value wins over both.
  const Case cases[] = {
      {64, 1, true, {}, "64"},     {0.5, 0.01, true, {}, "0.5"},  {2, 0.25, true, {}, "2"},
      {1.256, 0.01, true, {}, "1.26"}, {-0.001, 0.01, true, {}, "0"}, {64, 1, false, {}, "\u2014"},
      {64, 1, true, "C4", "C4"},   {64, 1, false, "C4", "\u2014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    EXPECT_EQ(parameterDisplayText(c.value, c.step, c.hasValue, c.valueText), c.expected);
  }
}

TEST(ParameterControl, TypedNumbersAreInvariantWithoutSeparators) {
  EXPECT_EQ(parseParameterNumber("1e2"), 100.0);
  EXPECT_EQ(parseParameterNumber("  -3.5  "), -3.5);
  EXPECT_EQ(parseParameterNumber("+.5"), 0.5);
  // A group separator is refused outright, because reading "1,000" as 1 or as 1000 would both be
  // guesses. Infinity and NaN are refused by name so that they cannot reach the value.
  for (const char* refused : {"1,000", "", "   ", "abc", "inf", "nan", "3 4", "0x10"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(parseParameterNumber(refused).has_value());
  }
}

TEST(ParameterControl, VerticalDragUsesTheRangeAndShiftIsFine) {
  ProbeControl control(Qt::Vertical);
  control.show();
  QSignalSpy interacting(&control, &ParameterControlBase::isInteractingChanged);
  // Moving up 220 pixels covers the whole range from 0 to 127.
  drag(control, {100, 230}, {100, 10});
  EXPECT_EQ(control.value(), 127);
  // One change when the press begins the interaction and one when the release ends it.
  EXPECT_EQ(interacting.count(), 2);
  EXPECT_FALSE(control.isInteracting());

  // Back to the bottom, so that the fine drag over the same distance shows its tenth of the range.
  control.setValue(0);
  drag(control, {100, 230}, {100, 10}, Qt::ShiftModifier);
  EXPECT_EQ(control.value(), 13);  // 12.7 snapped to the step
  EXPECT_FALSE(control.hasPseudoClass(":dragging"));
}

TEST(ParameterControl, DragScaleNeverFallsBelowForty) {
  ProbeControl control(Qt::Horizontal);
  // The request for 10 pixels is raised to 40. With a maximum of 40, each pixel is then worth one
  // unit, and the 10 pixel move below gives 10; unraised, it would reach 40.
  control.setDragPixelsPerRange(10);
  control.setMaximum(40);
  control.show();
  QTest::mousePress(&control, Qt::LeftButton, {}, {20, 20});
  EXPECT_TRUE(control.hasPseudoClass(":dragging"));
  EXPECT_TRUE(control.isInteracting());
  QTest::mouseMove(&control, {30, 20});
  EXPECT_EQ(control.value(), 10);
  QTest::mouseRelease(&control, Qt::LeftButton, {}, {30, 20});
}

TEST(ParameterControl, InvertedDragGrowsDownwards) {
  ProbeControl control(Qt::Vertical, true);
  control.setMaximum(8);
  control.setDragPixelsPerRange(80);
  control.show();
  // 40 of 80 pixels is half the range, so 8 gives 4. Without the inversion a downward drag would
  // try to go below 0 and stay there.
  drag(control, {20, 20}, {20, 60});
  EXPECT_EQ(control.value(), 4);
}

TEST(ParameterControl, WheelStepsAndLargeStepsWithControl) {
  ProbeControl control(Qt::Horizontal);
  control.setValue(50);
  wheel(control, {0, 120});
  EXPECT_EQ(control.value(), 51);
  // With Control held, one notch is worth ten steps: 51 to 41.
  wheel(control, {0, -120}, Qt::ControlModifier);
  EXPECT_EQ(control.value(), 41);
  // A wheel that only moves sideways still steps the value.
  wheel(control, {120, 0});
  EXPECT_EQ(control.value(), 42);
  wheel(control, {0, 0});
  EXPECT_EQ(control.value(), 42);
}

TEST(ParameterControl, KeysStepJumpAndReset) {
  ProbeControl control(Qt::Horizontal);
  control.setDefaultValue(64);
  control.setValue(10);
  struct Case {
    Qt::Key key;
    double expected;
  };
  // The rows share one control and build on each other, so their order matters: the value runs 10,
  // 11, 12, 11, 10, 20, 10, 127, 0, 64. The page keys move ten steps, and Backspace goes to the
  // default rather than to the minimum.
  const Case cases[] = {{Qt::Key_Up, 11},       {Qt::Key_Right, 12}, {Qt::Key_Down, 11}, {Qt::Key_Left, 10},
                        {Qt::Key_PageUp, 20},   {Qt::Key_PageDown, 10}, {Qt::Key_End, 127}, {Qt::Key_Home, 0},
                        {Qt::Key_Backspace, 64}};
  for (const Case& c : cases) {
    QTest::keyClick(&control, c.key);
    EXPECT_EQ(control.value(), c.expected) << c.key;
  }
  EXPECT_TRUE(control.isFocusVisible());
  EXPECT_TRUE(control.hasPseudoClass(":keyboard-focus"));
}

TEST(ParameterControl, WithoutValueShowsDashAndIgnoresInput) {
  ProbeControl control(Qt::Vertical);
  control.show();
  control.setValue(5);
  // The 5 set before is kept underneath, which lets the checks below prove that no input changed
  // it.
  control.setHasValue(false);
  EXPECT_EQ(control.displayText(), "\u2014");
  EXPECT_TRUE(control.hasPseudoClass(":novalue"));
  drag(control, {100, 230}, {100, 10});
  wheel(control, {0, 120});
  QTest::keyClick(&control, Qt::Key_Up);
  QTest::keyClick(&control, Qt::Key_Return);
  EXPECT_EQ(control.value(), 5);
  EXPECT_FALSE(control.isEditing());
  // Stands in for opening the menu, without putting a popup on the screen.
  Q_EMIT control.valueMenu()->aboutToShow();
  EXPECT_FALSE(menuAction(control, "Reset to default")->isEnabled());
  EXPECT_FALSE(menuAction(control, "Paste value")->isEnabled());
  EXPECT_TRUE(menuAction(control, "Copy value")->isEnabled());
  // Typing stays available from the menu even though the Return key above did not open the editor.
  EXPECT_TRUE(menuAction(control, "Type a value\u2026")->isEnabled());
}

TEST(ParameterControl, InlineEditorCommitsCancelsAndRefuses) {
  ProbeControl control(Qt::Horizontal);
  control.show();
  // Focus changes reach the editor only in an active window, and the commit on lost focus further
  // down depends on them.
  QApplication::setActiveWindow(&control);
  control.setValue(10);
  QLineEdit* editor = control.editorPart();

  QTest::keyClick(&control, Qt::Key_F2);
  ASSERT_TRUE(control.isEditing());
  EXPECT_EQ(editor->text(), "10");
  // The old text is selected as a whole, so the first typed character replaces it.
  EXPECT_EQ(editor->selectedText(), "10");
  editor->setText(" 1e2 ");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_FALSE(control.isEditing());
  EXPECT_EQ(control.value(), 100);

  QTest::keyClick(&control, Qt::Key_Return);
  // The default parser refuses the separator, so Return must leave the earlier 100 in place.
  editor->setText("1,000");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(control.value(), 100);

  QTest::keyClick(&control, Qt::Key_Return);
  editor->setText("20");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(control.isEditing());
  EXPECT_EQ(control.value(), 100);

  control.beginTextEdit();
  editor->setText("30");
  editor->clearFocus();  // clicking elsewhere commits
  EXPECT_FALSE(control.isEditing());
  EXPECT_EQ(control.value(), 30);

  // The parser set here decides what typed text means: "C4" is no number and would otherwise be
  // refused. An empty optional refuses the text.
  control.setValueParser([](const QString& text) -> std::optional<double> {
    if (text == "C4") return 60.0;
    return std::nullopt;
  });
  control.beginTextEdit();
  editor->setText("C4");
  QTest::keyClick(editor, Qt::Key_Enter);
  EXPECT_EQ(control.value(), 60);
}

TEST(ParameterControl, DoubleClickOnValueEditsElsewhereResets) {
  ProbeControl control(Qt::Horizontal);
  control.show();
  control.setDefaultValue(7);
  control.setValue(40);
  // This point is at the far left, away from the value part, so the double click resets to the
  // default of 7.
  QTest::mouseDClick(&control, Qt::LeftButton, {}, {2, 200});
  EXPECT_EQ(control.value(), 7);
  EXPECT_FALSE(control.isEditing());
  // The geometry is in the control's own coordinates, so its centre can be used as a click
  // position on the control as it is.
  const QPoint valueCentre = control.valuePart()->geometry().center();
  QTest::mouseDClick(&control, Qt::LeftButton, {}, valueCentre);
  EXPECT_TRUE(control.isEditing());
  control.endTextEdit(false);
}

TEST(ParameterControl, MenuResetsCopiesAndPastes) {
  ProbeControl control(Qt::Horizontal);
  control.setDefaultValue(3);
  control.setValue(50);
  Q_EMIT control.valueMenu()->aboutToShow();
  menuAction(control, "Copy value")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "50");
  menuAction(control, "Reset to default")->trigger();
  EXPECT_EQ(control.value(), 3);
  // The spaces around the number must not prevent the paste.
  QGuiApplication::clipboard()->setText(" 99 ");
  menuAction(control, "Paste value")->trigger();
  EXPECT_EQ(control.value(), 99);
  // Text that is no number leaves the 99 untouched.
  QGuiApplication::clipboard()->setText("lots");
  menuAction(control, "Paste value")->trigger();
  EXPECT_EQ(control.value(), 99);
}

TEST(ParameterControl, StatesSetTheirPseudoClasses) {
  ProbeControl control(Qt::Horizontal);
  struct Case {
    ParameterVisualState state;
    bool modified, transmitting, rejected, invalid;
  };
  using S = ParameterVisualState;
  // One control goes through all the rows, so each row also checks that the classes of the
  // previous state were removed. Transmitting and Confirmed still count as modified, while
  // Rejected and Invalid do not.
  const Case cases[] = {{S::Normal, false, false, false, false},   {S::Modified, true, false, false, false},
                        {S::Transmitting, true, true, false, false}, {S::Confirmed, true, false, false, false},
                        {S::Rejected, false, false, true, false},  {S::Invalid, false, false, false, true}};
  for (const Case& c : cases) {
    control.setState(c.state);
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(control.hasPseudoClass(":modified"), c.modified);
    EXPECT_EQ(control.hasPseudoClass(":transmitting"), c.transmitting);
    EXPECT_EQ(control.hasPseudoClass(":rejected"), c.rejected);
    EXPECT_EQ(control.hasPseudoClass(":invalid"), c.invalid);
  }
  // These three flags add their classes independently of the state, which is still Invalid here.
  control.setIsBipolar(true);
  control.setIsModulationAmount(true);
  control.setShowsExternalChange(true);
  EXPECT_TRUE(control.hasPseudoClass(":bipolar"));
  EXPECT_TRUE(control.hasPseudoClass(":modulation"));
  EXPECT_TRUE(control.hasPseudoClass(":external"));
}

TEST(ParameterControl, UserValueIsBracketedByInteracting) {
  ProbeControl control(Qt::Horizontal);
  // Records, for each change signal, whether the control reported interaction at that very moment.
  QList<bool> seen;
  QObject::connect(&control, &ParameterControlBase::valueChanged, &control,
                   [&] { seen.append(control.isInteracting()); });
  control.setUserValue(20.4);
  // The 20.4 was already snapped to 20, so this sets the same value and sends no signal. The list
  // therefore has two entries: true from the first user value and false from the plain setValue.
  control.setUserValue(20);
  control.setValue(5);
  EXPECT_EQ(seen, (QList<bool>{true, false}));
}
