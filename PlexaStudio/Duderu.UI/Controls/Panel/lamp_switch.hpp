#pragma once
// lamp_switch: a lit push switch of the instrument panel. A toggle button with a caption, an
// optional dim state text and a lamp that is lit exactly while the switch is checked. Screen
// readers hear its accessible name, else its caption, else its state text.
#include <QAbstractButton>
#include <QString>

namespace plexa::ui {

class Lamp;
class PrintText;

class LampSwitch : public QAbstractButton {
  Q_OBJECT

public:
  // How opaque a switch that takes no press is drawn.
  static constexpr double kDisabledOpacity = 0.4;

  explicit LampSwitch(QWidget* parent = nullptr);

  // The caption; a null text is unset, an empty one is set.
  const QString& caption() const { return caption_; }
  void setCaption(const QString& caption);
  const QString& stateText() const { return stateText_; }
  void setStateText(const QString& text);
  bool isOn() const { return isOn_; }
  // What a screen reader hears: accessible name, else caption, else state text.
  QString spokenName() const;

  QSize sizeHint() const override;

Q_SIGNALS:
  void isOnChanged(bool on);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  void onToggled(bool checked);

  QString caption_;
  QString stateText_;
  bool isOn_ = false;
  Lamp* lamp_;
  PrintText* captionText_;
  PrintText* stateLabel_;
};

}  // namespace plexa::ui
