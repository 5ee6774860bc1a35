#pragma once
// ModulationChip: one modulation route as a chip (source, arrow, destination, amount text and a
// bipolar amount bar); a left press, Enter or Space runs its command when it may run.
#include <QVariant>
#include <QWidget>

#include <functional>

namespace plexa::ui {

class AmountBar;

class ModulationChip : public QWidget {
  Q_OBJECT
public:
  using Command = std::function<void(const QVariant&)>;
  using CanRun = std::function<bool(const QVariant&)>;

  explicit ModulationChip(QWidget* parent = nullptr);

  QString source() const { return m_source; }
  void setSource(const QString& source);
  QString destination() const { return m_destination; }
  void setDestination(const QString& destination);
  QString amountText() const { return m_amountText; }
  void setAmountText(const QString& text);
  double amount() const { return m_amount; }
  void setAmount(double amount);
  bool isSelected() const { return m_isSelected; }
  void setIsSelected(bool selected);
  // The command and, optionally, whether it may run now (it may when none is given).
  void setCommand(Command command, CanRun canRun = {});
  QVariant commandParameter() const { return m_parameter; }
  void setCommandParameter(const QVariant& parameter) { m_parameter = parameter; }
  bool hasPseudoClass(const QString& name) const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  bool isInactive() const;
  void runCommand();
  void layoutBar();

  QString m_source;
  QString m_destination;
  QString m_amountText;
  double m_amount = 0;
  bool m_isSelected = false;
  bool m_focusVisible = false;
  Command m_command;
  CanRun m_canRun;
  QVariant m_parameter;
  AmountBar* m_bar = nullptr;
};

}  // namespace plexa::ui
