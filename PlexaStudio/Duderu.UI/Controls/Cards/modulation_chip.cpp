/*
 * Shows one modulation route as a line of text, source, arrow, destination and amount, with an
 * AmountBar below it while the amount is not practically zero. The setters store state and ask for
 * a repaint, and those that affect the size also tell the parent layout. sizeHint, layoutBar and
 * paintEvent share the same margins and line height, so a change to one must be carried to the
 * others. A left press or an activation key runs the stored command with the chip's parameter.
 */
#include "Duderu.UI/Controls/Cards/modulation_chip.hpp"

#include "Duderu.UI/Controls/Cards/amount_bar.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace plexa::ui {
namespace {
const QString kArrow = QStringLiteral("\u2192");
}

ModulationChip::ModulationChip(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Repaints the chip when the pointer enters or leaves, which the underMouse test in paintEvent
  // relies on.
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the amount bar needs the full height
  // The bar lets mouse events through, so a press on it reaches the chip.
  m_bar = new AmountBar(this);
  m_bar->setObjectName(QStringLiteral("PART_Bar"));
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
  layoutBar();
}

void ModulationChip::setSource(const QString& source) {
  m_source = source;
  updateGeometry();
  update();
}

void ModulationChip::setDestination(const QString& destination) {
  m_destination = destination;
  updateGeometry();
  update();
}

void ModulationChip::setAmountText(const QString& text) {
  m_amountText = text;
  update();
}

// m_amount has to be set before layoutBar, which decides from it whether the bar shows. Crossing
// the inactive threshold also changes the height, hence updateGeometry.
void ModulationChip::setAmount(double amount) {
  m_amount = amount;
  m_bar->setAmount(amount);
  layoutBar();
  updateGeometry();
  update();
}

void ModulationChip::setIsSelected(bool selected) {
  m_isSelected = selected;
  update();
}

// Without a canRun test the command may run at any time; without a command the chip does nothing
// when activated.
void ModulationChip::setCommand(Command command, CanRun canRun) {
  m_command = std::move(command);
  m_canRun = std::move(canRun);
}

// The sign doesn't matter: 0.00005 and -0.00005 are inactive, while 0.001 is active, though in a
// bar 60 wide its fill would be 0.03 long and is left out, so just the track and mark show.
bool ModulationChip::isInactive() const { return std::abs(m_amount) < 0.0001; }

bool ModulationChip::hasPseudoClass(const QString& name) const {
  if (name == QStringLiteral(":inactive")) return isInactive();
  if (name == QStringLiteral(":selected")) return m_isSelected;
  if (name == QStringLiteral(":focus-visible")) return m_focusVisible;
  return false;
}

void ModulationChip::runCommand() {
  if (!m_command) return;
  if (m_canRun && !m_canRun(m_parameter)) return;
  m_command(m_parameter);
}

void ModulationChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  runCommand();
  event->accept();
}

void ModulationChip::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && event->key() != Qt::Key_Space) {
    QWidget::keyPressEvent(event);
    return;
  }
  runCommand();
  event->accept();
}

void ModulationChip::focusInEvent(QFocusEvent* event) {
  // The ring is for keyboard users: focus gained by Tab or Backtab shows it, focus gained by a
  // click does not.
  m_focusVisible = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
  QWidget::focusInEvent(event);
}

void ModulationChip::focusOutEvent(QFocusEvent* event) {
  m_focusVisible = false;
  update();
  QWidget::focusOutEvent(event);
}

// The bar sits 10 from the left and 8 from the right, 6 below the text line. At a line height of
// 15 it starts at y 27 and ends at 33, and the 7 below it give the 40 that sizeHint returns.
void ModulationChip::layoutBar() {
  m_bar->setVisible(!isInactive());
  const QFontMetricsF metrics(panelFont(this, Theme::instance().number("FontSizeSmall")));
  m_bar->setGeometry(10, static_cast<int>(6 + metrics.height() + 6), std::max(0, width() - 18), 6);
}

QSize ModulationChip::sizeHint() const {
  const QFont font = panelFont(this, Theme::instance().number("FontSizeSmall"));
  const double line = QFontMetricsF(font).height();
  // The first 10 is the gap of 5 on either side of the arrow, the second the space kept before the
  // amount.
  const double textWidth = panelTextSize(font, m_source).width() + 10 + panelTextSize(font, kArrow).width() +
                           panelTextSize(font, m_destination).width() + 10 + panelTextSize(font, m_amountText).width();
  const double height = isInactive() ? 4 + line + 4 : 6 + line + 6 + 6 + 7;
  return {static_cast<int>(std::ceil(10 + textWidth + 8 + 2)), static_cast<int>(std::ceil(height))};
}

void ModulationChip::paintEvent(QPaintEvent*) {
  // Placing the bar on each paint keeps it in step with the current width and the theme's font
  // size.
  layoutBar();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = Theme::instance().radius("RadiusSmall");
  QBrush background = Qt::NoBrush;
  if (underMouse()) background = tokenBrush(this, "HoverOverlay");
  // Comes after the hover test so that selection wins when both apply.
  if (m_isSelected) background = tokenBrush(this, "ModulationSubtle");
  painter.setBrush(background);
  painter.setPen(m_focusVisible ? Draw::pen(tokenBrush(this, "FocusRing"), 1) : QPen(Qt::NoPen));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (m_isSelected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokenBrush(this, "ModulationPrimary"));
    painter.drawRoundedRect(QRectF(0, 6, 2, height() - 12), 1, 1);
  }

  const bool inactive = isInactive();
  const QFont small = panelFont(this, Theme::instance().number("FontSizeSmall"));
  const QFont sourceFont = panelFont(this, Theme::instance().number("FontSizeSmall"), inactive ? 400 : 600);
  const double top = inactive ? 4 : 6;
  const QString amount = m_amountText;
  const double amountWidth = panelTextSize(small, amount).width();
  double x = 10;
  drawPanelText(painter, sourceFont, tokenBrush(this, inactive ? "TextTertiary" : "ModulationPrimary"), {x, top},
                m_source);
  // Measured in the source's own font, since the heavier weight used while active can be wider
  // than the regular one.
  x += panelTextSize(sourceFont, m_source).width() + 5;
  drawPanelText(painter, small, tokenBrush(this, "TextTertiary"), {x, top}, kArrow);
  x += panelTextSize(small, kArrow).width() + 5;
  // The amount is right-aligned and keeps its full width, so the destination gives way. With a
  // width of 200, an amount 30 wide and x at 80, it gets 200 - 8 - 30 - 10 - 80 = 72 pixels and is
  // elided beyond that; the clamp keeps a very narrow chip from asking for a negative width.
  const double destinationRoom = std::max(0.0, width() - 8 - amountWidth - 10 - x);
  const QString destination = QFontMetricsF(small).elidedText(m_destination, Qt::ElideRight, destinationRoom);
  drawPanelText(painter, small, tokenBrush(this, "TextSecondary"), {x, top}, destination);
  drawPanelText(painter, small, tokenBrush(this, inactive ? "TextTertiary" : "TextPrimary"),
                {width() - 8 - amountWidth, top}, amount);
}

}  // namespace plexa::ui
