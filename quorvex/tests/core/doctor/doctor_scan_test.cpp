// The scan driver: check isolation, seams and wire, repairs, order and counts.
#include "core/doctor/doctor_scan.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/doctor_scan_rig.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::doctor {
namespace {

using testkit::DoctorScanRig;

// Puts the default seams back after a test rewires them.
struct SeamGuard {
    // As a destructor this also runs when a failed ASSERT returns early, so a rewired seam cannot
    // leak into the next test of the same process.
    ~SeamGuard() {
        wire("muteTimbres", seam_mute_timbres);
        wire("placeholders", seam_placeholders);
        wire("renamedFiles", seam_renamed);
    }
};

Bytes plain_set() {
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    set.program_bank(testkit::PcgIdentity::internal(0)).count(2).names({"Grand", "Strings"});
    return set.bytes();
}

// Carries no objects, so only the key tells two findings of one class apart: it goes into the id.
Finding seam_finding(const ScanInput& inp, const std::string& cls, std::string_view severity, const std::string& key) {
    return make(inp, cls, severity, {}, nullptr, Json(key));
}

TEST(DoctorScan, ACleanSetGivesEmptyCountsAndThreeUncheckedSeams) {
    DoctorScanRig rig(plain_set());
    // This test has no guard because it relies on the default seams, which report themselves as
    // unchecked. All three severities are counted even at zero, while classes lists only what was
    // found.
    Json result = scan(rig.input());
    EXPECT_EQ(dump_json(result),
              R"({"findings": [], "counts": {"Blocking": 0, "Warning": 0, "Info": 0}, "classes": {}, "seams": [)"
              R"({"name": "muteTimbres", "words": "Combination parts whose Program plays no sample", "checked": false}, )"
              R"({"name": "placeholders", "words": "Samples deleted from the set", "checked": false}, )"
              R"({"name": "renamedFiles", "words": "Files renamed outside Plexa Studio", "checked": false}], "failed": []})");
}

TEST(DoctorScan, IsolatesFailingChecksAndSortsWhatTheOthersFound) {
    SeamGuard guard;
    DoctorScanRig rig(plain_set());
    rig.index.unread = {"Program 0/001: Drum Track reads bank 60"};
    // A multisample number that is no number makes the file-edges detector throw.
    rig.add_file_edge("Program:0:0", "Multisample:#1x", "multisample", -1, "unmatched");
    // This number is well formed, but the check fails as a whole: the five findings below are one
    // unreadable entry and four from the placeholders seam.
    rig.add_file_edge("Program:0:1", "Multisample:#12", "multisample", -1, "unmatched");
    wire("muteTimbres", [](const ScanInput&) -> std::optional<std::vector<Finding>> { throw ValueError("broken"); });
    wire("placeholders", [](const ScanInput& inp) -> std::optional<std::vector<Finding>> {
        return std::vector<Finding>{seam_finding(inp, "playsEmptySlot", WARNING, "b"),
                                    seam_finding(inp, "brokenAlias", WARNING, "a"),
                                    seam_finding(inp, "renamedFile", INFO, "c"),
                                    seam_finding(inp, "playsEmptySlot", WARNING, "a")};
    });
    // An empty function means that nothing is wired. The seam then counts as unchecked but not as
    // failed, unlike muteTimbres, which throws.
    wire("renamedFiles", {});
    Json result = scan(rig.input());
    EXPECT_EQ(result["failed"], Json::array({"fileEdges", "muteTimbres"}));
    // ASSERT rather than EXPECT, because the lines below index up to 4 and must not run on a
    // shorter array.
    ASSERT_EQ(result["findings"].size(), 5u);
    EXPECT_EQ(result["findings"][0]["class"], "unreadable");
    EXPECT_EQ(result["findings"][1]["class"], "brokenAlias");
    EXPECT_EQ(result["findings"][2]["class"], "playsEmptySlot");
    EXPECT_EQ(result["findings"][3]["class"], "playsEmptySlot");
    // Severity comes first, then class, and the id settles the order within a class. The id holds
    // a digest of the key, so keys "a" and "b" need not come out in that order.
    EXPECT_LT(result["findings"][2]["id"].get<std::string>(), result["findings"][3]["id"].get<std::string>());
    EXPECT_EQ(result["findings"][4]["class"], "renamedFile");
    EXPECT_EQ(dump_json(result["counts"]), R"({"Blocking": 1, "Warning": 3, "Info": 1})");
    EXPECT_EQ(dump_json(result["classes"]), R"({"unreadable": 1, "brokenAlias": 1, "playsEmptySlot": 2, "renamedFile": 1})");
    Json checked = Json::array();
    for (const Json& seam : result["seams"]) checked.push_back(seam["checked"]);
    EXPECT_EQ(checked, Json::array({false, true, false}));
    // Repairs only for an empty-slot finding whose first object is a primary Set List slot.
    for (const Json& finding : result["findings"]) EXPECT_EQ(finding["repairs"], Json::array());
}

TEST(DoctorScan, OffersRepairsAndKeepsDuplicateIds) {
    SeamGuard guard;
    DoctorScanRig rig(plain_set());
    wire("placeholders", [](const ScanInput& inp) -> std::optional<std::vector<Finding>> {
        Json slot{{"node", "SetListSlot:primary:0:1"}, {"kind", "SetListSlot"}, {"file", "primary"}};
        Json companion{{"node", "SetListSlot:companion:0:1"}, {"kind", "SetListSlot"}, {"file", "companion"}};
        // The first two findings share class and key and therefore their id. The other two each
        // miss one condition for a repair: the companion slot has the wrong file, the last one the
        // wrong class.
        return std::vector<Finding>{make(inp, "playsEmptySlot", WARNING, {slot}, nullptr, "k"),
                                    make(inp, "playsEmptySlot", WARNING, {slot}, nullptr, "k"),
                                    make(inp, "playsEmptySlot", WARNING, {companion}),
                                    make(inp, "missingSetObject", WARNING, {slot})};
    });
    Json result = scan(rig.input());
    std::map<std::string, int> repaired;
    for (const Json& finding : result["findings"])
        if (!finding["repairs"].empty()) {
            // A finding lists only the kinds of repair, not the full choices with their
            // operations.
            EXPECT_EQ(finding["repairs"], Json::array({"assign", "clear"}));
            ++repaired[finding["id"]];
        }
    // A count of 2 under a single id shows that duplicates are neither merged nor dropped, and
    // that no other finding got repairs.
    EXPECT_EQ(repaired, (std::map<std::string, int>{{finding_id("playsEmptySlot", "k"), 2}}));
    EXPECT_EQ(result["findings"].size(), 4u);
}

TEST(DoctorScan, RefusesUnknownSeamsAndBadSeverities) {
    SeamGuard guard;
    EXPECT_THROW(wire("silentLayer", {}), KeyError);
    DoctorScanRig rig(plain_set());
    // The refused name must not have added a fourth seam.
    EXPECT_EQ(scan(rig.input())["seams"].size(), 3u);
    wire("renamedFiles", [](const ScanInput& inp) -> std::optional<std::vector<Finding>> {
        return std::vector<Finding>{make(inp, "renamedFile", "Severe", {})};
    });
    // A ValueError thrown by a seam is isolated and listed in failed, but a finding with an
    // unknown severity stops the whole scan.
    EXPECT_THROW(scan(rig.input()), ValueError);
}

}  // namespace
}  // namespace quorvex::doctor
