#pragma once
// SegmentedControl: a row of mutually exclusive segments with short captions, one of which is
// always selected while there are items. The style class "compact" makes it smaller.
#include <QStringList>
#include <QWidget>

namespace plexa::ui {

class SegmentedControl : public QWidget {
  Q_OBJECT
public:
  explicit SegmentedControl(QWidget* parent = nullptr);

  QStringList items() const { return m_items; }
  void setItems(const QStringList& items);
  int selectedIndex() const { return m_selectedIndex; }
  void setSelectedIndex(int index);
  bool isCompact() const;
  // Each segment's box in the control.
  QList<QRectF> segmentRects() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
  void selectedIndexChanged(int index);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  double segmentPadding() const { return isCompact() ? 8 : 11; }
  double framePadding() const { return isCompact() ? 1 : 2; }
  double segmentMinHeight() const { return isCompact() ? 18 : 22; }
  QFont segmentFont() const;

  QStringList m_items;
  int m_selectedIndex = -1;
  int m_hovered = -1;
  bool m_focusVisible = false;
};

}  // namespace plexa::ui
