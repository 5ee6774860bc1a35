#include "Duderu.UI/Controls/Panel/print_text.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"

#include <QEvent>
#include <QPainter>
#include <QPalette>

namespace plexa::ui {

// The print is always drawn in the ink updateInk sets: a label inside a button would otherwise take
// the button's text colour of the app's theme (dark print on a dark panel in the Day theme).
PrintText::PrintText(QWidget* parent) : QLabel(parent) {
  setForegroundRole(QPalette::WindowText);
  updateInk();
}

PrintText::PrintText(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setForegroundRole(QPalette::WindowText);
  updateInk();
}

void PrintText::setIsDim(bool dim) { isDim_ = dim; updateInk(); }
void PrintText::setIsAccent(bool accent) { isAccent_ = accent; updateInk(); }
void PrintText::setInk(const QString& ink) { ink_ = ink; updateInk(); }
void PrintText::setForeground(std::optional<QColor> colour) { localForeground_ = colour; updateInk(); }

void PrintText::setElides(bool elides) {
  elides_ = elides;
  updateGeometry();
  update();
}

QString PrintText::shownText() const {
  if (!elides_ || wordWrap()) return text();
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize PrintText::minimumSizeHint() const {
  const QSize hint = QLabel::minimumSizeHint();
  if (!elides_ || wordWrap()) return hint;
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(), hint.height()};
}

QString PrintText::role() const {
  if (!ink_.isNull()) return ink_;
  if (isAccent_) return QStringLiteral("Accent");
  if (isDim_) return QStringLiteral("PrintDim");
  return QStringLiteral("Print");
}

const char* PrintText::fallbackKey() const { return isDim_ ? "TextTertiary" : "TextSecondary"; }

QColor PrintText::printColour() const {
  if (localForeground_) return *localForeground_;
  const QBrush brush = Instrument::brush(this, role(), fallbackKey());
  return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

void PrintText::updateInk() {
  const QColor colour = printColour();
  if (!colour.isValid()) {
    if (testAttribute(Qt::WA_SetPalette)) setPalette(QPalette());  // back to the inherited colours
    return;
  }
  if (testAttribute(Qt::WA_SetPalette) && palette().color(QPalette::WindowText) == colour) return;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, colour);
  setPalette(pal);
}

// The family is read again at paint time as well: a label painted before it was shown (or moved
// under another family by an ancestor's move) still prints in the family in force.
void PrintText::paintEvent(QPaintEvent* event) {
  updateInk();
  const QString shown = shownText();
  if (shown == text()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

bool PrintText::event(QEvent* event) {
  const bool handled = QLabel::event(event);
  if (event->type() == Instrument::paletteChangeEvent() || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::Show)
    updateInk();
  return handled;
}

}  // namespace plexa::ui
