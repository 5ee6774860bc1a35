#pragma once
// import_tools: three small numeric helpers of the import window: snapping a loop point to the
// nearest rising zero crossing, spreading the keyboard between the samples' root keys, and
// reducing a channel to minimum and maximum values per display column.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace plexa::audio {

class ImportTools {
public:
    static std::int64_t snapToZeroCrossing(std::span<const float> samples, std::int64_t position, int reach);
    // The top key of each zone for root keys in ascending order.
    static std::vector<int> autoTops(const std::vector<int>& rootKeys);
    // (minimums, maximums), one entry per column.
    static std::pair<std::vector<float>, std::vector<float>> peaks(std::span<const float> samples, int columns);
};

}  // namespace plexa::audio
