// import_tools: zero crossings, top keys and waveform peaks.
#include "Audio/Import/import_tools.hpp"

#include "Audio/Common/audio_error.hpp"

#include <algorithm>
#include <string>

namespace plexa::audio {

// Supplies the arithmetic behind sample editing: moving a position to a nearby upward zero
// crossing, splitting the keyboard between root keys, and reducing a waveform to a low and a high
// per column. The functions share no state and leave their inputs unchanged. autoTops throws on
// input it cannot map, whereas the other two return a usable result even for empty audio.
std::int64_t ImportTools::snapToZeroCrossing(std::span<const float> x, std::int64_t position, int reach) {
    const auto length = std::int64_t(x.size());
    // Positions far outside the array find nothing either way; kept near it, position ± d cannot overflow.
    if (reach >= 0) position = std::clamp<std::int64_t>(position, -std::int64_t(reach) - 1, length + reach + 1);
    else position = std::clamp<std::int64_t>(position, -1, length);
    auto rises = [&](std::int64_t i) { return i > 0 && i < length && x[std::size_t(i - 1)] <= 0 && x[std::size_t(i)] > 0; };
    for (std::int64_t d = 0; d <= reach; ++d) {
        // The search widens one step at a time, and at equal distance the later crossing wins.
        if (rises(position + d)) return position + d;
        if (rises(position - d)) return position - d;
    }
    // Returning here keeps the clamp below from getting an upper bound of -1 for empty audio.
    if (length <= 1) return 0;
    return std::clamp<std::int64_t>(position, 0, length - 1);
}

std::vector<int> ImportTools::autoTops(const std::vector<int>& roots) {
    if (roots.empty()) throw InvalidArgumentError("no samples to map");
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (roots[i] < 0 || roots[i] > 127)
            throw InvalidArgumentError("key " + std::to_string(roots[i]) + " is outside 0-127");
        if (i > 0 && roots[i] <= roots[i - 1])
            throw InvalidArgumentError("two samples share an original key; change one before mapping");
    }
    std::vector<int> tops(roots.size(), 127);
    // Each boundary is the midpoint, rounded down: roots 48 and 60 give 54, and 60 and 61 give 60.
    // Strictly rising roots keep each root inside its own range.
    for (std::size_t i = 0; i + 1 < roots.size(); ++i) tops[i] = (roots[i] + roots[i + 1]) / 2;
    return tops;
}

std::pair<std::vector<float>, std::vector<float>> ImportTools::peaks(std::span<const float> x, int columns) {
    const auto n = std::int64_t(x.size());
    // There are never more columns than samples, and at least one, so empty audio yields a single
    // zero column.
    const auto c = std::max<std::int64_t>(1, std::min<std::int64_t>(columns, n));
    std::vector<float> lows(std::size_t(c), 0.0f);
    std::vector<float> highs(std::size_t(c), 0.0f);
    if (n == 0) return {lows, highs};
    for (std::int64_t k = 0; k < c; ++k) {
        // Neighbouring columns share their boundary, so no sample is skipped: 10 samples in 3
        // columns split into 0-2, 3-5 and 6-9.
        const std::int64_t lo = n * k / c;
        std::int64_t hi = n * (k + 1) / c;
        if (hi <= lo) hi = lo + 1;
        float low = 3.4028235e38f;
        float high = -3.4028235e38f;
        for (std::int64_t i = lo; i < hi && i < n; ++i) {
            low = std::min(low, x[std::size_t(i)]);
            high = std::max(high, x[std::size_t(i)]);
        }
        lows[std::size_t(k)] = low;
        highs[std::size_t(k)] = high;
    }
    return {lows, highs};
}

}  // namespace plexa::audio
