#pragma once
// sample_intake_json: the app's typed picture of the engine's answer to `samples.create`: the new
// Multisample of the user's sample library, its samples and the Program that plays it. The
// parser falls back to empty texts and zeros for missing or mistyped members, and fails only when
// the answer carries no usable Program.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plexa::audio {

using Json = nlohmann::ordered_json;

struct LibraryProgram {
    int deviceBankId = 0;
    int slot = 0;
    std::string bankLabel;
    std::string name;
    std::string bankName;

    std::string where() const;
    bool operator==(const LibraryProgram&) const = default;
};
void to_json(Json& out, const LibraryProgram& program);

struct LibrarySample {
    int ds = 0;
    std::string file;
    std::string name;
    int root = 0;
    int top = 0;
    std::int64_t frames = 0;
    int rate = 0;
    bool looped = false;

    bool operator==(const LibrarySample&) const = default;
};
void to_json(Json& out, const LibrarySample& sample);

struct LibraryMultisample {
    int index = 0;
    std::string name;
    std::string kmp;
    std::vector<LibrarySample> samples;
    std::optional<LibraryProgram> program;

    bool operator==(const LibraryMultisample&) const = default;
};
void to_json(Json& out, const LibraryMultisample& multisample);

struct CreatedMultisample {
    std::string packageId;
    LibraryMultisample multisample;
    LibraryProgram program;

    bool operator==(const CreatedMultisample&) const = default;
};
void to_json(Json& out, const CreatedMultisample& created);

// Read as SampleIntakeJson reads them.
void from_json(const Json& in, LibraryProgram& program);
void from_json(const Json& in, LibrarySample& sample);
void from_json(const Json& in, CreatedMultisample& created);

class SampleIntakeJson {
public:
    // Fails with FormatError "samples.create sent no Program" without a usable program object.
    static CreatedMultisample parseCreated(const Json* reply);
    static LibraryMultisample parseMultisample(const Json* multisample, const Json* program);
    static LibrarySample parseSample(const Json& sample);
    static std::optional<LibraryProgram> parseProgram(const Json* node);
    static std::string str(const Json* node, const char* key);
    static std::optional<std::int64_t> toLong(const Json* node, const char* key);
    static std::optional<int> toInt(const Json* node, const char* key);
};

}  // namespace plexa::audio
