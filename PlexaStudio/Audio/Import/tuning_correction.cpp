// tuning_correction: the pitch cache, the outcomes and their texts.
#include "Audio/Import/tuning_correction.hpp"

#include "Audio/Common/audio_text.hpp"
#include "Audio/Import/keyboard_math.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace plexa::audio {
namespace {

// Holds one analysis per sample behind a mutex, keyed by the sample's address, which is not owned
// and is never dereferenced here. hear fills it, lastHeard reads it and forget removes from it. An
// entry left behind after its sample is freed could be matched by a new sample at the same
// address, so forget has to run before that.
class PitchCache {
public:
    // Returns a copy, so the caller can read the result after the lock is gone while another
    // thread replaces the entry.
    std::optional<TuningCorrection::Heard> find(const ImportedSample* sample) {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(sample);
        if (it == m_entries.end()) return std::nullopt;
        return it->second;
    }

    void store(const ImportedSample* sample, TuningCorrection::Heard heard) {
        std::lock_guard lock(m_mutex);
        m_entries[sample] = std::move(heard);
    }

    void drop(const ImportedSample* sample) {
        std::lock_guard lock(m_mutex);
        m_entries.erase(sample);
    }

private:
    std::mutex m_mutex;
    std::unordered_map<const ImportedSample*, TuningCorrection::Heard> m_entries;
};

// Never destroyed: samples may outlive every other static object.
PitchCache& cache() {
    static auto* instance = new PitchCache;
    return *instance;
}

// Gain, normalising and fades are not compared, so changing them keeps the cached pitch; a changed
// trim, loop or channel makes hear analyse again.
bool sameEdits(const TuningCorrection::Heard& heard, const ImportEdits& edits) {
    return heard.trimStart == edits.trimStart && heard.trimEnd == edits.trimEnd && heard.channel == edits.channel &&
           heard.loop == edits.loop;
}

// Any count but 1 uses `more`, which must contain "{0}": without it find gives npos and replace
// throws. A count of 3 turns "{0} have no clear pitch" into "3 have no clear pitch".
std::string countPhrase(int count, const char* one, const char* more) {
    if (count == 1) return one;
    std::string text = more;
    text.replace(text.find("{0}"), 3, std::to_string(count));
    return text;
}

}  // namespace

void TuningCorrection::forget(const ImportedSample* sample) {
    cache().drop(sample);
}

PitchResult TuningCorrection::hear(const ImportedSample& sample) {
    // One copy of the edits serves the lookup, the analysis and the stored entry, so the entry
    // describes exactly what was analysed.
    const ImportEdits edits = sample.edits;
    if (const auto heard = cache().find(&sample); heard && sameEdits(*heard, edits)) return heard->pitch;
    // The cache's lock is not held during the analysis. Two threads that miss together both
    // analyse, and the later store replaces the earlier one.
    PitchResult pitch = PitchAnalyzer::analyzeSample(sample, edits);
    cache().store(&sample, Heard{edits.trimStart, edits.trimEnd, edits.channel, edits.loop, pitch});
    return pitch;
}

// Takes the entry as it stands, without comparing edits or starting an analysis; empty until hear
// has run for the sample.
std::optional<PitchResult> TuningCorrection::lastHeard(const ImportedSample& sample) {
    const auto heard = cache().find(&sample);
    if (!heard) return std::nullopt;
    return heard->pitch;
}

void TuningCorrection::prepare(const std::vector<SamplePtr>& samples) {
    for (const auto& sample : samples) {
        if (!sample->isPad && sample->rootSource != RootSource::Layout) hear(*sample);
    }
}

TuningOutcome TuningCorrection::apply(ImportedSample& sample, bool correct) {
    // Tested before `correct`, so these samples get 0 even with correction off, and their file
    // tune is not restored.
    if (sample.isPad || sample.rootSource == RootSource::Layout) {
        sample.tune = 0;
        return correct ? TuningOutcome::Layout : TuningOutcome::Off;
    }
    if (!correct) {
        // Puts the file's value back, so a correction made earlier does not linger once the switch
        // is off.
        sample.tune = sample.fileTune;
        return TuningOutcome::Off;
    }
    if (sample.fileTune != 0) {
        sample.tune = sample.fileTune;
        return TuningOutcome::FileTuneKept;
    }
    const PitchResult pitch = hear(sample);
    if (!pitch.isPitched()) {
        sample.tune = 0;
        return TuningOutcome::NoPitch;
    }
    // The cents are measured from the detected note, so they fit the root key only if both are the
    // same. The sign turns round: 12 cents sharp gives a tune of -12.
    if (pitch.note == sample.rootKey) {
        sample.tune = std::clamp(-pitch.cents, -99, 99);
        return TuningOutcome::Corrected;
    }
    sample.tune = 0;
    return TuningOutcome::KeyDiffers;
}

std::map<TuningOutcome, int> TuningCorrection::applyAll(const std::vector<SamplePtr>& samples, bool correct) {
    std::map<TuningOutcome, int> counts;
    // operator[] starts a new outcome at 0, so outcomes that did not occur have no entry; summary
    // looks them up with find.
    for (const auto& sample : samples) ++counts[apply(*sample, correct)];
    return counts;
}

std::string TuningCorrection::signedText(int n) {
    if (n > 0) return "+" + std::to_string(n);
    return std::to_string(n);
}

std::string TuningCorrection::heardText(const PitchResult& pitch) {
    std::string deviation = "in tune";
    if (pitch.cents != 0) {
        const int amount = std::abs(pitch.cents);
        deviation = std::to_string(amount) + " cent" + (amount == 1 ? "" : "s") + (pitch.cents < 0 ? " flat" : " sharp");
    }
    return "Heard " + KeyboardMath::noteName(pitch.note) + " (" + text::fixed(pitch.hz, 1) + " Hz), " + deviation + ".";
}

std::string TuningCorrection::describe(const ImportedSample& sample, TuningOutcome outcome) {
    const auto pitch = lastHeard(sample);
    const std::string root = KeyboardMath::noteName(sample.rootKey);
    switch (outcome) {
    case TuningOutcome::FileTuneKept:
        return sample.fileName() + " sets its own tune (" + signedText(sample.fileTune) + " cents); we kept it.";
    case TuningOutcome::NoPitch:
        return "No clear pitch in this sample (a drum or a noise?). Set its original key by hand.";
    case TuningOutcome::Layout:
        return "One per key: each file plays at its own pitch on its key, so it is not tuned.";
    case TuningOutcome::Corrected:
        // Without a cached pitch the break leads to the last return, which then gives an empty
        // text.
        if (!pitch) break;
        return heardText(*pitch) +
               (sample.tune != 0 ? " Tune set to " + signedText(sample.tune) + "." : std::string(" Its Tune stays 0."));
    case TuningOutcome::KeyDiffers: {
        if (!pitch) break;
        const std::string sound = KeyboardMath::noteName(pitch->note);
        if (sample.rootSource == RootSource::WavFile)
            return "The file says " + root + "; the sound is " + sound + ". The file's key was kept.";
        if (sample.rootSource == RootSource::FileName)
            return "The name says " + root + "; the sound is " + sound + ". The name was kept.";
        return "The original key is set to " + root + "; the sound is " + sound + ". Your key was kept.";
    }
    case TuningOutcome::Off:
        break;
    }
    return pitch && pitch->isPitched() ? heardText(*pitch) : std::string();
}

std::string TuningCorrection::summary(const std::map<TuningOutcome, int>& counts, bool correct) {
    if (!correct) return "Correct tuning is off: each sample keeps its file's own tune, or none.";
    struct Phrase {
        TuningOutcome outcome;
        const char* one;
        const char* more;
    };
    // The rows set the order of the sentence. Off has no row, and an outcome added to the enum
    // stays out of the summary until it gets one.
    static const Phrase phrases[] = {
        {TuningOutcome::Corrected, "1 sample tuned to its key", "{0} samples tuned to their keys"},
        {TuningOutcome::FileTuneKept, "1 keeps its file's own tune", "{0} keep their files' own tune"},
        {TuningOutcome::KeyDiffers, "1 sounds another key than it says (its key was kept)",
         "{0} sound another key than they say (their keys were kept)"},
        {TuningOutcome::NoPitch, "1 has no clear pitch", "{0} have no clear pitch"},
        {TuningOutcome::Layout, "1 is laid out one per key (not tuned)", "{0} are laid out one per key (not tuned)"},
    };
    std::string text;
    for (const auto& phrase : phrases) {
        const auto it = counts.find(phrase.outcome);
        if (it == counts.end() || it->second <= 0) continue;
        if (!text.empty()) text += "; ";
        text += countPhrase(it->second, phrase.one, phrase.more);
    }
    // Three Corrected and one NoPitch give "Correct tuning: 3 samples tuned to their keys; 1 has
    // no clear pitch."
    return text.empty() ? "Correct tuning is on." : "Correct tuning: " + text + ".";
}

std::string TuningCorrection::tuneText(const ImportedSample& sample) {
    if (sample.tune == 0) return "";
    // The origin is told by comparing values: apply copies a non-zero file tune unchanged, so a
    // differing tune reads as corrected.
    return "Tune " + signedText(sample.tune) + " cents (" + (sample.tune == sample.fileTune ? "from the file" : "corrected") +
           ")";
}

}  // namespace plexa::audio
