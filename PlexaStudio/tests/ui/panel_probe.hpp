#pragma once
// Helpers of the panel control tests: render a widget offscreen and read its pixels, and find a
// design token's colour as a widget sees it.
#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string_view>

namespace plexa::ui::testing {

inline QImage render(QWidget& widget) {
  widget.ensurePolished();
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget.render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

inline QColor tokenColour(const QWidget& widget, std::string_view token) { return DesignTokens::color(&widget, token); }

// The pixel as an opaque colour over nothing (alpha kept), for comparing with a token.
inline QColor pixel(const QImage& image, double x, double y) {
  return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace plexa::ui::testing
