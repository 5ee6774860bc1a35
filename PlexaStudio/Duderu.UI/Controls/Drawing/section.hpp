#pragma once
// Section: the accent brushes a panel section hands down to every control inside it. A widget
// enters a section through one of the six section style classes ("section-osc" ...), whose
// tokens give the three brushes, or through brushes set on it in code. Either is seen by the
// widget and all its descendants until one of them has its own; the nearest one wins. Setting or
// clearing one tells the subtree, so accent controls and value fills follow at once.
#include <QBrush>
#include <QString>
#include <QStringList>

class QWidget;

namespace plexa::ui {

class Section {
public:
  // The six style classes in order: "section-osc" ... "section-fx".
  static const QStringList& classNames();
  // Puts a widget into the section of a style class (none with an empty name).
  static void setSectionClass(QWidget* widget, const QString& className);

  // Qt::NoBrush clears the widget's own brush, so the nearest ancestor's shows through again.
  static void setAccent(QWidget* widget, const QBrush& brush);
  static void setAccentSubtle(QWidget* widget, const QBrush& brush);
  static void setAccentText(QWidget* widget, const QBrush& brush);
  // The nearest brush set on the widget or an ancestor, or given by its section class;
  // Qt::NoBrush outside every section.
  static QBrush accent(const QWidget* widget);
  static QBrush accentSubtle(const QWidget* widget);
  static QBrush accentText(const QWidget* widget);
};

}  // namespace plexa::ui
