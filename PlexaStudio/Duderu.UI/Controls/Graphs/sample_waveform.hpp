#pragma once
// sample_waveform: one sample shown as a lit display. The waveform as a band of peak minima and
// maxima over a zoomable window, the START, LOOP START and END markers as lines with "S", "L"
// and "E" chips, a tint over the loop, dimming outside START..END, a time ruler with grid lines,
// a playhead and a text when there is nothing to show. The owner reduces the audio to peak
// buckets once; drawing cost follows the width, not the sample length. A double-click shows the
// whole sample, the wheel zooms around the pointer and, when editable, the markers can be
// dragged (sample_waveform_editing.cpp).
#include "Duderu.UI/Controls/Graphs/wave_window.hpp"

#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace plexa::ui {

class SampleWaveform : public QWidget {
  Q_OBJECT

public:
  static constexpr double kChipStrip = 14;
  static constexpr double kRulerStrip = 17;

  explicit SampleWaveform(QWidget* parent = nullptr);

  // Peak buckets: per bucket the lowest and highest sample value (-1..1), of equal length.
  void setPeaks(QVector<float> minima, QVector<float> maxima);
  const QVector<float>& minima() const { return minima_; }
  const QVector<float>& maxima() const { return maxima_; }
  std::int64_t frames() const { return frames_; }
  void setFrames(std::int64_t frames);
  int rate() const { return rate_; }
  void setRate(int rate);
  std::int64_t viewStart() const { return viewStart_; }
  std::int64_t viewEnd() const { return viewEnd_; }
  // 0 (or anything not above the start) as end means up to the end of the sample.
  void setView(std::int64_t start, std::int64_t end);
  std::optional<std::int64_t> start() const { return start_; }
  std::optional<std::int64_t> loopStart() const { return loopStart_; }
  std::optional<std::int64_t> end() const { return end_; }
  void setStart(std::optional<std::int64_t> frame);
  void setLoopStart(std::optional<std::int64_t> frame);
  void setEnd(std::optional<std::int64_t> frame);
  // Sets one marker; used by drags.
  void setMarker(WaveMarker marker, std::int64_t frame);
  bool isLooped() const { return isLooped_; }
  void setIsLooped(bool looped);
  bool loopIsHypothesis() const { return loopIsHypothesis_; }
  void setLoopIsHypothesis(bool hypothesis);
  std::int64_t playhead() const { return playhead_; }
  void setPlayhead(std::int64_t frame);
  bool isEditable() const { return isEditable_; }
  void setIsEditable(bool editable) { isEditable_ = editable; }
  bool showRuler() const { return showRuler_; }
  void setShowRuler(bool show);
  const QString& emptyText() const { return emptyText_; }
  void setEmptyText(const QString& text);

  WaveSpan visible() const;
  double scale() const;
  QRectF waveArea() const;
  double xOf(std::int64_t frame) const;
  std::int64_t frameAt(double x) const;
  std::optional<WaveMarker> markerNear(double x) const;
  // Whether the peaks can be drawn (present, equal lengths, not empty, frames above 0).
  bool hasWaveform() const;

  std::optional<WaveMarker> draggedMarker() const { return dragged_; }
  std::optional<WaveMarker> hoveredMarker() const { return hovered_; }

Q_SIGNALS:
  void viewChanged(std::int64_t viewStart, std::int64_t viewEnd);
  void markerMoved(plexa::ui::WaveMarker marker, std::int64_t frame, bool isFinal);

protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  struct Colours;
  void drawRuler(QPainter& painter, const Colours& colours) const;
  void drawWave(QPainter& painter, const Colours& colours) const;
  void drawMarker(QPainter& painter, WaveMarker which, std::optional<std::int64_t> frame, const QString& label,
                  const QColor& colour, bool dashed, const QColor& background) const;
  double snap(double v) const;

  QVector<float> minima_;
  QVector<float> maxima_;
  std::int64_t frames_ = 0;
  int rate_ = 48000;
  std::int64_t viewStart_ = 0;
  std::int64_t viewEnd_ = 0;
  std::optional<std::int64_t> start_;
  std::optional<std::int64_t> loopStart_;
  std::optional<std::int64_t> end_;
  bool isLooped_ = false;
  bool loopIsHypothesis_ = false;
  std::int64_t playhead_ = -1;
  bool isEditable_ = false;
  bool showRuler_ = true;
  QString emptyText_;

  std::optional<WaveMarker> dragged_;
  std::optional<WaveMarker> hovered_;
};

}  // namespace plexa::ui
