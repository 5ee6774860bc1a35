/*
 * Draws a notification card whose height follows from wrapping its message at the given width.
 * messageRect holds the text geometry, and both heightForWidth and paintEvent go through it, so
 * the measured and the drawn lines agree. The kind affects the marker and the pseudo-classes but
 * not the size.
 */
#include "Duderu.UI/Controls/Cards/toast_card.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace plexa::ui {
namespace {
// The marker column is the marker's width plus the gap to the text, so the message starts at 12 +
// 16 = 28 from the left.
constexpr double kPadLeft = 12, kPadTop = 9, kPadRight = 14, kPadBottom = 9, kMarkerColumn = 7 + 9, kMaxWidth = 420;
}

ToastCard::ToastCard(QWidget* parent) : QWidget(parent) {
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setMaximumWidth(static_cast<int>(kMaxWidth));
}

ToastCard::ToastCard(const QString& message, ChipKind kind, QWidget* parent) : ToastCard(parent) {
  m_message = message;
  setKind(kind);
}

// Both the preferred width and the wrapped height depend on the message, so the layout has to ask
// again before a repaint is enough.
void ToastCard::setMessage(const QString& message) {
  m_message = message;
  updateGeometry();
  update();
}

// Just the three status kinds get a pseudo-class here; the others leave the set empty and share
// the default marker colour. No new layout is needed, since the marker column is reserved for any
// kind.
void ToastCard::setKind(ChipKind kind) {
  m_kind = kind;
  m_pseudoClasses.clear();
  if (kind == ChipKind::Success) m_pseudoClasses.insert(QStringLiteral(":success"));
  if (kind == ChipKind::Warning) m_pseudoClasses.insert(QStringLiteral(":warning"));
  if (kind == ChipKind::Error) m_pseudoClasses.insert(QStringLiteral(":error"));
  update();
}

const char* ToastCard::markerToken(ChipKind kind) {
  switch (kind) {
    case ChipKind::Success: return "StatusSuccess";
    case ChipKind::Warning: return "StatusWarning";
    case ChipKind::Error: return "StatusError";
    default: return "TextSecondary";
  }
}

QRectF ToastCard::messageRect(double width) const {
  const QFontMetricsF metrics(font());
  // At the full width of 420 the text gets 420 - 12 - 14 - 16 = 378. The floor of 10 keeps the
  // wrap width positive on a very narrow card.
  const double textWidth = std::max(10.0, width - kPadLeft - kPadRight - kMarkerColumn);
  // The tall rectangle leaves the height practically unlimited, so the bounds report what the
  // wrapped lines need.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, textWidth, 10000), Qt::TextWordWrap, m_message);
  return {kPadLeft + kMarkerColumn, kPadTop, textWidth, bounds.height()};
}

QSize ToastCard::sizeHint() const {
  // A message 100 wide asks for 12 + 16 + 100 + 14 + 2 = 144, which leaves 102 for the text; the 2
  // spare units keep it from wrapping through rounding.
  const double width = std::min(kMaxWidth, kPadLeft + kMarkerColumn + QFontMetricsF(font()).horizontalAdvance(m_message) +
                                              kPadRight + 2);
  return {static_cast<int>(std::ceil(width)), heightForWidth(static_cast<int>(std::ceil(width)))};
}

int ToastCard::heightForWidth(int width) const {
  // Layouts ask with the width they offer, which can pass the card's own maximum.
  width = std::min(width, maximumWidth());
  return static_cast<int>(std::ceil(messageRect(width).height() + kPadTop + kPadBottom));
}

void ToastCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = Theme::instance().radius("RadiusMedium");
  painter.setBrush(tokenBrush(this, "SurfaceOverlay"));
  painter.setPen(Draw::pen(tokenBrush(this, "BorderDefault"), 1));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // The marker sits at a fixed distance from the top, so it stays beside the start of the message
  // however many lines follow.
  painter.fillPath(marker().translated(kPadLeft, kPadTop + 5), tokenBrush(this, markerToken(m_kind)));
  painter.setPen(QPen(tokenBrush(this, "TextPrimary"), 1));
  painter.setFont(font());
  painter.drawText(messageRect(width()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, m_message);
}

}  // namespace plexa::ui
