#pragma once
// accent_bar: a thin rule of the section's accent (2 units unless a fixed height is given);
// it takes no room outside every section.
#include <QWidget>

namespace plexa::ui {

class AccentBar : public QWidget {
  Q_OBJECT

public:
  explicit AccentBar(QWidget* parent = nullptr);

  // A height of its own; 0 keeps the default 2.
  void setBarHeight(double height);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double barHeight_ = 0;
};

}  // namespace plexa::ui
