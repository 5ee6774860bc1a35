// TextStyles: the library's text classes, its panel print classes, then the app's typography,
// layout and sample-page classes, in the order their style sets load.
#include "Duderu.UI/Themes/text_styles.hpp"

#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QLabel>

#include <vector>

namespace plexa::ui {
namespace {

// Keeps the text classes as one ordered table and turns a widget's class list into a font, a
// foreground key and label wrapping. The helpers here build the rows, nesting around one another,
// and the lookups walk the same static table in row order, so a later row overrides an earlier one
// whatever order the class names stand in. Sizes and the scale come from Theme at the time of the
// call, so a label has to go through apply again after the UI scale changes. apply resets the
// label first, then computes the font and stores it on the label.
TextStyle style(std::string_view name, std::string_view sizeKey, double size, int weight,
                std::optional<double> spacing, std::string_view foreground) {
  TextStyle s;
  s.className = name;
  s.fontSizeKey = sizeKey;
  s.fontSize = size;
  s.weight = weight;
  s.letterSpacing = spacing;
  s.foregroundKey = foreground;
  return s;
}

// Each of these four takes a row by value and hands back the changed copy, which is what lets them
// nest around style() inside the table's initialiser.
TextStyle withTabular(TextStyle s) { s.tabularFigures = true; return s; }
TextStyle withLineHeight(TextStyle s, double height) { s.lineHeight = height; return s; }
TextStyle wrapping(TextStyle s) { s.wrap = true; return s; }
TextStyle mono(TextStyle s) { s.monospace = true; return s; }

constexpr std::optional<double> none = std::nullopt;

// Built on the first call and never changed afterwards, so pointers from find and the span from
// all stay valid. The rows' string views point at literals, so no text is copied. Moving a row
// changes which style wins when a widget has several classes.
const std::vector<TextStyle>& table() {
  static const std::vector<TextStyle> styles = {
      // The library's text styles.
      style("app-title", "FontSizeSmall", 0, 600, 1.4, "TextPrimary"),
      style("page-title", "FontSizePageTitle", 0, 600, -0.1, "TextPrimary"),
      style("object-name", "FontSizeObjectName", 0, 600, -0.3, "TextPrimary"),
      style("engine-id", "FontSizeTechnical", 0, 700, 1.2, "TextSecondary"),
      style("section-title", "FontSizeTechnical", 0, 600, 1.3, "TextSecondary"),
      style("group-title", "FontSizeSmall", 0, 500, none, "TextTertiary"),
      style("param-label", "FontSizeBody", 0, 0, none, "TextSecondary"),
      withTabular(style("param-value", "FontSizeBody", 0, 500, none, "TextPrimary")),
      style("param-unit", "FontSizeTechnical", 0, 0, none, "TextTertiary"),
      style("knob-label", "FontSizeSmall", 0, 0, none, "TextSecondary"),
      style("group-label", "FontSizeTechnical", 0, 600, 1.1, "TextTertiary"),
      style("module-subtitle", "FontSizeMedium", 0, 500, none, "TextPrimary"),
      style("meta", "FontSizeBody", 0, 0, none, "TextSecondary"),
      style("meta-2", "FontSizeSmall", 0, 0, none, "TextTertiary"),
      style("status", "FontSizeSmall", 0, 0, none, "TextSecondary"),
      withTabular(style("tech", "FontSizeTechnical", 0, 0, 0.4, "TextTertiary")),
      withLineHeight(style("body", "FontSizeMedium", 0, 0, none, "TextPrimary"), 19),
      style("accent", "", 0, 0, none, "AccentPrimary"),
      style("modulation", "", 0, 0, none, "ModulationPrimary"),
      style("primary", "", 0, 0, none, "TextPrimary"),
      style("strong", "", 0, 600, none, ""),
      // The library's panel print.
      style("print-label", "FontSizeTechnical", 0, 600, 0.5, ""),
      withTabular(style("print-value", "FontSizeSmall", 0, 600, none, "")),
      style("print-unit", "FontSizeTechnical", 0, 0, none, ""),
      style("print-section", "FontSizeSmall", 0, 700, 1.4, ""),
      // The app's typography.
      wrapping(withLineHeight(style("caption", "", 12, 0, none, "BrushTextSecondary"), 17)),
      style("title", "", 21, 600, -0.252, "BrushTextPrimary"),
      style("eyebrow", "", 11, 600, 0.88, "BrushTextMuted"),
      style("brand", "", 12, 600, 0.72, "BrushAccent"),
      style("panelTitle", "", 13, 600, none, "BrushTextPrimary"),
      mono(style("mono", "", 12, 0, none, "BrushTextSecondary")),
      mono(style("metric", "", 12, 0, none, "BrushTextPrimary")),
      style("tableHeaderText", "", 11, 600, 0.44, "BrushTextMuted"),
      style("chipText", "", 10.5, 600, 0.315, "BrushTextSecondary"),
      // The app's layout classes.
      style("crumb", "FontSizeTechnical", 0, 600, 1.1, "TextTertiary"),
      style("page", "", 22, 600, none, "TextPrimary"),
      wrapping(withLineHeight(style("lead", "FontSizeMedium", 0, 0, none, "TextSecondary"), 19)),
      style("card-title", "FontSizeTechnical", 0, 600, 1.3, "TextSecondary"),
      style("choice-title", "", 16, 600, none, "TextPrimary"),
      style("pill-text", "FontSizeSmall", 0, 700, 0.8, "TextPrimary"),
      style("step-title", "", 0, 600, none, "TextPrimary"),
      style("nav-section", "FontSizeTechnical", 0, 600, 1.3, "TextTertiary"),
      style("nav-hint", "FontSizeSmall", 0, 0, none, "TextTertiary"),
      // The sample pages.
      style("nameplate", "", 22, 700, 1.5, ""),
      style("nameplate-sub", "", 11, 600, 2.2, ""),
      style("page-plate", "", 11, 700, 1.8, ""),
      wrapping(style("panel-note", "", 10.5, 0, none, "")),
  };
  return styles;
}

// The temporary std::string lives until the condition has been evaluated, long enough for find,
// whose result points into the table and not into that string.
bool isTextStyled(const QStringList& classes) {
  for (const QString& name : classes) {
    if (TextStyles::find(name.toStdString()))
      return true;
  }
  return false;
}

}  // namespace

std::span<const TextStyle> TextStyles::all() { return table(); }

// The match is exact and case-sensitive; an unknown name gives null, which isTextStyled counts as
// not a text class.
const TextStyle* TextStyles::find(std::string_view className) {
  for (const TextStyle& s : table()) {
    if (s.className == className)
      return &s;
  }
  return nullptr;
}

// Layers the matching rows over the base font. With "param-label mono" the first row sets the
// FontSizeBody size, then the later mono row replaces it with 12 pixels and switches the family;
// at scale 1 that is 12 * 72 / 96 = 9 points.
QFont TextStyles::fontFor(const QStringList& classes, const QFont& base) {
  const Theme& theme = Theme::instance();
  const double scale = theme.uiScale();
  QFont font = base;
  for (const TextStyle& s : table()) {
    if (!classes.contains(QLatin1String(s.className.data(), qsizetype(s.className.size()))))
      continue;
    // Takes just the family list from the theme's monospace font; its size is left out, so the
    // size comes from this row or from what was set before.
    if (s.monospace) {
      const QFont monoFont = theme.monospaceFont();
      font.setFamilies(monoFont.families());
      font.setStyleHint(QFont::Monospace);
      font.setFixedPitch(true);
    }
    // A size key goes before the literal. Theme::number gives 0 for a key it cannot resolve, and 0
    // leaves the size reached so far in place.
    const double size = s.fontSizeKey.empty() ? s.fontSize : theme.number(s.fontSizeKey);
    if (size > 0)
      font.setPointSizeF(Theme::pointsFromPixels(size * scale));
    if (s.weight > 0)
      font.setWeight(QFont::Weight(s.weight));
    // An optional instead of a zero test, because negative spacing is a real value: title has
    // -0.252, which becomes -0.504 at scale 2. Absolute spacing does not follow the font size, so
    // it is scaled here.
    if (s.letterSpacing)
      font.setLetterSpacing(QFont::AbsoluteSpacing, *s.letterSpacing * scale);
  }
  return font;
}

// Rows without a key leave the earlier answer alone: "accent strong" still gives AccentPrimary.
// The returned view refers to the static table's literals and may be kept.
std::string_view TextStyles::foregroundFor(const QStringList& classes) {
  std::string_view key;
  for (const TextStyle& s : table()) {
    if (!s.foregroundKey.empty() &&
        classes.contains(QLatin1String(s.className.data(), qsizetype(s.className.size()))))
      key = s.foregroundKey;
  }
  return key;
}

// Works on labels alone; null or another kind of widget returns untouched.
void TextStyles::apply(QWidget* widget) {
  auto* label = qobject_cast<QLabel*>(widget);
  if (!label)
    return;
  const QStringList classes = StyleClasses::of(label);
  const bool styled = isTextStyled(classes);
  // Remembers that an earlier call styled this label. Without it, a label that has just lost its
  // last text class would keep the old font, or a label that never had one would lose a font set
  // elsewhere.
  const bool wasStyled = label->property("plexaTextStyled").toBool();
  if (!styled && !wasStyled)
    return;
  // Qt's style sheet style puts back the font it saved under this property whenever it
  // re-polishes a widget; keep it equal to the class font so a re-polish cannot undo it.
  static constexpr const char* kSheetFont = "_q_styleSheetWidgetFont";
  // Start from what the label inherits, so removing a class removes its values.
  label->setFont(QFont());
  label->setProperty("plexaTextStyled", styled);
  if (!styled) {
    // An invalid QVariant removes the dynamic property, so no class font is left for a re-polish
    // to bring back.
    label->setProperty(kSheetFont, QVariant());
    return;
  }
  // Must follow the reset above: label->font() is now the inherited font. Otherwise going from
  // "strong" to "accent" would keep weight 600, since accent sets no weight.
  const QFont font = fontFor(classes, label->font());
  label->setFont(font);
  label->setProperty(kSheetFont, font);
  // Wrapping belongs to the label and not to QFont, so fontFor cannot carry it and it needs its
  // own pass.
  for (const TextStyle& s : table()) {
    if (s.wrap && classes.contains(QLatin1String(s.className.data(), qsizetype(s.className.size()))))
      label->setWordWrap(true);
  }
}

}  // namespace plexa::ui
