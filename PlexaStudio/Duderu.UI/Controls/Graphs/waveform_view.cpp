/*
 * Draws the waveform back to front: grid and centre line, cycle labels, filled area, then the
 * curve. The setters that affect the picture store their value and call update(), and paintEvent
 * later reads them all together. The cycle count divides the grid and numbers the labels but does
 * not touch the samples, which are stretched over the full plot width whatever their number.
 * Callers must therefore supply samples that span the same cycles.
 */
#include "Duderu.UI/Controls/Graphs/waveform_view.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

// The first name of each pair is the key paintEvent passes to m_brushes.get, so the two places
// must change together.
WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"CurveBrush", "ModulationPrimary"},
                       {"FillBrush", "ModulationSubtle"},
                       {"GridBrush", "GraphGrid"},
                       {"GridStrongBrush", "GraphGridStrong"},
                       {"LabelBrush", "TextTertiary"}}) {}

void WaveformView::setSamples(const QList<double>& samples) {
  m_samples = samples;
  update();
}

void WaveformView::setCycles(double cycles) {
  m_cycles = cycles;
  update();
}

void WaveformView::setIsCompact(bool compact) {
  m_isCompact = compact;
  update();
}

// The full mode leaves 18 units below the plot for the labels, which start 4 below its bottom
// edge. A 240 x 120 control gives a plot 224 wide and 92 high at (8, 10).
QRectF WaveformView::plotRect(QSizeF size, bool compact) {
  if (compact) return {1, 2, std::max(size.width() - 2, 4.0), std::max(size.height() - 4, 4.0)};
  return {8, 10, std::max(size.width() - 16, 10.0), std::max(size.height() - 28, 10.0)};
}

// 2.5 draws 2 cycles and 0.4 draws 1. The minimum also keeps paintEvent from dividing by zero.
int WaveformView::drawnCycles(double cycles) { return std::max(1, static_cast<int>(roundHalfEven(cycles))); }

// Needs a count of at least 2, since the first and last points sit on the plot's two edges. Full
// scale stops one unit short of the plot's half height: at a height of 92, a value of 1 lies 45
// above the centre.
QPointF WaveformView::pointAt(int index, int count, double value, const QRectF& plot) {
  const double a = plot.height() / 2;
  const double c = Draw::crisp(plot.top() + a);
  return {static_cast<double>(index) / (count - 1) * plot.width() + plot.left(),
          c - std::clamp(value, -1.0, 1.0) * (a - 1)};
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF plot = plotRect(size(), m_isCompact);
  const double x0 = plot.left();
  const double x1 = plot.right();
  const double y0 = plot.top();
  const double y1 = plot.bottom();
  // Computed just as in pointAt, so that a zero sample falls exactly on the centre line.
  const double c = Draw::crisp(y0 + plot.height() / 2);
  const QPen grid = Draw::pen(m_brushes.get("GridBrush"), 1);
  const QPen strong = Draw::pen(m_brushes.get("GridStrongBrush"), 1);

  if (!m_isCompact) {
    painter.setPen(grid);
    painter.drawLine(QPointF(x0, Draw::crisp(y0)), QPointF(x1, Draw::crisp(y0)));
    painter.drawLine(QPointF(x0, Draw::crisp(y1)), QPointF(x1, Draw::crisp(y1)));
  }
  painter.setPen(strong);
  painter.drawLine(QPointF(x0, c), QPointF(x1, c));

  const int n = drawnCycles(m_cycles);
  if (!m_isCompact) {
    painter.setPen(grid);
    for (int i = 0; i <= n; ++i) {
      // The half offset centres a line one unit wide on a whole unit. The loop includes n to draw
      // the right edge: a 224 wide plot at 8 with 2 cycles has lines at 8.5, 120.5 and 232.5.
      const double x = std::floor(i * plot.width() / n + x0) + 0.5;
      painter.drawLine(QPointF(x, y0), QPointF(x, y1));
    }
    const QFont font = panelFont(this);
    const QBrush label = m_brushes.get("LabelBrush");
    for (int i = 0; i < n; ++i) {
      const QString text = QStringLiteral("CYCLE ") + QString::number(i + 1);
      const double centre = (i + 0.5) * plot.width() / n + x0;
      drawPanelText(painter, font, label, {centre - panelTextSize(font, text).width() / 2, y1 + 4}, text);
    }
  }

  const auto count = static_cast<int>(m_samples.size());
  // Leaves the bare grid and guards pointAt's division by count - 1.
  if (count < 2) return;
  QPainterPath curve;
  // The fill starts and ends on the centre line, unlike the curve, whose stroke would otherwise
  // show vertical edges at both sides.
  QPainterPath fill(QPointF(x0, c));
  for (int i = 0; i < count; ++i) {
    const QPointF point = pointAt(i, count, m_samples[i], plot);
    if (i == 0)
      curve.moveTo(point);
    else
      curve.lineTo(point);
    fill.lineTo(point);
  }
  fill.lineTo(x1, c);
  fill.closeSubpath();

  // The section's accent takes precedence over the control's own brush; if both are empty the area
  // stays unfilled.
  QBrush fillBrush = Section::accentSubtle(this);
  if (fillBrush.style() == Qt::NoBrush) fillBrush = m_brushes.get("FillBrush");
  if (fillBrush.style() != Qt::NoBrush) painter.fillPath(fill, fillBrush);
  QBrush curveBrush = Section::accent(this);
  if (curveBrush.style() == Qt::NoBrush) curveBrush = m_brushes.get("CurveBrush");
  QPen pen = Draw::pen(curveBrush, m_isCompact ? 1.2 : 1.6);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(curve, pen);
}

}  // namespace plexa::ui
