// loudness_plan: measuring, the plan and its report.
#include "Audio/Import/loudness_plan.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Common/audio_math.hpp"
#include "Audio/Common/audio_text.hpp"
#include "Audio/Import/loudness.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace plexa::audio {
namespace {

using math::kNegativeInfinity;

// Plans gains in three passes and then reports on them. compute measures each sample by rendering
// it at 0 dB, moves the audible ones of a layer towards their median, and adds one normalizing
// gain shared by all layers. Samples predicted to come near full scale are rendered again at the
// planned gain to count clipped values. The result refers to samples by pointer, so apply must be
// given the same objects that were measured. Silent samples take no part in the medians or the
// common gain and keep their level.
constexpr double kEvenLimitDb = 24;

// Working row of compute: the first six members are set while measuring, even and clamped once the
// layer's median is known. For silent samples those two stay at 0 and false.
struct Entry {
    SamplePtr sample;
    ImportEdits edits;
    double lufs = 0;
    double peak = 0;
    int layer = 0;
    bool clippedInFile = false;
    double even = 0;
    bool clamped = false;
};

LoudnessResult problemResult(int layers, std::optional<double> target, std::string problem) {
    LoudnessResult result;
    result.layers = layers;
    result.targetDb = target;
    result.problem = std::move(problem);
    return result;
}

}  // namespace

bool ZoneLoudness::silent() const {
    return lufs == kNegativeInfinity;
}

const std::vector<std::string>& LoudnessPlan::names() {
    static const std::vector<std::string> list{"-0.1 dBFS", "-0.3 dBFS", "-1.0 dBFS", "No normalize"};
    return list;
}

// The indexes follow the order of names. Index 1 and any index outside the list give -0.3; an
// empty result means no common gain.
std::optional<double> LoudnessPlan::targetAt(int index) {
    switch (index) {
    case 0: return -0.1;
    case 2: return -1.0;
    case 3: return std::nullopt;
    default: return -0.3;
    }
}

// Sorts its own copy, so the caller's order survives. An even count averages the middle pair: -30,
// -20, -18, -14 gives -19.
double LoudnessPlan::median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Switches normalize off so that the level follows from gainDb. Both kinds of failure leave as
// InvalidDataError with the file name in front and the original nested inside, so a caller can
// tell which sample failed and needs to catch one type.
FloatRendering LoudnessPlan::renderAt(const ImportedSample& sample, const ImportEdits& edits, double gainDb) {
    ImportEdits at = edits;
    at.gainDb = gainDb;
    at.normalize = false;
    try {
        // Thrown inside the try so that this message gets the file name too.
        if (!sample.audio) throw InvalidDataError("the file holds no audio");
        return SampleRender::renderFloat(sample.audio->audio, at);
    } catch (const InvalidDataError& fault) {
        std::throw_with_nested(InvalidDataError(sample.fileName() + ": " + fault.what()));
    } catch (const InvalidArgumentError& fault) {
        std::throw_with_nested(InvalidDataError(sample.fileName() + ": " + fault.what()));
    }
}

std::pair<double, double> LoudnessPlan::measure(const ImportedSample& sample, const ImportEdits& edits) {
    const FloatRendering rendering = renderAt(sample, edits, 0);
    const double peak = SampleRender::peak(rendering.samples);
    std::optional<std::int64_t> limit;
    // The loop end is inclusive, hence the + 1. Loudness stops at the loop's end, while the peak
    // is taken from the whole rendering.
    if (rendering.loop) limit = rendering.loop->second + 1;
    return {Loudness::integrated({rendering.samples}, rendering.rate, limit), peak};
}

std::int64_t LoudnessPlan::clippedSamples(const ImportedSample& sample, const ImportEdits& edits, double gainDb) {
    const FloatRendering rendering = renderAt(sample, edits, gainDb);
    std::int64_t count = 0;
    for (float x : rendering.samples) {
        // Checks against the 16-bit range, which is not symmetric: 1.0 becomes 32768 and counts as
        // clipped, -1.0 becomes -32768 and fits.
        const double v = std::nearbyint(double(x) * 32768.0);
        if (v > 32767 || v < -32768) ++count;
    }
    return count;
}

LoudnessResult LoudnessPlan::compute(const std::vector<std::vector<SamplePtr>>& layers, std::optional<double> target) {
    if (target) target = std::clamp(*target, -6.0, -0.1);
    std::vector<Entry> entries;
    int filled = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Counts layers that hold samples for the report; the entries keep the original layer
        // index, gaps included.
        if (!layers[i].empty()) ++filled;
        for (const auto& sample : layers[i]) {
            const auto [lufs, peak] = measure(*sample, sample->edits);
            const bool clipped = sample->audio && Loudness::clippedRuns(sample->audio->audio, sample->edits) > 0;
            entries.push_back({sample, sample->edits, lufs, peak, int(i), clipped});
        }
    }
    if (entries.empty()) return problemResult(0, target, "Add one or more audio files.");
    // With no audible sample there is no median to aim at and no peak to normalize, so the plan
    // ends with a problem and no zones.
    const bool allSilent = std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.lufs == kNegativeInfinity; });
    if (allSilent)
        return problemResult(filled, target,
                             entries.size() == 1
                                 ? "This sample is silent, so its loudness cannot be evened out. Switch Even out loudness off."
                                 : "Every sample is silent, so their loudness cannot be evened out. Switch Even out loudness off.");
    for (std::size_t layer = 0; layer < layers.size(); ++layer) {
        std::vector<double> loud;
        for (const auto& e : entries) {
            if (e.layer == int(layer) && e.lufs != kNegativeInfinity) loud.push_back(e.lufs);
        }
        if (loud.empty()) continue;
        // The median keeps one outlier from moving the whole layer: loudness of -30, -20 and -18
        // gives -20, and gains of +10, 0 and -2 dB.
        const double m = median(loud);
        for (auto& e : entries) {
            if (e.layer != int(layer) || e.lufs == kNegativeInfinity) continue;
            const double difference = m - e.lufs;
            // A sample 30 dB below the median is raised by 24 dB and marked, so the report can say
            // that it stayed quieter than the others.
            e.even = std::clamp(difference, -kEvenLimitDb, kEvenLimitDb);
            e.clamped = std::fabs(difference) > kEvenLimitDb;
        }
    }
    // One gain for all layers keeps the balance between them. It is taken from the peaks after
    // evening out: 0.5 raised by 6 dB reaches about 1.0 and outweighs an unchanged 0.8, so a
    // target of -1 dB gives about -1 dB.
    double normalize = 0;
    if (target) {
        double loudest = 0;
        for (const auto& e : entries) {
            if (e.lufs != kNegativeInfinity) loudest = std::max(loudest, e.peak * std::pow(10.0, e.even / 20));
        }
        if (loudest > 0) normalize = *target - 20 * std::log10(loudest);
    }
    LoudnessResult result;
    result.layers = filled;
    result.targetDb = target;
    result.normalizeDb = normalize;
    for (const auto& e : entries) {
        ZoneLoudness zone;
        zone.sample = e.sample;
        zone.edits = e.edits;
        zone.layer = e.layer;
        zone.lufs = e.lufs;
        zone.clippedInFile = e.clippedInFile;
        zone.peakDb = e.peak > 0 ? 20 * std::log10(e.peak) : kNegativeInfinity;
        zone.clamped = e.clamped;
        if (!zone.silent()) {
            zone.evenDb = e.even;
            zone.gainDb = e.even + normalize;
            // A second rendering only for a peak predicted to pass 0.999.
            if (std::pow(10.0, zone.gainDb / 20) * e.peak > 0.999)
                zone.clippedSamples = clippedSamples(*e.sample, e.edits, zone.gainDb);
        }
        result.zones.push_back(std::move(zone));
    }
    return result;
}

// Matches by identity, so a copy with the same path is not found. The returned pointer leads into
// result.zones and must not outlive the result.
const ZoneLoudness* LoudnessResult::of(const LoudnessResult& result, const ImportedSample* sample) {
    for (const auto& zone : result.zones) {
        if (zone.sample.get() == sample) return &zone;
    }
    return nullptr;
}

// Hands back the same object when there is nothing to apply. Otherwise the copy takes the edits
// stored at measuring time, because the gain was worked out for those, and switches normalize off
// so that it does not override the gain.
SamplePtr LoudnessResult::apply(const LoudnessResult& result, const SamplePtr& sample) {
    if (result.problem) return sample;
    const ZoneLoudness* zone = of(result, sample.get());
    if (!zone || zone->silent()) return sample;
    ImportEdits edits = zone->edits;
    edits.gainDb = zone->gainDb;
    edits.normalize = false;
    return sample->withEdits(edits);
}

std::string LoudnessResult::gainText(double gain) {
    const std::string magnitude = text::fixed(std::fabs(gain), 1);
    // Tested on the rounded text, so that -0.04 does not show as -0.0.
    if (magnitude == "0.0") return "0.0 dB";
    return (gain > 0 ? "+" : "-") + magnitude + " dB";
}

// The limits match rounding to one decimal: a smaller change would read as 0.0 dB.
std::string LoudnessResult::change(double gain) {
    if (gain >= 0.05) return "raised " + text::fixed(gain, 1) + " dB";
    if (gain <= -0.05) return "lowered " + text::fixed(-gain, 1) + " dB";
    return "unchanged";
}

std::string LoudnessResult::db(double value) {
    return text::fixed(value, 1);
}

std::string LoudnessResult::names(const std::vector<const ZoneLoudness*>& zones) {
    std::vector<std::string> seen;
    std::string joined;
    for (const auto* zone : zones) {
        const std::string name = zone->sample->fileName();
        // A file that appears in several zones is named once, at its first place.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

std::string LoudnessResult::report(const LoudnessResult& result) {
    if (result.problem) return *result.problem;
    // A zone is either measured or silent, but may also be in both clipping lists.
    std::vector<const ZoneLoudness*> measured, silent, clippedInFile, willClip;
    for (const auto& zone : result.zones) {
        (zone.silent() ? silent : measured).push_back(&zone);
        if (zone.clippedInFile) clippedInFile.push_back(&zone);
        if (zone.clippedSamples > 0) willClip.push_back(&zone);
    }
    std::string text;
    // A lone measured sample is its own median, so its gain is the common gain, which is 0 without
    // a target.
    if (measured.size() == 1) {
        text = result.targetDb ? "Normalized 1 sample (" + change(measured.front()->gainDb) + ")"
                               : "One sample: its level was kept";
    } else if (!measured.empty()) {
        text = "Evened out " + std::to_string(measured.size()) + " samples";
        if (result.layers > 1) text += " in " + std::to_string(result.layers) + " velocity layers";
        // Chosen by loudness before the gains, so the text tells what happened to the originally
        // quietest and loudest sample.
        const ZoneLoudness* quietest = measured.front();
        const ZoneLoudness* loudest = measured.front();
        for (const auto* zone : measured) {
            if (zone->lufs < quietest->lufs) quietest = zone;
            if (zone->lufs > loudest->lufs) loudest = zone;
        }
        text += " (the quietest " + change(quietest->gainDb) + ", the loudest " + change(loudest->gainDb) + ")";
    }
    text += result.targetDb ? "; loudest peak " + db(*result.targetDb) + " dBFS." : std::string(".");
    for (const auto& zone : result.zones) {
        if (zone.clamped)
            text += " " + zone.sample->fileName() + " needed more than 24 dB to match the others; evening it out stopped at 24 dB.";
    }
    if (!silent.empty())
        text += std::string(" Silent, left as ") + (silent.size() == 1 ? "it is" : "they are") + ": " + names(silent) + ".";
    if (!clippedInFile.empty()) text += " Already clipped in the file: " + names(clippedInFile) + ".";
    if (!willClip.empty())
        text += " Too loud after evening out, so it will be clipped: " + names(willClip) + ". Choose a Peak level to avoid it.";
    return text;
}

}  // namespace plexa::audio
