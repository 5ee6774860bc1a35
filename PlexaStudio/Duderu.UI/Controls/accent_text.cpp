/*
 * Copies the section's accent text colour into the label's palette, at construction and again
 * after a palette change or a new parent.
 */
#include "Duderu.UI/Controls/accent_text.hpp"

#include "Duderu.UI/Controls/instrument.hpp"
#include "Duderu.UI/Controls/section.hpp"

#include <QEvent>

namespace plexa::ui {

AccentText::AccentText(const QString& text, QWidget* parent) : QLabel(text, parent) { updateAccent(); }

void AccentText::updateAccent() {
  const QBrush accent = Section::accentText(this);
  if (accent.style() == Qt::NoBrush) {
    // An empty palette drops the earlier override, so the label inherits its colours again.
    setPalette(QPalette());
    return;
  }
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, accent.color());
  setPalette(pal);
}

bool AccentText::event(QEvent* event) {
  const bool handled = QLabel::event(event);
  if (event->type() == Instrument::paletteChangeEvent() || event->type() == QEvent::ParentChange)
    updateAccent();
  return handled;
}

}  // namespace plexa::ui
