#pragma once
// The small printed labels of the drawn controls: the widget's own font family at a size in
// device-independent units and a CSS weight, measured and drawn from their top-left corner.
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QBrush;
class QPainter;
class QWidget;

namespace plexa::ui {

QFont panelFont(const QWidget* widget, double size = 10.5, int weight = 400);
QSizeF panelTextSize(const QFont& font, const QString& text);
// Draws nothing with Qt::NoBrush.
void drawPanelText(QPainter& painter, const QFont& font, const QBrush& brush, QPointF topLeft, const QString& text);

}  // namespace plexa::ui
