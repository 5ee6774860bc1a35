/*
 * Draws a screw head as a shadow, a shaded disc and a slot, through one static function that
 * serves both the widget and other painters.
 */
#include "Duderu.UI/Controls/Panel/screw.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>

namespace plexa::ui {

Screw::Screw(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void Screw::drawAt(QPainter& painter, const QWidget* host, double cx, double cy, double r) {
  const QColor head = Instrument::colourOf(DesignTokens::brush(host, QStringLiteral("ScrewHead")));
  // The shaded end has 70 percent of each channel, so 200 becomes 140; alpha is carried over
  // separately because fromRgb makes the colour opaque.
  QColor dark = QColor::fromRgb(static_cast<int>(head.red() * 0.7), static_cast<int>(head.green() * 0.7),
                                static_cast<int>(head.blue() * 0.7));
  dark.setAlpha(head.alpha());
  // Callers such as PanelSurface go on drawing with the same painter, so its pen, brush and hints
  // are restored afterwards.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(DesignTokens::brush(host, QStringLiteral("KnobDropShadow")));
  painter.drawEllipse(QPointF(cx + 0.6, cy + 1), r, r);
  painter.setBrush(Instrument::gradient(head, dark, true));
  painter.drawEllipse(QPointF(cx, cy), r, r);
  painter.setPen(Draw::pen(DesignTokens::brush(host, QStringLiteral("ScrewSlot")), 1.2));
  // The angles lie 180 degrees apart, so the slot passes through the centre.
  painter.drawLine(Draw::onCircle(cx, cy, 0.7 * r, 215), Draw::onCircle(cx, cy, 0.7 * r, 35));
  painter.restore();
}

void Screw::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawAt(p, this, width() / 2.0, height() / 2.0, std::min(width(), height()) / 2.0 - 1);
}

}  // namespace plexa::ui
