/*
 * Paints a rounded square in the accent brush that Section gives for this widget, and asks for no
 * size and paints nothing when there is no accent.
 */
#include "Duderu.UI/Controls/Panel/accent_swatch.hpp"

#include "Duderu.UI/Controls/Drawing/section.hpp"

#include <QPainter>

namespace plexa::ui {

AccentSwatch::AccentSwatch(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// 8 units of square and 7 of room to its right.
QSize AccentSwatch::sizeHint() const {
  return Section::accent(this).style() == Qt::NoBrush ? QSize(0, 0) : QSize(15, 8);
}

void AccentSwatch::paintEvent(QPaintEvent*) {
  const QBrush accent = Section::accent(this);
  if (accent.style() == Qt::NoBrush) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  // Centred in the height and kept at the left: in a box 20 high the square starts at (20 - 8) / 2
  // = 6.
  p.drawRoundedRect(QRectF(0, (height() - 8) * 0.5, 8, 8), 2, 2);
}

}  // namespace plexa::ui
