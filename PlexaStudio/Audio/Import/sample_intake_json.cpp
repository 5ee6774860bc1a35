// sample_intake_json: reading the create reply and writing its records back.
#include "Audio/Import/sample_intake_json.hpp"

#include "Audio/Common/audio_error.hpp"

#include <limits>

namespace plexa::audio {
namespace {

// Accepts null and non-object nodes so that lookups can be chained without checks. A member
// holding JSON null is still returned, and the readers' type tests turn it down. The pointer
// refers into the node and lasts only as long as it does.
const Json* member(const Json* node, const char* key) {
    if (!node || !node->is_object()) return nullptr;
    const auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

}  // namespace

std::string LibraryProgram::where() const {
    return bankName.empty() ? bankLabel : "bank " + bankName;
}

void to_json(Json& out, const LibraryProgram& program) {
    out = Json{{"deviceBankId", program.deviceBankId}, {"slot", program.slot}, {"bankLabel", program.bankLabel},
               {"name", program.name}, {"bankName", program.bankName}};
}

// Only whether the sample loops is kept, not the loop's points: an empty array stands for a loop
// and null for none, which parseSample reads back the same way.
void to_json(Json& out, const LibrarySample& sample) {
    out = Json{{"ds", sample.ds},       {"file", sample.file},     {"name", sample.name}, {"root", sample.root},
               {"top", sample.top},     {"frames", sample.frames}, {"rate", sample.rate},
               {"loop", sample.looped ? Json::array() : Json(nullptr)}};
}

// The multisample's own program is not written. CreatedMultisample writes the Program beside it,
// and parseCreated puts it back in both places.
void to_json(Json& out, const LibraryMultisample& multisample) {
    out = Json{{"index", multisample.index}, {"name", multisample.name}, {"kmp", multisample.kmp},
               {"samples", multisample.samples}};
}

void to_json(Json& out, const CreatedMultisample& created) {
    out = Json{{"packageId", created.packageId}, {"multisample", created.multisample}, {"program", created.program}};
}

// A plain reference cannot express a missing Program, so this throws where parseProgram returns
// nothing.
void from_json(const Json& in, LibraryProgram& program) {
    const auto parsed = SampleIntakeJson::parseProgram(&in);
    if (!parsed) throw FormatError("samples.create sent no Program");
    program = *parsed;
}

void from_json(const Json& in, LibrarySample& sample) {
    sample = SampleIntakeJson::parseSample(in);
}

void from_json(const Json& in, CreatedMultisample& created) {
    created = SampleIntakeJson::parseCreated(&in);
}

std::string SampleIntakeJson::str(const Json* node, const char* key) {
    const Json* value = member(node, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Yields nothing for missing members, texts and fractional numbers, even 3.0, which is stored as a
// float.
std::optional<std::int64_t> SampleIntakeJson::toLong(const Json* node, const char* key) {
    const Json* value = member(node, key);
    if (!value) return std::nullopt;
    // The library counts unsigned numbers as integers too, so they are shut out here and get their
    // own range check below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        // A value above the signed maximum would wrap to a negative number, so it counts as
        // missing.
        if (unsignedValue <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::int64_t(unsignedValue);
    }
    return std::nullopt;
}

// Checks the range before narrowing, so that a large number counts as missing and is not cut down
// to a wrong one.
std::optional<int> SampleIntakeJson::toInt(const Json* node, const char* key) {
    const auto value = toLong(node, key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

// Both numbers are required, because a default of 0 could not be told from a real bank or slot.
// The texts may be missing and become empty.
std::optional<LibraryProgram> SampleIntakeJson::parseProgram(const Json* node) {
    if (!node || !node->is_object()) return std::nullopt;
    const auto bank = toInt(node, "deviceBankId");
    const auto slot = toInt(node, "slot");
    if (!bank || !slot) return std::nullopt;
    return LibraryProgram{*bank, *slot, str(node, "bankLabel"), str(node, "name"), str(node, "bankName")};
}

// Any array under "loop" marks the sample as looped, even an empty one; its contents are not read.
LibrarySample SampleIntakeJson::parseSample(const Json& sample) {
    const Json* loop = member(&sample, "loop");
    return LibrarySample{toInt(&sample, "ds").value_or(0),      str(&sample, "file"),
                         str(&sample, "name"),                 toInt(&sample, "root").value_or(0),
                         toInt(&sample, "top").value_or(0),    toLong(&sample, "frames").value_or(0),
                         toInt(&sample, "rate").value_or(0),   loop && loop->is_array()};
}

// Both pointers may be null. An entry of the samples array that is no object still yields a
// default LibrarySample, so the number and order of samples match the reply.
LibraryMultisample SampleIntakeJson::parseMultisample(const Json* multisample, const Json* program) {
    LibraryMultisample result;
    result.index = toInt(multisample, "index").value_or(0);
    result.name = str(multisample, "name");
    result.kmp = str(multisample, "kmp");
    if (const Json* samples = member(multisample, "samples"); samples && samples->is_array()) {
        for (const auto& sample : *samples) result.samples.push_back(parseSample(sample));
    }
    result.program = parseProgram(program);
    return result;
}

// Checks the Program before anything else, so a null or unusable reply throws at once. The same
// node fills both created.program and the multisample's program.
CreatedMultisample SampleIntakeJson::parseCreated(const Json* reply) {
    const Json* programNode = member(reply, "program");
    const auto program = parseProgram(programNode);
    if (!program) throw FormatError("samples.create sent no Program");
    CreatedMultisample created;
    created.packageId = str(reply, "packageId");
    created.multisample = parseMultisample(member(reply, "multisample"), programNode);
    created.program = *program;
    return created;
}

}  // namespace plexa::audio
