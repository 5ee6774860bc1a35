#pragma once
// One section of the design system gallery: a title and a factory for the widget that shows
// a family of controls in all their states. Each control family lists its own sections; the
// gallery page stacks them.
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace plexa::ui {

struct GallerySection {
  QString title;
  std::function<QWidget*(QWidget* parent)> make;
};

using GallerySections = std::vector<GallerySection>;

}  // namespace plexa::ui
