#pragma once
// FlowStrip: a chain of modules in one row, each card after the first preceded by a
// right-pointing arrow. The list has no frame of its own: the cards lie on what is behind it.
#include "Duderu.UI/Controls/Lists/module_list.hpp"

namespace plexa::ui {

class FlowStrip : public ModuleList {
  Q_OBJECT
public:
  explicit FlowStrip(QWidget* parent = nullptr);

  // The arrow's box before each card; an empty box for the first card.
  QList<QRectF> connectorRects() const;
  // The accent stripe along the inside top of a selected card.
  static QRectF selectedBarOf(const QRectF& card);

protected:
  QList<QRectF> layoutItems(QSizeF size) const override;
  QRectF cardOf(const QRectF& item, int index) const override;
  QSizeF naturalSize() const override;
  void paintEvent(QPaintEvent* event) override;

private:
  QSizeF cardSize(int index) const;
};

}  // namespace plexa::ui
