#pragma once
// inset_display: a recessed display window in the family's display glass that holds one child,
// drawn behind it with a shaded top and a sheen along the bottom.
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace plexa::ui {

class InsetDisplay : public QWidget {
  Q_OBJECT

public:
  explicit InsetDisplay(QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  // Takes the child into the display (a previous child is removed and deleted).
  void setChild(QWidget* child);
  QMargins padding() const;
  void setPadding(const QMargins& padding);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QVBoxLayout* layout_;
  QPointer<QWidget> child_;
};

}  // namespace plexa::ui
