// Reading the engine's answer to a Multisample creation.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/sample_intake_json.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

// Parses sample JSON replies into typed records and checks which gaps are tolerated. The Program
// is the one part a reply must have, with a whole bank id and slot, and without it parsing throws.
// Everything else falls back to zero, an empty string or an empty list. The readers at the bottom
// make this work by returning an empty value for a member that is missing or has the wrong type.
const char* const kReply = R"({"packageId": "my-samples",
  "multisample": {"index": 3, "name": "Rhodes soft", "kmp": "RHODES.KMP",
    "samples": [{"ds": 7, "file": "RHODES_000.KSF", "name": "Rhodes C3", "root": 48, "top": 54,
                 "frames": 44100, "rate": 44100, "loop": [1000, 2000]}]},
  "program": {"deviceBankId": 12, "slot": 5, "bankLabel": "U-A", "name": "Rhodes soft", "bankName": ""}})";

TEST(SampleIntakeJson, ReadsACompleteReply) {
    const Json reply = Json::parse(kReply);
    const auto created = SampleIntakeJson::parseCreated(&reply);
    EXPECT_EQ(created.packageId, "my-samples");
    EXPECT_EQ(created.multisample.index, 3);
    EXPECT_EQ(created.multisample.kmp, "RHODES.KMP");
    ASSERT_EQ(created.multisample.samples.size(), 1u);
    const LibrarySample& sample = created.multisample.samples[0];
    // The last field only says whether there is a loop. Its two positions in the reply are not
    // kept.
    EXPECT_EQ(sample, (LibrarySample{7, "RHODES_000.KSF", "Rhodes C3", 48, 54, 44100, 44100, true}));
    EXPECT_EQ(created.program.slot, 5);
    // With an empty bank name the label stands in for it. Once a name is set, it is shown with the
    // word "bank" in front.
    EXPECT_EQ(created.program.where(), "U-A");
    // The Program stands beside the Multisample in the reply and is copied into it, so the record
    // can be used without the rest of the reply.
    EXPECT_EQ(created.multisample.program, created.program);

    Json named = reply;
    named["program"]["bankName"] = "My Samples";
    EXPECT_EQ(SampleIntakeJson::parseCreated(&named).program.where(), "bank My Samples");

    // Written back and read again, the records stay the same.
    const Json written = created;
    // Both ways of reading must agree, the explicit parser and the library's own conversion, so a
    // field added to one of them has to be added to the other and to the writer.
    EXPECT_EQ(SampleIntakeJson::parseCreated(&written), created);
    EXPECT_EQ(written.get<CreatedMultisample>(), created);
    EXPECT_EQ(Json(sample).get<LibrarySample>(), sample);
}

TEST(SampleIntakeJson, FallsBackOnMissingOrMistypedMembers) {
    struct Case {
        const char* name;
        const char* sample;
        LibrarySample expected;
    };
    // A loop counts only as an array; null or an object means none. The frame count is 64 bits
    // wide and keeps 8589934592, while the root is an int and falls back to 0 for the same number.
    // Values are not converted: 60.5 is not rounded and the string "61" is not read as a number.
    const Case cases[] = {
        {"null loop", R"({"loop": null})", {}},
        {"object loop", R"({"loop": {"start": 1}})", {}},
        {"missing everything", R"({})", {}},
        {"frames beyond 32 bits", R"({"frames": 8589934592, "root": 8589934592})", {0, "", "", 0, 0, 8589934592LL, 0, false}},
        {"a number as name", R"({"name": 12, "file": null})", {}},
        {"a fraction as root", R"({"root": 60.5, "top": "61"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SampleIntakeJson::parseSample(Json::parse(c.sample)), c.expected);
    }
    // Without a Multisample the record keeps its defaults but still receives the Program. An array
    // in its place is treated like a missing one.
    const Json reply = Json::parse(R"({"program": {"deviceBankId": 1, "slot": 2}})");
    const auto created = SampleIntakeJson::parseCreated(&reply);
    EXPECT_EQ(created.multisample.index, 0);
    EXPECT_EQ(created.multisample.name, "");
    EXPECT_TRUE(created.multisample.samples.empty());
    EXPECT_EQ(created.multisample.program, created.program);
    const Json notObject = Json::parse(R"({"multisample": [1, 2], "program": {"deviceBankId": 1, "slot": 2}})");
    EXPECT_TRUE(SampleIntakeJson::parseCreated(&notObject).multisample.samples.empty());
}

// The bank id must be a whole number that fits an int: 1.5 and 4294967296, which is 2 to the 32nd,
// are refused like a missing one. All of these share one message, so a caller learns that the
// Program is unusable but not which member was at fault.
TEST(SampleIntakeJson, RefusesARepyWithoutProgram) {
    const Json cases[] = {
        Json::parse(R"({"packageId": "x"})"),
        Json::parse(R"({"program": {"slot": 5}})"),
        Json::parse(R"({"program": {"deviceBankId": 1.5, "slot": 5}})"),
        Json::parse(R"({"program": {"deviceBankId": 4294967296, "slot": 5}})"),
        Json::parse(R"({"program": [1]})"),
        Json::parse(R"([1, 2])"),
    };
    for (const auto& reply : cases) {
        try {
            SampleIntakeJson::parseCreated(&reply);
            ADD_FAILURE() << reply.dump();
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), "samples.create sent no Program");
        }
    }
    // A null pointer stands for no reply at all and must throw the same type of error, not crash.
    EXPECT_THROW(SampleIntakeJson::parseCreated(nullptr), FormatError);
}

TEST(SampleIntakeJson, Readers) {
    const Json node = Json::parse(R"({"s": "text", "n": 5, "big": 9223372036854775807, "neg": -3, "f": 1.0, "null": null})");
    EXPECT_EQ(SampleIntakeJson::str(&node, "s"), "text");
    // A mistyped string and a missing one both read as empty, so the caller cannot tell them
    // apart.
    EXPECT_EQ(SampleIntakeJson::str(&node, "n"), "");
    EXPECT_EQ(SampleIntakeJson::str(&node, "missing"), "");
    EXPECT_EQ(SampleIntakeJson::toLong(&node, "big"), 9223372036854775807LL);
    // The largest 64-bit value fits a long but not an int. The narrower reader returns nothing
    // instead of a truncated number.
    EXPECT_EQ(SampleIntakeJson::toInt(&node, "big"), std::nullopt);
    EXPECT_EQ(SampleIntakeJson::toInt(&node, "neg"), -3);
    // 1.0 is stored as a floating-point number, so it is refused although its value is whole.
    EXPECT_EQ(SampleIntakeJson::toLong(&node, "f"), std::nullopt);
    EXPECT_EQ(SampleIntakeJson::toLong(&node, "null"), std::nullopt);
    EXPECT_EQ(SampleIntakeJson::toLong(&node, "s"), std::nullopt);
}

}  // namespace
}  // namespace plexa::audio
