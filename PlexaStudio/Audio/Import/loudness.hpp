#pragma once
// loudness: programme loudness in LUFS after BS.1770 (K-weighting, block mean squares, an
// absolute gate at −70 LUFS and a relative gate 10 LU below), with 100 ms blocks at half-block
// hops so that short samples still measure; and the count of clipped runs in a source file.
#include "Audio/Import/sample_render.hpp"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace plexa::audio {

class Loudness {
public:
    // Stage 1 b0, b1, b2, a1, a2; stage 2 b0, b1, b2, a1, a2.
    using Coefficients = std::array<double, 10>;

    static Coefficients kFilter(int rate);
    static std::vector<double> kWeight(std::span<const float> samples, std::int64_t count, int rate);
    static double integrated(const std::vector<std::span<const float>>& channels, int rate,
                             std::optional<std::int64_t> framesLimit);
    static double gate(const std::vector<double>& blocks);
    static double lufs(double z);
    static int clippedRuns(const AudioBuffer& audio, const std::optional<ImportEdits>& edits);
};

}  // namespace plexa::audio
