#pragma once
// nautilus_text: the NAUTILUS screen's text styles. All are Arial, sized from the height of their
// capitals as the keyboard draws them (size = cap height ÷ 0.716), most squeezed sideways.
#include "Duderu.TouchView/touchview_text.hpp"

namespace plexa::touchview {

class NautilusText {
public:
    static constexpr double kCapRatio = 0.716;

    // An Arial style with capitals `capHeight` pixels high; a NaN line height means the font's own.
    static TextStyle fromCapHeight(int weight, double capHeight, double scaleX, double lineHeight = std::nan(""));
    // The comment style of a comment font: S and XS share one.
    static const TextStyle& comment(int font);

    static const TextStyle& titleStyle();
    static const TextStyle& labelStyle();
    static const TextStyle& valueStyle();
    static const TextStyle& boldStyle();
    static const TextStyle& clipLineStyle();
    static const TextStyle& tabStyle();
    static const TextStyle& groupStyle();
    static const TextStyle& headingStyle();
    static const TextStyle& slotNameStyle();
    static const TextStyle& slotDetailStyle();
    static const TextStyle& padTitleStyle();
    static const TextStyle& fontButtonStyle();
    static const TextStyle& dialogTitleStyle();
    static const TextStyle& questionStyle();
    static const TextStyle& dialogHeadingStyle();
    static const TextStyle& listRowStyle();
    static const TextStyle& commentS();
    static const TextStyle& commentM();
    static const TextStyle& commentL();
    static const TextStyle& commentXL();
    static const TextStyle& editTextStyle();
    static const TextStyle& keyStyle();
    static const TextStyle& smallStyle();
};

}  // namespace plexa::touchview
