/*
 * Hosts one child in a zero-margin layout and paints a recessed window around and behind it. The
 * body and its outline come first, then the dark line at the top and the light one at the bottom
 * go over them; the child paints after its parent and so lies on top.
 */
#include "Duderu.UI/Controls/Panel/inset_display.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace plexa::ui {

InsetDisplay::InsetDisplay(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

void InsetDisplay::setChild(QWidget* child) {
  if (child_ == child) return;
  // Deleting the old child also takes it out of the layout, and child_ is a QPointer, so it turns
  // null if the child is destroyed elsewhere.
  delete child_;
  child_ = child;
  if (child) layout_->addWidget(child);
}

QMargins InsetDisplay::padding() const { return layout_->contentsMargins(); }
void InsetDisplay::setPadding(const QMargins& padding) { layout_->setContentsMargins(padding); }

void InsetDisplay::paintEvent(QPaintEvent*) {
  const double w = width();
  const double h = height();
  if (w < 4 || h < 4) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Instrument::brush(this, QStringLiteral("Display"), "SurfaceInset"));
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("KnobBevelShadow")), 1));
  // The half-pixel inset puts the 1-wide outline fully inside the widget.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("PanelRecess")), 2));
  p.drawLine(QPointF(2, 1.5), QPointF(w - 2, 1.5));
  // The middle of the last pixel row: 39.5 for a height of 40.
  const double yb = std::floor(h - 1) + 0.5;
  p.setPen(Draw::pen(DesignTokens::brush(this, QStringLiteral("PanelSheen")), 1));
  p.drawLine(QPointF(2, yb), QPointF(w - 2, yb));
}

}  // namespace plexa::ui
