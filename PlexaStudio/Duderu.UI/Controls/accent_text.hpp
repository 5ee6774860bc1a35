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
};

}  // namespace plexa::ui
