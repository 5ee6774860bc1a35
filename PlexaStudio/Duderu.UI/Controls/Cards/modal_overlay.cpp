/*
 * Builds the card once in the constructor and then drives it through one state switch: the close
 * button, a scrim press and Escape all go through setIsOpen, which shows or hides the overlay and
 * emits the signal. placeCard sizes and centres the card whenever the overlay, the subtitle, the
 * card width or the content changes. The card is a plain widget, so eventFilter paints it and
 * stops its presses, and also makes an open overlay follow its parent's size.
 */
#include "Duderu.UI/Controls/Cards/modal_overlay.hpp"

#include "Duderu.UI/Controls/Drawing/glyph.hpp"
#include "Duderu.UI/Controls/Drawing/glyphs.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace plexa::ui {
ModalOverlay::ModalOverlay(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PART_Scrim"));
  setFocusPolicy(Qt::StrongFocus);
  m_card = new QWidget(this);
  m_card->setObjectName(QStringLiteral("PART_Card"));
  auto* column = new QVBoxLayout(m_card);
  // One pixel on each side keeps the card's children off the border that eventFilter paints.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(18, 14, 12, 12);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  m_title = new QLabel(m_card);
  m_title->setProperty("class", QStringLiteral("page-title"));
  m_subtitle = new QLabel(m_card);
  m_subtitle->setProperty("class", QStringLiteral("meta"));
  m_subtitle->setWordWrap(true);
  m_subtitle->hide();
  titles->addWidget(m_title);
  titles->addWidget(m_subtitle);
  header->addLayout(titles, 1);
  auto* close = new QToolButton(m_card);
  close->setObjectName(QStringLiteral("PART_Close"));
  close->setProperty("class", QStringLiteral("icon"));
  close->setAccessibleName(QStringLiteral("Close"));
  close->setToolTip(QStringLiteral("Close (Esc)"));
  close->setFixedSize(24, 24);
  close->setAutoRaise(true);
  auto* cross = new Glyph(Glyphs::close(), close);
  cross->setGeometry(6, 6, 12, 12);
  header->addWidget(close, 0, Qt::AlignTop);
  m_close = close;
  connect(close, &QToolButton::clicked, this, [this] { setIsOpen(false); });
  column->addLayout(header);
  auto* divider = new QWidget(m_card);
  divider->setFixedHeight(1);
  divider->setObjectName(QStringLiteral("PART_Divider"));
  divider->setAutoFillBackground(false);
  column->addWidget(divider);
  m_body = new QVBoxLayout();
  m_body->setContentsMargins(18, 14, 18, 16);
  column->addLayout(m_body, 1);
  m_card->installEventFilter(this);
  hide();
  if (parent) parent->installEventFilter(this);
  // Colours are looked up while painting, so a repaint is all that a theme change needs.
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

// Setting the current state again does nothing, so the signal goes out once per real change, and
// last, when visibility, geometry and focus are already settled.
void ModalOverlay::setIsOpen(bool open) {
  if (open == m_isOpen) return;
  m_isOpen = open;
  setVisible(open);
  if (open) {
    // Parent resizes are ignored while closed, so the size has to be caught up here.
    if (parentWidget()) setGeometry(parentWidget()->rect());
    raise();
    placeCard();
    // Escape arrives as a key event, so the overlay needs the focus as soon as it opens.
    setFocus(Qt::OtherFocusReason);
  }
  Q_EMIT isOpenChanged(open);
}

void ModalOverlay::setTitle(const QString& title) { m_title->setText(title); }

void ModalOverlay::setSubtitle(const QString& subtitle) {
  m_subtitle->setText(subtitle);
  // A hidden label takes no room in the layout, so the card's height changes and it must be placed
  // again.
  m_subtitle->setVisible(!subtitle.isEmpty());
  placeCard();
}

void ModalOverlay::setCardWidth(double width) {
  m_cardWidth = width;
  placeCard();
}

// Takes over the widget: adding it to the body layout makes it a child of the card. The previous
// content is deleted from the event loop, not at once, so one of its own signal handlers may
// replace it. Null leaves the body empty.
void ModalOverlay::setContent(QWidget* content) {
  if (m_content) m_content->deleteLater();
  m_content = content;
  if (content) m_body->addWidget(content);
  placeCard();
}

// Keeps at least 24 pixels free on each side. With the default width of 560, an overlay 1000 wide
// puts the card at x 220; one 400 wide shrinks it to 352 at x 24. The height follows the final
// width because the subtitle wraps; heightForWidth is not positive when nothing in the layout
// depends on width, and the size hint is used then.
void ModalOverlay::placeCard() {
  const int cardWidth = static_cast<int>(std::min(m_cardWidth, std::max(0.0, width() - 48.0)));
  m_card->setFixedWidth(cardWidth);
  const int cardHeight = std::min(m_card->heightForWidth(cardWidth) > 0 ? m_card->heightForWidth(cardWidth)
                                                                         : m_card->sizeHint().height(),
                                  std::max(0, height() - 48));
  m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
}

void ModalOverlay::resizeEvent(QResizeEvent* event) {
  placeCard();
  QWidget::resizeEvent(event);
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && m_isOpen) setGeometry(parentWidget()->rect());
  if (watched == m_card && event->type() == QEvent::MouseButtonPress) return true;  // the card is not the scrim
  // Returning true replaces the card's own paint handling; its children still paint themselves on
  // top. The half-pixel inset centres the one-pixel border on whole pixels.
  if (watched == m_card && event->type() == QEvent::Paint) {
    QPainter painter(m_card);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Theme::instance().radius("RadiusLarge");
    painter.setBrush(tokenBrush(this, "SurfacePanel"));
    painter.setPen(Draw::pen(tokenBrush(this, "BorderDefault"), 1));
    painter.drawRoundedRect(QRectF(m_card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The divider widget only reserves the space in the layout; its line is drawn here.
    if (auto* divider = m_card->findChild<QWidget*>(QStringLiteral("PART_Divider"))) {
      painter.fillRect(divider->geometry(), tokenBrush(this, "BorderSubtle"));
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), tokenBrush(this, "Scrim"));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
  // Presses on the card never reach here; only the scrim around it closes.
  setIsOpen(false);
  event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
  if (m_isOpen && event->key() == Qt::Key_Escape) {
    setIsOpen(false);
    event->accept();
    return;
  }
  // Other keys go to the base class, which ignores them so that they pass on to the parent.
  QWidget::keyPressEvent(event);
}

}  // namespace plexa::ui
