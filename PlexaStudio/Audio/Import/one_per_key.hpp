#pragma once
// one_per_key: the layout for drums, loops and phrases: every file gets one key, in natural
// file-name order, from a first key upward; the keys outside that run stay silent through pads
// or are played, transposed, by the first and last files. KeyLayout is the import window's
// layout state, which saves the samples' own keys first so that switching back restores them.
#include "Audio/Import/imported_sample.hpp"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace plexa::audio {

struct OnePerKeyResult {
    std::vector<SamplePtr> pads;
    int firstKey = 0;
    int lastKey = 0;  // firstKey − 1 when there are no files
    int files = 0;
    std::optional<std::string> problem;
};

class OnePerKey {
public:
    // "By original key" and "One per key (drums, loops, phrases)".
    static const std::vector<std::string>& layouts();
    static bool shouldChoose(const std::vector<SamplePtr>& samples);
    static std::vector<SamplePtr> fileOrder(const std::vector<SamplePtr>& samples);
    static int naturalOrder(const std::string& pathA, const std::string& pathB);
    static OnePerKeyResult layout(const std::vector<SamplePtr>& samples, int firstKey, bool silent);
    static SamplePtr silentPad(int key);
    static std::string status(const OnePerKeyResult& result, bool silent);
};

class KeyLayout {
public:
    struct SavedKeys {
        int rootKey = 60;
        RootSource rootSource = RootSource::Guess;
        int tune = 0;
        int topKey = 127;
    };

    std::map<const ImportedSample*, SavedKeys> saved;  // by identity
    std::vector<SamplePtr> pads;
    int firstKey = 36;
    int laidFirstKey = 36;
    bool active = false;
    bool silent = true;

    std::vector<SamplePtr> zones(const std::vector<SamplePtr>& samples) const;
    std::string layOut(const std::vector<SamplePtr>& samples);
    bool restore(const std::vector<SamplePtr>& samples);
    void leave(const std::vector<SamplePtr>* samples);
};

}  // namespace plexa::audio
