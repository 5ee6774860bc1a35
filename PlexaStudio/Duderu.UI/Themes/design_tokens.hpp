#pragma once
// Token lookups from a widget, for custom painters. A widget finds a key first in the local
// overrides of itself and its ancestors (an instrument palette remaps tokens for its subtree),
// then in the theme, in the widget's variant: a "themeVariant" property ("light"/"dark") on the
// widget or an ancestor, else the application's. Nothing is cached: a painter that asks in
// paintEvent sees a variant switch on its next frame.
#include "Duderu.UI/Themes/theme.hpp"

#include <QBrush>
#include <QColor>
#include <QString>

#include <string_view>

class QWidget;

namespace plexa::ui {

class DesignTokens {
public:
  // The brush of a key in the widget's scope; Qt::NoBrush when the key is missing or holds no
  // brush (a colour entry such as "SurfaceBaseColor" gives none).
  static QBrush brush(const QWidget* widget, std::string_view key);
  static QBrush brush(const QWidget* widget, const QString& key);
  static QBrush brush(const QWidget* widget, const char* key) { return brush(widget, std::string_view(key)); }
  // The colour behind brush(); invalid when there is none.
  static QColor color(const QWidget* widget, std::string_view key);
  static QColor color(const QWidget* widget, const QString& key);
  static QColor color(const QWidget* widget, const char* key) { return color(widget, std::string_view(key)); }
  // One of "Zone1".."Zone8" by any index: ((zone mod 8) + 8) mod 8.
  static QBrush zoneBrush(const QWidget* widget, int zone);
  static std::string_view zoneKey(int zone);

  // The variant a widget shows: its own or an ancestor's "themeVariant" property, else the app's.
  static ThemeVariant variantOf(const QWidget* widget);
  // Pins a subtree to a variant (the gallery shows both side by side); an unset variant follows
  // the application again.
  static void setVariantOf(QWidget* widget, std::optional<ThemeVariant> variant);

  // Local overrides: a brush under the key itself, visible to the widget and its descendants.
  // Writing a token (not a platform key) also writes its colour twin (key + "Color").
  static void setLocal(QWidget* widget, const QString& key, const QColor& color);
  static void clearLocal(QWidget* widget, const QString& key);
  static std::optional<ResourceValue> localResource(const QWidget* widget, const QString& key);
};

}  // namespace plexa::ui
