#pragma once
// WaveformView: plots one or more cycles of a waveform given as sample values from -1 to 1, on
// a grid with a centre line, cycle divisions and "CYCLE n" labels, the area between curve and
// centre line filled. It computes no waveform itself. Compact mode keeps only the centre line,
// fill and curve, for thumbnails.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QList>
#include <QRectF>
#include <QWidget>

namespace plexa::ui {

class WaveformView : public QWidget {
  Q_OBJECT
public:
  explicit WaveformView(QWidget* parent = nullptr);

  QList<double> samples() const { return m_samples; }
  void setSamples(const QList<double>& samples);
  double cycles() const { return m_cycles; }
  void setCycles(double cycles);
  QString caption() const { return m_caption; }
  void setCaption(const QString& caption) { m_caption = caption; }
  bool isCompact() const { return m_isCompact; }
  void setIsCompact(bool compact);
  // "CurveBrush", "FillBrush", "GridBrush", "GridStrongBrush", "LabelBrush"
  PanelBrushes& brushes() { return m_brushes; }

  // The plot area for a control size (its minimum may overflow a small control).
  static QRectF plotRect(QSizeF size, bool compact);
  // Cycles drawn: round half to even, at least 1.
  static int drawnCycles(double cycles);
  // Point i of k values in the plot.
  static QPointF pointAt(int index, int count, double value, const QRectF& plot);

  QSize sizeHint() const override { return {240, 120}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QList<double> m_samples;
  double m_cycles = 2;
  QString m_caption;
  bool m_isCompact = false;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
