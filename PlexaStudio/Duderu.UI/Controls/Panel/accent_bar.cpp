/*
 * Fills its whole box with the accent brush that Section gives for this widget. Without an accent
 * it asks for no size and paints nothing.
 */
#include "Duderu.UI/Controls/Panel/accent_bar.hpp"

#include "Duderu.UI/Controls/Drawing/section.hpp"

#include <QPainter>

#include <cmath>

namespace plexa::ui {

AccentBar::AccentBar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AccentBar::setBarHeight(double height) {
  barHeight_ = height;
  updateGeometry();
}

QSize AccentBar::sizeHint() const {
  if (Section::accent(this).style() == Qt::NoBrush) return {0, 0};
  // A height of 0 or below means 2; fractions round up, so 1.2 asks for 2 pixels.
  return {0, static_cast<int>(std::ceil(barHeight_ > 0 ? barHeight_ : 2))};
}

void AccentBar::paintEvent(QPaintEvent*) {
  const QBrush accent = Section::accent(this);
  if (accent.style() == Qt::NoBrush) return;
  QPainter p(this);
  p.fillRect(rect(), accent);
}

}  // namespace plexa::ui
