#pragma once
// rounding: the two ways the drawn controls round lengths and values to whole numbers.
// Pixel snapping rounds halves away from zero; grids, fits and value steps round halves to the
// even neighbour. Each caller names the one it uses, so the two are never mixed up.
#include <cmath>

namespace plexa::ui {

// 2.5 gives 3, -2.5 gives -3.
inline double roundHalfAway(double value) { return std::round(value); }

// 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
inline double roundHalfEven(double value) {
  const double down = std::floor(value);
  const double diff = value - down;
  if (diff < 0.5) return down;
  if (diff > 0.5) return down + 1;
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

}  // namespace plexa::ui
