// StyleClasses: the "class" property as a list. The application's style installer restyles a
// widget whenever the property changes, so these helpers only edit the list.
#include "Duderu.UI/Themes/style_classes.hpp"

#include <QVariant>
#include <QWidget>

namespace plexa::ui {

QStringList StyleClasses::of(const QWidget* widget) {
  if (!widget)
    return {};
  return widget->property("class").toString().split(u' ', Qt::SkipEmptyParts);
}

bool StyleClasses::has(const QWidget* widget, const QString& name) {
  return of(widget).contains(name);
}

void StyleClasses::set(QWidget* widget, const QStringList& classes) {
  if (widget)
    widget->setProperty("class", classes.join(u' '));
}

void StyleClasses::add(QWidget* widget, const QString& name) {
  QStringList classes = of(widget);
  if (classes.contains(name))
    return;
  classes.append(name);
  set(widget, classes);
}

void StyleClasses::remove(QWidget* widget, const QString& name) {
  QStringList classes = of(widget);
  if (classes.removeAll(name) > 0)
    set(widget, classes);
}

void StyleClasses::toggle(QWidget* widget, const QString& name, bool on) {
  on ? add(widget, name) : remove(widget, name);
}

}  // namespace plexa::ui
