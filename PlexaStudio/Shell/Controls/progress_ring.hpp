#pragma once
// The app's busy indicator: a round-capped quarter arc in the accent colour on a 30-pixel ring
// that turns clockwise once every 1.1 seconds while active and stands still otherwise.
#include <QVariantAnimation>
#include <QWidget>

namespace plexa::shell {

class ProgressRing : public QWidget {
  Q_OBJECT
public:
  explicit ProgressRing(QWidget* parent = nullptr);

  bool isActive() const { return active; }
  void setActive(bool value);
  // The arc's current rotation in degrees, 0 to 360.
  double angle() const { return rotation; }

  QSize sizeHint() const override { return {30, 30}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool active = true;
  double rotation = 0;
  QVariantAnimation spin;
};

}  // namespace plexa::shell
