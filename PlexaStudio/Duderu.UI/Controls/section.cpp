/*
 * Finds a section's accent brush by asking a widget and then its ancestors, the first answer
 * winning. The walk reads dynamic properties holding explicit brushes and the section style
 * classes; setBrush and setSectionClass write them and then announce the change through
 * Instrument.
 */
#include "Duderu.UI/Controls/section.hpp"

#include "Duderu.UI/Controls/instrument.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"

#include <QWidget>

namespace plexa::ui {
namespace {

const char* propertyOf(Section::Role role) {
  switch (role) {
    case Section::Role::Accent: return "sectionAccent";
    case Section::Role::AccentText: return "sectionAccentText";
    case Section::Role::AccentSubtle: return "sectionAccentSubtle";
  }
  return "sectionAccent";
}

const char* suffixOf(Section::Role role) {
  switch (role) {
    case Section::Role::Accent: return "";
    case Section::Role::AccentText: return "Text";
    case Section::Role::AccentSubtle: return "Subtle";
  }
  return "";
}

// "section-filter" gives "SectionFilter".
QString tokenOfClass(const QString& className) {
  // The prefix "section-" is eight characters long; the name must have at least one more, because
  // name[0] is written next.
  QString name = className.mid(8);
  name[0] = name[0].toUpper();
  return QStringLiteral("Section") + name;
}

}  // namespace

const QStringList& Section::classNames() {
  static const QStringList names = {"section-osc", "section-pitch", "section-filter",
                                    "section-amp", "section-mod",   "section-fx"};
  return names;
}

QBrush Section::brushOf(const QWidget* widget, Role role) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant own = w->property(propertyOf(role));
    // An explicit brush beats a class on the same widget, but a class here still beats a brush
    // further out.
    if (own.isValid()) return own.value<QBrush>();
    for (const QString& name : StyleClasses::of(w)) {
      if (classNames().contains(name))
        return DesignTokens::brush(w, tokenOfClass(name) + QLatin1String(suffixOf(role)));
    }
  }
  return {};
}

void Section::setBrush(QWidget* widget, Role role, const QBrush& brush) {
  if (!widget) return;
  // Setting an invalid QVariant removes a dynamic property, so brushOf goes on to the classes and
  // ancestors again.
  widget->setProperty(propertyOf(role), brush.style() == Qt::NoBrush ? QVariant() : QVariant(brush));
  Instrument::announceChange(widget);
}

void Section::setSectionClass(QWidget* widget, const QString& className) {
  if (!widget) return;
  // Clearing all six first leaves no earlier section class to compete with the new one.
  for (const QString& name : classNames()) StyleClasses::remove(widget, name);
  if (!className.isEmpty()) StyleClasses::add(widget, className);
  Instrument::announceChange(widget);
}

}  // namespace plexa::ui
