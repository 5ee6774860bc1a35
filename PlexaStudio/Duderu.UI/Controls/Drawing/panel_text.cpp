#include "Duderu.UI/Controls/Drawing/panel_text.hpp"

#include <QBrush>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace plexa::ui {

QFont panelFont(const QWidget* widget, double size, int weight) {
  QFont font = widget->font();
  if (size <= 0) size = 10.5;  // a size token the theme lacks
  const double dpi = widget->logicalDpiY() > 0 ? widget->logicalDpiY() : 96.0;
  font.setPointSizeF(size * 72.0 / dpi);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setStyle(QFont::StyleNormal);
  font.setStretch(QFont::Unstretched);
  return font;
}

QSizeF panelTextSize(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  return {metrics.horizontalAdvance(text), metrics.height()};
}

void drawPanelText(QPainter& painter, const QFont& font, const QBrush& brush, QPointF topLeft, const QString& text) {
  if (brush.style() == Qt::NoBrush || text.isEmpty()) return;
  painter.save();
  painter.setFont(font);
  painter.setPen(QPen(brush, 1));
  painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
  painter.restore();
}

}  // namespace plexa::ui
