#pragma once
// The design reference page: text styles, the app palette as swatches with their resolved
// values, surfaces, a table, chips, the stock controls as the theme restyles them, the app's
// own controls, the library's tokens and text styles, and every control family's gallery
// sections. Everything follows the theme variant live.
#include <QBrush>
#include <QScrollArea>
#include <QString>

namespace plexa::views {

class DesignSystemGallery : public QScrollArea {
  Q_OBJECT
public:
  explicit DesignSystemGallery(QWidget* parent = nullptr);

  // The value text of a swatch: "#RRGGBB" when opaque, "Transparent" or "#aarrggbb" when not,
  // "UNRESOLVED" without a brush.
  static QString describe(const QBrush& brush);

private:
  void buildSwatches();
  QWidget* buildSwatch(const QString& key);

  QWidget* swatchHost = nullptr;
};

}  // namespace plexa::views
