/*
 * Draws the meter bottom-up from decibel values that deflection turns into a share of the bar's
 * height. The top 8 units are kept for the clip lamp and its gap, and the segments fill the rest.
 * Setters only store and request a repaint; the scale switch also changes the width the widget
 * asks for. A NaN level replaces segments and peak mark with a dashed outline.
 */
#include "Duderu.UI/Controls/Parameters/level_meter.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

namespace {
constexpr int kScaleMarks[] = {0, -6, -12, -20, -30, -40};
}

LevelMeter::LevelMeter(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"TrackBrush", "MeterTrack"},
                       {"NormalBrush", "MeterNormal"},
                       {"HotBrush", "MeterHot"},
                       {"ClipBrush", "MeterClip"},
                       {"ScaleBrush", "KnobScale"},
                       {"LabelBrush", "TextTertiary"}}) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void LevelMeter::setLevelDb(double db) {
  m_levelDb = db;
  update();
}

void LevelMeter::setPeakDb(double db) {
  m_peakDb = db;
  update();
}

void LevelMeter::setIsClipped(bool clipped) {
  m_isClipped = clipped;
  update();
}

void LevelMeter::setHotDb(double db) {
  m_hotDb = db;
  update();
}

void LevelMeter::setShowScale(bool show) {
  m_showScale = show;
  // The hinted width changes between 6 and 34, so the layout has to be told as well.
  updateGeometry();
  update();
}

QSize LevelMeter::sizeHint() const { return {(m_showScale ? 28 : 0) + 6, 120}; }
QSize LevelMeter::minimumSizeHint() const { return {(m_showScale ? 28 : 0) + 6, 0}; }

double LevelMeter::deflection(double db) {
  // NaN must be caught first, because it fails each comparison below and would land in the last
  // branch.
  if (std::isnan(db) || db < -70) return 0;
  double percent = 0;
  // The pieces join without jumps: -60 gives 2.5, -50 gives 7.5, -40 gives 15, -30 gives 30 and
  // -20 gives 50 percent. At -6 the result is 85 percent, and levels above 0 are clamped to full
  // scale.
  if (db < -60)
    percent = (db + 70) * 0.25;
  else if (db < -50)
    percent = (db + 60) * 0.5 + 2.5;
  else if (db < -40)
    percent = (db + 50) * 0.75 + 7.5;
  else if (db < -30)
    percent = (db + 40) * 1.5 + 15;
  else if (db < -20)
    percent = (db + 30) * 2 + 30;
  else
    percent = (db + 20) * 2.5 + 50;
  return std::clamp(percent / 100, 0.0, 1.0);
}

QString LevelMeter::markText(int db) {
  if (db == 0) return QStringLiteral("0");
  return QStringLiteral("\u2212") + QString::number(std::abs(db));
}

void LevelMeter::paintEvent(QPaintEvent*) {
  const double w = width();
  const double h = height();
  const double barX = m_showScale ? 28 : std::max((w - 6) / 2, 0.0);
  const double span = h - 8;
  if (span < 12) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Full scale maps to y = 8 and zero deflection to the bottom edge.
  const auto yOf = [&](double db) { return 8 + span - deflection(db) * span; };
  const QBrush track = m_brushes.get("TrackBrush");
  const QBrush scale = m_brushes.get("ScaleBrush");

  if (m_showScale) {
    const QFont font = panelFont(this);
    const QBrush label = m_brushes.get("LabelBrush");
    for (int mark : kScaleMarks) {
      // The half-pixel offset centres the one-unit line on a pixel row, which keeps it sharp.
      const double y = std::floor(yOf(mark)) + 0.5;
      painter.setPen(Draw::pen(scale, 1));
      painter.drawLine(QPointF(barX - 4, y), QPointF(barX - 1, y));
      const QString text = markText(mark);
      const QSizeF size = panelTextSize(font, text);
      // Labels near the ends are shifted to stay inside the widget; the inner max keeps the clamp
      // bounds ordered when the text is taller than the meter.
      const double top = std::clamp(y - size.height() / 2, 0.0, std::max(0.0, h - size.height()));
      drawPanelText(painter, font, label, {barX - 6 - size.width(), top}, text);
    }
  }

  painter.setPen(Qt::NoPen);
  painter.setBrush(m_isClipped ? m_brushes.get("ClipBrush") : track);
  painter.drawRoundedRect(QRectF(barX, 0, 6, 5), 1, 1);

  if (std::isnan(m_levelDb)) {
    QPen dashed = Draw::pen(scale, 1);
    dashed.setDashPattern({2, 2});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(barX, 8, 6, span).adjusted(0.5, 0.5, -0.5, -0.5), 1, 1);
    return;
  }

  const QBrush normal = m_brushes.get("NormalBrush");
  const QBrush hot = m_brushes.get("HotBrush");
  const double levelShare = deflection(m_levelDb);
  const double hotShare = deflection(m_hotDb);
  const bool silent = std::isinf(m_levelDb) && m_levelDb < 0;
  // Segments are 3 high with a gap of 1, and each is judged by its centre. At height 120 the span
  // is 112 and there are 28 segments; a level of -6 lights the lower 24.
  for (double y = 8 + span - 3; y >= 8 - 0.01; y -= 4) {
    const double share = (8 + span - (y + 1.5)) / span;
    const bool lit = !silent && share <= levelShare;
    painter.fillRect(QRectF(barX, y, 6, 3), lit ? (hotShare <= share ? hot : normal) : track);
  }

  // A peak of -70 dB or less has no deflection and gets no mark.
  const bool peakShown = !std::isnan(m_peakDb) && !(std::isinf(m_peakDb) && m_peakDb < 0) && deflection(m_peakDb) > 0;
  if (peakShown) {
    painter.fillRect(QRectF(barX, roundHalfEven(yOf(m_peakDb)) - 1, 6, 1.5), m_hotDb <= m_peakDb ? hot : normal);
  }
}

}  // namespace plexa::ui
