#pragma once
// Helpers of the panel control tests: render a widget offscreen and read its pixels, and find a
// design token's colour as a widget sees it.
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <string_view>

namespace plexa::ui::testing {

// Only what the control paints: a window would also paint its background, so a lone control is
// rendered from inside a transparent host.
inline QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  if (!widget.isWindow()) {
    widget.ensurePolished();
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
  }
  QWidget host;
  const QSize size = widget.size();
  widget.setParent(&host);
  widget.resize(size);
  widget.ensurePolished();
  widget.render(&image, {}, {}, QWidget::DrawChildren);
  widget.setParent(nullptr);
  widget.resize(size);
  return image;
}

// The contrast ratio of two colours as WCAG reckons it: 1 for the same, 21 for black on white.
inline double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QColor tokenColour(const QWidget& widget, std::string_view token) { return DesignTokens::color(&widget, token); }

// The pixel as an opaque colour over nothing (alpha kept), for comparing with a token.
inline QColor pixel(const QImage& image, double x, double y) {
  return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

// Compared premultiplied, so a faint colour's channels count only as much as they show.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  const auto channel = [](int value, int alpha) { return value * alpha / 255; };
  return std::abs(channel(a.red(), a.alpha()) - channel(b.red(), b.alpha())) <= tolerance &&
         std::abs(channel(a.green(), a.alpha()) - channel(b.green(), b.alpha())) <= tolerance &&
         std::abs(channel(a.blue(), a.alpha()) - channel(b.blue(), b.alpha())) <= tolerance &&
         std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The widget at `size`, painted onto a transparent image with nothing around it.
inline QImage paintAlone(QWidget& widget, QSize size) {
  widget.resize(size);
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

inline QColor token(const QWidget* widget, const char* key) { return DesignTokens::color(widget, QString::fromLatin1(key)); }

// A token's colour in the current theme variant.
inline QColor token(std::string_view key) { return Theme::instance().color(key); }

// The colour a translucent token shows over an opaque one.
inline QColor over(const QColor& top, const QColor& under) {
  const double a = top.alphaF();
  auto mix = [a](int t, int u) { return int(std::lround(t * a + u * (1 - a))); };
  return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

}  // namespace plexa::ui::testing
