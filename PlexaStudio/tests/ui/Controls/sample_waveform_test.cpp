// The sample waveform view: marker drags within the window, hover, the wheel's zoom, the
// double-click reset, and the colours of its display.
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

void wheel(QWidget& widget, QPointF at, int delta) {
  QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &event);
}

// 1000 frames across 1000 units: x equals the frame.
struct View {
  View() {
    view.resize(1000, 120);
    view.setFrames(1000);
    view.setPeaks(QVector<float>(100, -0.5f), QVector<float>(100, 0.5f));
    view.setStart(100);
    view.setEnd(900);
    view.setLoopStart(500);
    view.setIsEditable(true);
  }
  SampleWaveform view;
};

TEST(SampleWaveform, DragsAMarkerWithinTheWindowAndReportsEveryMove) {
  View v;
  QSignalSpy moved(&v.view, &SampleWaveform::markerMoved);
  send(v.view, QEvent::MouseButtonPress, {103, 60});
  EXPECT_EQ(v.view.draggedMarker(), WaveMarker::Start);
  EXPECT_EQ(v.view.start(), 100);  // not moved by the press
  send(v.view, QEvent::MouseMove, {950, 60});
  EXPECT_EQ(v.view.start(), 950);  // past End: nothing reorders
  send(v.view, QEvent::MouseMove, {1500, 60});
  EXPECT_EQ(v.view.start(), 999);  // never beyond the last frame
  send(v.view, QEvent::MouseButtonRelease, {-40, 60});
  EXPECT_FALSE(v.view.draggedMarker());
  EXPECT_EQ(v.view.start(), 999);  // the release does not move it again
  ASSERT_EQ(moved.count(), 3);
  EXPECT_EQ(moved.at(1).at(1).value<std::int64_t>(), 999);
  EXPECT_FALSE(moved.at(1).at(2).toBool());
  EXPECT_EQ(moved.at(2).at(1).value<std::int64_t>(), 0);  // the frame under the release point
  EXPECT_TRUE(moved.at(2).at(2).toBool());
}

TEST(SampleWaveform, OnlyEditableViewsAndLoopedLoopStartsAreGrabbed) {
  View v;
  send(v.view, QEvent::MouseButtonPress, {503, 60});
  EXPECT_FALSE(v.view.draggedMarker());  // loop start is only a guess while not looped
  send(v.view, QEvent::MouseButtonRelease, {503, 60});
  v.view.setIsLooped(true);
  send(v.view, QEvent::MouseButtonPress, {503, 60});
  EXPECT_EQ(v.view.draggedMarker(), WaveMarker::LoopStart);
  send(v.view, QEvent::MouseButtonRelease, {503, 60});
  v.view.setIsEditable(false);
  send(v.view, QEvent::MouseButtonPress, {100, 60});
  EXPECT_FALSE(v.view.draggedMarker());
  send(v.view, QEvent::MouseButtonPress, {100, 60}, Qt::RightButton);
  EXPECT_FALSE(v.view.draggedMarker());
}

TEST(SampleWaveform, HoverHighlightsAndLeavingClearsIt) {
  View v;
  send(v.view, QEvent::MouseMove, {898, 60}, Qt::NoButton);
  EXPECT_EQ(v.view.hoveredMarker(), WaveMarker::End);
  EXPECT_EQ(v.view.cursor().shape(), Qt::SizeHorCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&v.view, &leave);
  EXPECT_FALSE(v.view.hoveredMarker());
  EXPECT_EQ(v.view.cursor().shape(), Qt::ArrowCursor);
}

TEST(SampleWaveform, WheelZoomsAroundThePointerAndDoubleClickShowsAll) {
  SampleWaveform view;
  view.resize(1000, 120);
  view.setFrames(48000);
  QSignalSpy changed(&view, &SampleWaveform::viewChanged);
  wheel(view, {500, 60}, 120);
  EXPECT_EQ(view.viewStart(), 4800);
  EXPECT_EQ(view.viewEnd(), 43200);
  wheel(view, {500, 60}, -120);
  EXPECT_EQ(view.viewStart(), 0);
  EXPECT_EQ(view.viewEnd(), 0);
  wheel(view, {500, 60}, 120);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 60), QPointF(10, 60), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&view, &twice);
  EXPECT_EQ(view.viewStart(), 0);
  EXPECT_EQ(view.viewEnd(), 0);
  EXPECT_EQ(changed.count(), 4);
  SampleWaveform empty;
  empty.resize(100, 100);
  wheel(empty, {50, 50}, 120);
  EXPECT_EQ(empty.viewEnd(), 0);
}

TEST(SampleWaveform, PaintsTheDisplayInTheFamilysColours) {
  QWidget panel;
  Instrument::setPalette(&panel, QStringLiteral("Smp"));
  View v;
  v.view.setParent(&panel);
  v.view.setPlayhead(300);
  v.view.setShowRuler(false);
  const QImage picture = v.view.grab().toImage();
  const QColor display = DesignTokens::color(&panel, QStringLiteral("SmpDisplay"));
  const QColor accent = DesignTokens::color(&panel, QStringLiteral("SmpAccent"));
  EXPECT_EQ(picture.pixelColor(700, 3), display);  // the chip strip's background
  EXPECT_EQ(picture.pixelColor(300, 100), accent);  // the playhead
  EXPECT_EQ(picture.pixelColor(301, 50), accent);   // two units wide
  // The wave body (half scale) is the display text colour at half opacity over the display.
  const QColor ink = DesignTokens::color(&panel, QStringLiteral("SmpDisplayText"));
  const QColor body = picture.pixelColor(400, 58);
  EXPECT_NEAR(body.red(), (ink.red() + display.red()) / 2, 3);
  // Outside START..END the view is dimmed, so the body there is darker.
  EXPECT_LT(picture.pixelColor(50, 58).red(), body.red());
}

TEST(SampleWaveform, TooSmallViewsDrawNothing) {
  SampleWaveform view;
  view.resize(200, 23);
  QImage picture(200, 23, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  view.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_EQ(picture.pixelColor(100, 10).alpha(), 0);
}

}  // namespace
}  // namespace plexa::ui
