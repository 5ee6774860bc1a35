#pragma once
// Small drawing helpers that every custom painter shares: pens from token brushes, points on a
// circle (angles in degrees, clockwise on screen from the positive x axis), open arcs and
// coordinates snapped to device-pixel centres for sharp one-pixel lines.
#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

namespace plexa::ui {

class Draw {
public:
  // Qt::NoPen when the brush draws nothing; else a pen with miter joins and miter limit 10.
  static QPen pen(const QBrush& brush, double thickness, Qt::PenCapStyle cap = Qt::FlatCap);
  static QPointF onCircle(double centreX, double centreY, double radius, double angleDegrees);
  // An open arc from the start angle over the sweep, the sweep clamped to -359.9..359.9.
  static QPainterPath arc(double centreX, double centreY, double radius, double startDegrees,
                          double sweepDegrees);
  // The centre of the device pixel under v: (floor(v * scale) + 0.5) / scale.
  static double crisp(double value, double scale = 1.0);
};

}  // namespace plexa::ui
