#pragma once
// A labelled input: its header above its content, 5 apart, in the secondary text colour at
// 12 pixels, stretched to the width of its container.
#include <QWidget>

class QLabel;

namespace plexa::shell {

class FieldBox : public QWidget {
  Q_OBJECT
public:
  FieldBox(const QString& header, QWidget* content, QWidget* parent = nullptr);

  QLabel* headerLabel() const { return header; }
  QWidget* content() const { return input; }

private:
  void applyColours();

  QLabel* header;
  QWidget* input;
};

}  // namespace plexa::shell
