#pragma once
// accent_swatch: a small square of the section's accent before a section title; it takes no
// room outside every section.
#include <QWidget>

namespace plexa::ui {

class AccentSwatch : public QWidget {
  Q_OBJECT

public:
  explicit AccentSwatch(QWidget* parent = nullptr);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace plexa::ui
