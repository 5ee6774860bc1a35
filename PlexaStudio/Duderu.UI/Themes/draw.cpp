// Draw: pens, circle points, arcs and pixel snapping shared by the custom painters.
#include "Duderu.UI/Themes/draw.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plexa::ui {

QPen Draw::pen(const QBrush& brush, double thickness, Qt::PenCapStyle cap) {
  if (brush.style() == Qt::NoBrush)
    return QPen(Qt::NoPen);
  QPen pen(brush, thickness, Qt::SolidLine, cap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

QPointF Draw::onCircle(double centreX, double centreY, double radius, double angleDegrees) {
  const double a = angleDegrees * std::numbers::pi / 180.0;
  return {centreX + std::cos(a) * radius, centreY + std::sin(a) * radius};
}

QPainterPath Draw::arc(double centreX, double centreY, double radius, double startDegrees,
                       double sweepDegrees) {
  // A full circle is no single arc segment, hence 359.9.
  const double sweep = std::clamp(sweepDegrees, -359.9, 359.9);
  QPainterPath path(onCircle(centreX, centreY, radius, startDegrees));
  // Qt counts angles counter-clockwise on screen; ours run clockwise.
  path.arcTo(QRectF(centreX - radius, centreY - radius, 2 * radius, 2 * radius), -startDegrees,
             -sweep);
  return path;
}

double Draw::crisp(double value, double scale) {
  return (std::floor(value * scale) + 0.5) / scale;
}

}  // namespace plexa::ui
