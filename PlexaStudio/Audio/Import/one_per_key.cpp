// one_per_key: natural order, the layout, pads and the window's layout state.
#include "Audio/Import/one_per_key.hpp"

#include "Audio/Common/audio_text.hpp"
#include "Audio/Import/import_plan.hpp"
#include "Audio/Import/keyboard_math.hpp"

#include <algorithm>

namespace plexa::audio {
namespace {

using text::isDigit;
using text::upper;
using text::compareIgnoringCase;

// Lays samples out one per key in natural file-name order and keeps what is needed to undo it.
// OnePerKey does the work on the sample objects themselves, overwriting their keys, tune and root
// source; KeyLayout wraps it with the window's state. layOut must save the old keys before the
// layout runs, restore puts them back, and leave accepts the present keys as they are. Silent pads
// belong to the layout and not to the user's files, so the code that handles files skips them.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string fileNamePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::vector<std::string>& OnePerKey::layouts() {
    static const std::vector<std::string> list{"By original key", "One per key (drums, loops, phrases)"};
    return list;
}

// Suggests the layout when no file has a known key and at least two detected or guessed keys
// coincide: 60, 60, 64 gives true, 60, 62 gives false. One key from a file, a name, the user or an
// earlier layout is enough to decide against it.
bool OnePerKey::shouldChoose(const std::vector<SamplePtr>& samples) {
    std::vector<int> keys;
    for (const auto& sample : samples) {
        if (sample->isPad) continue;
        switch (sample->rootSource) {
        case RootSource::WavFile:
        case RootSource::FileName:
        case RootSource::User:
        case RootSource::Layout:
            return false;
        default:
            keys.push_back(sample->rootKey);
        }
    }
    if (keys.size() < 2) return false;
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// Compares file names without their folders, reading digit runs as numbers: "kick2" comes before
// "kick10", and "kick02" equals "kick2".
int OnePerKey::naturalOrder(const std::string& pathA, const std::string& pathB) {
    const std::string a = fileNamePart(pathA);
    const std::string b = fileNamePart(pathB);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            std::size_t endB = j;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            std::size_t startA = i;
            while (startA < endA && a[startA] == '0') ++startA;
            std::size_t startB = j;
            while (startB < endB && b[startB] == '0') ++startB;
            const std::size_t lengthA = endA - startA;
            const std::size_t lengthB = endB - startB;
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare digit by digit. No conversion to an integer takes place, so long numbers
            // cannot overflow.
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            const int digits = a.compare(startA, lengthA, b, startB, lengthB);
            if (digits != 0) return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const char x = lower(a[i]);
        const char y = lower(b[j]);
        // The unsigned casts sort bytes above 127 after ASCII instead of before it.
        if (x != y) return int(static_cast<unsigned char>(x)) - int(static_cast<unsigned char>(y));
        ++i;
        ++j;
    }
    // One name is used up; the shorter remainder goes first, so "pad" comes before "pad 2".
    const std::size_t leftA = a.size() - i;
    const std::size_t leftB = b.size() - j;
    if (leftA == leftB) return 0;
    return leftA < leftB ? -1 : 1;
}

std::vector<SamplePtr> OnePerKey::fileOrder(const std::vector<SamplePtr>& samples) {
    std::vector<SamplePtr> files;
    for (const auto& sample : samples) {
        if (!sample->isPad) files.push_back(sample);
    }
    std::stable_sort(files.begin(), files.end(), [](const SamplePtr& x, const SamplePtr& y) {
        const int natural = naturalOrder(x->path, y->path);
        if (natural != 0) return natural < 0;
        // Equal names, such as the same file name in two folders, are ordered by full path; if
        // that ties too, the stable sort keeps the given order.
        return compareIgnoringCase(x->path, y->path) < 0;
    });
    return files;
}

// A zone that covers its keys with 10 ms of silence: 480 frames at 48000 Hz.
SamplePtr OnePerKey::silentPad(int key) {
    auto audio = std::make_shared<DecodedWav>();
    audio->audio.channels = {std::vector<float>(480, 0.0f)};
    audio->audio.rate = 48000;
    audio->sourceBits = 16;
    audio->isFloat = false;
    audio->kind = "WAV";
    auto pad = std::make_shared<ImportedSample>();
    pad->path = "(silent)";
    pad->audio = std::move(audio);
    pad->edits.normalizeTargetDb = -0.3;
    pad->rootKey = key;
    pad->topKey = key;
    pad->rootSource = RootSource::Layout;
    pad->isPad = true;
    return pad;
}

OnePerKeyResult OnePerKey::layout(const std::vector<SamplePtr>& samples, int firstKey, bool silent) {
    const auto files = fileOrder(samples);
    const int n = int(files.size());
    const int c = std::clamp(firstKey, 0, 127);
    // An empty layout is written as a last key one below the first.
    if (n == 0) return {{}, c, c - 1, 0, std::nullopt};
    if (n > 128)
        return {{}, c, c - 1, n,
                "A Multisample holds at most 128 samples, one per key; these are " + std::to_string(n) + " files."};
    // Moves the start down when the files would run past key 127: ten files from 120 start at 118.
    // The limit of 128 files above keeps the result from going negative.
    const int d = c + n - 1 > 127 ? 128 - n : c;
    for (int i = 0; i < n; ++i) {
        files[std::size_t(i)]->rootKey = d + i;
        files[std::size_t(i)]->topKey = d + i;
        files[std::size_t(i)]->tune = 0;
        files[std::size_t(i)]->rootSource = RootSource::Layout;
    }
    OnePerKeyResult result{{}, d, d + n - 1, n, std::nullopt};
    if (silent) {
        // This pad's zone ends just below the first file and the next one's at the top of the
        // keyboard. Ten files from key 60 get pads at 59 and 127; a side with no free keys gets
        // none.
        if (d > 0) result.pads.push_back(silentPad(d - 1));
        if (d + n - 1 < 127) result.pads.push_back(silentPad(127));
    }
    return result;
}

std::string OnePerKey::status(const OnePerKeyResult& result, bool silent) {
    if (result.problem) return *result.problem;
    if (result.files == 0) return "Add the files to lay out one per key.";
    std::string text = result.files == 1 ? "1 file" : std::to_string(result.files) + " files";
    text += " laid out ";
    if (result.files == 1) text += "on " + KeyboardMath::noteName(result.firstKey);
    else text += "one per key from " + KeyboardMath::noteName(result.firstKey) + " to " + KeyboardMath::noteName(result.lastKey);
    text += ", in file-name order; ";
    // Empty pads mean a full keyboard only if the layout ran with the same silent flag.
    if (silent) text += result.pads.empty() ? "they fill the whole keyboard" : "other keys are silent";
    else text += "the first and last files also play the keys beyond them, transposed";
    return text + ".";
}

std::vector<SamplePtr> KeyLayout::zones(const std::vector<SamplePtr>& samples) const {
    std::vector<SamplePtr> all;
    for (const auto& sample : samples) {
        // Pads in the list are dropped and the current ones added below, so old pads cannot linger
        // or appear twice.
        if (!sample->isPad) all.push_back(sample);
    }
    if (active) all.insert(all.end(), pads.begin(), pads.end());
    return ImportPlan::inKeyOrder(all);
}

std::string KeyLayout::layOut(const std::vector<SamplePtr>& samples) {
    for (const auto& sample : samples) {
        // Saves a file's keys once. Laying out again from another first key must not replace the
        // original keys with those of the previous layout.
        if (!sample->isPad && !saved.count(sample.get()))
            saved[sample.get()] = SavedKeys{sample->rootKey, sample->rootSource, sample->tune, sample->topKey};
    }
    const OnePerKeyResult result = OnePerKey::layout(samples, firstKey, silent);
    if (result.problem) {
        // Files may still carry keys from an earlier layout that worked, so a failure goes back to
        // the original keys.
        restore(samples);
        return *result.problem;
    }
    active = true;
    pads = result.pads;
    // Takes over the shifted start, so the window's first key matches the keys in use.
    firstKey = result.firstKey;
    laidFirstKey = result.firstKey;
    return OnePerKey::status(result, silent);
}

bool KeyLayout::restore(const std::vector<SamplePtr>& samples) {
    bool all = true;
    for (const auto& sample : samples) {
        if (sample->isPad) continue;
        const auto it = saved.find(sample.get());
        if (it == saved.end()) {
            // This file has no saved keys, keeps its present ones, and makes the result false.
            all = false;
            continue;
        }
        sample->rootKey = it->second.rootKey;
        sample->rootSource = it->second.rootSource;
        sample->tune = it->second.tune;
        sample->topKey = it->second.topKey;
    }
    // Passing null leaves the root sources just restored alone. The saved keys are dropped, so a
    // second restore has nothing to put back.
    leave(nullptr);
    return all;
}

// With a list, the files keep their laid-out keys but count as set by the user, so shouldChoose
// does not suggest the layout for them again.
void KeyLayout::leave(const std::vector<SamplePtr>* samples) {
    if (samples) {
        for (const auto& sample : *samples) {
            if (!sample->isPad && sample->rootSource == RootSource::Layout) sample->rootSource = RootSource::User;
        }
    }
    active = false;
    pads.clear();
    saved.clear();
}

}  // namespace plexa::audio
