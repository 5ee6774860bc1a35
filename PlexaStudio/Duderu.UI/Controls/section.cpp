#include "Duderu.UI/Controls/section.hpp"

#include <QVariant>
#include <QWidget>

namespace plexa::ui {
namespace {

constexpr const char* kAccent = "sectionAccent";
constexpr const char* kAccentSubtle = "sectionAccentSubtle";
constexpr const char* kAccentText = "sectionAccentText";

void setInherited(QWidget* widget, const char* name, const QBrush& brush) {
  if (!widget) return;
  widget->setProperty(name, brush.style() == Qt::NoBrush ? QVariant() : QVariant::fromValue(brush));
  widget->update();
  for (QWidget* child : widget->findChildren<QWidget*>()) child->update();
}

QBrush nearest(const QWidget* widget, const char* name) {
  for (const QWidget* at = widget; at; at = at->parentWidget()) {
    const QVariant value = at->property(name);
    if (value.isValid()) return value.value<QBrush>();
  }
  return Qt::NoBrush;
}

}  // namespace

void Section::setAccent(QWidget* widget, const QBrush& brush) { setInherited(widget, kAccent, brush); }
void Section::setAccentSubtle(QWidget* widget, const QBrush& brush) { setInherited(widget, kAccentSubtle, brush); }
void Section::setAccentText(QWidget* widget, const QBrush& brush) { setInherited(widget, kAccentText, brush); }
QBrush Section::accent(const QWidget* widget) { return nearest(widget, kAccent); }
QBrush Section::accentSubtle(const QWidget* widget) { return nearest(widget, kAccentSubtle); }
QBrush Section::accentText(const QWidget* widget) { return nearest(widget, kAccentText); }

}  // namespace plexa::ui
