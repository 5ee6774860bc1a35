// DesignTokens: lookups from a widget through its subtree's overrides, then the theme.
#include "Duderu.UI/Themes/design_tokens.hpp"

#include "Duderu.UI/Themes/token_aliases.hpp"

#include <QVariant>
#include <QVariantHash>
#include <QWidget>

#include <array>

namespace plexa::ui {
namespace {

constexpr const char* kOverridesProperty = "plexaTokenOverrides";
constexpr const char* kVariantProperty = "themeVariant";

constexpr std::array<std::string_view, 8> kZoneKeys = {"Zone1", "Zone2", "Zone3", "Zone4",
                                                       "Zone5", "Zone6", "Zone7", "Zone8"};

QString toQString(std::string_view key) {
  return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

// An override is kept as a colour with the kind it was written as.
QVariantHash overridesOf(const QWidget* widget) {
  return widget->property(kOverridesProperty).toHash();
}

std::optional<ResourceValue> fromTheme(const QWidget* widget, const QString& key) {
  const QByteArray latin = key.toLatin1();
  return Theme::instance().resource(std::string_view(latin.constData(), std::size_t(latin.size())),
                                    DesignTokens::variantOf(widget));
}

}  // namespace

std::optional<ResourceValue> DesignTokens::localResource(const QWidget* widget,
                                                         const QString& key) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariantHash overrides = overridesOf(w);
    const auto found = overrides.constFind(key);
    if (found == overrides.constEnd())
      continue;
    const QVariantList pair = found->toList();
    ResourceValue value;
    value.kind = pair.value(0).toBool() ? ResourceKind::Colour : ResourceKind::Brush;
    value.color = pair.value(1).value<QColor>();
    return value;
  }
  return std::nullopt;
}

QBrush DesignTokens::brush(const QWidget* widget, const QString& key) {
  auto value = localResource(widget, key);
  if (!value)
    value = fromTheme(widget, key);
  if (!value || value->kind != ResourceKind::Brush)
    return QBrush();
  return QBrush(value->color);
}

QBrush DesignTokens::brush(const QWidget* widget, std::string_view key) {
  return brush(widget, toQString(key));
}

QColor DesignTokens::color(const QWidget* widget, const QString& key) {
  const QBrush found = brush(widget, key);
  return found.style() == Qt::NoBrush ? QColor() : found.color();
}

QColor DesignTokens::color(const QWidget* widget, std::string_view key) {
  return color(widget, toQString(key));
}

std::string_view DesignTokens::zoneKey(int zone) {
  return kZoneKeys[std::size_t(((zone % 8) + 8) % 8)];
}

QBrush DesignTokens::zoneBrush(const QWidget* widget, int zone) {
  return brush(widget, zoneKey(zone));
}

ThemeVariant DesignTokens::variantOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QString name = w->property(kVariantProperty).toString();
    if (name == u"dark")
      return ThemeVariant::Dark;
    if (name == u"light")
      return ThemeVariant::Light;
  }
  return Theme::instance().variant();
}

void DesignTokens::setVariantOf(QWidget* widget, std::optional<ThemeVariant> variant) {
  if (!widget)
    return;
  widget->setProperty(kVariantProperty, variant ? QVariant(QString::fromLatin1(variantName(*variant)))
                                                : QVariant());
  widget->update();
}

void DesignTokens::setLocal(QWidget* widget, const QString& key, const QColor& color) {
  if (!widget)
    return;
  QVariantHash overrides = overridesOf(widget);
  const QByteArray latin = key.toLatin1();
  const std::string_view view(latin.constData(), std::size_t(latin.size()));
  const bool platformKey = !TokenAliases::tokenOf(view).empty();
  if (platformKey) {
    // A platform key has one entry, a colour when its name ends in Color.
    overrides.insert(key, QVariantList{TokenAliases::isColourKey(view), color});
  } else {
    overrides.insert(key, QVariantList{false, color});
    overrides.insert(key + QStringLiteral("Color"), QVariantList{true, color});
  }
  widget->setProperty(kOverridesProperty, overrides);
  widget->update();
}

void DesignTokens::clearLocal(QWidget* widget, const QString& key) {
  if (!widget)
    return;
  QVariantHash overrides = overridesOf(widget);
  overrides.remove(key);
  overrides.remove(key + QStringLiteral("Color"));
  widget->setProperty(kOverridesProperty, overrides);
  widget->update();
}

}  // namespace plexa::ui
