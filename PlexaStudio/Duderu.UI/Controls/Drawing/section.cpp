/*
 * Keeps accent brushes as dynamic properties on the widgets themselves and finds them by walking
 * up the parent chain when asked. Nothing is cached here, so a reparented widget gets the brushes
 * of its new place at the next lookup. The setters change one widget and then announce it through
 * Instrument; the three getters share one walk and differ in property name and token suffix.
 */
#include "Duderu.UI/Controls/Drawing/section.hpp"

#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"

#include <QVariant>
#include <QWidget>

namespace plexa::ui {
namespace {

constexpr const char* kAccent = "sectionAccent";
constexpr const char* kAccentSubtle = "sectionAccentSubtle";
constexpr const char* kAccentText = "sectionAccentText";

// NoBrush is stored as an invalid QVariant, which makes Qt drop the dynamic property. A stored
// empty brush would count as set and end the walk in nearest().
void setInherited(QWidget* widget, const char* name, const QBrush& brush) {
  if (!widget) return;
  widget->setProperty(name, brush.style() == Qt::NoBrush ? QVariant() : QVariant::fromValue(brush));
  Instrument::announceChange(widget);
}

// "section-filter" with the suffix "Subtle" gives the token "SectionFilterSubtle".
QString tokenOfClass(const QString& className, const char* suffix) {
  QString name = className.mid(QStringLiteral("section-").size());
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return QStringLiteral("Section") + name + QLatin1String(suffix);
}

// On one widget a brush set in code beats the section class, because the property is looked at
// first. The token is resolved at the widget that carries the class, not at the one that asked.
QBrush nearest(const QWidget* widget, const char* name, const char* tokenSuffix) {
  for (const QWidget* at = widget; at; at = at->parentWidget()) {
    const QVariant value = at->property(name);
    if (value.isValid()) return value.value<QBrush>();
    for (const QString& cls : StyleClasses::of(at)) {
      if (Section::classNames().contains(cls)) return DesignTokens::brush(at, tokenOfClass(cls, tokenSuffix));
    }
  }
  return Qt::NoBrush;
}

}  // namespace

const QStringList& Section::classNames() {
  static const QStringList names = {"section-osc", "section-pitch", "section-filter",
                                    "section-amp", "section-mod",   "section-fx"};
  return names;
}

void Section::setSectionClass(QWidget* widget, const QString& className) {
  if (!widget) return;
  // All six classes go first, so a move between sections leaves no old class for nearest() to
  // find.
  for (const QString& name : classNames()) StyleClasses::remove(widget, name);
  if (!className.isEmpty()) StyleClasses::add(widget, className);
  Instrument::announceChange(widget);
}

void Section::setAccent(QWidget* widget, const QBrush& brush) { setInherited(widget, kAccent, brush); }
void Section::setAccentSubtle(QWidget* widget, const QBrush& brush) { setInherited(widget, kAccentSubtle, brush); }
void Section::setAccentText(QWidget* widget, const QBrush& brush) { setInherited(widget, kAccentText, brush); }
QBrush Section::accent(const QWidget* widget) { return nearest(widget, kAccent, ""); }
QBrush Section::accentSubtle(const QWidget* widget) { return nearest(widget, kAccentSubtle, "Subtle"); }
QBrush Section::accentText(const QWidget* widget) { return nearest(widget, kAccentText, "Text"); }

}  // namespace plexa::ui
