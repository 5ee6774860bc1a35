// FlowLayout: one pass that either measures or places, so height-for-width and placement agree.
#include "Duderu.UI/Gallery/flow_layout.hpp"

#include <QWidget>

#include <algorithm>

namespace plexa::ui {

FlowLayout::FlowLayout(QWidget* parent, int itemSpacing, int lineSpacing)
    : QLayout(parent), itemGap(std::max(0, itemSpacing)), lineGap(std::max(0, lineSpacing)) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  // takeAt gives up ownership of the item, so it has to be deleted here; repeatedly taking index 0
  // empties the list.
  while (QLayoutItem* item = takeAt(0))
    delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items.size())
    return nullptr;
  return items.takeAt(index);
}

// Only the width decides where lines wrap, so a rectangle of height zero is enough for measuring.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items)
    size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  for (QLayoutItem* item : items) {
    if (item->widget() && item->widget()->isHidden())
      continue;
    const QSize size = item->sizeHint();
    // An item at the line start never wraps, so one wider than the area gets its own line.
    // QRect::right() is x + width - 1, hence the + 1: in a width of 100, an item 48 wide at x 52
    // ends exactly at 100 and stays.
    if (x > area.x() && x + size.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + lineGap;
      lineHeight = 0;
    }
    if (place)
      item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + itemGap;
    lineHeight = std::max(lineHeight, size.height());
  }
  // The top margin is already inside y; lineHeight adds the last line.
  return y + lineHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace plexa::ui
