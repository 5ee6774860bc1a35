#pragma once
// The text style classes of the library ("param-label", "section-title", ...) and of the app
// ("TextTitle", "TextMeta", ...). A widget takes them through its "class" property; the style
// installer gives it the font (size, weight, letter spacing, family) from here and the
// application style sheet its colour. A later style in the table wins where two set the same
// property.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <string_view>

class QWidget;

namespace plexa::ui {

struct TextStyle {
  std::string_view className;
  std::string_view fontSizeKey;     // a size key, or empty to keep the inherited size
  double fontSize = 0;              // a literal size where there is no key; 0 keeps it
  int weight = 0;                   // CSS weight (400, 500, 600, 700); 0 keeps it
  std::optional<double> letterSpacing;
  std::string_view foregroundKey;   // a brush key, or empty
  double lineHeight = 0;            // 0 when not set
  bool tabularFigures = false;      // Qt 6.4 cannot switch font features; kept as data
  bool monospace = false;           // the monospace family
  bool wrap = false;                // breaks lines at the label's width
};

class TextStyles {
public:
  // The library's 21 classes, then the app's, in the order their styles apply.
  static std::span<const TextStyle> all();
  static const TextStyle* find(std::string_view className);
  // The font for a set of classes over a base font; later styles win.
  static QFont fontFor(const QStringList& classes, const QFont& base);
  // The foreground key the classes give, later styles winning; empty when none sets it.
  static std::string_view foregroundFor(const QStringList& classes);
  // Gives a label the font (and wrapping) of its classes, or its inherited font when none of
  // its classes is a text style. The style installer calls it when the classes change.
  static void apply(QWidget* widget);
};

}  // namespace plexa::ui
