#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QWidget>

namespace plexa::ui {

QBrush firstSet(const QBrush& a, const QBrush& b) { return a.style() != Qt::NoBrush ? a : b; }

QBrush visible(const QBrush& brush) { return brush.style() == Qt::NoBrush ? QBrush(Qt::transparent) : brush; }

QBrush tokenBrush(const QWidget* widget, const char* token) {
  return DesignTokens::brush(widget, std::string_view(token));
}

QColor tokenColor(const QWidget* widget, const char* token) {
  return DesignTokens::color(widget, std::string_view(token));
}

PanelBrushes::PanelBrushes(QWidget* owner, TokenPairs pairs) : owner(owner) {
  for (const auto& [name, token] : pairs) {
    themeTokens.insert(QString::fromLatin1(name), QString::fromLatin1(token));
  }
  tokens = themeTokens;
  QObject::connect(&Theme::instance(), &Theme::variantChanged, owner, [owner] { owner->update(); });
}

QBrush PanelBrushes::get(const QString& name) const {
  if (const auto found = explicitBrushes.constFind(name); found != explicitBrushes.cend()) return *found;
  const QString token = tokens.value(name);
  if (token.isEmpty()) return Qt::NoBrush;
  return DesignTokens::brush(owner, token);
}

QBrush PanelBrushes::get(const QString& name, bool stateHolds, const QString& stateToken) const {
  if (!stateHolds || explicitBrushes.contains(name)) return get(name);
  return DesignTokens::brush(owner, stateToken);
}

void PanelBrushes::set(const QString& name, const QBrush& brush) {
  explicitBrushes.insert(name, brush);
  owner->update();
}

void PanelBrushes::setToken(const QString& name, const QString& token) {
  explicitBrushes.remove(name);
  tokens.insert(name, token);
  owner->update();
}

void PanelBrushes::unset(const QString& name) { set(name, Qt::NoBrush); }

void PanelBrushes::reset(const QString& name) {
  explicitBrushes.remove(name);
  tokens.insert(name, themeTokens.value(name));
  owner->update();
}

}  // namespace plexa::ui
