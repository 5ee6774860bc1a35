/*
 * Strokes a rounded outline whose top edge is left open for a title and, if there is one, a
 * trailer. The two width setters store a value and ask for a repaint, and paintEvent turns those
 * widths and the current size into a path through the static outlinePath, which holds all the
 * geometry.
 */
#include "Duderu.UI/Controls/Panel/section_outline.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

SectionOutline::SectionOutline(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SectionOutline::setTitleWidth(double width) { titleWidth_ = width; update(); }
void SectionOutline::setTrailerWidth(double width) { trailerWidth_ = width; update(); }

// The path starts right of the title and runs clockwise to its left side without closing. At width
// 200, title 50 and trailer 30, the title gap spans 10.5 to 70.5 and the trailer gap 149.5 to
// 189.5.
QPainterPath SectionOutline::outlinePath(double width, double height, double titleWidth,
                                         double trailerWidth) {
  const double l = 0.5;
  const double r = width - 0.5;
  const double b = height - 0.5;
  const double t = 0.5;
  QPainterPath path;
  if (r - l < 10 || b - t < 10) return path;
  const double y = std::floor(t + 7) + 0.5;
  const double titleEnd = l + 10 + titleWidth + 10;
  path.moveTo(titleEnd, y);
  if (trailerWidth > 0) {
    const double trailerStart = r - 14 - trailerWidth - 6;
    // The max keeps this piece from running backwards when title and trailer meet; it then has no
    // length.
    path.lineTo(std::max(titleEnd, trailerStart), y);
    path.moveTo(r - 10, y);
  }
  // Corners as quarter arcs of radius 4, clockwise from the top right.
  path.lineTo(r - 4, y);
  path.arcTo(QRectF(r - 8, y, 8, 8), 90, -90);
  path.lineTo(r, b - 4);
  path.arcTo(QRectF(r - 8, b - 8, 8, 8), 0, -90);
  path.lineTo(l + 4, b);
  path.arcTo(QRectF(l, b - 8, 8, 8), 270, -90);
  path.lineTo(l, y + 4);
  path.arcTo(QRectF(l, y, 8, 8), 180, -90);
  path.lineTo(l + 10, y);
  return path;
}

void SectionOutline::paintEvent(QPaintEvent*) {
  const QPainterPath path = outlinePath(width(), height(), titleWidth_, trailerWidth_);
  if (path.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Draw::pen(Instrument::brush(this, QStringLiteral("PrintDim"), "BorderDefault"), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

}  // namespace plexa::ui
