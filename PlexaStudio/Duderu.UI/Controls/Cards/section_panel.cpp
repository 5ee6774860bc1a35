/*
 * Builds a card from stacked rows: an accent bar, a header, a divider and a body layout. An event
 * filter on the header strip turns a left press into setIsExpanded, which hands the visible change
 * to applyExpanded and then emits the signal. The constructor lays the rows out in the expanded
 * state without calling applyExpanded, so its start values must agree with m_isExpanded being
 * true. The card's background, border and divider line are painted by the panel itself beneath its
 * children.
 */
#include "Duderu.UI/Controls/Cards/section_panel.hpp"

#include "Duderu.UI/Controls/Panel/accent_bar.hpp"
#include "Duderu.UI/Controls/Panel/accent_swatch.hpp"
#include "Duderu.UI/Controls/Panel/accent_text.hpp"
#include "Duderu.UI/Controls/Drawing/glyph.hpp"
#include "Duderu.UI/Controls/Drawing/glyphs.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace plexa::ui {

// A missing or null header gives a null string. A value that QVariant can't turn into text gives
// an empty one, so the title is blank in both cases.
QString sectionTitleText(const QVariant& header) {
  if (!header.isValid() || header.isNull()) return {};
  return header.toString().toUpper();
}

namespace {

// The strip that takes the header presses; it shows the hover overlay under the pointer.
class HeaderHit : public QWidget {
public:
  explicit HeaderHit(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PART_HeaderHit"));
    // Makes Qt send the HoverEnter and HoverLeave events that event() turns into repaints;
    // paintEvent then asks underMouse whether to draw the overlay.
    setAttribute(Qt::WA_Hover);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (!underMouse()) return;
    QPainter painter(this);
    painter.fillRect(rect(), tokenBrush(this, "HoverOverlay"));
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QWidget::event(event);
  }
};

}  // namespace

SectionPanel::SectionPanel(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  // One unit on each side keeps the child rows off the border that paintEvent strokes along the
  // card's edge.
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);
  auto* accentBar = new AccentBar(this);
  accentBar->setFixedHeight(2);
  outer->addWidget(accentBar);

  auto* header = new QWidget(this);
  header->setFixedHeight(30);
  m_headerRow = new QHBoxLayout(header);
  m_headerRow->setContentsMargins(0, 0, 10, 0);
  m_headerRow->setSpacing(0);
  m_headerHit = new HeaderHit(header);
  auto* hitRow = new QHBoxLayout(m_headerHit);
  hitRow->setContentsMargins(12, 0, 0, 0);
  hitRow->setSpacing(0);
  m_chevron = new Glyph(Glyphs::chevronDown(), m_headerHit);
  m_chevron->setObjectName(QStringLiteral("PART_Chevron"));
  m_chevron->setFixedSize(10, 10);
  m_chevron->brushes().setToken("Foreground", "TextTertiary");
  hitRow->addWidget(m_chevron);
  hitRow->addSpacing(6);
  auto* swatch = new AccentSwatch(m_headerHit);
  // The swatch, title and subtitle let the mouse through, so a press on them lands on the strip
  // and reaches the event filter.
  swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
  hitRow->addWidget(swatch);
  m_title = new AccentText(QString(), m_headerHit);
  m_title->setProperty("class", QStringLiteral("section-title"));
  m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
  hitRow->addWidget(m_title);
  m_subtitle = new QLabel(m_headerHit);
  m_subtitle->setProperty("class", QStringLiteral("meta-2"));
  m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  hitRow->addSpacing(10);
  hitRow->addWidget(m_subtitle, 1);
  m_headerHit->installEventFilter(this);
  // The strip takes the stretch, so header content added later to this row sits at its right,
  // outside the area that toggles the panel.
  m_headerRow->addWidget(m_headerHit, 1);
  outer->addWidget(header);

  m_divider = new QWidget(this);
  m_divider->setObjectName(QStringLiteral("PART_Divider"));
  m_divider->setFixedHeight(1);
  outer->addWidget(m_divider);

  m_body = new QVBoxLayout();
  const QMarginsF padding = Theme::instance().thickness("CardPadding");
  m_body->setContentsMargins(padding.toMargins());
  outer->addLayout(m_body, 1);
  // Tokens are looked up at paint time, so a repaint is enough to pick up new colours. The padding
  // is a layout value and is read again in applyExpanded.
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

void SectionPanel::setHeader(const QVariant& header) {
  m_header = header;
  m_titleText = sectionTitleText(header);
  m_title->setText(m_titleText);
}

void SectionPanel::setSubtitle(const QString& subtitle) { m_subtitle->setText(subtitle); }

// Affects the chevron and the press handling but not the current state: a collapsed panel stays
// collapsed, and setIsExpanded still works from code.
void SectionPanel::setIsCollapsible(bool collapsible) {
  m_isCollapsible = collapsible;
  m_chevron->setVisible(collapsible);
}

// The early return keeps the signal to real changes, so a listener that writes the same value back
// doesn't start a loop.
void SectionPanel::setIsExpanded(bool expanded) {
  if (expanded == m_isExpanded) return;
  m_isExpanded = expanded;
  applyExpanded();
  Q_EMIT isExpandedChanged(expanded);
}

// Collapsing must also zero the body margins, or the padding would stay as an empty band. What
// remains is 1 + 2 + 30 + 1 = 34 units: top margin, accent bar, header and bottom margin.
void SectionPanel::applyExpanded() {
  m_divider->setVisible(m_isExpanded);
  const QMarginsF padding = Theme::instance().thickness("CardPadding");
  m_body->setContentsMargins(m_isExpanded ? padding.toMargins() : QMargins());
  if (m_content) m_content->setVisible(m_isExpanded);
  m_chevron->setData(m_isExpanded ? Glyphs::chevronDown() : Glyphs::chevronRight());
  updateGeometry();
  update();
}

void SectionPanel::setHeaderContent(QWidget* content) {
  if (m_headerContent) m_headerContent->deleteLater();
  m_headerContent = content;
  if (content) m_headerRow->addWidget(content);
}

void SectionPanel::setContent(QWidget* content) {
  if (m_content) m_content->deleteLater();
  m_content = content;
  if (content) {
    m_body->addWidget(content);
    // Content set while the panel is collapsed stays hidden until applyExpanded shows it.
    content->setVisible(m_isExpanded);
  }
}

bool SectionPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_headerHit && event->type() == QEvent::MouseButtonPress && m_isCollapsible &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    setIsExpanded(!m_isExpanded);
    // Returning true ends the press here. Other buttons, and presses while the panel isn't
    // collapsible, go on to normal handling.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SectionPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = Theme::instance().radius("RadiusMedium");
  // The half-unit inset puts the one-unit pen inside the widget: at width 200 the outline runs
  // from 0.5 to 199.5 and its stroke covers 0 to 1 and 199 to 200.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(tokenBrush(this, "SurfaceRaised"));
  painter.setPen(Draw::pen(tokenBrush(this, "BorderSubtle"), 1));
  painter.drawRoundedRect(card, radius, radius);
  // The divider widget just reserves the row; its geometry tells the panel where to fill the line,
  // and hiding it on collapse removes the line too.
  if (m_divider->isVisible()) painter.fillRect(m_divider->geometry(), tokenBrush(this, "BorderSubtle"));
}

}  // namespace plexa::ui
