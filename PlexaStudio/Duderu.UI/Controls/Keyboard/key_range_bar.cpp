/*
 * Paints a small keyboard and marks a note range on it, in layers: key background, black keys,
 * translucent range and finally the line at the bottom. Each paint builds a KeyboardLayout from
 * the current width and pixel ratio, so the setters just store values and request a repaint.
 */
#include "Duderu.UI/Controls/Keyboard/key_range_bar.hpp"

#include "Duderu.UI/Controls/Keyboard/keyboard_layout.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QPainter>

#include <algorithm>

namespace plexa::ui {

KeyRangeBar::KeyRangeBar(QWidget* parent) : QWidget(parent) {}

void KeyRangeBar::setRange(int low, int high) {
  low_ = low;
  high_ = high;
  update();
}

void KeyRangeBar::setNoteRange(int lowest, int highest) {
  lowestNote_ = lowest;
  highestNote_ = highest;
  update();
}

// A brush that was set wins even if it is an empty one; the token is looked up when none was set.
QBrush KeyRangeBar::brushOr(const std::optional<QBrush>& own, const char* token) const {
  return own ? *own : DesignTokens::brush(this, QString::fromLatin1(token));
}

void KeyRangeBar::paintEvent(QPaintEvent*) {
  const double w = width();
  const double h = height();
  const KeyboardLayout layout(lowestNote_, highestNote_, w, devicePixelRatioF());
  // The white width is 0 when the range holds no white key or the control has no width.
  if (layout.whiteWidth() <= 0 || h < 4) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Reserves 3 units at the bottom: 2 for the range line and 1 as a gap.
  const double keysHeight = h - 3;
  p.setBrush(brushOr(keyBrush_, "SurfaceControlHover"));
  p.drawRoundedRect(QRectF(0, 0, w, keysHeight), 1, 1);
  const QBrush black = brushOr(blackKeyBrush_, "SurfaceInset");
  for (long long n = layout.lowest(); n <= layout.highest(); ++n) {
    const int note = static_cast<int>(n);
    if (!KeyboardLayout::isBlack(note)) continue;
    const KeySpan span = layout.keyExtent(note);
    // At scale 2 the layout may return a black key just 0.5 wide, which is widened to 0.8 here.
    p.fillRect(QRectF(span.left, 0, std::max(span.right - span.left, 0.8), keysHeight * 0.6), black);
  }
  // A range wholly outside the keyboard collapses onto the nearest end: 0..10 on keys 21..108
  // marks note 21.
  const int lo = std::clamp(std::min(low_, high_), layout.lowest(), layout.highest());
  const int hi = std::clamp(std::max(low_, high_), layout.lowest(), layout.highest());
  const double x0 = layout.slice(lo).left;
  const double x1 = layout.slice(hi).right;
  QBrush fill = Section::accentSubtle(this);
  if (fill.style() == Qt::NoBrush) fill = brushOr(rangeFillBrush_, "GraphCurveFill");
  p.fillRect(QRectF(x0, 0, x1 - x0, keysHeight), fill);
  QBrush line = Section::accent(this);
  if (line.style() == Qt::NoBrush) line = brushOr(rangeBrush_, "KnobArc");
  p.setBrush(line);
  p.drawRoundedRect(QRectF(x0, h - 2, x1 - x0, 2), 1, 1);
}

}  // namespace plexa::ui
