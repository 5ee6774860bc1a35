/*
 * Stacks the cards in a column to the right of a rail and paints both. Sizes start from the
 * caption: cardSize() adds edge and padding, naturalSize() and layoutItems() add the rail column
 * and the gaps, and cardOf() takes those gaps off an item box again to find its card. Nodes and
 * spine are placed from the item boxes, so they follow the same layout. The spine is painted in
 * pieces, item by item, and meets at the item borders because the boxes touch.
 */
#include "Duderu.UI/Controls/Lists/signal_rail.hpp"

#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>

namespace plexa::ui {
namespace {

// The rail column is 22 wide; the card starts 4 right of it and keeps 3 above and below.
constexpr double kRailColumn = 22;
constexpr double kRailCardGapLeft = 4;
constexpr double kRailCardGapVertical = 3;
// The node's centre is this far below the item's top, where the upper spine ends.
constexpr double kRailNodeCentre = 20;
constexpr double kRailNodeSize = 10;
constexpr double kRailSpineWidth = 2;
// Border 1 and padding 10, 8, 10, 9.
constexpr double kRailCardLeft = 1 + 10;
constexpr double kRailCardTop = 1 + 8;
constexpr double kRailCardRight = 10 + 1;
constexpr double kRailCardBottom = 9 + 1;

}  // namespace

SignalRail::SignalRail(QWidget* parent) : ModuleList(parent) {}

// A caption of 100 by 16 gives a card of 11 + 100 + 11 = 122 by 9 + 16 + 10 = 35.
QSizeF SignalRail::cardSize(int index) const {
  const QSizeF caption = captionSize(index);
  return {kRailCardLeft + caption.width() + kRailCardRight, kRailCardTop + caption.height() + kRailCardBottom};
}

// The widest card sets the width and the item heights add up. One card of 122 by 35 needs 22 + 4 +
// 122 = 148 by 35 + 6 = 41; an empty list needs 0 by 0.
QSizeF SignalRail::naturalSize() const {
  double cardWidth = 0;
  double height = 0;
  for (int i = 0; i < count(); ++i) {
    const QSizeF card = cardSize(i);
    cardWidth = std::max(cardWidth, card.width());
    height += card.height() + 2 * kRailCardGapVertical;
  }
  return {count() > 0 ? kRailColumn + kRailCardGapLeft + cardWidth : 0, height};
}

QList<QRectF> SignalRail::layoutItems(QSizeF size) const {
  // The column's items all take the column's width, stacked without gaps.
  const double width = std::max(naturalSize().width(), size.width());
  QList<QRectF> boxes;
  double y = 0;
  for (int i = 0; i < count(); ++i) {
    const double height = cardSize(i).height() + 2 * kRailCardGapVertical;
    boxes.append(QRectF(0, y, width, height));
    y += height;
  }
  return boxes;
}

QRectF SignalRail::cardOf(const QRectF& item, int) const {
  // Must take off exactly what layoutItems() added around the card, or captions no longer fit.
  return item.adjusted(kRailColumn + kRailCardGapLeft, kRailCardGapVertical, 0, -kRailCardGapVertical);
}

QList<QRectF> SignalRail::nodeRects() const {
  QList<QRectF> nodes;
  for (const QRectF& item : itemRects()) {
    // In an item at 0, 0 the node box starts at (22 - 10) / 2 = 6 across and 20 - 5 = 15 down.
    nodes.append(QRectF(item.left() + (kRailColumn - kRailNodeSize) / 2, item.top() + kRailNodeCentre - kRailNodeSize / 2,
                        kRailNodeSize, kRailNodeSize));
  }
  return nodes;
}

QRectF SignalRail::spineRect() const {
  const QList<QRectF> nodes = nodeRects();
  if (nodes.size() < 2) return {};
  const double x = nodes.first().center().x() - kRailSpineWidth / 2;
  return {x, nodes.first().center().y(), kRailSpineWidth, nodes.last().center().y() - nodes.first().center().y()};
}

void SignalRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QList<QRectF> boxes = itemRects();
  const QList<QRectF> nodes = nodeRects();
  const QBrush spine = tokenBrush(this, "BorderStrong");
  for (int i = 0; i < boxes.size(); ++i) {
    const QRectF& item = boxes[i];
    // Gives x = 10 in the 22-wide column, the same as spineRect(), which subtracts half the
    // spine's width from the node centre at 11.
    const double spineX = item.left() + (kRailColumn - kRailSpineWidth) / 2;
    // The first card has no spine above its node, the last none below.
    if (i > 0) painter.fillRect(QRectF(spineX, item.top(), kRailSpineWidth, kRailNodeCentre), spine);
    if (i + 1 < boxes.size())
      painter.fillRect(QRectF(spineX, item.top() + kRailNodeCentre, kRailSpineWidth, item.height() - kRailNodeCentre),
                       spine);
    const bool selected = isSelected(i);
    const bool hovered = isHovered(i);
    // The 2-pixel edge lies inside the node's 10-pixel box.
    painter.setBrush(tokenBrush(this, selected ? "AccentPrimary" : "SurfaceBase"));
    painter.setPen(Draw::pen(tokenBrush(this, selected ? "AccentPrimary" : hovered ? "TextTertiary" : "BorderStrong"), 2));
    // Drawn after this item's spine pieces, so the node covers the point where they meet.
    painter.drawEllipse(nodes[i].adjusted(1, 1, -1, -1));
    // Selection outranks hover in the fill; in the edge the focus ring outranks both.
    const char* fill = selected ? "SurfaceSelected" : hovered ? "SurfaceControl" : "SurfaceRaised";
    const char* edge = showsFocusRing(i) ? "FocusRing"
                       : selected        ? "BorderSelected"
                       : hovered         ? "BorderDefault"
                                         : "BorderSubtle";
    const QRectF card = cardOf(item, i);
    paintCard(painter, card, tokenBrush(this, fill), tokenBrush(this, edge),
              {card.left() + kRailCardLeft, card.top() + kRailCardTop}, i);
  }
}

}  // namespace plexa::ui
