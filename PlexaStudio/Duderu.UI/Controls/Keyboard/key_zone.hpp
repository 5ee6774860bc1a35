#pragma once
// key_zone: one coloured zone over a range of notes, shown in the piano keyboard's band (on the
// sample screens: the keys one sample of a multisample plays). Low may exceed High: drawing
// orders the two, edge drags keep Low at or below High. Every property change that the keyboard
// shows is announced through propertyChanged with the property's name.
#include <QObject>
#include <QString>

namespace plexa::ui {

class KeyZone : public QObject {
  Q_OBJECT

public:
  explicit KeyZone(QObject* parent = nullptr) : QObject(parent) {}

  int low() const { return low_; }
  int high() const { return high_; }
  const QString& label() const { return label_; }
  int colorIndex() const { return colorIndex_; }
  int row() const { return row_; }
  int lowRampKeys() const { return lowRampKeys_; }
  int highRampKeys() const { return highRampKeys_; }
  bool isSelected() const { return isSelected_; }
  bool isEditable() const { return isEditable_; }
  bool isDimmed() const { return isDimmed_; }

  void setLow(int value) { set(low_, value, QStringLiteral("Low")); }
  void setHigh(int value) { set(high_, value, QStringLiteral("High")); }
  void setLabel(const QString& value) { set(label_, value, QStringLiteral("Label")); }
  void setColorIndex(int value) { set(colorIndex_, value, QStringLiteral("ColorIndex")); }
  void setRow(int value) { set(row_, value, QStringLiteral("Row")); }
  void setLowRampKeys(int value) { set(lowRampKeys_, value, QStringLiteral("LowRampKeys")); }
  void setHighRampKeys(int value) { set(highRampKeys_, value, QStringLiteral("HighRampKeys")); }
  void setSelected(bool value) { set(isSelected_, value, QStringLiteral("IsSelected")); }
  void setEditable(bool value) { set(isEditable_, value, QStringLiteral("IsEditable")); }
  void setDimmed(bool value) { set(isDimmed_, value, QStringLiteral("IsDimmed")); }

Q_SIGNALS:
  void propertyChanged(const QString& name);

private:
  template <typename T>
  void set(T& field, const T& value, const QString& name) {
    if (field == value) return;
    field = value;
    Q_EMIT propertyChanged(name);
  }

  int low_ = 0;
  int high_ = 0;
  QString label_;
  int colorIndex_ = 0;
  int row_ = 0;
  int lowRampKeys_ = 0;
  int highRampKeys_ = 0;
  bool isSelected_ = false;
  bool isEditable_ = false;
  bool isDimmed_ = false;
};

}  // namespace plexa::ui
