/*
 * Paints a two-pixel track, then the fill, then a centre mark. setAmount keeps the value as given
 * and asks for a repaint; fillRect clamps it and works out the geometry at paint time.
 */
#include "Duderu.UI/Controls/Cards/amount_bar.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

AmountBar::AmountBar(QWidget* parent)
    : QWidget(parent), m_brushes(this, {{"TrackBrush", "KnobTrack"}, {"FillBrush", "ModulationPrimary"}}) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AmountBar::setAmount(double amount) {
  m_amount = amount;
  update();
}

// With a width of 60 and an amount of -0.5, half is 30 and length 15, so the fill spans 15 to 30;
// +0.5 spans 30 to 45.
std::optional<QRectF> AmountBar::fillRect(double amount, QSizeF size) {
  const double y = roundHalfEven(size.height() / 2) - 1;
  const double a = std::clamp(amount, -1.0, 1.0);
  const double half = size.width() / 2;
  const double length = std::abs(a * half);
  if (length <= 0.3) return std::nullopt;
  return QRectF(std::min(half, half + a * half), y, length, 2);
}

void AmountBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double y = roundHalfEven(height() / 2.0) - 1;
  const QBrush track = m_brushes.get("TrackBrush");
  painter.setBrush(track);
  painter.drawRoundedRect(QRectF(0, y, width(), 2), 1, 1);
  if (const auto fill = fillRect(m_amount, size())) {
    painter.setBrush(m_brushes.get("FillBrush"));
    painter.drawRoundedRect(*fill, 1, 1);
  }
  // Comes last so that the fill can't cover the mark, which reaches two pixels above and below the
  // track.
  painter.fillRect(QRectF(roundHalfEven(width() / 2.0) - 0.5, y - 2, 1, 6), track);
}

}  // namespace plexa::ui
