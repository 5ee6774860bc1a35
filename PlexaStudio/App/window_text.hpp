#pragma once
// window_text: a plain-text label in the app's UI font at a given size and weight, named for
// tests; the code-built secondary windows set their few sizes this way.
#include "Duderu.UI/Themes/theme.hpp"

#include <QLabel>

namespace plexa::app {

inline QLabel* windowText(const QString& text, const char* objectName, double pixels, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setFont(plexa::ui::Theme::instance().uiFont(pixels, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace plexa::app
