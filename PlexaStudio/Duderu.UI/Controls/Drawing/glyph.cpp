#include "Duderu.UI/Controls/Drawing/glyph.hpp"

#include <QPainter>

#include <algorithm>

namespace plexa::ui {

Glyph::Glyph(QWidget* parent) : Glyph(QPainterPath(), parent) {}

Glyph::Glyph(const QPainterPath& data, QWidget* parent)
    : QWidget(parent), m_data(data), m_brushes(this, {{"Foreground", "TextSecondary"}}) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Glyph::setData(const QPainterPath& data) {
  m_data = data;
  update();
}

void Glyph::setStrokeThickness(double thickness) {
  m_strokeThickness = thickness;
  update();
}

void Glyph::setIsFilled(bool filled) {
  m_isFilled = filled;
  update();
}

QTransform Glyph::fitTransform(QSizeF box) {
  const double s = std::min(box.width(), box.height()) / 14;
  return QTransform::fromTranslate((box.width() - 14 * s) / 2, (box.height() - 14 * s) / 2).scale(s, s);
}

void Glyph::paintEvent(QPaintEvent*) {
  const QRectF bounds = m_data.boundingRect();
  if (m_data.isEmpty() || (bounds.width() == 0 && bounds.height() == 0)) return;
  const QTransform fit = fitTransform(size());
  const double s = fit.m11();
  if (s <= 0) return;
  const QBrush foreground = m_brushes.get("Foreground");
  if (foreground.style() == Qt::NoBrush) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(fit);
  if (m_isFilled) {
    painter.fillPath(m_data, foreground);
    return;
  }
  QPen pen(foreground, m_strokeThickness / s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  painter.strokePath(m_data, pen);
}

}  // namespace plexa::ui
