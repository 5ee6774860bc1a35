#pragma once
// fixed_width: whether a font draws as one width for every glyph, as the user sees it. Qt's
// fixedPitch() reads a flag some monospace faces leave unset (Noto Sans Mono), so the advances of
// a narrow and a wide letter are compared instead.
#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace plexa::testing {

inline bool drawsOneWidth(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QStringLiteral("i"));
    return narrow > 0 && narrow == metrics.horizontalAdvance(QStringLiteral("M")) &&
           narrow == metrics.horizontalAdvance(QStringLiteral("0"));
}

}  // namespace plexa::testing
