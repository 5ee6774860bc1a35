/*
 * Builds shared text styles for one screen from a weight, a cap height, a sideways scale and, for
 * some, a line height. A macro turns each table row into an accessor that returns a reference to
 * one function-local static, so callers share the same object. comment() maps a font number onto
 * four of those accessors.
 */
#include "Duderu.TouchView/nautilus_text.hpp"

#include "Duderu.TouchView/set_list_records.hpp"

#include <cmath>

namespace plexa::touchview {

TextStyle NautilusText::fromCapHeight(int weight, double capHeight, double scaleX, double lineHeight) {
    // Dividing by the cap ratio turns a capital's height into a font size: 10 / 0.716 gives about
    // 13.97, and 17.6 gives about 24.58.
    return TextStyle(QStringLiteral("Arial"), weight, capHeight / kCapRatio, kCapRatio, lineHeight, false, scaleX);
}

// Each style is made once, on first use, so its cap offset is measured once.
#define NAUTILUS_TEXT_STYLE(name, weight, cap, scaleX, ...)                             \
    const TextStyle& NautilusText::name() {                                             \
        static const TextStyle style = fromCapHeight(weight, cap, scaleX __VA_OPT__(, ) __VA_ARGS__); \
        return style;                                                                   \
    }

// Rows without a fifth value take fromCapHeight's default line height, NaN; __VA_OPT__ leaves out
// the comma for them.
NAUTILUS_TEXT_STYLE(titleStyle, 400, 10, 0.8)
NAUTILUS_TEXT_STYLE(labelStyle, 400, 10, 0.86)
NAUTILUS_TEXT_STYLE(valueStyle, 400, 10, 0.82)
NAUTILUS_TEXT_STYLE(boldStyle, 700, 10, 0.8)
NAUTILUS_TEXT_STYLE(clipLineStyle, 400, 8.5, 0.86)
NAUTILUS_TEXT_STYLE(tabStyle, 400, 10, 0.81)
NAUTILUS_TEXT_STYLE(groupStyle, 400, 10, 0.905)
NAUTILUS_TEXT_STYLE(headingStyle, 700, 17.6, 0.939)
NAUTILUS_TEXT_STYLE(slotNameStyle, 400, 11.6, 0.92)
NAUTILUS_TEXT_STYLE(slotDetailStyle, 400, 9.6, 0.83)
NAUTILUS_TEXT_STYLE(padTitleStyle, 700, 16.5, 0.995)
NAUTILUS_TEXT_STYLE(fontButtonStyle, 700, 15.5, 1)
NAUTILUS_TEXT_STYLE(dialogTitleStyle, 400, 10, 0.86)
NAUTILUS_TEXT_STYLE(questionStyle, 700, 18.5, 0.97)
NAUTILUS_TEXT_STYLE(dialogHeadingStyle, 400, 11, 0.86)
NAUTILUS_TEXT_STYLE(listRowStyle, 700, 11, 0.94)
NAUTILUS_TEXT_STYLE(commentS, 400, 8.5, 1.01, 14)
NAUTILUS_TEXT_STYLE(commentM, 400, 11, 1.01, 18)
NAUTILUS_TEXT_STYLE(commentL, 400, 15, 1, 24.5)
NAUTILUS_TEXT_STYLE(commentXL, 400, 21, 1, 34)
NAUTILUS_TEXT_STYLE(editTextStyle, 400, 10.5, 1.06, 21)
NAUTILUS_TEXT_STYLE(keyStyle, 400, 10, 0.95)
NAUTILUS_TEXT_STYLE(smallStyle, 400, 9, 0.85, 10)

#undef NAUTILUS_TEXT_STYLE

const TextStyle& NautilusText::comment(int font) {
    // A number that matches no case also ends at commentM, so there is a style to return for it.
    switch (static_cast<CommentFont>(font)) {
    case CommentFont::S:
    case CommentFont::XS: return commentS();
    case CommentFont::L: return commentL();
    case CommentFont::XL: return commentXL();
    case CommentFont::M: break;
    }
    return commentM();
}

}  // namespace plexa::touchview
