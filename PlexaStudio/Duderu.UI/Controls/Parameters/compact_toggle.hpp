#pragma once
// CompactToggle: a small on/off switch, a 28 by 16 rounded track with a square knob at its left
// end when off and its right end when on, followed by an optional label (the button's text).
// Click and Space toggle it. Screen readers hear a check box named by its accessible name, else
// its label.
#include <QAbstractButton>
#include <QRectF>

class QPainter;

namespace plexa::ui {

class CompactToggle : public QAbstractButton {
  Q_OBJECT
public:
  explicit CompactToggle(QWidget* parent = nullptr);
  explicit CompactToggle(const QString& label, QWidget* parent = nullptr);

  // What a screen reader hears: the accessible name, else the label.
  QString spokenName() const;
  bool isHovered() const { return hovered_ && isEnabled(); }
  bool isFocusVisible() const { return focusVisible_; }

  QRectF trackRect() const;
  // The knob in the state the toggle is in now.
  QRectF knobRect() const;
  // Where the label's text starts; empty without a label.
  QRectF labelRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QFont labelFont() const;
  void paintFace(QPainter& painter) const;

  bool hovered_ = false;
  bool focusVisible_ = false;
};

}  // namespace plexa::ui
