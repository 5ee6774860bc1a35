// InfoBar: the bar paints its body, stripe and badge itself; texts and buttons are children.
#include "Shell/Controls/info_bar.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace plexa::shell {
namespace {

using plexa::ui::DesignTokens;
using plexa::ui::Theme;

// The left margin and paintEvent share these two sizes: the badge spans x 16 to 34 (4 + 12, then
// 18), and the texts start at 4 + 12 + 18 + 10 = 44. Changing one place alone would let them
// overlap.
constexpr int kStripeWidth = 4;
constexpr int kBadgeSize = 18;

// Body, stripe and badge keys per severity; informational keeps the accent colours.
struct SeverityLook {
  // Token keys rather than colours, so each lookup yields the current variant's brush.
  const char* body;
  const char* mark;
  const char* glyph;
};

// Informational leaves the switch for the final return, so a value outside the enum also gets the
// accent look.
SeverityLook lookOf(InfoBar::Severity severity) {
  switch (severity) {
  case InfoBar::Severity::Success:
    return {"BrushSuccessSoft", "BrushSuccess", "\u2713"};
  case InfoBar::Severity::Warning:
    return {"BrushWarningSoft", "BrushWarning", "!"};
  case InfoBar::Severity::Error:
    return {"BrushDangerSoft", "BrushDanger", "\u2715"};
  case InfoBar::Severity::Informational:
    break;
  }
  return {"BrushAccentSoft", "BrushAccent", "i"};
}

QFont sized(double pixels, int weight) { return Theme::instance().uiFont(pixels, weight); }

}  // namespace

InfoBar::InfoBar(QWidget* parent)
    : QFrame(parent), titleLabel(new QLabel), messageLabel(new QLabel), texts(new QVBoxLayout),
      row(new QHBoxLayout(this)), closeButton(new QPushButton(QStringLiteral("\u2715"))) {
  setObjectName(QStringLiteral("InfoBar"));
  setAttribute(Qt::WA_StyledBackground, false);
  titleLabel->setObjectName(QStringLiteral("PART_Title"));
  messageLabel->setObjectName(QStringLiteral("PART_Message"));
  closeButton->setObjectName(QStringLiteral("PART_CloseButton"));
  closeButton->setAccessibleName(QStringLiteral("Close"));
  titleLabel->setWordWrap(true);
  messageLabel->setWordWrap(true);
  titleLabel->setFont(sized(13, 600));
  messageLabel->setFont(sized(12, 400));
  // Both labels stay hidden until they have text, so an empty one takes neither height nor spacing
  // in the column.
  titleLabel->hide();
  messageLabel->hide();
  closeButton->setFont(sized(11, 400));
  closeButton->setFlat(true);
  closeButton->setCursor(Qt::PointingHandCursor);
  closeButton->setStyleSheet(QStringLiteral(
      "QPushButton { background: transparent; border: none; padding: 4px 8px; min-height: 0px; }"));

  // Columns: stripe and badge (painted, kept free by the margin), texts, action, close.
  row->setContentsMargins(kStripeWidth + 12 + kBadgeSize + 10, 11, 9, 11);
  row->setSpacing(0);
  texts->setSpacing(3);
  texts->addWidget(titleLabel);
  texts->addWidget(messageLabel);
  // The stretch of 1 gives spare width to the texts, which keeps the buttons at the right edge.
  row->addLayout(texts, 1);
  row->addSpacing(10);
  row->addWidget(closeButton, 0, Qt::AlignTop);
  // The state changes before the signal, so a slot on closed() already sees isOpen() as false.
  // Calling setOpen(false) from code hides the bar without emitting closed().
  connect(closeButton, &QPushButton::clicked, this, [this] {
    setOpen(false);
    Q_EMIT closed();
  });
  connect(&Theme::instance(), &Theme::variantChanged, this, [this] { applySeverity(); });
  applySeverity();
  setVisible(false);
}

void InfoBar::setOpen(bool value) {
  open = value;
  setVisible(value);
}

void InfoBar::setClosable(bool value) {
  closable = value;
  closeButton->setVisible(value);
}

QString InfoBar::title() const { return titleLabel->text(); }

void InfoBar::setTitle(const QString& text) {
  titleLabel->setText(text);
  titleLabel->setVisible(!text.isEmpty());
}

QString InfoBar::message() const { return messageLabel->text(); }

void InfoBar::setMessage(const QString& text) {
  messageLabel->setText(text);
  messageLabel->setVisible(!text.isEmpty());
}

void InfoBar::setSeverity(Severity value) {
  level = value;
  applySeverity();
}

// The previous button is deleted, which also drops its item from the row. Inserting at the close
// button's index puts the new one directly before it: with texts at 0, the gap at 1 and close at
// 2, the action takes 2 and close moves to 3.
void InfoBar::setActionButton(QWidget* button) {
  delete action;
  action = button;
  if (button)
    row->insertWidget(row->indexOf(closeButton), button, 0, Qt::AlignTop);
}

void InfoBar::setContent(QWidget* widget) {
  delete content;
  content = widget;
  if (widget)
    texts->addWidget(widget);
}

// Runs on a severity or variant change because the label palettes store resolved colours. Body,
// stripe and badge are looked up while painting, so update() is enough for them.
void InfoBar::applySeverity() {
  const SeverityLook look = lookOf(level);
  glyph = QString::fromUtf8(look.glyph);
  setProperty("severity", int(level));
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, DesignTokens::color(this, "BrushTextPrimary"));
  titleLabel->setPalette(palette);
  palette.setColor(QPalette::WindowText, DesignTokens::color(this, "BrushTextSecondary"));
  messageLabel->setPalette(palette);
  update();
}

void InfoBar::paintEvent(QPaintEvent*) {
  const SeverityLook look = lookOf(level);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the 1-pixel outline on pixel centres: at width 300 it runs from
  // 0.5 to 299.5 and stays sharp and inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(box, 7, 7);
  p.fillPath(outline, DesignTokens::brush(this, look.body));
  p.save();
  // The clip rounds the stripe's left corners with the body. It is restored before the outline is
  // drawn, since half of that stroke lies outside the path and would be cut off.
  p.setClipPath(outline);
  p.fillRect(QRectF(0, 0, kStripeWidth, height()), DesignTokens::brush(this, look.mark));
  p.restore();
  p.setPen(QPen(DesignTokens::brush(this, "BrushStrokeHairline"), 1));
  p.drawPath(outline);
  const QRectF badge(kStripeWidth + 12, 13, kBadgeSize, kBadgeSize);
  p.setPen(Qt::NoPen);
  p.setBrush(DesignTokens::brush(this, look.mark));
  p.drawEllipse(badge);
  p.setPen(QColor(0xFF, 0xFF, 0xFF));
  p.setFont(sized(11, 700));
  p.drawText(badge, Qt::AlignCenter, glyph);
}

}  // namespace plexa::shell
