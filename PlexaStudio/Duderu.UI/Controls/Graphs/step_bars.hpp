#pragma once
// StepBars: a row of bipolar step values (-100 ... +100) as a step sequencer shows them: bars up
// or down from a centre line, an active range, special steps as labelled dashed boxes, a selected
// step, a focus ring and step numbers. Dragging paints values, arrow keys edit the selected step;
// the control never changes Values itself but reports each edit through its EditStep callback.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace plexa::ui {

class StepBars : public QWidget {
  Q_OBJECT
public:
  using EditStep = std::function<void(int step, int value)>;

  explicit StepBars(QWidget* parent = nullptr);

  QList<double> values() const { return m_values; }
  void setValues(const QList<double>& values);
  // One label per step, a null string for an ordinary step. A list shorter than the values is
  // refused (the control keeps no specials) so that every step it reads has an entry.
  QStringList specials() const { return m_specials; }
  bool setSpecials(const QStringList& specials);
  int startStep() const { return m_startStep; }
  void setStartStep(int step);
  int endStep() const { return m_endStep; }
  void setEndStep(int step);
  int selectedIndex() const { return m_selectedIndex; }
  void setSelectedIndex(int index);
  bool hasValue() const { return m_hasValue; }
  void setHasValue(bool hasValue);
  bool isInteracting() const { return m_isInteracting; }
  void setEditStep(EditStep callback) { m_editStep = std::move(callback); }
  // "BarBrush", "DimBrush", "GridBrush", "SelectionBrush", "LabelBrush", "FocusBrush"
  PanelBrushes& brushes() { return m_brushes; }

  QRectF plot() const;
  // A step's column, and where a special step's label stands inside its dashed box: across when
  // it fits, else smaller, else reading upwards; none when even that has no room.
  QRectF column(int index) const;
  struct SpecialLabel {
    QString text;
    QRectF rect;
    double fontSize = 0;
    bool upright = true;
  };
  std::optional<SpecialLabel> specialLabel(int index) const;
  int indexAt(double x) const;
  int valueAt(double y) const;
  void paint(double x, double y);

  QSize sizeHint() const override { return {324, 122}; }

Q_SIGNALS:
  void selectedIndexChanged(int index);
  void isInteractingChanged(bool interacting);

protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool isSpecial(int index) const;
  void setInteracting(bool interacting);

  QList<double> m_values;
  QStringList m_specials;
  int m_startStep = 1;
  int m_endStep = 16;
  int m_selectedIndex = 0;
  bool m_hasValue = true;
  bool m_isInteracting = false;
  EditStep m_editStep;
  bool m_dragging = false;
  bool m_focusShown = false;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
