/*
 * Paints a hardware-style knob from back to front: scale, value arc, drop shadow, cap, bevel, top
 * disc, pointer and focus ring. All radii derive from the shorter side of the widget, so the knob
 * stays round and centred in any rectangle. The setters store state and request a repaint;
 * paintEvent only reads it. Without a value the cap is still drawn, but the scale is dashed and
 * both arc and pointer are left out.
 */
#include "Duderu.UI/Controls/Parameters/physical_knob_face.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Parameters/knob_metrics.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

PhysicalKnobFace::PhysicalKnobFace(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PhysicalKnobFace::paintEvent(QPaintEvent*) {
  const double s = std::min(width(), height());
  if (s < 16) return;
  const double cx = width() / 2.0;
  const double cy = height() / 2.0;
  const double outer = s / 2;
  // The bezel never gets thinner than 5 pixels, so small knobs keep room for scale and arc. For s
  // = 40, outer is 20, bezel 5.2, the cap radius k 14.8 and the top disc t about 10.95.
  const double bezel = std::max(0.13 * s, 5.0);
  const double k = outer - bezel;
  const double t = 0.74 * k;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);

  QPen scalePen = Draw::pen(Instrument::brush(this, QStringLiteral("PrintDim"), "KnobScale"), 1);
  // Dash lengths count in pen widths, here 1 pixel drawn and 2 left open.
  if (!hasValue_) scalePen.setDashPattern({1, 2});
  p.setPen(scalePen);
  for (int i = 0; i <= 10; ++i) {
    // The marks cover 270 degrees: mark 0 at 135, mark 5 at 270 and mark 10 at 405. Both ends and
    // the middle get the longer line.
    const double a = 135 + 27 * i;
    const double length = (i == 0 || i == 5 || i == 10) ? 3.5 : 2;
    p.drawLine(Draw::onCircle(cx, cy, outer - 0.5, a), Draw::onCircle(cx, cy, outer - 0.5 - length, a));
  }

  if (hasValue_ && maximum_ > minimum_) {
    const QBrush arcBrush = isEdited_ ? DesignTokens::brush(this, QStringLiteral("AccentPrimary"))
                                      : Instrument::brush(this, QStringLiteral("Accent"), "KnobArc");
    if (arcBrush.style() != Qt::NoBrush) {
      // A bipolar arc grows from the origin to either side, any other from the minimum.
      const double from = knobAngleOf(isBipolar_ ? origin_ : minimum_, minimum_, maximum_);
      const double to = knobAngleOf(value_, minimum_, maximum_);
      const double sweep = std::abs(to - from);
      // A round cap would turn an almost empty arc into a visible dot, so sweeps up to half a
      // degree are skipped.
      if (sweep > 0.5) {
        p.setPen(Draw::pen(arcBrush, 2, Qt::RoundCap));
        // Starting at the smaller angle keeps the sweep positive on both sides of the origin: from
        // 270 to 216 is drawn as 54 degrees starting at 216.
        p.drawPath(Draw::arc(cx, cy, outer - 4.5, std::min(from, to), sweep));
      }
    }
  }

  p.setPen(Qt::NoPen);
  p.setBrush(DesignTokens::brush(this, QStringLiteral("KnobDropShadow")));
  // Painted before the cap, which covers all but the offset rim.
  p.drawEllipse(QPointF(cx + 0.8, cy + 1.6), k + 0.5, k + 0.5);

  const QColor cap = Instrument::colourOf(Instrument::brush(this, QStringLiteral("Cap"), "KnobCap"));
  p.setBrush(Instrument::gradient(Instrument::lift(cap, 0.12), Instrument::lift(cap, -0.18), true));
  p.drawEllipse(QPointF(cx, cy), k, k);

  p.setBrush(Qt::NoBrush);
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelHighlight")), 1.2));
  // Highlight and shadow are 180 degrees apart and 130 long, which leaves a gap of 50 degrees
  // between them on either side.
  p.drawPath(Draw::arc(cx, cy, k - 0.6, 160, 130));
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelShadow")), 1.2));
  p.drawPath(Draw::arc(cx, cy, k - 0.6, -20, 130));

  const QBrush capHiBrush = Instrument::brush(this, QStringLiteral("CapHi"), "KnobCapHover");
  const QColor capHi = capHiBrush.style() == Qt::SolidPattern ? capHiBrush.color() : cap;
  p.setBrush(Instrument::gradient(Instrument::lift(capHi, isHot_ ? 0.08 : 0), cap, true));
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelShadow")), 0.8));
  p.drawEllipse(QPointF(cx, cy), t, t);

  p.setBrush(Qt::NoBrush);
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelHighlight")), 1));
  p.drawPath(Draw::arc(cx, cy, t - 0.8, 170, 110));

  if (hasValue_) {
    const double a = knobAngleOf(value_, minimum_, maximum_);
    // The pointer is 1.8 pixels wide at s = 40 and does not go below 1.6 on smaller knobs.
    p.setPen(Draw::pen(Instrument::brush(this, QStringLiteral("Print"), "KnobPointer"), std::max(0.045 * s, 1.6),
                       Qt::RoundCap));
    // The line runs past the edge of the top disc almost to the cap's rim, so it has to come after
    // both.
    p.drawLine(Draw::onCircle(cx, cy, 0.28 * t, a), Draw::onCircle(cx, cy, k - 1.5, a));
  }

  const QBrush focus = DesignTokens::brush(this, QStringLiteral("FocusRing"));
  if (isFocusVisible_ && focus.style() != Qt::NoBrush) {
    p.setPen(Draw::pen(focus, 1.5));
    // The brush is still empty from the bevel step, so this adds an outline and does not cover the
    // knob.
    p.drawEllipse(QPointF(cx, cy), outer + 1, outer + 1);
  }
}

}  // namespace plexa::ui
