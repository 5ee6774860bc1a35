#pragma once
// screw: a screw head with its slot, drawn on its own or by the panel surface on its rack ears.
// Pointer input passes through it.
#include <QWidget>

class QPainter;

namespace plexa::ui {

class Screw : public QWidget {
  Q_OBJECT

public:
  explicit Screw(QWidget* parent = nullptr);

  // One screw head of radius r around (cx, cy), colours looked up from the host widget.
  static void drawAt(QPainter& painter, const QWidget* host, double cx, double cy, double r);

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace plexa::ui
