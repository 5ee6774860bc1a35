#pragma once
// Style classes on widgets: the dynamic property "class", a space-separated list that the
// application style sheet matches with [class~="name"]. Changing it through these helpers (or
// setProperty) restyles the widget at once.
#include <QString>
#include <QStringList>

class QWidget;

namespace plexa::ui {

class StyleClasses {
public:
  static QStringList of(const QWidget* widget);
  static bool has(const QWidget* widget, const QString& name);
  static void set(QWidget* widget, const QStringList& classes);
  static void add(QWidget* widget, const QString& name);
  static void remove(QWidget* widget, const QString& name);
  static void toggle(QWidget* widget, const QString& name, bool on);
};

}  // namespace plexa::ui
