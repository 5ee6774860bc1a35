#pragma once
// window_text: plain-text labels in the app's UI font at a given size and weight, named for
// tests; the code-built secondary windows and dialogs set their few sizes this way.
#include "Duderu.UI/Themes/theme.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>

namespace plexa::shell {

inline QLabel* windowText(const QString& text, const char* objectName, double pixels, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setFont(plexa::ui::Theme::instance().uiFont(pixels, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A wrapping plain text: at `pixels` in the UI font and `weight` (the label's own font when
// `pixels` is 0), faded to `opacity` below 1.
inline QLabel* wrappingText(const QString& text, const QString& objectName, double pixels = 0, int weight = 400,
                            double opacity = 1) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (pixels > 0) {
        QFont font = plexa::ui::Theme::instance().uiFont(pixels, weight);
        font.setPixelSize(qRound(pixels));
        label->setFont(font);
    } else if (weight != 400) {
        QFont font = label->font();
        font.setWeight(static_cast<QFont::Weight>(weight));
        label->setFont(font);
    }
    if (opacity < 1) {
        auto* effect = new QGraphicsOpacityEffect(label);
        effect->setOpacity(opacity);
        label->setGraphicsEffect(effect);
    }
    return label;
}

}  // namespace plexa::shell
