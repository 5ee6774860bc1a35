// The waveform view's pointer behaviour: double-click shows the whole sample, the wheel zooms
// around the pointer, and on an editable view the markers are grabbed within 6 units and dragged.
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"

#include <QMouseEvent>
#include <QWheelEvent>

namespace plexa::ui {

// Ignoring a press that grabs nothing lets it travel on to the parent widget. Grabbing alone moves
// no marker, as the frame only changes with the next move event.
void SampleWaveform::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const std::optional<WaveMarker> marker = isEditable_ ? markerNear(event->position().x()) : std::nullopt;
  if (!marker) {
    event->ignore();
    return;
  }
  dragged_ = marker;
  event->accept();
  update();
}

void SampleWaveform::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // An end not above the start stands for the end of the sample, so the pair 0, 0 selects all of
  // it.
  setView(0, 0);
  event->accept();
}

void SampleWaveform::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  // A running drag returns before the hover test, so the pointer may leave the marker without
  // losing the cursor or the hover state.
  if (dragged_) {
    const std::int64_t frame = frameAt(x);
    setMarker(*dragged_, frame);
    Q_EMIT markerMoved(*dragged_, frame, false);
    return;
  }
  const std::optional<WaveMarker> hover = isEditable_ ? markerNear(x) : std::nullopt;
  // The cursor and the repaint are touched only when the marker under the pointer changes, not on
  // each move.
  if (hover == hovered_) return;
  hovered_ = hover;
  if (hover) {
    setCursor(Qt::SizeHorCursor);
  } else {
    unsetCursor();
  }
  update();
}

void SampleWaveform::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (!dragged_) return;
  const WaveMarker marker = *dragged_;
  // The drag is cleared before the signal, so a slot that asks for draggedMarker() already finds
  // none.
  dragged_.reset();
  Q_EMIT markerMoved(marker, frameAt(event->position().x()), true);
  update();
}

void SampleWaveform::leaveEvent(QEvent*) {
  if (!hovered_) return;
  hovered_.reset();
  unsetCursor();
  update();
}

void SampleWaveform::wheelEvent(QWheelEvent* event) {
  if (frames_ < 1 || width() <= 0) {
    event->ignore();
    return;
  }
  const WaveSpan span = visible();
  const std::int64_t pointer = frameAt(event->position().x());
  const WaveZoom zoom = zoomWaveWindow(frames_, span, pointer, event->angleDelta().y() > 0);
  setView(zoom.viewStart, zoom.viewEnd);
  event->accept();
}

}  // namespace plexa::ui
