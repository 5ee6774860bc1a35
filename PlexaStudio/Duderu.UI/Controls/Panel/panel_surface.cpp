/*
 * Paints a panel face from back to front: cheeks, rack ears with screws, the face between them,
 * then the sheen lines. Setters only store and request a repaint. paintEvent compares a text key
 * of the inputs with the one stored beside the cached pixmap, calls paintFace only when they
 * differ, and otherwise just copies the pixmap.
 */
#include "Duderu.UI/Controls/Panel/panel_surface.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Panel/screw.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QChildEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace plexa::ui {
namespace {

// A role's colour without fall-back key, or the given colour when the family lacks the role.
QColor roleOr(const QWidget* widget, const char* role, const QColor& otherwise) {
  const QBrush brush = Instrument::brush(widget, QString::fromLatin1(role));
  // Only a solid brush counts as having the role; a gradient or missing brush yields the given
  // colour.
  return brush.style() == Qt::SolidPattern ? brush.color() : otherwise;
}

}  // namespace

PanelSurface::PanelSurface(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelSurface::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // The change goes one way: removing the child later leaves pointer input on.
  if (event->added() && event->child()->isWidgetType()) setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void PanelSurface::setCheekWidth(double width) { cheekWidth_ = width; update(); }
void PanelSurface::setHasRackEars(bool ears) { hasRackEars_ = ears; update(); }
void PanelSurface::setIsBrushed(bool brushed) { isBrushed_ = brushed; update(); }
void PanelSurface::setMaterial(const QString& material) { material_ = material; update(); }
void PanelSurface::setCorner(double corner) { corner_ = corner; update(); }

// Anything new that paintFace reads has to join this key, or paintEvent goes on showing the old
// picture. A plain 800 x 120 panel at ratio 1 starts with "800|120|1|0|0|0|Face|6".
QString PanelSurface::faceKey() const {
  QStringList parts{QString::number(width()), QString::number(height()), QString::number(devicePixelRatioF()),
                    QString::number(cheekWidth_), QString::number(hasRackEars_), QString::number(isBrushed_),
                    material_, QString::number(corner_),
                    QString::number(int(DesignTokens::variantOf(this)))};
  for (const char* role : {"MetalHi", "FaceHi", "MetalLo", "Face", "WoodHi", "Wood"})
    parts.append(Instrument::brush(this, QString::fromLatin1(role)).color().name(QColor::HexArgb));
  for (const char* key : {"SurfaceRaised", "SurfacePanel", "PanelRecess", "PanelSheen"})
    parts.append(DesignTokens::brush(this, QString::fromLatin1(key)).color().name(QColor::HexArgb));
  return parts.join(QLatin1Char('|'));
}

void PanelSurface::paintEvent(QPaintEvent*) {
  if (width() < 4 || height() < 4) return;
  const QString key = faceKey();
  if (face_.isNull() || key != faceKey_) {
    const double ratio = devicePixelRatioF();
    // Rounding up keeps the last partial pixel: 333 units at ratio 1.5 are 499.5 pixels, so the
    // pixmap gets 500.
    face_ = QPixmap(QSize(qCeil(width() * ratio), qCeil(height() * ratio)));
    // With the ratio set before the painter opens, paintFace can draw in widget units.
    face_.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, and the rounded corners must stay see-through.
    face_.fill(Qt::transparent);
    QPainter faceP(&face_);
    paintFace(faceP);
    faceKey_ = key;
  }
  QPainter p(this);
  p.drawPixmap(0, 0, face_);
}

void PanelSurface::paintFace(QPainter& p) {
  const double w = width();
  const double h = height();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);

  const bool metal = material_ == QLatin1String("Metal");
  const QColor top = Instrument::colourOf(
      Instrument::brush(this, metal ? QStringLiteral("MetalHi") : QStringLiteral("FaceHi"), "SurfaceRaised"));
  const QColor bottom = Instrument::colourOf(
      Instrument::brush(this, metal ? QStringLiteral("MetalLo") : QStringLiteral("Face"), "SurfacePanel"));
  // A family without wood roles gets cheeks and ears in the face's own colours.
  const QColor woodHi = roleOr(this, "WoodHi", top);
  const QColor wood = roleOr(this, "Wood", bottom);

  const double c = cheekWidth_;
  if (c > 0) {
    const QPen joint = Draw::pen(DesignTokens::brush(this, QStringLiteral("PanelRecess")), 1.5);
    for (double x : {0.0, w - c}) {
      p.setPen(Qt::NoPen);
      p.setBrush(Instrument::gradient(woodHi, wood, true));
      p.drawRoundedRect(QRectF(x, 0, c, h), corner_, corner_);
      // The joint runs just inside each cheek's inner edge. With width 400 and cheeks of 20, the
      // lines stand at 18.5 and 380.5.
      const double jx = x == 0.0 ? c - 1.5 : x + 0.5;
      p.setPen(joint);
      p.drawLine(QPointF(jx, 0), QPointF(jx, h));
    }
  }

  const double e = hasRackEars_ ? kRackEarWidth : 0;
  if (hasRackEars_) {
    // The ears stand directly inside the cheeks, and a negative cheek width counts as zero. The
    // screws sit on the ear's centre line, 13 being half of its 26.
    for (double x : {std::max(c, 0.0), w - std::max(c, 0.0) - kRackEarWidth}) {
      p.setPen(Qt::NoPen);
      p.setBrush(Instrument::gradient(woodHi, wood, false));
      p.drawRoundedRect(QRectF(x, 0, kRackEarWidth, h), 3, 3);
      Screw::drawAt(p, this, x + 13, 18, 5);
      Screw::drawAt(p, this, x + 13, h - 18, 5);
    }
  }

  // The space taken at each end: cheeks of 20 plus ears give 46, which leaves 308 of a 400 wide
  // panel. The lower limit of 1 keeps the width positive on panels too narrow for their ends.
  const double g = std::max(c, 0.0) + e;
  const double fw = std::max(w - 2 * g, 1.0);
  // Once cheeks or ears form the outer ends, the face meets them with nearly square corners.
  const double radius = (c > 0 || hasRackEars_) ? 2 : corner_;
  p.setPen(Qt::NoPen);
  p.setBrush(Instrument::gradient(top, bottom, false));
  p.drawRoundedRect(QRectF(g, 0, fw, h), radius, radius);

  const QPen sheen = Draw::pen(DesignTokens::brush(this, QStringLiteral("PanelSheen")), 1);
  p.setPen(sheen);
  // Without antialiasing the thin lines stay sharp rather than smearing over two pixel rows.
  p.setRenderHint(QPainter::Antialiasing, false);
  if (isBrushed_) {
    for (double y = 3; y < h; y += 3) p.drawLine(QPointF(g + 2, y + 0.5), QPointF(g + fw - 2, y + 0.5));
  }
  p.drawLine(QPointF(g + 2, 1.5), QPointF(g + fw - 2, 1.5));
}

}  // namespace plexa::ui
