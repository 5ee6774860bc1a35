#pragma once
// PanelBrushes: the named brush properties of a custom-drawn control ("TrackBrush",
// "ValueBrush", ...). The library theme gives each a design token, looked up in the widget's
// scope at every paint so a variant switch shows on the next frame; code may set a brush of its
// own in its place, or unset one, and an unset brush draws nothing.
#include <QBrush>
#include <QColor>
#include <QHash>
#include <QString>

#include <initializer_list>
#include <utility>

class QWidget;

namespace plexa::ui {

// A design token's brush or colour in the widget's scope (none or invalid when missing).
QBrush tokenBrush(const QWidget* widget, const char* token);
QColor tokenColor(const QWidget* widget, const char* token);

// The first brush when it is set, else the second.
QBrush firstSet(const QBrush& a, const QBrush& b);
// The brush, or a transparent one in place of no brush.
QBrush visible(const QBrush& brush);

class PanelBrushes {
public:
  using TokenPairs = std::initializer_list<std::pair<const char*, const char*>>;

  // The owner repaints when a brush changes and when the theme switches variant.
  PanelBrushes(QWidget* owner, TokenPairs themeTokens);

  // The brush as painted now: an explicit brush, else the theme token's brush, else none.
  QBrush get(const QString& name) const;
  // While a state style holds, its token replaces the theme's; a brush set in code still wins.
  QBrush get(const QString& name, bool stateHolds, const QString& stateToken) const;
  void set(const QString& name, const QBrush& brush);
  void setToken(const QString& name, const QString& token);
  // Leaves the property without brush: it draws nothing.
  void unset(const QString& name);
  // Back to the theme's token.
  void reset(const QString& name);

private:
  QWidget* owner;
  QHash<QString, QString> themeTokens;
  QHash<QString, QString> tokens;
  QHash<QString, QBrush> explicitBrushes;
};

}  // namespace plexa::ui
