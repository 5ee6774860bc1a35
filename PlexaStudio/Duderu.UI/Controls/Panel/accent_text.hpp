#pragma once
// accent_text: a label in the text colour of the section it sits in; outside every section it
// keeps its ordinary colour. A colour set on the label itself wins.
#include <QLabel>

namespace plexa::ui {

class AccentText : public QLabel {
  Q_OBJECT

public:
  explicit AccentText(const QString& text = {}, QWidget* parent = nullptr);

  void updateAccent();

protected:
  bool event(QEvent* event) override;
  // The accent is read again at paint time, so a label moved into a section follows it.
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace plexa::ui
