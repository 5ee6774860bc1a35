#pragma once
// Glyph: draws one 14 x 14 line icon (or any path) scaled to the smaller side of its box and
// centred, stroked at the same width whatever its size, or filled.
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include <QPainterPath>
#include <QWidget>

namespace plexa::ui {

class Glyph : public QWidget {
  Q_OBJECT
public:
  explicit Glyph(QWidget* parent = nullptr);
  Glyph(const QPainterPath& data, QWidget* parent);

  QPainterPath data() const { return m_data; }
  void setData(const QPainterPath& data);
  double strokeThickness() const { return m_strokeThickness; }
  void setStrokeThickness(double thickness);
  bool isFilled() const { return m_isFilled; }
  void setIsFilled(bool filled);
  // "Foreground"
  PanelBrushes& brushes() { return m_brushes; }

  // Scale and offset that fit a 14 x 14 design into the box: the smaller side, centred.
  static QTransform fitTransform(QSizeF box);

  QSize sizeHint() const override { return {14, 14}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QPainterPath m_data;
  double m_strokeThickness = 1.4;
  bool m_isFilled = false;
  PanelBrushes m_brushes;
};

}  // namespace plexa::ui
