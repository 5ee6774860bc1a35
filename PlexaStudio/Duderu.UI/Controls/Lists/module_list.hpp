#pragma once
// ModuleList: what the two module-chain lists share. A list of selectable module cards, each
// showing a caption (lines split at '\n'); at most one card is selected, none until the user or
// code picks one. A click selects the card under the pointer, the arrow keys move the selection
// (Home and End to the ends), Space selects the card that holds the keyboard focus. Screen readers
// see a list with one item per card, named by its caption. FlowStrip and SignalRail lay the
// cards out and paint them.
#include <QBrush>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace plexa::ui {

class ModuleList : public QWidget {
  Q_OBJECT
public:
  explicit ModuleList(QWidget* parent = nullptr);

  const QStringList& items() const { return items_; }
  // Replacing the items clears the selection.
  void setItems(const QStringList& items);
  int count() const { return static_cast<int>(items_.size()); }
  // -1 while nothing is selected.
  int selectedIndex() const { return selectedIndex_; }
  // -1 clears the selection; an index outside the items changes nothing.
  void setSelectedIndex(int index);
  // The card that holds the keyboard focus ring while the focus came from the keyboard.
  int currentIndex() const { return currentIndex_; }
  int hoveredIndex() const { return hoveredIndex_; }
  bool isFocusVisible() const { return focusVisible_; }

  // Each item's whole box (card and what surrounds it) and its card, in the list.
  QList<QRectF> itemRects() const;
  QList<QRectF> cardRects() const;
  // The item under a point, else -1.
  int indexAt(QPointF point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
  void selectedIndexChanged(int index);

protected:
  // The item boxes laid out in a list of the given size.
  virtual QList<QRectF> layoutItems(QSizeF size) const = 0;
  virtual QRectF cardOf(const QRectF& item, int index) const = 0;
  virtual QSizeF naturalSize() const = 0;

  QFont cardFont() const;
  // The caption's size, every line.
  QSizeF captionSize(int index) const;
  // A card: fill, 1-pixel edge inside its box, caption at the content origin.
  void paintCard(QPainter& painter, const QRectF& card, const QBrush& fill, const QBrush& edge, QPointF contentAt,
                 int index) const;
  // An item's states, which pick its colours.
  bool isSelected(int index) const { return index == selectedIndex_; }
  bool isHovered(int index) const { return index == hoveredIndex_ && isEnabled(); }
  bool showsFocusRing(int index) const { return focusVisible_ && index == currentIndex_; }

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void setHovered(int index);

  QStringList items_;
  int selectedIndex_ = -1;
  int currentIndex_ = -1;
  int hoveredIndex_ = -1;
  bool focusVisible_ = false;
};

}  // namespace plexa::ui
