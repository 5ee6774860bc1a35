/*
 * Draws a row of captioned boxes and lets mouse and keys move the selection among them.
 * segmentRects works out the boxes afresh from the captions, the font and the compact class;
 * painting, hit tests and sizeHint all use it, so the picture and the clicks agree. Mouse and key
 * handlers go through setSelectedIndex, which checks the index, repaints and emits the signal.
 * Hover and focus ring are separate flags that affect painting alone.
 */
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"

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
constexpr double kSpacing = 2;
}

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Hover needs move events while no button is held, which Qt sends only with tracking on.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

// The list is stored before the index is settled, because setSelectedIndex checks against m_items.
// With three new items an old index of 4 becomes 2, and -1 becomes 0, each with a signal; an index
// still in range stays and emits nothing. An empty list sets -1 without a signal.
void SegmentedControl::setItems(const QStringList& items) {
  m_items = items;
  updateGeometry();
  if (items.isEmpty()) {
    m_selectedIndex = -1;
  } else {
    setSelectedIndex(std::clamp(m_selectedIndex, 0, static_cast<int>(items.size()) - 1));
  }
  update();
}

// Out-of-range and unchanged indexes are ignored, so the signal means a real change. The new index
// is stored before the signal, so a slot reads the new selection.
void SegmentedControl::setSelectedIndex(int index) {
  if (m_items.isEmpty()) return;
  if (index < 0 || index >= m_items.size()) return;  // one segment stays selected
  if (index == m_selectedIndex) return;
  m_selectedIndex = index;
  update();
  Q_EMIT selectedIndexChanged(index);
}

// Splits the class property at spaces, so "compact" counts only as a whole word among other
// classes.
bool SegmentedControl::isCompact() const {
  return property("class").toString().split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("compact"));
}

QFont SegmentedControl::segmentFont() const { return panelFont(this, Theme::instance().number("FontSizeBody"), 500); }

QList<QRectF> SegmentedControl::segmentRects() const {
  QList<QRectF> rects;
  const QFont font = segmentFont();
  const double inset = 1 + framePadding();
  const double segmentHeight = std::max(segmentMinHeight(), QFontMetricsF(font).height() + 2);
  double x = inset;
  for (const QString& item : m_items) {
    // Rounded up to whole pixels. In the normal size a caption 30.2 wide gives 31 + 22 + 2 = 55;
    // starting at inset 3, the next box begins at 3 + 55 + 2 = 60.
    const double w = std::ceil(panelTextSize(font, item).width()) + 2 * segmentPadding() + 2;
    rects.append(QRectF(x, inset, w, segmentHeight));
    x += w + kSpacing;
  }
  return rects;
}

QSize SegmentedControl::sizeHint() const {
  const QList<QRectF> rects = segmentRects();
  const double inset = 1 + framePadding();
  // The last box's right edge already includes the left inset, so one more inset closes the frame:
  // a single box from 3 to 58 gives a width of 61.
  const double right = rects.isEmpty() ? inset : rects.last().right();
  const double height = std::max(segmentMinHeight(), QFontMetricsF(segmentFont()).height() + 2);
  return {static_cast<int>(std::ceil(right + inset)), static_cast<int>(std::ceil(height + 2 * inset))};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double frameRadius = Theme::instance().radius("RadiusMedium");
  const double segmentRadius = Theme::instance().radius("RadiusSmall");
  painter.setBrush(tokenBrush(this, "SurfaceInset"));
  painter.setPen(Draw::pen(tokenBrush(this, "BorderSubtle"), 1));
  // Moving in by half a pixel centres the one-pixel outline on pixels, which keeps it sharp and
  // inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), frameRadius, frameRadius);
  const QFont font = segmentFont();
  const QList<QRectF> rects = segmentRects();
  for (int i = 0; i < rects.size(); ++i) {
    const bool selected = i == m_selectedIndex;
    const QRectF box = rects[i].adjusted(0.5, 0.5, -0.5, -0.5);
    QPen edge(Qt::NoPen);
    if (selected) edge = Draw::pen(tokenBrush(this, "BorderStrong"), 1);
    // Tested after the plain selected edge so that the focus ring replaces it.
    if (selected && m_focusVisible) edge = Draw::pen(tokenBrush(this, "FocusRing"), 1);
    painter.setBrush(selected ? tokenBrush(this, "SurfaceControlHover") : QBrush(Qt::NoBrush));
    painter.setPen(edge);
    painter.drawRoundedRect(box, segmentRadius, segmentRadius);
    const QBrush text = tokenBrush(this, selected || i == m_hovered ? "TextPrimary" : "TextSecondary");
    const QSizeF size = panelTextSize(font, m_items[i]);
    drawPanelText(painter, font, text,
                  {rects[i].center().x() - size.width() / 2, rects[i].center().y() - size.height() / 2}, m_items[i]);
  }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
  const QList<QRectF> rects = segmentRects();
  for (int i = 0; i < rects.size(); ++i) {
    if (rects[i].contains(event->position())) {
      setSelectedIndex(i);
      event->accept();
      return;
    }
  }
  // A press on the frame or in the gap between two boxes selects nothing and goes to the base
  // class.
  QWidget::mousePressEvent(event);
}

void SegmentedControl::mouseMoveEvent(QMouseEvent* event) {
  int hovered = -1;
  const QList<QRectF> rects = segmentRects();
  for (int i = 0; i < rects.size(); ++i) {
    if (rects[i].contains(event->position())) hovered = i;
  }
  // Repaints only when the pointer crosses into another box or out of one, not on every move.
  if (hovered != m_hovered) {
    m_hovered = hovered;
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void SegmentedControl::leaveEvent(QEvent* event) {
  m_hovered = -1;
  update();
  QWidget::leaveEvent(event);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
  if (m_items.isEmpty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int last = static_cast<int>(m_items.size()) - 1;
  switch (event->key()) {
    case Qt::Key_Left:
    // The selection stops at the ends and does not wrap. A key pressed there changes nothing but
    // is still consumed.
    case Qt::Key_Up: setSelectedIndex(std::max(0, m_selectedIndex - 1)); break;
    case Qt::Key_Right:
    case Qt::Key_Down: setSelectedIndex(std::min(last, m_selectedIndex + 1)); break;
    case Qt::Key_Home: setSelectedIndex(0); break;
    case Qt::Key_End: setSelectedIndex(last); break;
    default: QWidget::keyPressEvent(event); return;
  }
  // Focus taken by a click shows no ring; the first key handled here turns it on.
  m_focusVisible = true;
  update();
  event->accept();
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
  m_focusVisible = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
  QWidget::focusInEvent(event);
}

void SegmentedControl::focusOutEvent(QFocusEvent* event) {
  m_focusVisible = false;
  update();
  QWidget::focusOutEvent(event);
}

}  // namespace plexa::ui
