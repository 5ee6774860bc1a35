#pragma once
// Small layout pieces the control families' gallery sections share.
#include <QString>
#include <QWidget>

#include <initializer_list>

namespace plexa::ui {

// A control with a small caption centred under it.
QWidget* captioned(QWidget* control, const QString& caption);
// Items side by side, top-aligned, with the rest of the line left empty.
QWidget* row(std::initializer_list<QWidget*> items, int spacing = 16);

}  // namespace plexa::ui
