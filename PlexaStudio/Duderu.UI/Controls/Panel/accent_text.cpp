/*
 * Copies the section's text accent into the label's own palette, where QLabel picks it up when
 * drawing. The copy is refreshed on construction, on a parent or palette change, and before each
 * paint.
 */
#include "Duderu.UI/Controls/Panel/accent_text.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"

#include <QEvent>

namespace plexa::ui {

AccentText::AccentText(const QString& text, QWidget* parent) : QLabel(text, parent) { updateAccent(); }

void AccentText::updateAccent() {
  const QBrush accent = Section::accentText(this);
  if (accent.style() == Qt::NoBrush) {
    // An empty palette clears WA_SetPalette, so the label inherits its colours again.
    if (testAttribute(Qt::WA_SetPalette)) setPalette(QPalette());
    return;
  }
  // Setting a palette asks for a repaint, and painting comes back here; without this check the
  // label would keep repainting itself.
  if (testAttribute(Qt::WA_SetPalette) && palette().color(QPalette::WindowText) == accent.color()) return;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, accent.color());
  setPalette(pal);
}

void AccentText::paintEvent(QPaintEvent* event) {
  updateAccent();
  QLabel::paintEvent(event);
}

bool AccentText::event(QEvent* event) {
  const bool handled = QLabel::event(event);
  if (event->type() == Instrument::paletteChangeEvent() || event->type() == QEvent::ParentChange)
    updateAccent();
  return handled;
}

}  // namespace plexa::ui
