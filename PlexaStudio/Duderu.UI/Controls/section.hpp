#pragma once
// Section: the accent brushes a panel section hands down to every control inside it. A brush set
// on a widget is seen by the widget and all its descendants until one of them sets its own; the
// nearest one wins. Setting or clearing one repaints the subtree, so controls that draw their
// value fill, curves or bars in the section's accent follow at once.
#include <QBrush>

class QWidget;

namespace plexa::ui {

class Section {
public:
  // Qt::NoBrush clears the widget's own brush, so the nearest ancestor's shows through again.
  static void setAccent(QWidget* widget, const QBrush& brush);
  static void setAccentSubtle(QWidget* widget, const QBrush& brush);
  static void setAccentText(QWidget* widget, const QBrush& brush);
  // The nearest brush set on the widget or an ancestor; Qt::NoBrush when none is.
  static QBrush accent(const QWidget* widget);
  static QBrush accentSubtle(const QWidget* widget);
  static QBrush accentText(const QWidget* widget);
};

}  // namespace plexa::ui
