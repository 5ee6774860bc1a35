#include "core/pcg/ref_analysis.hpp"

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"
#include "support/files/open_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sdb1Slot;
using testkit::TempDir;

std::string sound_name(int slot) {
    char text[16];
    std::snprintf(text, sizeof text, "Sound %03d", slot);
    return text;
}

// A set with one Program bank of 128 uniquely named sounds (bank index 0) and one SDB1 Set List
// whose slots name those sounds with the given references.
std::filesystem::path write_set(const TempDir& dir, const std::string& file,
                                const std::vector<std::pair<int, std::array<std::uint8_t, 4>>>& slots) {
    PcgFixture set(PcgModel::Nautilus);
    std::vector<std::string> names;
    for (int i = 0; i < 128; ++i) names.push_back(sound_name(i));
    set.program_bank(PcgIdentity::internal(0)).object_size(40).names(names);
    auto& lists = set.sdb1(1);
    for (std::size_t i = 0; i < slots.size(); ++i) lists.slot(0, i, Sdb1Slot{sound_name(slots[i].first), slots[i].second});
    return set.write(dir / file);
}

// n slots naming sounds 0..n-1 with the layout 00 00 bank slot; the slots listed in `wrong`
// hold distinct references that no layout gives.
std::vector<std::pair<int, std::array<std::uint8_t, 4>>> slots_with(int n, std::vector<int> wrong = {}) {
    std::vector<std::pair<int, std::array<std::uint8_t, 4>>> out;
    for (int i = 0; i < n; ++i) {
        bool bad = std::find(wrong.begin(), wrong.end(), i) != wrong.end();
        out.push_back({i % 128, bad ? std::array<std::uint8_t, 4>{0x7F, 0x7F, 0x7F, static_cast<std::uint8_t>(i)}
                                    : std::array<std::uint8_t, 4>{0, 0, 0, static_cast<std::uint8_t>(i % 128)}});
    }
    return out;
}

TEST(RefAnalysis, MissingFileGivesTheShortReport) {
    const Json report = analyze_ref_codec("no/such/set.PCG");
    EXPECT_EQ(dump_json(report),
              R"({"path": "no/such/set.PCG", "exists": false, "validKorgHeader": false, "codecLearned": false, )"
              R"("confidence": "missing", "matchedSamples": 0, "totalMediumConfidenceSlots": 0, )"
              R"("warnings": ["PCG does not exist: no/such/set.PCG"], "codec": null, "examples": []})");
}

// A set's file the computer could not open for want of descriptors stands there all the same: the
// fault is told as the computer's, never as a missing set.
TEST(RefAnalysis, AComputerOutOfOpenFilesIsNoMissingFile) {
    TempDir dir;
    const std::filesystem::path pcg = write_set(dir, "Set.PCG", slots_with(4));
    EXPECT_TRUE(testkit::fails_out_of_open_files([&] { analyze_ref_codec(pcg); }));
    EXPECT_EQ(analyze_ref_codec(pcg).value("exists", Json()), Json(true));
}

TEST(RefAnalysis, Verdicts) {
    struct Case {
        std::string name;
        std::vector<std::pair<int, std::array<std::uint8_t, 4>>> slots;
        std::string confidence;
        std::int64_t matched;
        std::int64_t total;
        double ratio;
        std::string warning;  // "" for none
    };
    std::vector<std::pair<int, std::array<std::uint8_t, 4>>> shared = slots_with(6);
    shared[5].second = shared[4].second;  // sound 5 stored with sound 4's bytes
    const Case cases[] = {
        {"one sample", slots_with(1), "none", 0, 1, 0.0,
         "Could not learn a Set List reference codec from medium-confidence slot matches."},
        {"nothing learned from two", slots_with(2, {0, 1}), "opaque", 0, 2, 0.0,
         "Could not learn a Set List reference codec from 2 medium-confidence slot(s) with 0 round-trips. Real "
         "Nautilus PCGs usually use opaque/shared 4-byte references \u2014 copying reference bytes from donor Set "
         "List slots is safer than inventing new ones."},
        {"shared bytes, different targets", shared, "opaque", 5, 6, 0.833,
         "Nautilus Set List references use shared/opaque 4-byte values (e.g. many slots share the same bytes). The "
         "app cannot safely invent new references for transplanted sounds yet; copying from donor Set List slots is "
         "safer."},
        {"exactly 0.8", slots_with(10, {8, 9}), "high", 8, 10, 0.8, ""},
        {"exactly 0.4", slots_with(5, {2, 3, 4}), "medium", 2, 5, 0.4, ""},
        {"minority", slots_with(10, {2, 3, 4, 5, 6, 7, 8}), "low", 3, 10, 0.3,
         "Learned reference codec only round-trips for a minority of Set List slots; device layout may be "
         "unreliable."},
        // 100 sample slots of which the 64 tested all round-trip: judged on the tested ones.
        {"more than 64 samples", slots_with(100), "high", 64, 100, 1.0, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json report = analyze_ref_codec(write_set(dir, c.name + ".PCG", c.slots));
        EXPECT_EQ(report["confidence"], c.confidence);
        EXPECT_EQ(report["matchedSamples"], c.matched);
        EXPECT_EQ(report["totalMediumConfidenceSlots"], c.total);
        EXPECT_DOUBLE_EQ(report["matchRatio"].get<double>(), c.ratio);
        EXPECT_EQ(report["warnings"], c.warning.empty() ? Json::array() : Json::array({c.warning}));
        EXPECT_EQ(report.size(), 14u);
    }
}

TEST(RefAnalysis, ReportShapeAndExamples) {
    TempDir dir;
    const Json report = analyze_ref_codec(write_set(dir, "set.PCG", slots_with(20, {3})));
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "exists", "validKorgHeader", "setListMapCount", "bankMapCount",
                                              "codecLearned", "confidence", "matchedSamples",
                                              "totalMediumConfidenceSlots", "matchRatio", "warnings", "codec",
                                              "examples", "opaqueSharedReferences"}));
    EXPECT_EQ(report["path"], std::filesystem::weakly_canonical(dir / "set.PCG").string());
    ASSERT_EQ(report["examples"].size(), 12u);
    EXPECT_EQ(dump_json(report["examples"][3]),
              R"x({"setListIndex": 0, "slot": "003", "name": "Sound 003", "inferredType": "Program", )x"
              R"x("inferredBank": "Program Bank 01 (PBK1)", "inferredSlot": "003", "actualReferenceHex": "7F 7F 7F 03", )x"
              R"x("encodedReferenceHex": "00 00 00 03", "roundTripOk": false})x");
    EXPECT_EQ(report["examples"][11]["slot"], "011");
    EXPECT_EQ(report["codec"]["sample_count"], 3);
    EXPECT_EQ(report["opaqueSharedReferences"], nullptr);
}

TEST(RefAnalysis, OpaqueSharedReferenceNeedsTwoTargets) {
    TempDir dir;
    std::vector<std::pair<int, std::array<std::uint8_t, 4>>> slots{
        {7, {9, 9, 9, 9}}, {7, {9, 9, 9, 9}}, {0, {0, 0, 0, 0}}, {1, {0, 0, 0, 1}}};
    PcgInventory same_target = parse_pcg_inventory(write_set(dir, "same.PCG", slots));
    EXPECT_FALSE(detect_opaque_shared_references(same_target));

    slots.push_back({8, {9, 9, 9, 9}});
    PcgInventory two_targets = parse_pcg_inventory(write_set(dir, "two.PCG", slots));
    std::optional<Json> opaque = detect_opaque_shared_references(two_targets);
    ASSERT_TRUE(opaque);
    EXPECT_EQ((*opaque)["referenceHex"], "09 09 09 09");
    EXPECT_EQ((*opaque)["sampleCount"], 3);
    EXPECT_EQ((*opaque)["uniqueTargetCount"], 2);
    EXPECT_EQ(dump_json((*opaque)["examples"][2]),
              R"({"name": "Sound 008", "type": "Program", "bankIndex": 0, "slotIndex": "008"})");
}

}  // namespace
}  // namespace quorvex
