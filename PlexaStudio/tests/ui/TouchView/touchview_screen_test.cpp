// The keyboard screen control: scaling, placement (halves to even), mapping points back to
// screen pixels, redraws, failures while drawing, and the DUDERU Play page geometry.
#include "Duderu.TouchView/touchview_layout.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace plexa::touchview {
namespace {

// Passed for a side without a limit; the other side then decides the scale alone, and with both
// open the scale is 1.
constexpr double kOpen = TouchViewScreen::kUnbounded;

// A screen that paints itself white, or fails when asked to.
class ProbeScreen : public TouchViewScreen {
public:
  // The third argument is the width of the picture in inches: 800 pixels over 6.4 inches make 125
  // per inch, which is why ActualSize at 125 points per inch comes out at scale 1.
  ProbeScreen(double w = 800, double h = 600, double inches = 6.4) : TouchViewScreen(w, h, inches, nullptr) {}
  int draws = 0;
  bool fail = false;
  void say(const QString& text) { Q_EMIT unavailable(text); }
  // Opens the inherited guard to the tests; it returns false when the step threw and true when it
  // ran through.
  bool run(const std::function<void()>& step) { return guarded("a test step", step); }

protected:
  void draw(QPainter& painter) override {
    // Counted before the throw, so a failed paint shows up in the count as well.
    ++draws;
    if (fail) throw std::runtime_error("drawing failed");
    // Fills the screen's own area in screen pixels and nothing around it, so margins keep whatever
    // the image held before.
    painter.fillRect(QRectF(0, 0, screenWidth(), screenHeight()), Qt::white);
  }
};

TEST(TouchViewScreen, ScaleForEachMode) {
  struct Case {
    ScreenScaling mode;
    double ppi;
    double width;
    double height;
    double expected;
  };
  const double unknown = std::nan("");
  // Fit takes the smaller of width / 800 and height / 600, and Native is the same capped at 1.
  // ActualSize is ppi × 6.4 / 800, so 250 gives 2, but a width of 1200 limits it to 1.5; with the
  // ppi unknown or 0 it behaves as Fit. No result goes below 0.1, although 40 / 800 would be 0.05.
  const std::vector<Case> cases = {
      {ScreenScaling::Fit, unknown, 400, kOpen, 0.5},
      {ScreenScaling::Native, unknown, 400, kOpen, 0.5},
      {ScreenScaling::Native, unknown, 4000, 3000, 1.0},
      {ScreenScaling::Fit, unknown, 4000, 3000, 5.0},
      {ScreenScaling::Fit, unknown, kOpen, kOpen, 1.0},
      {ScreenScaling::Native, unknown, kOpen, kOpen, 1.0},
      {ScreenScaling::Fit, unknown, kOpen, 300, 0.5},
      {ScreenScaling::Fit, unknown, 1600, 600, 1.0},
      {ScreenScaling::ActualSize, unknown, 1600, 1200, 2.0},
      {ScreenScaling::ActualSize, 0, 1600, 1200, 2.0},
      {ScreenScaling::ActualSize, 125, 4000, 3000, 1.0},
      {ScreenScaling::ActualSize, 250, 4000, 3000, 2.0},
      {ScreenScaling::ActualSize, 250, 1200, 3000, 1.5},
      {ScreenScaling::Fit, unknown, 40, 30, 0.1},
      {ScreenScaling::Native, unknown, 40, 30, 0.1},
      {ScreenScaling::Fit, unknown, 0, 0, 0.1},
  };
  ProbeScreen screen;
  for (const Case& c : cases) {
    // One screen serves all cases, so both settings are made anew each time; a leftover ppi would
    // change the ActualSize rows.
    screen.setScaling(c.mode);
    screen.setPointsPerInch(c.ppi);
    EXPECT_DOUBLE_EQ(screen.scaleFor(c.width, c.height), c.expected)
        << static_cast<int>(c.mode) << " " << c.ppi << " " << c.width << "x" << c.height;
  }
}

TEST(TouchViewScreen, MeasureRoundsDownToWholePoints) {
  ProbeScreen screen;
  EXPECT_EQ(screen.measure(400, kOpen), QSizeF(400, 300));
  EXPECT_EQ(screen.measure(250, kOpen), QSizeF(250, 187));  // 600 × 0.3125 = 187.5
  // The lowest scale of 0.1 wins over the room offered, so the size asked for, 80 × 60, is larger
  // than the 40 × 30 given.
  EXPECT_EQ(screen.measure(40, 30), QSizeF(80, 60));
  screen.setScaling(ScreenScaling::Native);
  EXPECT_EQ(screen.measure(4000, 3000), QSizeF(800, 600));
  EXPECT_EQ(screen.sizeHint(), QSize(800, 600));
  ProbeScreen nautilus(800, 480, 6.003);
  EXPECT_EQ(nautilus.measure(400, kOpen), QSizeF(400, 240));
  EXPECT_EQ(nautilus.sizeHint(), QSize(800, 480));
}

TEST(TouchViewScreen, PlacementCentresWithHalvesToEven) {
  struct Case {
    double width;
    double height;
    ScreenPlacement expected;
  };
  // The offset is half the spare room, rounded half to even: 801 leaves 0.5 and gives 0, 803
  // leaves 1.5 and gives 2, 805 leaves 2.5 and also gives 2. A side of zero or less keeps scale 1
  // and yields a negative offset, (0 - 800) / 2 = -400, although scaleFor(0, 0) answers 0.1.
  const std::vector<Case> cases = {
      {800, 600, {1, 0, 0}},        {1000, 600, {1, 100, 0}},  {801, 600, {1, 0, 0}},    {803, 600, {1, 2, 0}},
      {800, 601, {1, 0, 0}},        {800, 603, {1, 0, 2}},     {400, 600, {0.5, 0, 150}}, {1600, 1300, {2, 0, 50}},
      {0, 0, {1, -400, -300}},      {-10, 600, {1, -405, 0}},  {805, 600, {1, 2, 0}},    {807, 600, {1, 4, 0}},
  };
  ProbeScreen screen;
  for (const Case& c : cases) {
    const ScreenPlacement at = screen.placementFor(c.width, c.height);
    EXPECT_DOUBLE_EQ(at.scale, c.expected.scale) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(at.offsetX, c.expected.offsetX) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(at.offsetY, c.expected.offsetY) << c.width << "x" << c.height;
  }
}

TEST(TouchViewScreen, NativeDrawsOneScreenPixelPerPointInAnyRoom) {
  ProbeScreen screen;
  screen.setScaling(ScreenScaling::Native);
  EXPECT_EQ(screen.placementFor(1600, 1200), (ScreenPlacement{1, 400, 300}));
  EXPECT_EQ(screen.placementFor(1001, 600), (ScreenPlacement{1, 100, 0}));  // 100.5 → 100
  // Native never enlarges but still shrinks when the room is too small.
  EXPECT_EQ(screen.placementFor(400, 300), (ScreenPlacement{0.5, 0, 0}));
  screen.setScaling(ScreenScaling::Fit);
  // Same control and same room as the first check: a change of mode has to take effect on the next
  // call, with no placement kept from before.
  EXPECT_EQ(screen.placementFor(1600, 1200), (ScreenPlacement{2, 0, 0}));
}

TEST(TouchViewScreen, RoundHalfEven) {
  struct Case {
    double value;
    double expected;
  };
  // Ties go to the even neighbour on both sides of zero, so 1.5 and 2.5 both give 2; std::round
  // would give 2 and 3.
  for (const Case& c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{0.49, 0}, Case{0.51, 1},
                        Case{3, 3}, Case{-2.5, -2}}) {
    EXPECT_DOUBLE_EQ(TouchViewScreen::roundHalfEven(c.value), c.expected) << c.value;
  }
}

TEST(TouchViewScreen, ToScreenUndoesThePlacement) {
  ProbeScreen screen;
  screen.resize(1000, 600);
  // At 1000 × 600 the picture starts at x 100, so control point 100 is screen pixel 0 and 900 is
  // 800.
  EXPECT_EQ(screen.toScreen(100, 0), QPointF(0, 0));
  EXPECT_EQ(screen.toScreen(900, 600), QPointF(800, 600));
  screen.resize(400, 400);
  // At 400 × 400 the scale is 0.5 and the picture starts at y 50: (200 - 50) / 0.5 = 300.
  EXPECT_EQ(screen.toScreen(200, 200), QPointF(400, 300));
  EXPECT_EQ(screen.toScreen(0, 50), QPointF(0, 0));
}

TEST(TouchViewScreen, RenderScalesPlacesAndClips) {
  ProbeScreen screen;
  QImage image(1000, 700, QImage::Format_ARGB32);
  image.fill(Qt::black);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    screen.renderInto(painter, QSizeF(1000, 700));
  }
  EXPECT_EQ(screen.draws, 1);
  // 800 × 600 at 1.1666 would be too tall; 700 / 600 makes 933 × 700, offset 33 (33.33).
  EXPECT_EQ(QColor(image.pixel(20, 350)), QColor(Qt::black));
  EXPECT_EQ(QColor(image.pixel(40, 350)), QColor(Qt::white));
  // The picture ends near x 966, so 960 is still inside and 980 lies in the right margin, which
  // must stay black.
  EXPECT_EQ(QColor(image.pixel(960, 350)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(980, 350)), QColor(Qt::black));
}

TEST(TouchViewScreen, AFailureWhileDrawingStaysInside) {
  ProbeScreen screen;
  screen.fail = true;
  QImage image(800, 600, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  EXPECT_NO_THROW(screen.renderInto(painter, QSizeF(800, 600)));
  // The second call shows that one failure does not switch drawing off: draws reaches 2.
  EXPECT_NO_THROW(screen.renderInto(painter, QSizeF(800, 600)));
  EXPECT_EQ(screen.draws, 2);
  // An int is not a std::exception, so the guard must catch everything, not just the standard
  // types.
  EXPECT_FALSE(screen.run([] { throw 42; }));
  EXPECT_FALSE(screen.run([] { throw std::logic_error("input failed"); }));
  EXPECT_TRUE(screen.run([] {}));
}

TEST(TouchViewScreen, PaintingAFailingScreenDoesNotThrow) {
  ProbeScreen screen;
  screen.fail = true;
  screen.resize(400, 300);
  screen.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&screen));
  // repaint paints at once, inside this call. Qt does not support exceptions passing through its
  // event handling, so the failure has to end within the paint event.
  screen.repaint();
  EXPECT_GE(screen.draws, 1);
}

TEST(TouchViewScreen, APageStateChangeRedraws) {
  ProbeScreen screen;
  // A QAction serves as page state because it has a changed signal, which setText raises when the
  // text differs.
  QAction first;
  QAction second;
  screen.resize(400, 300);
  screen.setScreen(&first);
  EXPECT_EQ(screen.screen(), &first);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  // Paints still queued from showing the window are worked off first, so the count taken next
  // grows only through the change below.
  QApplication::processEvents();
  const int before = screen.draws;
  first.setText(QStringLiteral("changed"));
  QTRY_VERIFY_WITH_TIMEOUT(screen.draws > before, 2000);
  // The old page state no longer redraws the screen once another one is shown.
  screen.setScreen(&second);
  // Switching the page state may itself queue a redraw; it has to be counted before the old state
  // is changed again.
  QApplication::processEvents();
  const int settled = screen.draws;
  first.setText(QStringLiteral("again"));
  QApplication::processEvents();
  EXPECT_EQ(screen.draws, settled);
  // Null is accepted and lets go of the state. Both actions are declared after the screen and so
  // are destroyed before it.
  screen.setScreen(nullptr);
  EXPECT_EQ(screen.screen(), nullptr);
}

TEST(TouchViewScreen, UnavailableCarriesItsText) {
  ProbeScreen screen;
  QSignalSpy spy(&screen, &TouchViewScreen::unavailable);
  screen.say(QStringLiteral("Sampling is not part of the preview"));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), "Sampling is not part of the preview");
  EXPECT_EQ(screen.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(screen.scaling(), ScreenScaling::Fit);
  // NaN is the unset value; it equals nothing, not even itself, so it needs isnan.
  EXPECT_TRUE(std::isnan(screen.pointsPerInch()));
}

TEST(TouchViewScreen, ShapesLandOnTheirPixels) {
  QImage image(20, 20, QImage::Format_ARGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    // The rectangle covers x 2 to 11 and y 3 to 10: pixel (11, 10) is its last corner, (12, 6)
    // lies just outside and (6, 6) in the hollow middle.
    TouchViewScreen::outline(painter, QBrush(Qt::white), 2, 3, 10, 8);
  }
  EXPECT_EQ(QColor(image.pixel(2, 3)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(11, 10)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(6, 3)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(6, 6)), QColor(Qt::black));
  EXPECT_EQ(QColor(image.pixel(12, 6)), QColor(Qt::black));
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    // With true the tip points left: the shape covers the middle height near its right edge, at
    // (8, 5), and leaves the top left corner (1, 1) free.
    TouchViewScreen::triangle(painter, true, QBrush(Qt::white), 0, 0, 10, 10);
  }
  EXPECT_EQ(QColor(image.pixel(8, 5)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(Qt::black));
}

TEST(TouchViewLayout, RowsTilesAndComment) {
  // Rows are 80 apart and fill from the bottom: fewer slots drop the upper rows, and the last one
  // stays at 406.
  EXPECT_EQ(TouchViewLayout::rowTops(SlotStyle::Slots16), (std::vector<double>{166, 246, 326, 406}));
  EXPECT_EQ(TouchViewLayout::rowTops(SlotStyle::Slots8), (std::vector<double>{326, 406}));
  EXPECT_EQ(TouchViewLayout::rowTops(SlotStyle::Slots4), (std::vector<double>{406}));
  struct Case {
    SlotStyle style;
    int k;
    QRectF expected;
  };
  // The column is k % 4, 197 pixels apart, and the row is k / 4 held to the last one. So k 20 of
  // 16 slots lands in column 0 of the bottom row, and k 6 of 4 slots in column 2 of the only row.
  for (const Case& c : {Case{SlotStyle::Slots8, 5, QRectF(209, 406, 184, 71)}, Case{SlotStyle::Slots4, 3, QRectF(603, 406, 184, 71)},
                        Case{SlotStyle::Slots16, 0, QRectF(12, 166, 184, 71)}, Case{SlotStyle::Slots16, 15, QRectF(603, 406, 184, 71)},
                        Case{SlotStyle::Slots16, 20, QRectF(12, 406, 184, 71)}, Case{SlotStyle::Slots4, 6, QRectF(406, 406, 184, 71)},
                        Case{SlotStyle::Slots8, 2, QRectF(406, 326, 184, 71)}}) {
    EXPECT_EQ(TouchViewLayout::tile(c.style, c.k), c.expected) << static_cast<int>(c.style) << " " << c.k;
  }
  EXPECT_THROW(TouchViewLayout::tile(SlotStyle::Slots16, -1), std::invalid_argument);
  // The comment area starts at 89 and ends 6 pixels above the first row: 89 + 71 = 160 against
  // 166, and 89 + 311 = 400 against 406.
  EXPECT_EQ(TouchViewLayout::commentArea(SlotStyle::Slots16), QRectF(13, 89, 774, 71));
  EXPECT_EQ(TouchViewLayout::commentArea(SlotStyle::Slots8), QRectF(13, 89, 774, 231));
  EXPECT_EQ(TouchViewLayout::commentArea(SlotStyle::Slots4), QRectF(13, 89, 774, 311));
  EXPECT_EQ(TouchViewLayout::sizeButtons()[1], QRectF(570, 31, 68, 24));
  EXPECT_EQ(TouchViewLayout::padTools()[1], QRectF(66, 93, 52, 29));
  EXPECT_EQ(TouchViewLayout::fontButtons()[4], QRectF(609, 508, 40, 30));
  EXPECT_EQ(TouchViewLayout::kFontOrder[0], CommentFont::XS);
  EXPECT_EQ(TouchViewLayout::kFontOrder[1], CommentFont::S);
  EXPECT_EQ(TouchViewLayout::kTileTextTops[2], 41);
}

}  // namespace
}  // namespace plexa::touchview
