/*
 * Maps a chip kind to colour tokens and a pseudo-class name, and draws the pill that uses them.
 * Changes of kind or marker go through updateKind, which rebuilds the pseudo-classes and the
 * marker path and asks for a new layout and repaint. sizeHint and paintEvent use the same font and
 * the same horizontal steps, so a change to one must be matched in the other.
 */
#include "Duderu.UI/Controls/Cards/status_chip.hpp"

#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <cmath>

namespace plexa::ui {

// The switch has no default, which lets a compiler warn when a new kind is added without a case.
// Neutral leaves the switch and takes the colours at the end.
KindColours chipColours(ChipKind kind) {
  switch (kind) {
    case ChipKind::Accent: return {"AccentPrimary", "AccentSubtle", "AccentMuted"};
    case ChipKind::Success: return {"StatusSuccess", "StatusSuccessSubtle", nullptr};
    case ChipKind::Warning: return {"StatusWarning", "StatusWarningSubtle", nullptr};
    case ChipKind::Error: return {"StatusError", "StatusErrorSubtle", nullptr};
    case ChipKind::Info: return {"TextPrimary", "SurfaceControlHover", "BorderStrong"};
    case ChipKind::Modulation: return {"ModulationPrimary", "ModulationSubtle", "ModulationMuted"};
    case ChipKind::Neutral: break;
  }
  return {"TextSecondary", "HoverOverlay", "BorderDefault"};
}

QString chipPseudoClass(ChipKind kind) {
  switch (kind) {
    case ChipKind::Accent: return QStringLiteral(":accent");
    case ChipKind::Success: return QStringLiteral(":success");
    case ChipKind::Warning: return QStringLiteral(":warning");
    case ChipKind::Error: return QStringLiteral(":error");
    case ChipKind::Info: return QStringLiteral(":info");
    case ChipKind::Modulation: return QStringLiteral(":modulation");
    case ChipKind::Neutral: break;
  }
  return {};
}

StatusChip::StatusChip(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
  updateKind();
}

// The delegated constructor has already run updateKind for a neutral chip without a marker, so it
// must run again once the real values are stored.
StatusChip::StatusChip(const QString& text, ChipKind kind, bool showMarker, QWidget* parent) : StatusChip(parent) {
  m_text = text;
  m_kind = kind;
  m_showMarker = showMarker;
  updateKind();
}

void StatusChip::setText(const QString& text) {
  m_text = text;
  updateGeometry();
  update();
}

void StatusChip::setKind(ChipKind kind) {
  m_kind = kind;
  updateKind();
}

void StatusChip::setShowMarker(bool show) {
  m_showMarker = show;
  updateKind();
}

// Starts from an empty set so that names of the previous kind don't linger. An accent chip with a
// marker ends up with ":accent" and ":marker", a neutral one without a marker with none.
void StatusChip::updateKind() {
  m_pseudoClasses.clear();
  if (const QString kind = chipPseudoClass(m_kind); !kind.isEmpty()) m_pseudoClasses.insert(kind);
  if (m_showMarker) m_pseudoClasses.insert(QStringLiteral(":marker"));
  m_marker = m_showMarker ? chipMarker(m_kind) : QPainterPath();
  updateGeometry();
  update();
}

// Falls back to 10.5 when the theme's size is zero or negative. Measuring and drawing both call
// this, so the letter spacing counts in the width as well.
QFont StatusChip::chipFont() const {
  QFont font = panelFont(this, Theme::instance().number("FontSizeTechnical") > 0
                                   ? Theme::instance().number("FontSizeTechnical")
                                   : 10.5,
                         600);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  return font;
}

QSize StatusChip::sizeHint() const {
  const double textWidth = panelTextSize(chipFont(), m_text).width();
  const double markerWidth = m_showMarker ? 7 + 5 : 0;
  // With a marker and text 30.2 wide this is 6 + 12 + 30.2 + 7 + 2 = 57.2, rounded up to 58;
  // without the marker it is 46. Rounding down could cut the last letter.
  return {static_cast<int>(std::ceil(6 + markerWidth + textWidth + 7 + 2)), 20};
}

void StatusChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KindColours colours = chipColours(m_kind);
  const QBrush foreground = tokenBrush(this, colours.foreground);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = Theme::instance().radius("RadiusSmall");
  painter.setBrush(tokenBrush(this, colours.background));
  // A kind without an edge token needs NoPen, because a new QPainter starts with a black pen that
  // would outline the pill.
  painter.setPen(colours.edge ? Draw::pen(tokenBrush(this, colours.edge), 1) : QPen(Qt::NoPen));
  painter.drawRoundedRect(box, radius, radius);
  // Padding plus the border. With a marker the text starts at 7 + 7 + 5 = 19, which matches the
  // width reserved in sizeHint.
  double x = 6 + 1;
  if (m_showMarker) {
    painter.fillPath(m_marker.translated(x, (height() - 7) / 2.0), foreground);
    x += 7 + 5;
  }
  const QFont font = chipFont();
  drawPanelText(painter, font, foreground, {x, (height() - panelTextSize(font, m_text).height()) / 2}, m_text);
}

}  // namespace plexa::ui
