// The detectors over references between objects, over small generated sets.
#include <gtest/gtest.h>

#include "core/doctor/doctor_scan.hpp"
#include "support/fixtures/doctor_scan_rig.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::doctor {
namespace {

using testkit::DoctorScanRig;
using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgProgramRecord;
using testkit::Sbk1Slot;

// Packs one Duderu Program record from the parts a detector looks at: name, mode, oscillator zones
// and an optional drum track. The drum track pair is slot first, bank second: {3, 40} in the drum
// track test comes back as "reaches" Program, 40, 3. Left out, the Program has no drum track use
// for the detectors to find.
Bytes doctor_program(const std::string& name, std::uint8_t mode, std::vector<PcgHd1Zone> zones,
                     std::optional<std::pair<std::uint8_t, std::uint8_t>> drum_track = std::nullopt) {
    PcgProgramRecord record;
    record.name = name;
    record.mode_byte = mode;
    record.hd1_zones = std::move(zones);
    record.drum_track = drum_track;
    return testkit::pcg_program_record(PcgModel::Duderu, record);
}

// A zone of kind 1 (multisample; a kit number in drums mode) or 2 (Wave Sequence).
PcgHd1Zone doctor_zone(int oscillator, int index, std::uint8_t kind, std::uint16_t word) {
    // The bank field is fixed at numbered bank 0, so a test picks its target by word alone. The
    // top bit does not enter the number the detectors report: word 0x8000 is expected as DrumKit:0
    // and word 5 as DrumKit:5.
    return PcgHd1Zone{oscillator, index, kind, testkit::pcg_numbered_bank_field(0), word};
}

// Keeps the finding's own order and its repeats, so a comparison with this list checks both. A
// Combination that reaches a bank through two timbres appears twice.
std::vector<std::string> nodes_of(const Finding& finding) {
    std::vector<std::string> out;
    for (const Json& described : finding.objects) out.push_back(described["node"]);
    return out;
}

// Bank A: 0 "Grand" (drums mode, Init Drum Kit 0), 1 an Init Program, 2 "Kit User" (drums
// mode, Drum Kit 1, a sound), 3 to 9 more Init Programs (so many copies make them known Inits).
// Set List 0 plays slot 1 twice and slot 0 once.
struct EmptySlotSet {
    EmptySlotSet() {
        PcgFixture set(PcgModel::Duderu);
        auto& bank = set.program_bank(PcgIdentity::internal(0)).count(10);
        bank.object(0, doctor_program("Grand", 2, {doctor_zone(1, 0, 1, 0x8000)}));
        for (std::size_t slot : {1, 3, 4, 5, 6, 7, 8, 9}) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        // The control for the kit check: it plays Drum Kit 1, which is filled on the next lines,
        // so this Program must not show up among the findings.
        bank.object(2, doctor_program("Kit User", 2, {doctor_zone(1, 0, 1, 0x8001)}));
        auto& kits = set.drum_kit_bank(PcgIdentity::internal(0)).count(2);
        kits.shifted_record(0, testkit::pcg_init_drum_kit_record());
        kits.shifted_record(1, testkit::pcg_drum_kit_record("My Kit", {{.key = 36, .layer = 0, .field = testkit::pcg_numbered_bank_field(0), .number = 3}}));
        auto& lists = set.sbk1(1);
        lists.slot(0, 0, Sbk1Slot{.name = "Init", .type = 1, .bank = 0, .patch = 1});
        lists.slot(0, 1, Sbk1Slot{.name = "Init", .type = 1, .bank = 0, .patch = 1});
        // The control for the Set List check: Program 0:0 is no Init record, so this slot gives no
        // finding although it is stored beside two that do.
        lists.slot(0, 2, Sbk1Slot{.name = "Grand", .type = 1, .bank = 0, .patch = 0});
        primary = set.bytes();
        PcgFixture other(PcgModel::Duderu);
        // The companion holds a Set List and no banks of its own. Its slot is still expected to
        // lead to Program 0:1 of the primary file.
        other.sbk1(1).slot(0, 5, Sbk1Slot{.name = "Init", .type = 1, .bank = 0, .patch = 1});
        companion = other.bytes();
    }
    Bytes primary;
    Bytes companion;
};

TEST(DoctorEmptySlots, ReportsSetListSlotsAndKitsOnInitRecords) {
    EmptySlotSet set;
    DoctorScanRig rig(set.primary, set.companion);
    std::vector<Finding> found = plays_empty_slot(rig.input());
    struct Expect {
        std::string owner;
        std::string target;
        std::string use;
        std::string file;
    };
    // The order is part of the expectation: the Program that plays an empty kit, then the
    // primary's slots, then the companion's. "Kit User" and the slot on "Grand" are absent because
    // what they play has content.
    const std::vector<Expect> expected{
        {"Program:0:0", "DrumKit:0", "kit", "primary"},
        {"SetListSlot:primary:0:0", "Program:0:1", "setList", "primary"},
        {"SetListSlot:primary:0:1", "Program:0:1", "setList", "primary"},
        {"SetListSlot:companion:0:5", "Program:0:1", "setList", "companion"},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Finding& finding = found[i];
        const Expect& want = expected[i];
        EXPECT_EQ(finding.cls, "playsEmptySlot");
        EXPECT_EQ(finding.severity, "Warning");
        EXPECT_EQ(nodes_of(finding), (std::vector<std::string>{want.owner, want.target}));
        EXPECT_EQ(finding.objects[0]["use"], want.use);
        EXPECT_EQ(finding.objects[1]["role"], "target");
        EXPECT_EQ(finding.evidence, (Json{{"use", want.use}}));
        // The id is made from the owner, the use, a 0 and the file. The target is left out, so the
        // id does not depend on which empty record is played.
        EXPECT_EQ(finding.id, finding_id("playsEmptySlot", Json::array({want.owner, want.use, 0, want.file})));
    }
    // Both slots have the same name and play the same Program. Only their place in the list tells
    // them apart, and that must be enough for two ids.
    EXPECT_NE(found[1].id, found[2].id);

    // These are copies, not references into the rig. A reference would show a change made by the
    // scan on both sides of the comparison and hide it.
    const ref_index::ReferenceIndex index_before = rig.index;
    const std::vector<doctor_graph::Edge> edges_before = rig.graph.edges();
    const std::size_t nodes_before = rig.graph.nodes.size();
    const Bytes primary_before = rig.primary;
    Json result = scan(rig.input());
    // The scan only reads.
    EXPECT_TRUE(rig.index == index_before);
    EXPECT_EQ(rig.graph.edges(), edges_before);
    EXPECT_EQ(rig.graph.nodes.size(), nodes_before);
    EXPECT_EQ(rig.primary, primary_before);
    EXPECT_EQ(result["failed"], Json::array());
    // Collects repairs by owner node. The four owners differ, so no entry overwrites another. An
    // owner without a finding would read as null, which is not equal to an empty array, so a lost
    // finding fails the checks below too.
    std::map<std::string, Json> repairs;
    for (const Json& finding : result["findings"])
        if (finding["class"] == "playsEmptySlot") repairs[finding["objects"][0]["node"]] = finding["repairs"];
    // Repairs are offered for a slot of the primary file only. The companion's slot and the
    // Program that plays an empty kit are reported with nothing to apply.
    EXPECT_EQ(repairs["SetListSlot:primary:0:0"], Json::array({"assign", "clear"}));
    EXPECT_EQ(repairs["SetListSlot:companion:0:5"], Json::array());
    EXPECT_EQ(repairs["Program:0:0"], Json::array());

    EXPECT_TRUE(plays_empty_slot(rig.input(false)).empty());
}

// Findings here are grouped by the missing target, not by who plays it: three Programs on one
// absent kit must give one finding.
TEST(DoctorMissingObjects, GroupsProgramsByTheMissingKitOrWaveSequence) {
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.program_bank(PcgIdentity::internal(0)).count(4);
    for (int slot = 0; slot < 3; ++slot)
        bank.object(static_cast<std::size_t>(slot), doctor_program("Drums " + std::to_string(slot), 2, {doctor_zone(1, 0, 1, 5)}));
    // Mode 0 with a zone of kind 2 makes the word a Wave Sequence number, so this Program reaches
    // WaveSequence:7, for which the set writes no record.
    bank.object(3, doctor_program("Seq", 0, {doctor_zone(1, 0, 2, 7)}));
    // The Drum Kit bank exists but holds position 0 alone, so kit 5 is missing from a set that
    // does carry kits.
    set.drum_kit_bank(PcgIdentity::internal(0)).count(1).object_size(64).names({"Kit Zero"});
    DoctorScanRig rig(set.bytes());
    std::vector<Finding> found = missing_set_object(rig.input());
    ASSERT_EQ(found.size(), 2u);
    // The missing object comes first and its users follow in slot order. The count of 4 is the kit
    // plus three Programs.
    EXPECT_EQ(nodes_of(found[0]), (std::vector<std::string>{"DrumKit:5", "Program:0:0", "Program:0:1", "Program:0:2"}));
    EXPECT_EQ(found[0].object_count, 4);
    // Comparing the text rather than the value also fixes the order of the keys.
    EXPECT_EQ(dump_json(found[0].evidence), R"({"kind": "DrumKit", "position": 5, "number": 5})");
    // Kind and number alone make the id, so another Program on the same kit would lengthen the
    // finding without renaming it.
    EXPECT_EQ(found[0].id, finding_id("missingSetObject", Json::array({"DrumKit", 5})));
    EXPECT_EQ(found[0].objects[1]["use"], "kit");
    EXPECT_EQ(nodes_of(found[1]), (std::vector<std::string>{"WaveSequence:7", "Program:0:3"}));
    // What the file lacks is no keyboard memory.
    EXPECT_TRUE(keyboard_memory(rig.input()).empty());
}

TEST(DoctorKeyboardMemory, OneFindingPerAbsentBank) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(0)).count(1).object(0, doctor_program("Grand", 0, {}));
    // In the timbre entries below, the status sits above bit 4 of the last value: 1 << 5 | 16 is
    // 48 and means status 1 (INT), while 16 alone leaves status 0 (Off).
    Bytes combi = testkit::pcg_combination_record(PcgModel::Duderu, "Combi", {});
    // Timbres 0 and 1 INT into the absent bank E (4), timbre 2 Off there.
    testkit::pcg_put_timbre_entries(combi, {{0, 1, 4, 1 << 5 | 16}, {1, 2, 4, 1 << 5 | 16}, {2, 3, 4, 16}});
    set.combination_bank(PcgIdentity::internal(0)).count(1).object(0, combi);
    auto& lists = set.sbk1(1);
    // Three cases for the detector: a Program in a bank the file has, a Program in one it lacks,
    // and a Combination (type 0) in one it lacks. The first must stay silent.
    lists.slot(0, 0, Sbk1Slot{.name = "Grand", .type = 1, .bank = 0, .patch = 0});
    lists.slot(0, 1, Sbk1Slot{.name = "GM Piano", .type = 1, .bank = 5, .patch = 10});
    lists.slot(0, 2, Sbk1Slot{.name = "Absent combi", .type = 0, .bank = 3, .patch = 2});
    DoctorScanRig rig(set.bytes());
    std::vector<Finding> found = keyboard_memory(rig.input());
    // One finding for the Combination bank and one for each of the two Program banks. Combinations
    // come first, then Programs by rising bank number.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].evidence["kind"], "Combination");
    EXPECT_EQ(found[1].evidence["kind"], "Program");
    EXPECT_EQ(found[2].evidence["kind"], "Program");
    EXPECT_LT(found[1].evidence["bank"].get<int>(), found[2].evidence["bank"].get<int>());
    // The bank number reported for the "GM Piano" slot is not fixed by this test, so the finding
    // for bank 4 is picked by its value instead of its position.
    const Finding& timbres = found[1].evidence["bank"] == 4 ? found[1] : found[2];
    // Three timbres name bank 4, but the one that is Off does not count as a use.
    EXPECT_EQ(timbres.evidence["uses"], 2);
    EXPECT_EQ(nodes_of(timbres), (std::vector<std::string>{"Combination:0:0", "Combination:0:0"}));
    EXPECT_EQ(timbres.objects[0]["reaches"], Json::array({"Program", 4, 1}));
    EXPECT_EQ(timbres.objects[0]["use"], "timbre");
    EXPECT_EQ(timbres.id, finding_id("keyboardMemory", Json::array({"Program", 4})));
}

TEST(DoctorUnreadable, ReportsUnreadNotesAndABlindIndex) {
    PcgFixture set(PcgModel::Duderu);
    // Two Combination records of 6000 bytes, a size the reader notes as unread. Each record gets
    // its own note and so its own finding.
    set.combination_bank(PcgIdentity::internal(3)).count(2).object_size(6000);
    DoctorScanRig rig(set.bytes());
    std::vector<Finding> found = unreadable(rig.input());
    ASSERT_EQ(found.size(), 2u);
    // The evidence shows the note up to its colon, while the id below is digested from the whole
    // note, including the size.
    EXPECT_EQ(found[0].evidence, (Json{{"what", "Combination 3/000"}}));
    EXPECT_EQ(found[0].id, finding_id("unreadable", "Combination 3/000: a record of 6000 bytes"));
    EXPECT_NE(found[0].id, found[1].id);
    EXPECT_EQ(found[0].severity, "Blocking");
    // With the notes gone, the index has neither Combinations nor a reason for it. The detector
    // must then still answer with one general finding, whose fixed id is the one for "blind".
    rig.index.unread.clear();
    found = unreadable(rig.input());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "unreadable:35e448fa6d3ffcae");
    EXPECT_EQ(found[0].evidence, (Json{{"what", "a Combination"}}));
}

TEST(DoctorDrumTracks, NautilusOnlyBanksAreOneUnverifiedFinding) {
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.program_bank(PcgIdentity::internal(0)).count(3);
    bank.object(0, doctor_program("Lead", 0, {}, std::make_pair(std::uint8_t{3}, std::uint8_t{40})));
    bank.object(1, doctor_program("Keys", 0, {}, std::make_pair(std::uint8_t{4}, std::uint8_t{45})));
    bank.object(2, doctor_program("Plain", 0, {}));
    DoctorScanRig rig(set.bytes());
    std::vector<Finding> found = unverified_drum_tracks(rig.input());
    ASSERT_EQ(found.size(), 1u);
    // A fixed id, the one digested from "all": it does not depend on which Programs have such a
    // drum track or how many.
    EXPECT_EQ(found[0].id, "unverifiedDrumTrack:c7e07f3072aab738");
    EXPECT_EQ(found[0].evidence, (Json{{"uses", 2}}));
    EXPECT_EQ(found[0].objects[0]["reaches"], Json::array({"Program", 40, 3}));
    // A drum track bank already covered by the unverified finding must not be reported a second
    // time as keyboard memory.
    for (const Finding& finding : keyboard_memory(rig.input())) EXPECT_NE(finding.evidence["bank"], 40);

    // Without drum tracks there is no finding at all, rather than one with zero uses.
    DoctorScanRig plain(EmptySlotSet().primary);
    EXPECT_TRUE(unverified_drum_tracks(plain.input()).empty());
}

TEST(DoctorDamaged, DamagedProgramsAndUnreadableMultisamplesAreInfo) {
    DoctorScanRig rig(EmptySlotSet().primary);
    ScanInput inp = rig.input();
    EXPECT_TRUE(damaged(inp).empty());
    EXPECT_TRUE(unreadable_multisamples(inp).empty());
    // Given out of order on purpose. The finding must sort them by bank and slot, and 2:5 lies
    // outside the one Program bank of this set.
    inp.damaged = {{"Program", 2, 5}, {"Program", 0, 9}, {"Program", 0, 1}};
    inp.unreadable_kmps = {"Zed.KMP", "Caf\xc3\xa9.KMP"};
    std::vector<Finding> programs = damaged(inp);
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(nodes_of(programs[0]), (std::vector<std::string>{"Program:0:1", "Program:0:9", "Program:2:5"}));
    EXPECT_EQ(programs[0].objects[2]["kind"], "");  // no such node: described by its id alone
    EXPECT_EQ(programs[0].evidence, (Json{{"programs", 3}}));
    std::vector<Finding> files = unreadable_multisamples(inp);
    ASSERT_EQ(files.size(), 1u);
    // The names come back sorted, and they live in the evidence alone: the object count stays 0.
    EXPECT_EQ(files[0].evidence["files"], Json::array({"Caf\xc3\xa9.KMP", "Zed.KMP"}));
    EXPECT_EQ(files[0].object_count, 0);
    // The same two files in the other order must keep the same id, so the order in which files
    // were read has no effect.
    inp.unreadable_kmps = {"Caf\xc3\xa9.KMP", "Zed.KMP"};
    EXPECT_EQ(unreadable_multisamples(inp)[0].id, files[0].id);
    Json result = scan(inp);
    EXPECT_EQ(result["failed"], Json::array());
}

}  // namespace
}  // namespace quorvex::doctor
