#pragma once
// Drawbar: an organ drawbar, a parameter control whose value grows as the bar is pulled down,
// drawn by DrawbarFace (slot, rod with numbered marks, coloured handle); inside an instrument
// palette the face takes the look of the instrument picture. RockerSwitch: a two-position rocker
// with a lit upper "ON" and lower "OFF" half.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Controls/Parameters/parameter_control_base.hpp"

#include <QAbstractButton>
#include <QWidget>

namespace plexa::ui {

struct DrawbarFaceModel {
  double value = 0;
  double maximum = 8;
  bool hasValue = true;
  bool isHarmonic = false;
  QString toneGroup;
  bool isHot = false;
  bool isFocusVisible = false;
};

class DrawbarFace : public QWidget {
  Q_OBJECT
public:
  explicit DrawbarFace(QWidget* parent = nullptr);

  const DrawbarFaceModel& model() const { return m_model; }
  void setModel(const DrawbarFaceModel& model);
  PanelBrushes& brushes() { return m_brushes; }

  // y of the handle's top edge: 1 at value 0, its bottom 1 above the slot's bottom at the full value.
  static double handleTop(double value, double maximum, double height, double handleHeight);
  // The palette colour key of a tone group ("Sub" -> "BarBrown", ...; exact comparison).
  static QString toneColourKey(const QString& toneGroup);

protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

private:
  DrawbarFaceModel m_model;
  PanelBrushes m_brushes;
};

class Drawbar : public ParameterControlBase {
  Q_OBJECT
public:
  explicit Drawbar(QWidget* parent = nullptr);

  bool isHarmonic() const { return m_isHarmonic; }
  void setIsHarmonic(bool harmonic);
  QString toneGroup() const { return m_toneGroup; }
  void setToneGroup(const QString& group);
  DrawbarFace* face() const { return m_face; }

protected:
  Qt::Orientation dragOrientation() const override { return Qt::Vertical; }
  bool invertsDrag() const override { return true; }
  void syncFace() override;
  void paintEvent(QPaintEvent* event) override;

private:
  bool m_isHarmonic = false;
  QString m_toneGroup;
  DrawbarFace* m_face = nullptr;
  QWidget* m_valueRow = nullptr;
};

class RockerSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit RockerSwitch(QWidget* parent = nullptr);

  QString onText() const { return m_onText; }
  void setOnText(const QString& text);
  QString offText() const { return m_offText; }
  void setOffText(const QString& text);
  // Neither half lit (the indeterminate state of a tri-state switch).
  bool isIndeterminate() const { return m_indeterminate; }
  void setIndeterminate(bool indeterminate);

  QSize sizeHint() const override { return {52, 52}; }
  QSize minimumSizeHint() const override { return {52, 52}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  QString m_onText = QStringLiteral("ON");
  QString m_offText = QStringLiteral("OFF");
  bool m_indeterminate = false;
  bool m_focusVisible = false;
};

}  // namespace plexa::ui
