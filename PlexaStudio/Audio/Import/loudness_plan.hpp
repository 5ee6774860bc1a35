#pragma once
// loudness_plan: with evening out switched on, gives every sample of a velocity layer a gain that
// brings it to the layer's median loudness (at most ±24 dB), and with a peak level one common gain
// more that puts the loudest evened peak there; measures each sample as it will be rendered,
// applies a planned gain to a copy of a sample, and writes the report shown after creating.
#include "Audio/Import/imported_sample.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plexa::audio {

struct ZoneLoudness {
    SamplePtr sample;  // compared by identity
    ImportEdits edits;
    int layer = 0;
    double lufs = 0;
    double peakDb = 0;
    double evenDb = 0;
    bool clamped = false;
    double gainDb = 0;
    bool clippedInFile = false;
    std::int64_t clippedSamples = 0;

    bool silent() const;
};

struct LoudnessResult {
    std::vector<ZoneLoudness> zones;
    int layers = 0;
    std::optional<double> targetDb;
    double normalizeDb = 0;
    std::optional<std::string> problem;

    static const ZoneLoudness* of(const LoudnessResult& result, const ImportedSample* sample);
    static SamplePtr apply(const LoudnessResult& result, const SamplePtr& sample);
    static std::string report(const LoudnessResult& result);
    static std::string gainText(double gain);
    static std::string change(double gain);
    static std::string db(double value);
    static std::string names(const std::vector<const ZoneLoudness*>& zones);
};

class LoudnessPlan {
public:
    // The peak level picker's entries and the targets they stand for.
    static const std::vector<std::string>& names();
    static std::optional<double> targetAt(int index);
    static LoudnessResult compute(const std::vector<std::vector<SamplePtr>>& layers, std::optional<double> target);
    // (loudness in LUFS, largest absolute sample value) of the rendering at 0 dB.
    static std::pair<double, double> measure(const ImportedSample& sample, const ImportEdits& edits);
    static std::int64_t clippedSamples(const ImportedSample& sample, const ImportEdits& edits, double gainDb);
    static FloatRendering renderAt(const ImportedSample& sample, const ImportEdits& edits, double gainDb);
    static double median(std::vector<double> values);
};

}  // namespace plexa::audio
