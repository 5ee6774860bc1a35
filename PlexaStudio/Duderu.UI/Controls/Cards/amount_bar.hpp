#pragma once
// AmountBar: a thin bipolar bar for a modulation amount from -1 to 1, filled from the centre to
// the right for positive amounts and to the left for negative ones, with a centre mark.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QRectF>
#include <QWidget>

#include <optional>

namespace plexa::ui {

class AmountBar : public QWidget {
  Q_OBJECT
public:
  explicit AmountBar(QWidget* parent = nullptr);

  double amount() const { return m_amount; }
  void setAmount(double amount);
  // "TrackBrush", "FillBrush"
  PanelBrushes& brushes() { return m_brushes; }

  // The fill's rectangle in a bar of the given size; none when it is 0.3 long or less.
  static std::optional<QRectF> fillRect(double amount, QSizeF size);

  QSize sizeHint() const override { return {60, 6}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double m_amount = 0;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
