#pragma once
// audio_math: the numbers the readers, the analysis and the renderer share.
#include <cmath>
#include <cstdint>
#include <limits>

namespace plexa::audio::math {

// The level of silence, in dB or LUFS.
inline constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();

// Halves go to the even neighbour (nearbyint in the default rounding mode): frame counts and
// positions round alike wherever they are worked out.
inline std::int64_t roundEven(double value) {
    return std::int64_t(std::nearbyint(value));
}

}  // namespace plexa::audio::math
