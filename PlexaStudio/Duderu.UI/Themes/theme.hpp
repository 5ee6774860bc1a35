#pragma once
// The app's look as one object: the dark and light token tables, the sizes, the text styles and
// the current variant. Every lookup is by key, the way views and painters name colours
// ("SurfaceBase", "ButtonBackground", "BrushTextPrimary"), and answers for the current variant
// unless one is given. Switching the variant rebuilds nothing: it changes which table answers
// and tells listeners, who repaint (custom painters) or restyle (the application style sheet).
// Element-scoped lookups (local overrides in a widget subtree) live in DesignTokens.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QStringList>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plexa::ui {

enum class ThemeVariant { Light, Dark };

// A corner radius per corner: top-left, top-right, bottom-right, bottom-left.
struct CornerRadius {
  double topLeft = 0;
  double topRight = 0;
  double bottomRight = 0;
  double bottomLeft = 0;
  bool operator==(const CornerRadius&) const = default;
};

// One outer (or inset) box shadow: offsets, blur radius, spread and colour.
struct BoxShadow {
  double offsetX = 0;
  double offsetY = 0;
  double blur = 0;
  double spread = 0;
  QColor color;
  bool inset = false;
};

// What a key holds. A brush entry keeps its colour; a colour entry is a plain colour.
enum class ResourceKind { Colour, Brush, Shadow, Number, Thickness, Corner, Fonts };

struct ResourceValue {
  ResourceKind kind = ResourceKind::Number;
  QColor color;          // Colour and Brush
  BoxShadow shadow;      // Shadow
  double number = 0;     // Number
  QMarginsF thickness;   // Thickness: left, top, right, bottom
  CornerRadius corner;   // Corner
  QStringList families;  // Fonts: the first one the system has is used
};

// One entry of a table, in table order.
struct ThemeEntry {
  std::string key;
  ResourceValue value;
};

class Theme : public QObject {
  Q_OBJECT
public:
  // The one theme of the application; Light until someone switches.
  static Theme& instance();

  ThemeVariant variant() const { return currentVariant; }
  void setVariant(ThemeVariant variant);

  // The UI scale factor (zoom) for metrics and fonts; 1 unless set.
  double uiScale() const { return scale; }
  void setUiScale(double factor);

  // Looks a key up as the application does: the app palette first, then the library's sizes,
  // then its token tables of the variant. Nothing found gives none.
  std::optional<ResourceValue> resource(std::string_view key) const;
  std::optional<ResourceValue> resource(std::string_view key, ThemeVariant variant) const;

  // A brush key's brush; Qt::NoBrush when the key is missing or holds no brush, so painting
  // with it draws nothing.
  QBrush brush(std::string_view key) const;
  QBrush brush(std::string_view key, ThemeVariant variant) const;
  // The colour of a brush or colour key; an invalid QColor when the key holds neither.
  QColor color(std::string_view key) const;
  QColor color(std::string_view key, ThemeVariant variant) const;
  // Sizes of the library's size table; 0 / empty when missing.
  double number(std::string_view key) const;
  QMarginsF thickness(std::string_view key) const;
  CornerRadius corner(std::string_view key) const;
  // The uniform radius of a corner key (its top-left value), for painters.
  double radius(std::string_view key) const { return corner(key).topLeft; }
  std::optional<BoxShadow> shadow(std::string_view key) const;
  QStringList fontFamilies(std::string_view key) const;

  // The library's token table of a variant (934 entries: each token's colour then brush entry,
  // the two shadows, the platform control keys), the size table (50), and the app palette of a
  // variant (72 entries, then the 12 that hold for both).
  std::span<const ThemeEntry> libraryTokens(ThemeVariant variant) const;
  std::span<const ThemeEntry> sizes() const;
  std::span<const ThemeEntry> appPalette(ThemeVariant variant) const;

  // The base font of the app (the UI family at the body size, scaled) and the monospace font.
  QFont baseFont() const;
  QFont monospaceFont() const;
  // A font of the UI family at a size in device-independent pixels (scaled by the UI scale).
  QFont uiFont(double sizePixels, int cssWeight = 400) const;
  // Pixels to the point size Qt wants, at the 96-per-inch reference.
  static double pointsFromPixels(double pixels) { return pixels * 72.0 / 96.0; }

Q_SIGNALS:
  void variantChanged(plexa::ui::ThemeVariant variant);
  void uiScaleChanged(double factor);

private:
  Theme();
  ThemeVariant currentVariant = ThemeVariant::Light;
  double scale = 1.0;
};

// Text names of the variants as the preference file keeps them: "light" and "dark".
const char* variantName(ThemeVariant variant);

}  // namespace plexa::ui
