#pragma once
// SignalRail: a chain of modules stacked in one column beside a rail: a spine line with a round
// node for each card, running from the first card's node to the last card's node.
#include "Duderu.UI/Controls/Lists/module_list.hpp"

namespace plexa::ui {

class SignalRail : public ModuleList {
  Q_OBJECT
public:
  explicit SignalRail(QWidget* parent = nullptr);

  // Each card's node, its outer 10 by 10 box.
  QList<QRectF> nodeRects() const;
  // The spine, 2 wide, from the first node's centre to the last one's; empty with fewer than two
  // cards.
  QRectF spineRect() const;

protected:
  QList<QRectF> layoutItems(QSizeF size) const override;
  QRectF cardOf(const QRectF& item, int index) const override;
  QSizeF naturalSize() const override;
  void paintEvent(QPaintEvent* event) override;

private:
  QSizeF cardSize(int index) const;
};

}  // namespace plexa::ui
