#pragma once
// lamp: a round indicator lamp, lit in the family's accent (or another role or token) or dark.
// Pointer input passes through it.
#include <QString>
#include <QWidget>

namespace plexa::ui {

class Lamp : public QWidget {
  Q_OBJECT

public:
  explicit Lamp(QWidget* parent = nullptr);

  bool isLit() const { return isLit_; }
  void setIsLit(bool lit);
  // A role of the family, else a token key; AccentPrimary when it names neither.
  const QString& litPart() const { return litPart_; }
  void setLitPart(const QString& part);

  QSize sizeHint() const override { return {9, 9}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool isLit_ = false;
  QString litPart_ = QStringLiteral("Accent");
};

}  // namespace plexa::ui
