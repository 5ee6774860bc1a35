#pragma once
// A wrap panel: items left to right at their size hints, wrapping onto new lines, with a gap
// between items and between lines, so neighbouring items never touch when a gap is set.
#include <QLayout>
#include <QList>

namespace plexa::ui {

class FlowLayout : public QLayout {
public:
  explicit FlowLayout(QWidget* parent = nullptr, int itemSpacing = 0, int lineSpacing = 0);
  ~FlowLayout() override;

  int itemSpacing() const { return itemGap; }
  int lineSpacing() const { return lineGap; }

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items.size()); }
  QLayoutItem* itemAt(int index) const override { return items.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

private:
  int arrange(const QRect& rect, bool place) const;

  QList<QLayoutItem*> items;
  int itemGap;
  int lineGap;
};

}  // namespace plexa::ui
