/*
 * Lays out and paints a row of cards joined by arrows on top of ModuleList, which keeps the
 * selection, hover and focus state and handles input. Sizes start from captionSize() of the base,
 * grow into cards in cardSize() and are placed side by side by layoutItems(). An item's box holds
 * its arrow and its card, and cardOf() and connectorRects() take the two parts out again, so they
 * must agree on the same connector span.
 */
#include "Duderu.UI/Controls/Lists/flow_strip.hpp"

#include "Duderu.UI/Controls/Drawing/glyph.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Controls/Drawing/path_data.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>

namespace plexa::ui {
namespace {

// The arrow sits in a 16-pixel box with 4 pixels on either side.
constexpr double kFlowConnectorMargin = 4;
constexpr double kFlowConnectorSize = 16;
// 4 + 16 + 4 = 24 pixels between two neighbouring cards.
constexpr double kFlowConnectorSpan = kFlowConnectorMargin + kFlowConnectorSize + kFlowConnectorMargin;
constexpr double kFlowCardMinWidth = 118;
// Border 1 and padding 12, 9, 12, 10.
constexpr double kFlowCardLeft = 1 + 12;
constexpr double kFlowCardTop = 1 + 9;
constexpr double kFlowCardRight = 12 + 1;
constexpr double kFlowCardBottom = 10 + 1;

const QPainterPath& flowConnectorPath() {
  // A shaft along y = 7 and a two-stroke head meeting at (13, 7). It is parsed on the first call
  // and then shared by all strips.
  static const QPainterPath path = parsePathData(u"M0.5,7 L13,7 M9.5,3.8 L13,7 L9.5,10.2");
  return path;
}

}  // namespace

FlowStrip::FlowStrip(QWidget* parent) : ModuleList(parent) {}

// A caption of 60 by 17 needs 13 + 60 + 13 = 86, raised to 118, and 10 + 17 + 11 = 38 in height; a
// caption 100 wide gives 126.
QSizeF FlowStrip::cardSize(int index) const {
  const QSizeF caption = captionSize(index);
  return {std::max(kFlowCardMinWidth, kFlowCardLeft + caption.width() + kFlowCardRight),
          kFlowCardTop + caption.height() + kFlowCardBottom};
}

QSizeF FlowStrip::naturalSize() const {
  double width = 0;
  double height = 0;
  for (int i = 0; i < count(); ++i) {
    const QSizeF card = cardSize(i);
    // Three cards of 118 make 118 + 142 + 142 = 402. The first has no arrow, and an empty list
    // gives 0 by 0.
    width += card.width() + (i > 0 ? kFlowConnectorSpan : 0);
    height = std::max(height, card.height());
  }
  return {width, height};
}

QList<QRectF> FlowStrip::layoutItems(QSizeF size) const {
  // The row's items all take the row's height.
  const double height = std::max(naturalSize().height(), size.height());
  QList<QRectF> boxes;
  double x = 0;
  for (int i = 0; i < count(); ++i) {
    const double width = cardSize(i).width() + (i > 0 ? kFlowConnectorSpan : 0);
    // Boxes touch, here 0 to 118, 118 to 260 and so on. As indexAt() tests these boxes, pointing
    // at an arrow counts as pointing at the card after it.
    boxes.append(QRectF(x, 0, width, height));
    x += width;
  }
  return boxes;
}

QRectF FlowStrip::cardOf(const QRectF& item, int index) const {
  const double lead = index > 0 ? kFlowConnectorSpan : 0;
  // Only the left edge moves: the item from 118 to 260 has its card from 142 to 260.
  return item.adjusted(lead, 0, 0, 0);
}

QList<QRectF> FlowStrip::connectorRects() const {
  QList<QRectF> arrows;
  const QList<QRectF> boxes = itemRects();
  for (int i = 0; i < boxes.size(); ++i) {
    if (i == 0) {
      // The empty entry keeps arrow i in step with card i, as paintEvent() uses one index for
      // both.
      arrows.append(QRectF());
      continue;
    }
    const QRectF& item = boxes[i];
    arrows.append(QRectF(item.left() + kFlowConnectorMargin, item.center().y() - kFlowConnectorSize / 2,
                         kFlowConnectorSize, kFlowConnectorSize));
  }
  return arrows;
}

// Inset by 1 to lie inside the card's border: a card at 142 that is 118 wide gets a stripe from
// 143, 116 wide.
QRectF FlowStrip::selectedBarOf(const QRectF& card) { return {card.left() + 1, card.top() + 1, card.width() - 2, 2}; }

void FlowStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QList<QRectF> cards = cardRects();
  const QList<QRectF> arrows = connectorRects();
  const QBrush arrowBrush = tokenBrush(this, "TextTertiary");
  for (int i = 0; i < cards.size(); ++i) {
    if (i > 0 && arrowBrush.style() != Qt::NoBrush) {
      painter.save();
      const QTransform fit = Glyph::fitTransform(arrows[i].size());
      painter.translate(arrows[i].topLeft());
      // Combined with the translation, not replacing it: the path is scaled first and then moved
      // to the arrow's box.
      painter.setTransform(fit, true);
      // The pen is scaled along with the path, so its width is divided by the scale to come out at
      // 1.2: at a scale of 1.5 it is 0.8 here.
      QPen pen(arrowBrush, 1.2 / fit.m11(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.strokePath(flowConnectorPath(), pen);
      painter.restore();
    }
    const bool selected = isSelected(i);
    const bool hovered = isHovered(i);
    // Selection wins over hover, and for the edge the focus ring wins over both.
    const char* fill = selected ? "SurfaceSelected" : hovered ? "SurfaceControl" : "SurfaceRaised";
    const char* edge = showsFocusRing(i) ? "FocusRing"
                       : selected        ? "BorderSelected"
                       : hovered         ? "BorderStrong"
                                         : "BorderDefault";
    paintCard(painter, cards[i], tokenBrush(this, fill), tokenBrush(this, edge),
              {cards[i].left() + kFlowCardLeft, cards[i].top() + kFlowCardTop}, i);
    if (selected) {
      const QRectF bar = selectedBarOf(cards[i]);
      QPainterPath stripe;
      // Twice the stripe's height, so that the radius of 2 rounds the upper corners only within
      // the part that stays visible.
      stripe.addRoundedRect(bar.adjusted(0, 0, 0, 2), 2, 2);  // the lower corners are cut off below
      painter.save();
      // Held between save and restore, or the clip would cut off the cards painted next.
      painter.setClipRect(bar);
      painter.fillPath(stripe, tokenBrush(this, "AccentPrimary"));
      painter.restore();
    }
  }
}

}  // namespace plexa::ui
