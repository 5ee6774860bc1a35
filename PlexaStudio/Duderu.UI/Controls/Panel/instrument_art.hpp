#pragma once
// InstrumentArt: the instrument pictures shipped with the library (loaded once per name and
// cached, a missing one included) and the soft stage backdrop, floor shadow and lacquered edge
// that the picture controls share. The pictures here are simple placeholder drawings of the
// pictures' names and pixel sizes.
#include <QBrush>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;
class QWidget;

namespace plexa::ui {

class InstrumentArt {
public:
  // The picture of a file name (case-insensitive), or none; a failed name is not tried again.
  static std::optional<QImage> load(const QString& fileName);
  // A vertical gradient over the filled area in the lacquer edge tokens (light, edge, deep).
  static QBrush lacquerEdge(const QWidget* widget, const QRectF& area);
  static void drawStage(QPainter& painter, const QWidget* widget, const QRectF& area);
  static void drawFloorShadow(QPainter& painter, const QWidget* widget, const QRectF& area);
  // A token's solid colour, fully transparent black when there is none.
  static QColor tokenColour(const QWidget* widget, const char* token);
};

}  // namespace plexa::ui
