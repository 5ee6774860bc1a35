// import_plan: note names in file names, loading, key order, auto-map and the texts.
#include "Audio/Import/import_plan.hpp"

#include "Audio/Common/audio_text.hpp"
#include "Audio/Import/import_tools.hpp"
#include "Audio/Import/keyboard_math.hpp"
#include "Audio/Import/tuning_correction.hpp"

#include <algorithm>

namespace plexa::audio {
namespace {

using text::isDigit;
using text::upper;
using text::compareIgnoringCase;

// Builds ImportedSample objects from files and lays them out on the keyboard. load decodes a file
// and settles its root key; noteFromName and suggestName share stem and noteMatches, the one to
// read a note from the file name, the other to take it out. inKeyOrder returns the same shared
// samples in a new order, so a topKey written by autoMap reaches the caller's list. lowOf and
// keysText expect a list already in that order, because a sample's lowest key is derived from the
// top key of the one before it.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The match covers the half-open range from begin up to, but not including, end.
struct NoteMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    int note = 0;  // may lie outside 0–127
};

// The octave ("-1" or one digit, not followed by a digit) at `at`; its length, or 0.
std::size_t octaveAt(const std::string& s, std::size_t at, int& octave) {
    // "-12" fails both tests, since a digit follows the 1 and '-' is no digit. octave is written
    // only on a match.
    if (at + 1 < s.size() && s[at] == '-' && s[at + 1] == '1' && (at + 2 >= s.size() || !isDigit(s[at + 2]))) {
        octave = -1;
        return 2;
    }
    if (at < s.size() && isDigit(s[at]) && (at + 1 >= s.size() || !isDigit(s[at + 1]))) {
        octave = s[at] - '0';
        return 1;
    }
    return 0;
}

// Every match of (?<![A-Za-z])([A-Ga-g])(#|b)?(-1|[0-9])(?![0-9]), left to right.
std::vector<NoteMatch> noteMatches(const std::string& s) {
    static const int pitchClass[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    std::vector<NoteMatch> matches;
    std::size_t i = 0;
    while (i < s.size()) {
        const char letter = upper(s[i]);
        // A letter directly before rules a note out, so "Pad3" holds none, while "Pad_C3" holds
        // C3.
        if (letter < 'A' || letter > 'G' || (i > 0 && isAsciiLetter(s[i - 1]))) {
            ++i;
            continue;
        }
        int octave = 0;
        int accidental = 0;
        std::size_t length = 0;
        if (i + 1 < s.size() && (s[i + 1] == '#' || s[i + 1] == 'b')) {
            // An accidental counts only with an octave behind it. Otherwise the second attempt
            // below fails too, as it meets the # or b where the octave should be.
            if (const std::size_t o = octaveAt(s, i + 2, octave)) {
                accidental = s[i + 1] == '#' ? 1 : -1;
                length = 2 + o;
            }
        }
        if (length == 0) {
            if (const std::size_t o = octaveAt(s, i + 1, octave)) length = 1 + o;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        // Octave -1 starts at key 0, so "A#2" is (2 + 1) * 12 + 9 + 1 = 46. "Cb-1" gives -1 and
        // "B9" gives 131, so a caller that needs a real key must check the range.
        matches.push_back({i, i + length, (octave + 1) * 12 + pitchClass[letter - 'A'] + accidental});
        i += length;
    }
    return matches;
}

// Removes the last extension only: "kits/Kick.v2.wav" gives "Kick.v2", and ".wav" gives an empty
// string.
std::string stem(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDash(char c) {
    return c == ' ' || c == '_' || c == '-';
}

// Puts a space in place of each note, drops a closing number, then collapses separators.
// "Piano_A#2_01" becomes "Piano_ _01" and finally "Piano". The result is empty when nothing but
// notes, separators and a separated number was there.
std::string suggestedFrom(std::string name) {
    std::string spaced;
    std::size_t at = 0;
    for (const auto& match : noteMatches(name)) {
        spaced += name.substr(at, match.begin - at) + " ";
        at = match.end;
    }
    spaced += name.substr(at);
    // A trailing number: [ _\-]+[0-9]{1,3}$
    std::size_t digits = 0;
    while (digits < spaced.size() && digits < 4 && isDigit(spaced[spaced.size() - 1 - digits])) ++digits;
    // Counting stops at 4 digits, enough to recognise a longer number: "Kit 12" loses its number
    // but "Kit 1984" keeps it. "Pad12" also stays, as no separator precedes the digits.
    if (digits >= 1 && digits <= 3) {
        std::size_t begin = spaced.size() - digits;
        std::size_t separators = begin;
        while (separators > 0 && isDash(spaced[separators - 1])) --separators;
        if (separators < begin) spaced = spaced.substr(0, separators) + " ";
    }
    std::string collapsed;
    for (char c : spaced) {
        const char mapped = c == '_' || c == '-' ? ' ' : isSpace(c) ? ' ' : c;
        if (mapped == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += mapped;
    }
    const auto first = collapsed.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return collapsed.substr(first, collapsed.find_last_not_of(' ') - first + 1);
}

bool isBlank(const std::optional<std::string>& text) {
    // An empty string counts as blank, since all_of is true for an empty range.
    return !text || std::all_of(text->begin(), text->end(), isSpace);
}

}  // namespace

std::optional<int> RootKeyFinder::noteFromName(const std::string& path) {
    const std::string name = stem(path);
    const auto matches = noteMatches(name);
    // Goes from right to left and skips notes outside the keyboard, so "C3_B9" passes over 131 and
    // gives 48.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (it->note >= 0 && it->note <= 127) return it->note;
    }
    // (?:^|[ _\-])([0-9]{3})$
    const std::size_t n = name.size();
    if (n >= 3 && isDigit(name[n - 1]) && isDigit(name[n - 2]) && isDigit(name[n - 3]) &&
        (n == 3 || isDash(name[n - 4]))) {
        // Three digits cannot overflow stoi. "Piano_060" gives 60, while 128 and above give no
        // key.
        const int value = std::stoi(name.substr(n - 3));
        if (value <= 127) return value;
    }
    return std::nullopt;
}

SamplePtr ImportPlan::load(const std::string& path, ByteSpan data) {
    auto decoded = std::make_shared<const DecodedWav>(AudioDecoder::decode(data, path));
    auto sample = std::make_shared<ImportedSample>();
    sample->path = path;
    sample->audio = decoded;
    sample->edits.normalizeTargetDb = -0.3;
    const auto& info = decoded->sampleInfo;
    // The loop end is inclusive, so 1000 frames allow an end of 999 at most. A loop that fails the
    // test is dropped, but the unity note from the same chunk still counts.
    if (info && info->loopStart && info->loopEnd && *info->loopStart < *info->loopEnd && *info->loopStart >= 0 &&
        *info->loopEnd <= decoded->audio.frames() - 1) {
        ImportEdits edits = sample->edits;
        edits.loop = FrameLoop{*info->loopStart, *info->loopEnd};
        sample->edits = edits;
    }
    // A stored key wins over the file name, and pitch detection runs only when both have nothing.
    // If no pitch is heard either, rootKey and rootSource keep their defaults.
    if (info && info->unityNote) {
        sample->rootKey = *info->unityNote;
        sample->rootSource = RootSource::WavFile;
    } else if (const auto named = RootKeyFinder::noteFromName(path)) {
        sample->rootKey = *named;
        sample->rootSource = RootSource::FileName;
    } else if (const PitchResult pitch = TuningCorrection::hear(*sample); pitch.isPitched()) {
        sample->rootKey = pitch.note;
        sample->rootSource = RootSource::Pitch;
    }
    return sample;
}

std::string ImportPlan::suggestName(const std::vector<SamplePtr>& samples) {
    if (samples.empty()) return "New Multisample";
    const std::string name = suggestedFrom(stem(samples.front()->path));
    return name.empty() ? "New Multisample" : name;
}

std::vector<SamplePtr> ImportPlan::inKeyOrder(const std::vector<SamplePtr>& samples) {
    std::vector<SamplePtr> ordered = samples;
    // The stable sort keeps the input order where key and file name both tie.
    std::stable_sort(ordered.begin(), ordered.end(), [](const SamplePtr& a, const SamplePtr& b) {
        if (a->rootKey != b->rootKey) return a->rootKey < b->rootKey;
        return compareIgnoringCase(a->fileName(), b->fileName()) < 0;
    });
    return ordered;
}

void ImportPlan::autoMap(const std::vector<SamplePtr>& samples) {
    const auto ordered = inKeyOrder(samples);
    std::vector<int> roots;
    for (const auto& sample : ordered) roots.push_back(sample->rootKey);
    // autoTops throws for an empty list, a shared root or one outside 0-127. That happens before
    // the first topKey is written, so a failed mapping leaves the samples unchanged.
    const auto tops = ImportTools::autoTops(roots);
    for (std::size_t i = 0; i < ordered.size(); ++i) ordered[i]->topKey = tops[i];
}

int ImportPlan::lowOf(const std::vector<SamplePtr>& ordered, std::size_t index) {
    // After a sample with top key 54, the next one starts at 55.
    return index == 0 ? 0 : ordered[index - 1]->topKey + 1;
}

std::optional<std::string> ImportPlan::problem(const std::vector<SamplePtr>& samples,
                                               const std::optional<std::string>& name) {
    if (samples.empty()) return "Add one or more WAV files.";
    if (isBlank(name)) return "Give the Multisample a name.";
    if (samples.size() > 128) return "A Multisample holds at most 128 samples.";
    const auto ordered = inKeyOrder(samples);
    // Sorting puts equal keys side by side, so comparing neighbours is enough to find a shared
    // one.
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const auto& earlier = *ordered[i - 1];
        const auto& later = *ordered[i];
        if (earlier.rootKey == later.rootKey)
            return earlier.fileName() + " and " + later.fileName() + " share the original key " +
                   KeyboardMath::noteName(later.rootKey) + "; change one of them.";
        // The later sample starts at earlier.topKey + 1, so an equal or lower top key would leave
        // it no keys.
        if (later.topKey <= earlier.topKey)
            return later.fileName() + " must reach above " + KeyboardMath::noteName(earlier.topKey) +
                   "; use Auto-map or raise its top key.";
    }
    return std::nullopt;
}

std::string ImportPlan::keysText(const std::vector<SamplePtr>& ordered, std::size_t index) {
    const int low = lowOf(ordered, index);
    const int top = ordered[index]->topKey;
    if (top < low) return "no keys";
    if (top == low) return KeyboardMath::noteName(low);
    return KeyboardMath::noteName(low) + "\u2013" + KeyboardMath::noteName(top);
}

std::string ImportPlan::rootText(const ImportedSample& sample) {
    const std::string name = KeyboardMath::noteName(sample.rootKey);
    if (sample.rootSource == RootSource::Pitch) {
        const auto heard = TuningCorrection::lastHeard(sample);
        // The heard cents belong to the heard note, so they are shown only while rootKey still
        // equals it.
        if (heard && heard->isPitched() && heard->note == sample.rootKey)
            return name + " (detected, " + TuningCorrection::signedText(heard->cents) + " cents)";
    }
    return name + rootSourceSuffix(sample.rootSource);
}

}  // namespace plexa::audio
