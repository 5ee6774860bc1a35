/*
 * Loads pictures from the library's resources through a cache, and builds the gradients that
 * picture controls draw around them. The drawing helpers read their colours from the widget's
 * tokens on each call through tokenColour(), so they keep no state; only load() does, behind a
 * mutex.
 */
#include "Duderu.UI/Controls/Panel/instrument_art.hpp"

#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QDir>
#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRadialGradient>

// The library is static: its pictures are registered on first use.
static void registerInstrumentPictures() { Q_INIT_RESOURCE(instruments); }

namespace plexa::ui {

std::optional<QImage> InstrumentArt::load(const QString& fileName) {
  static QMutex lock;
  static QHash<QString, std::optional<QImage>> cache;
  // A static initialiser runs once, before the first folder listing. The helper stands outside the
  // namespace because Q_INIT_RESOURCE cannot be used inside one.
  static const bool registered = (registerInstrumentPictures(), true);
  Q_UNUSED(registered);
  const QString key = fileName.toCaseFolded();
  QMutexLocker locker(&lock);
  // A cached empty value is a hit too, so a missing or unreadable picture costs one search only.
  if (const auto found = cache.constFind(key); found != cache.cend()) return *found;
  std::optional<QImage> picture;
  const QDir folder(QStringLiteral(":/Duderu.UI/Assets/Instruments"));
  // Resource paths are case-sensitive, so the folder is listed and each name compared in folded
  // case.
  for (const QString& entry : folder.entryList(QDir::Files)) {
    if (entry.toCaseFolded() != key) continue;
    const QImage image(folder.filePath(entry));
    if (!image.isNull()) picture = image;
  }
  cache.insert(key, picture);
  return picture;
}

QColor InstrumentArt::tokenColour(const QWidget* widget, const char* token) {
  const QBrush brush = tokenBrush(widget, token);
  // Gradient and pattern brushes count as no colour here, since a gradient stop needs one plain
  // colour.
  if (brush.style() != Qt::SolidPattern) return QColor(0, 0, 0, 0);
  return brush.color();
}

QBrush InstrumentArt::lacquerEdge(const QWidget* widget, const QRectF& area) {
  // The gradient runs in the painter's coordinates, so area must be the very rectangle that is
  // filled with the brush.
  QLinearGradient gradient(area.topLeft(), area.bottomLeft());
  gradient.setColorAt(0, tokenColour(widget, "LacquerEdgeLight"));
  gradient.setColorAt(0.3, tokenColour(widget, "LacquerEdge"));
  gradient.setColorAt(1, tokenColour(widget, "LacquerEdgeDeep"));
  return gradient;
}

void InstrumentArt::drawStage(QPainter& painter, const QWidget* widget, const QRectF& area) {
  if (area.isEmpty()) return;
  const QPointF centre(area.left() + 0.55 * area.width(), area.top() + 0.42 * area.height());
  // A circle of radius 1 stretched to 0.62 of the width across and 0.75 of the height down.
  QRadialGradient gradient(QPointF(0, 0), 1);
  gradient.setColorAt(0, tokenColour(widget, "PhotoStageGlow"));
  gradient.setColorAt(0.55, tokenColour(widget, "PhotoStageHaze"));
  gradient.setColorAt(1, QColor(0, 0, 0, 0));
  QBrush brush(gradient);
  // Points are scaled first and moved second. An area of 200 by 100 at 0, 0 gets its centre at
  // 110, 42 and radii of 124 and 75; beyond them the last, transparent stop goes on, so nothing is
  // painted there.
  brush.setTransform(QTransform::fromTranslate(centre.x(), centre.y()).scale(0.62 * area.width(), 0.75 * area.height()));
  painter.fillRect(area, brush);
}

void InstrumentArt::drawFloorShadow(QPainter& painter, const QWidget* widget, const QRectF& area) {
  if (area.isEmpty()) return;
  QRadialGradient gradient(QPointF(0, 0), 1);
  gradient.setColorAt(0, tokenColour(widget, "PhotoShadow"));
  gradient.setColorAt(0.6, tokenColour(widget, "PhotoShadowSoft"));
  gradient.setColorAt(1, QColor(0, 0, 0, 0));
  QBrush brush(gradient);
  // The radii are half the area's sides, so the shadow fades to nothing exactly at the rim of the
  // ellipse drawn below.
  brush.setTransform(
      QTransform::fromTranslate(area.center().x(), area.center().y()).scale(area.width() / 2, area.height() / 2));
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawEllipse(area);
  painter.restore();
}

}  // namespace plexa::ui
