#pragma once
// import_plan: turns an added file into an ImportedSample and finds its original key from the
// file's sampler data, a note name or number in its file name, or its pitch; orders samples by
// key, maps the keyboard between them, names the first problem that blocks creating the
// Multisample, suggests its name and writes the key texts of the sample list.
#include "Audio/Import/imported_sample.hpp"

#include <optional>
#include <string>
#include <vector>

namespace plexa::audio {

class RootKeyFinder {
public:
    // A note name ("A#2", the right-most that lies in 0–127) or a closing three-digit number.
    static std::optional<int> noteFromName(const std::string& path);
};

class ImportPlan {
public:
    // Decodes and may run pitch detection; for worker threads, once per added file.
    static SamplePtr load(const std::string& path, ByteSpan data);
    static std::string suggestName(const std::vector<SamplePtr>& samples);
    static std::vector<SamplePtr> inKeyOrder(const std::vector<SamplePtr>& samples);
    static void autoMap(const std::vector<SamplePtr>& samples);
    static int lowOf(const std::vector<SamplePtr>& ordered, std::size_t index);
    static std::optional<std::string> problem(const std::vector<SamplePtr>& samples, const std::optional<std::string>& name);
    static std::string keysText(const std::vector<SamplePtr>& ordered, std::size_t index);
    static std::string rootText(const ImportedSample& sample);
};

}  // namespace plexa::audio
