#pragma once
// pitch_analyzer: tells which MIDI note a sample plays, how many cents off it lies and how sure
// that is, or why it cannot tell. Time-domain YIN on at most 64 frames of the loudest steady
// stretch (or the loop), at about 22 to 24 kHz; every frame votes and the median counts only
// when most frames agree closely. Pure and stateless.
#include "Audio/Import/imported_sample.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plexa::audio {

struct PitchResult {
    double hz = 0;
    int note = -1;
    int cents = 0;
    double confidence = 0;
    int frames = 0;
    std::optional<std::string> reason;  // "too short", "silent" or "no clear pitch"

    bool isPitched() const { return !reason; }
    static PitchResult none(std::string reason, int frames);
    bool operator==(const PitchResult&) const = default;
};

struct PitchVote {
    double midi = 0;
    double aperiodicity = 0;
};

using LoopRegion = std::optional<std::pair<std::int64_t, std::int64_t>>;  // end inclusive

struct PitchStretch {
    std::int64_t start = 0;
    std::int64_t end = 0;  // exclusive
    double peakDb = 0;
};

class PitchAnalyzer {
public:
    static PitchResult analyzeSample(const ImportedSample& sample, const ImportEdits& edits);
    static PitchResult trimmed(std::span<const float> channel, int rate, const ImportEdits& edits);
    static PitchResult analyze(std::span<const float> samples, int rate, const LoopRegion& loop);
    static PitchStretch region(std::span<const float> samples, int rate, const LoopRegion& loop,
                               std::int64_t minimumLength);
    static PitchResult frames(std::span<const float> samples, int rate, double lowestHz, double highestHz, double peakDb);
    static PitchResult vote(const std::vector<PitchVote>& votes, int frames);
    static double median(std::vector<double> values);
    static double quantile(const std::vector<double>& sorted, double q);
    static double rms(std::span<const float> samples, std::int64_t first, std::int64_t count);
    static double db(double x);
};

}  // namespace plexa::audio
