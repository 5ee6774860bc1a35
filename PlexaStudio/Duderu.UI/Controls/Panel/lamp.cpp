/*
 * Paints a round lamp, either glowing or dark. The setters store their value and request a
 * repaint, and paintEvent looks the colour up afresh each time, so nothing has to be refreshed
 * when the family in force changes beyond painting again.
 */
#include "Duderu.UI/Controls/Panel/lamp.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace plexa::ui {

Lamp::Lamp(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void Lamp::setIsLit(bool lit) { isLit_ = lit; update(); }
void Lamp::setLitPart(const QString& part) { litPart_ = part; update(); }

void Lamp::paintEvent(QPaintEvent*) {
  // The spare unit is for the glow, whose radius of r + 1 just reaches the widget's edge. A 9 x 9
  // lamp gets r = 3.5 and a lens radius of 2.52.
  const double r = std::min(width(), height()) / 2.0 - 1;
  if (r < 2) return;
  const double cx = width() / 2.0;
  const double cy = height() / 2.0;
  const double lens = 0.72 * r;
  QBrush lampBrush = Instrument::brush(this, litPart_);
  if (lampBrush.style() == Qt::NoBrush) lampBrush = DesignTokens::brush(this, litPart_);
  if (lampBrush.style() == Qt::NoBrush) lampBrush = DesignTokens::brush(this, QStringLiteral("AccentPrimary"));

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (isLit_ && lampBrush.style() == Qt::SolidPattern) {
    const QColor c = lampBrush.color();
    QRadialGradient glow(0.5, 0.5, 0.5);
    // Bounding mode makes 0.5 the middle of the ellipse drawn, so the glow fades out exactly at
    // its rim at any size.
    glow.setCoordinateMode(QGradient::ObjectBoundingMode);
    glow.setColorAt(0, QColor(c.red(), c.green(), c.blue(), 110));
    glow.setColorAt(1, QColor(c.red(), c.green(), c.blue(), 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(cx, cy), r + 1, r + 1);
    p.setBrush(lampBrush);
    p.drawEllipse(QPointF(cx, cy), lens, lens);
    const double s = 0.22 * r;
    p.setBrush(DesignTokens::brush(this, QStringLiteral("KnobBevelHighlight")));
    p.drawEllipse(QPointF(cx - s, cy - s), s, s);
    return;
  }
  p.setBrush(DesignTokens::brush(this, QStringLiteral("PanelRecess")));
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelHighlight")), 0.8));
  p.drawEllipse(QPointF(cx, cy), lens, lens);
}

}  // namespace plexa::ui
