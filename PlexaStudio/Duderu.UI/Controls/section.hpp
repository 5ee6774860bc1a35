#pragma once
// section: the accent colours of a synthesizer section (oscillator, pitch, filter, amplifier,
// modulation, effects), carried down the widget tree. A widget picks a section with one of the
// six style classes ("section-osc" ...) or with explicit brushes; every widget inside finds the
// nearest one. Drawn controls use the accent in place of their own value colour.
#include <QBrush>
#include <QString>
#include <QStringList>

class QWidget;

namespace plexa::ui {

class Section {
public:
  enum class Role { Accent, AccentText, AccentSubtle };

  // The six style classes in order: "section-osc" ... "section-fx".
  static const QStringList& classNames();

  // The nearest section brush of the role from the widget outwards; Qt::NoBrush outside every
  // section.
  static QBrush brushOf(const QWidget* widget, Role role);
  static QBrush accent(const QWidget* widget) { return brushOf(widget, Role::Accent); }
  static QBrush accentText(const QWidget* widget) { return brushOf(widget, Role::AccentText); }
  static QBrush accentSubtle(const QWidget* widget) { return brushOf(widget, Role::AccentSubtle); }

  // An explicit brush on one widget (as a style would set it); Qt::NoBrush removes it.
  static void setBrush(QWidget* widget, Role role, const QBrush& brush);
  // Puts a widget into a section by its style class (or none with an empty name) and tells the
  // subtree so that accent controls recolour.
  static void setSectionClass(QWidget* widget, const QString& className);
};

}  // namespace plexa::ui
