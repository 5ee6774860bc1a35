/*
 * Paints a hardware-style fader from back to front: scale, slot, lit bar, cap shadow, cap, its
 * lines and the focus ring. The setters only store a value and ask for a repaint, and paintEvent
 * reads that state without changing it. Ticks and cap share one mapping, in which the travel is
 * the height less 22 and starts at y = 11, so a change to one position helper must be matched in
 * the others.
 */
#include "Duderu.UI/Controls/Parameters/physical_fader_face.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

PhysicalFaderFace::PhysicalFaderFace(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Rounding puts the centre on a whole pixel, and the shift of 6 makes room for the scale on the
// left: a width of 34 gives 23.
double PhysicalFaderFace::slotCentre(double width) { return roundHalfEven(width / 2) + 6; }

// With a travel of 100, tick 0 lies at 111.5, tick 5 at 61.5 and tick 10 at 11.5; the half pixel
// keeps the 1-pixel line sharp.
double PhysicalFaderFace::tickY(int i, double travel) {
  return std::floor((1 - i / 10.0) * travel + 11) + 0.5;
}

double PhysicalFaderFace::capCentreY(double value, double minimum, double maximum, double travel) {
  // An empty or reversed range puts the cap at the bottom. Clamp lets NaN through, so it is caught
  // below and also counts as 0. Value 64 in 0 to 127 with a travel of 127 gives y = 74.
  const double f = maximum > minimum ? std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0) : 0.0;
  return (1 - (std::isnan(f) ? 0.0 : f)) * travel + 11;
}

double PhysicalFaderFace::capWidth(double width) { return std::min(width - 14, 26.0); }

void PhysicalFaderFace::paintEvent(QPaintEvent*) {
  const double w = width();
  const double h = travel(height());
  // Faces less than 42 pixels high stay blank.
  if (h < 20) return;
  const double x0 = slotCentre(w);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QBrush scale = Instrument::brush(this, QStringLiteral("PrintDim"), "KnobScale");
  const QFont font = panelFont(this);
  for (int i = 0; i <= 10; ++i) {
    const double y = tickY(i, h);
    const double length = i % 2 == 0 ? 5 : 3;
    p.setPen(Draw::pen(scale, 1));
    p.drawLine(QPointF(x0 - 9 - length, y), QPointF(x0 - 9, y));
    // All eleven ticks are drawn, but just the two ends carry a number.
    if (i != 0 && i != 10) continue;
    const QString label = QString::number(i);
    const QSizeF size = panelTextSize(font, label);
    drawPanelText(p, font, scale, QPointF(x0 - 16 - size.width(), y - size.height() / 2), label);
  }
  p.setBrush(DesignTokens::brush(this, QStringLiteral("PanelRecess")));
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("PanelSheen")), 1));
  // The slot reaches 2 pixels past the travel at both ends.
  p.drawRoundedRect(QRectF(x0 - 3, 9, 6, h + 4), 3, 3);
  // Without a value the scale and the empty slot remain, with no bar or cap.
  if (!hasValue_) return;

  const double c = capCentreY(value_, minimum_, maximum_, h);
  p.setPen(Qt::NoPen);
  p.setBrush(Instrument::brush(this, QStringLiteral("Accent"), "KnobArc"));
  // The bar runs from the cap's centre to the bottom of the travel, so its height is 0 at the
  // minimum.
  p.drawRoundedRect(QRectF(x0 - 1, c, 2, h + 11 - c), 1, 1);

  const double cw = capWidth(w);
  // The cap reaches 9 pixels either side of its centre, so at both ends of the travel it stops 2
  // pixels short of the widget's edge.
  const QRectF capRect(x0 - cw / 2, c - 9, cw, 18);
  p.setBrush(DesignTokens::brush(this, QStringLiteral("KnobDropShadow")));
  p.drawRoundedRect(capRect.translated(0.8, 1.8), 3, 3);
  const QColor cap = Instrument::colourOf(Instrument::brush(this, QStringLiteral("Cap"), "KnobCap"));
  const QBrush capHiBrush = Instrument::brush(this, QStringLiteral("CapHi"), "KnobCapHover");
  // A highlight brush that is not a plain colour has no single colour to lift, so the cap colour
  // stands in.
  const QColor capHi = capHiBrush.style() == Qt::SolidPattern ? capHiBrush.color() : cap;
  p.setBrush(Instrument::gradient(Instrument::lift(capHi, isHot_ ? 0.1 : 0), cap, false));
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelShadow")), 0.8));
  p.drawRoundedRect(capRect, 3, 3);
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelHighlight")), 1));
  p.drawLine(QPointF(capRect.x() + 2, std::floor(c - 8) + 0.5), QPointF(capRect.x() + cw - 2, std::floor(c - 8) + 0.5));
  p.setPen(Draw::pen(Instrument::brush(this, QStringLiteral("Print"), "KnobPointer"), 1.6));
  p.drawLine(QPointF(capRect.x() + 4, std::floor(c) + 0.5), QPointF(capRect.x() + cw - 4, std::floor(c) + 0.5));
  const QBrush focus = DesignTokens::brush(this, QStringLiteral("FocusRing"));
  if (isFocusVisible_ && focus.style() != Qt::NoBrush) {
    p.setBrush(Qt::NoBrush);
    p.setPen(Draw::pen(focus, 1.5));
    p.drawRoundedRect(capRect.adjusted(-2.5, -2.5, 2.5, 2.5), 4, 4);
  }
}

}  // namespace plexa::ui
