// imported_sample: the file name, the copy with other edits and the cache entry's end.
#include "Audio/Import/imported_sample.hpp"

#include "Audio/Import/tuning_correction.hpp"

namespace plexa::audio {

// Turns a root source into the suffix shown after a key name, cuts the file name from a path, and
// ties each sample object's lifetime to its pitch cache entry.
std::string rootSourceSuffix(RootSource source) {
    switch (source) {
    case RootSource::WavFile: return " (from the file)";
    case RootSource::FileName: return " (from the name)";
    case RootSource::Pitch: return " (detected)";
    case RootSource::Guess: return " (a guess \u2014 check it)";
    case RootSource::User: return "";
    case RootSource::Layout: return " (one per key)";
    }
    return "";
}

// Runs for copies too; without it, a later sample allocated at the same address could meet a stale
// entry.
ImportedSample::~ImportedSample() {
    TuningCorrection::forget(this);
}

std::string ImportedSample::fileName() const {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The copy shares the decoded audio but is a new object, so lookups by pointer do not find it.
std::shared_ptr<ImportedSample> ImportedSample::withEdits(const ImportEdits& replacement) const {
    auto copy = std::make_shared<ImportedSample>(*this);
    copy->edits = replacement;
    return copy;
}

}  // namespace plexa::audio
