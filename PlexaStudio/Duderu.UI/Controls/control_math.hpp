#pragma once
// Small numeric rules the panel controls share: the halves-to-even rounding their geometry uses
// and the one-pixel line centre. Pure functions, tested through the controls' own rules.
#include <cmath>

namespace plexa::ui {

// Nearest whole number, halfway cases to the even one (the default rounding mode).
inline double roundHalfEven(double value) { return std::nearbyint(value); }

// The centre of the device pixel that holds the value, so a one-pixel line drawn there is sharp.
inline double crispLine(double value) { return std::floor(value) + 0.5; }

}  // namespace plexa::ui
