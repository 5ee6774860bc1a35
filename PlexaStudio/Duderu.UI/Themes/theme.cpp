// Theme: the variant tables built once from the generated rows, and lookups in the order the
// app resolves a key: app palette, library sizes, library tokens.
#include "Duderu.UI/Themes/theme.hpp"

#include "Duderu.UI/Themes/theme_tables.hpp"

#include <QFontDatabase>
#include <QStringList>

#include <map>
#include <vector>

namespace plexa::ui {
namespace {

// Turns the generated rows into keyed tables, one library and one app table per variant plus
// shared sizes, and answers lookups from them. The tables are built together once and stay
// constant; the state that changes is the current variant and the UI scale, whose setters store
// the new value and then signal it. The typed getters go through resource(), check the kind of
// what it found and fall back to an empty value on a mismatch. Fonts are put together from those
// getters, with the scale applied at that point.
QColor fromArgb(std::uint32_t argb) { return QColor::fromRgba(argb); }

// Brushes and plain colours share the color field; just the kind tells them apart, and
// Theme::brush depends on it.
ResourceValue colourValue(ResourceKind kind, std::uint32_t argb) {
  ResourceValue value;
  value.kind = kind;
  value.color = fromArgb(argb);
  return value;
}

// "x y blur spread #AARRGGBB", optionally starting with "inset".
BoxShadow parseShadow(std::string_view text) {
  // For example "inset 0 2 4 0 #80000000" sets inset, offsets 0 and 2, blur 4, spread 0 and a
  // half-transparent black.
  BoxShadow shadow;
  const QStringList parts = QString::fromLatin1(text.data(), qsizetype(text.size()))
                                .split(u' ', Qt::SkipEmptyParts);
  int at = 0;
  if (!parts.isEmpty() && parts.front() == u"inset") {
    shadow.inset = true;
    at = 1;
  }
  // The four numbers are filled in text order, and a part starting with # is not consumed. A
  // shorter text such as "0 1 3 #FF000000" therefore leaves spread at 0 and still finds its
  // colour.
  double* numbers[] = {&shadow.offsetX, &shadow.offsetY, &shadow.blur, &shadow.spread};
  for (double* number : numbers) {
    if (at < parts.size() && !parts[at].startsWith(u'#'))
      *number = parts[at++].toDouble();
  }
  // Drops the # and reads the rest as hexadecimal AARRGGBB. Text that does not parse gives 0,
  // which is fully transparent; with no colour part the QColor stays invalid.
  if (at < parts.size())
    shadow.color = QColor::fromRgba(parts[at].mid(1).toUInt(nullptr, 16));
  return shadow;
}

// Entries keep the insertion order for listing, and the index maps a key to a position. Positions,
// unlike pointers, survive the vector growing. std::less<> lets find search by string_view without
// building a string.
struct Table {
  std::vector<ThemeEntry> entries;
  std::map<std::string, std::size_t, std::less<>> index;

  void add(std::string key, ResourceValue value) {
    // Runs before the push_back because the current size is the position the new entry will get,
    // and because the key is moved away on the next line. For a repeated key emplace keeps the
    // first position, so find answers with the first entry while both stay in the list.
    index.emplace(key, entries.size());
    entries.push_back({std::move(key), std::move(value)});
  }
  // The pointer refers into entries, so it holds as long as nothing more is added to the table.
  const ResourceValue* find(std::string_view key) const {
    const auto found = index.find(key);
    return found == index.end() ? nullptr : &entries[found->second].value;
  }
};

// A linear search, used just while the library tables are built. An unknown token gives 0,
// transparent black.
std::uint32_t tokenValue(std::string_view token, ThemeVariant variant) {
  for (const tables::TokenRow& row : tables::kTokens) {
    if (row.name == token)
      return variant == ThemeVariant::Dark ? row.dark : row.light;
  }
  return 0;
}

// Each token yields two keys: SurfaceBaseColor as a plain colour, then SurfaceBase as a brush. The
// order of the three loops is the order libraryTokens shows: 375 * 2 + 2 + 182 = 934 entries.
Table buildLibraryTokens(ThemeVariant variant) {
  Table table;
  for (const tables::TokenRow& row : tables::kTokens) {
    const std::uint32_t argb = variant == ThemeVariant::Dark ? row.dark : row.light;
    table.add(std::string(row.name) + "Color", colourValue(ResourceKind::Colour, argb));
    table.add(std::string(row.name), colourValue(ResourceKind::Brush, argb));
  }
  for (const tables::ShadowRow& row : tables::kShadows) {
    ResourceValue value;
    value.kind = ResourceKind::Shadow;
    value.shadow = parseShadow(variant == ThemeVariant::Dark ? row.dark : row.light);
    table.add(std::string(row.name), value);
  }
  for (const tables::PlatformRow& row : tables::kPlatformKeys) {
    // Resolved to a colour value now, per variant, so a later lookup of a platform key needs no
    // second step through its token.
    const std::uint32_t argb = row.token.empty() ? 0u : tokenValue(row.token, variant);
    table.add(std::string(row.key),
              colourValue(row.colour ? ResourceKind::Colour : ResourceKind::Brush, argb));
  }
  return table;
}

Table buildSizes() {
  Table table;
  for (const tables::SizeRow& row : tables::kSizes) {
    ResourceValue value;
    const auto& v = row.values;
    switch (row.kind) {
    case tables::SizeKind::Number:
      value.kind = ResourceKind::Number;
      value.number = v[0];
      break;
    case tables::SizeKind::Corner:
      value.kind = ResourceKind::Corner;
      value.corner = {v[0], v[1], v[2], v[3]};
      break;
    case tables::SizeKind::Thickness:
      value.kind = ResourceKind::Thickness;
      value.thickness = QMarginsF(v[0], v[1], v[2], v[3]);
      break;
    }
    table.add(std::string(row.key), value);
  }
  return table;
}

// The colour rows pick their value by variant; the plain rows after them go into both variants'
// tables unchanged.
Table buildAppPalette(ThemeVariant variant) {
  Table table;
  for (const tables::AppColourRow& row : tables::kAppColours) {
    const std::uint32_t argb = variant == ThemeVariant::Dark ? row.dark : row.light;
    table.add(std::string(row.key),
              colourValue(row.brush ? ResourceKind::Brush : ResourceKind::Colour, argb));
  }
  for (const tables::AppPlainRow& row : tables::kAppPlain) {
    ResourceValue value;
    switch (row.kind) {
    case tables::AppPlainKind::Colour:
      value = colourValue(ResourceKind::Colour, row.argb);
      break;
    case tables::AppPlainKind::Corner:
      value.kind = ResourceKind::Corner;
      // One number serves the four corners, so Theme::radius, which reads the top-left one, gives
      // the whole shape.
      value.corner = {row.number, row.number, row.number, row.number};
      break;
    case tables::AppPlainKind::Number:
      value.kind = ResourceKind::Number;
      value.number = row.number;
      break;
    case tables::AppPlainKind::Fonts:
      value.kind = ResourceKind::Fonts;
      // Splits at commas and then trims, so "A, B" becomes the families "A" and "B" without a
      // leading space that would spoil the name.
      value.families = QString::fromLatin1(row.families.data(), qsizetype(row.families.size()))
                           .split(u',', Qt::SkipEmptyParts);
      for (QString& family : value.families)
        family = family.trimmed();
      break;
    }
    table.add(std::string(row.key), value);
  }
  return table;
}

// Both variants are built up front, which lets a switch merely choose another table.
struct Tables {
  Table libraryDark = buildLibraryTokens(ThemeVariant::Dark);
  Table libraryLight = buildLibraryTokens(ThemeVariant::Light);
  Table sizes = buildSizes();
  Table appDark = buildAppPalette(ThemeVariant::Dark);
  Table appLight = buildAppPalette(ThemeVariant::Light);

  const Table& library(ThemeVariant v) const { return v == ThemeVariant::Dark ? libraryDark : libraryLight; }
  const Table& app(ThemeVariant v) const { return v == ThemeVariant::Dark ? appDark : appLight; }
};

const Tables& allTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

// Builds the tables along with the theme, so the first lookup does not have to.
Theme::Theme() { allTables(); }

Theme& Theme::instance() {
  static Theme* theme = new Theme;  // lives as long as the process; widgets may outlive main
  return *theme;
}

void Theme::setVariant(ThemeVariant variant) {
  if (variant == currentVariant)
    return;
  // Stored before the signal, so listeners that look up keys already get the new variant's values.
  // Setting the same variant again signals nothing.
  currentVariant = variant;
  Q_EMIT variantChanged(variant);
}

void Theme::setUiScale(double factor) {
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // factors.
  if (!(factor > 0) || factor == scale)
    return;
  scale = factor;
  Q_EMIT uiScaleChanged(factor);
}

std::optional<ResourceValue> Theme::resource(std::string_view key) const {
  return resource(key, currentVariant);
}

// The first table that has the key decides, whatever kind it holds there. If the app palette holds
// a key as a brush, number() gives 0 for it even if the sizes have a number under the same key.
std::optional<ResourceValue> Theme::resource(std::string_view key, ThemeVariant variant) const {
  const Tables& t = allTables();
  for (const Table* table : {&t.app(variant), &t.sizes, &t.library(variant)}) {
    if (const ResourceValue* value = table->find(key))
      return *value;
  }
  return std::nullopt;
}

QBrush Theme::brush(std::string_view key) const { return brush(key, currentVariant); }

QBrush Theme::brush(std::string_view key, ThemeVariant variant) const {
  const auto value = resource(key, variant);
  if (!value || value->kind != ResourceKind::Brush)
    return QBrush();
  return QBrush(value->color);
}

QColor Theme::color(std::string_view key) const { return color(key, currentVariant); }

QColor Theme::color(std::string_view key, ThemeVariant variant) const {
  const auto value = resource(key, variant);
  // Accepts both kinds, unlike brush(), which gives no brush for a plain colour key.
  if (!value || (value->kind != ResourceKind::Brush && value->kind != ResourceKind::Colour))
    return QColor();
  return value->color;
}

// A missing key, another kind and a stored zero all read as 0; TextStyles::fontFor relies on this
// to keep the size it has.
double Theme::number(std::string_view key) const {
  const auto value = resource(key);
  return value && value->kind == ResourceKind::Number ? value->number : 0.0;
}

QMarginsF Theme::thickness(std::string_view key) const {
  const auto value = resource(key);
  return value && value->kind == ResourceKind::Thickness ? value->thickness : QMarginsF();
}

CornerRadius Theme::corner(std::string_view key) const {
  const auto value = resource(key);
  return value && value->kind == ResourceKind::Corner ? value->corner : CornerRadius();
}

std::optional<BoxShadow> Theme::shadow(std::string_view key) const {
  const auto value = resource(key);
  if (!value || value->kind != ResourceKind::Shadow)
    return std::nullopt;
  return value->shadow;
}

QStringList Theme::fontFamilies(std::string_view key) const {
  const auto value = resource(key);
  return value && value->kind == ResourceKind::Fonts ? value->families : QStringList();
}

// The span views the static table without copying and lists entries in insertion order.
std::span<const ThemeEntry> Theme::libraryTokens(ThemeVariant variant) const {
  return allTables().library(variant).entries;
}

std::span<const ThemeEntry> Theme::sizes() const { return allTables().sizes.entries; }

std::span<const ThemeEntry> Theme::appPalette(ThemeVariant variant) const {
  return allTables().app(variant).entries;
}

QFont Theme::uiFont(double sizePixels, int cssWeight) const {
  QFont font;
  font.setFamilies(fontFamilies("FontFamilyUi"));
  font.setStyleHint(QFont::SansSerif);
  // 12 pixels at scale 1.5 gives 18 pixels, or 13.5 points.
  font.setPointSizeF(pointsFromPixels(sizePixels * scale));
  // Qt 6 weights use the same numeric scale as CSS, so the cast needs no conversion.
  font.setWeight(QFont::Weight(cssWeight));
  return font;
}

// Passes the unscaled size, since uiFont multiplies by the scale; scaling here too would apply it
// twice.
QFont Theme::baseFont() const { return uiFont(number("FontSizeBody")); }

QFont Theme::monospaceFont() const {
  // The listed families are macOS and Windows ones; the generic name and the style hint let
  // fontconfig pick the system's fixed-pitch face.
  QFont font;
  font.setFamilies(fontFamilies("FontFamilyMono"));
  font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
  font.setFixedPitch(true);
  // Does not go through uiFont, so it applies the scale itself.
  font.setPointSizeF(pointsFromPixels(number("FontSizeBody") * scale));
  return font;
}

const char* variantName(ThemeVariant variant) {
  return variant == ThemeVariant::Dark ? "dark" : "light";
}

}  // namespace plexa::ui
