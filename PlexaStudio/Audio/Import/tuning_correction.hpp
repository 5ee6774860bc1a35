#pragma once
// tuning_correction: gives each sample a tune in cents that brings its detected pitch onto its
// root key, keeps every sample's pitch in a cache in front of the detector, and words the result.
// The cache is keyed by the sample object and safe for several threads; an entry goes with its
// sample.
#include "Audio/Import/pitch_analyzer.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plexa::audio {

enum class TuningOutcome { Off = 0, Corrected = 1, FileTuneKept = 2, KeyDiffers = 3, NoPitch = 4, Layout = 5 };

class TuningCorrection {
public:
    // One cache entry: the edit values the analysis depended on, and its result.
    struct Heard {
        std::int64_t trimStart = 0;
        std::optional<std::int64_t> trimEnd;
        ChannelMode channel = ChannelMode::Mix;
        std::optional<FrameLoop> loop;
        PitchResult pitch;
    };

    static PitchResult hear(const ImportedSample& sample);
    static std::optional<PitchResult> lastHeard(const ImportedSample& sample);
    static void prepare(const std::vector<SamplePtr>& samples);
    static TuningOutcome apply(ImportedSample& sample, bool correct);
    static std::map<TuningOutcome, int> applyAll(const std::vector<SamplePtr>& samples, bool correct);
    static std::string heardText(const PitchResult& pitch);
    static std::string describe(const ImportedSample& sample, TuningOutcome outcome);
    static std::string summary(const std::map<TuningOutcome, int>& counts, bool correct);
    static std::string tuneText(const ImportedSample& sample);
    static std::string signedText(int n);

    // Drops the entry of a sample that is going away.
    static void forget(const ImportedSample* sample);
};

}  // namespace plexa::audio
