// The file checks: missing multisamples and samples, broken aliases, renamed copies, and the
// checks over what Programs and Combinations play.
#include <gtest/gtest.h>

#include "core/doctor/doctor_scan.hpp"
#include "core/timbres/mute_layers.hpp"
#include "support/fixtures/doctor_scan_rig.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex::doctor {
namespace {

using testkit::DoctorScanRig;
using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgProgramRecord;

// An empty zone list gives a program that plays no sampling multisample, which the silence checks
// must leave alone.
Bytes doctor_files_program(const std::string& name, std::vector<PcgHd1Zone> zones) {
    PcgProgramRecord record;
    record.name = name;
    record.hd1_zones = std::move(zones);
    return testkit::pcg_program_record(PcgModel::Duderu, record);
}

// A mono Sampling Mode zone playing multisample `number`.
PcgHd1Zone sampling_zone(int oscillator, int index, std::uint16_t number) {
    // The oscillator is passed as it is reported, but the index is zero-based while findings count
    // zones from 1: sampling_zone(2, 1, 6) is reported as oscillator 2, zone 2, multisample 6.
    return PcgHd1Zone{oscillator, index, 1, testkit::pcg_numbered_bank_field(2), number};
}

Bytes programs_set(int count) {
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.program_bank(PcgIdentity::internal(0)).count(static_cast<std::size_t>(count));
    // Names follow the slot, so the node "Program:0:2" is the program that findings call P2.
    for (int slot = 0; slot < count; ++slot) bank.object(static_cast<std::size_t>(slot), doctor_files_program("P" + std::to_string(slot), {}));
    return set.bytes();
}

// Keeps order and duplicates, so one comparison checks the number, the class and the order of
// findings.
std::vector<std::string> classes_of(const std::vector<Finding>& found) {
    std::vector<std::string> out;
    for (const Finding& finding : found) out.push_back(finding.cls);
    return out;
}

// A sample whose head does not fit its audio is told with the sounds that play it: it stops the
// export where the keyboard would play past the audio, and is a warning where it plays it cut.
TEST(DoctorUnplayableSamples, NamesEachSampleWithTheSoundsThatPlayIt) {
    // The set has three programs but only P0 and P2 get an edge to the multisample, so P1 must not
    // be named. Samples are reached in two steps, from program to multisample to sample, and the
    // check has to walk back through both.
    DoctorScanRig rig(programs_set(3));
    rig.add_file_edge("Program:0:0", "Multisample:Set/M.KMP", "multisample", -1, "decoded");
    rig.add_file_edge("Program:0:2", "Multisample:Set/M.KMP", "multisample", -1, "decoded");
    rig.add_file_edge("Multisample:Set/M.KMP", "Sample:Set/M/A.KSF", "zone", 0, "decoded");
    rig.add_file_edge("Multisample:Set/M.KMP", "Sample:Set/M/B.KSF", "zone", 1, "decoded");
    ScanInput inp = rig.input();
    // The flag in the middle of each reason decides the severity: true leads to a blocking
    // finding, false to a warning.
    inp.unplayable_samples["Set/M/A.KSF"] = {{"end", true, "its end (7,801) lies past its 5,802 frames of audio"},
                                             {"loopStart", true, "its loop start (7,200) lies past its end (5,801)"}};
    inp.unplayable_samples["Set/M/B.KSF"] = {
        {"end", false, "its end is 0, so the keyboard plays only the first of its 64 frames of audio"}};
    // A sample listed without reasons produces no finding, which is why two are expected and not
    // three.
    inp.unplayable_samples["Set/M/C.KSF"] = {};
    const std::vector<Finding> found = unplayable_samples(inp);
    ASSERT_EQ(classes_of(found), (std::vector<std::string>{"unplayableSample", "unplayableSample"}));
    EXPECT_EQ(found[0].severity, BLOCKING);
    // Several reasons for one sample become one sentence, joined by semicolons in the order they
    // were given.
    EXPECT_EQ(found[0].evidence["words"],
              "A.KSF cannot play as it is: its end (7,801) lies past its 5,802 frames of audio; its loop start (7,200) "
              "lies past its end (5,801).");
    EXPECT_EQ(found[0].evidence["fields"], Json::array({"end", "loopStart"}));
    ASSERT_EQ(found[0].objects.size(), 2u);
    EXPECT_EQ(found[0].objects[0]["name"], "P0");
    EXPECT_EQ(found[0].objects[1]["name"], "P2");
    EXPECT_EQ(found[1].severity, WARNING);
    // The opening words change with the severity: "plays cut" for a warning, "cannot play as it
    // is" for a blocking one.
    EXPECT_EQ(found[1].evidence["words"],
              "B.KSF plays cut: its end is 0, so the keyboard plays only the first of its 64 frames of audio.");
    EXPECT_EQ(found[1].object_count, 2);
    // Both findings share class and sounds, so the id has to take in the sample itself to stay
    // unique.
    EXPECT_NE(found[0].id, found[1].id);
}

TEST(DoctorFileEdges, ReportsUnresolvedFileEdgesByClass) {
    DoctorScanRig rig(programs_set(3));
    // Three programs miss the same multisample and must end up in one finding with three objects.
    // Slot 1 reaches it through another use, which must be kept on its object and not split the
    // group.
    for (int slot = 0; slot < 3; ++slot)
        rig.add_file_edge("Program:0:" + std::to_string(slot), "Multisample:#12", slot == 1 ? "subBank2" : "multisample", -1, "unmatched");
    rig.add_file_edge("Program:0:0", "Multisample:#3", "multisample", -1, "unmatched");
    // Zone 7 is added twice with the same sample. The evidence lists each sample name once and
    // sorted, but keeps both zone entries, giving [4, 7, 7].
    for (auto [zone, name] : std::vector<std::pair<int, std::string>>{{4, "B.KSF"}, {7, "A.KSF"}, {7, "A.KSF"}})
        rig.add_file_edge("Multisample:Set/M.KMP", "Sample:Set/M/" + name + "?", "zone", zone, "missing");
    // A resolved edge, here and in the alias below, must yield nothing.
    rig.add_file_edge("Multisample:Set/M.KMP", "Sample:Set/M/C.KSF", "zone", 1, "decoded");
    rig.add_file_edge("Sample:Set/M/Z.KSF", "Sample:Two.KSF?", "alias", -1, "ambiguous");
    rig.add_file_edge("Sample:Set/M/Y.KSF", "Sample:Gone.KSF?", "alias", -1, "broken");
    rig.add_file_edge("Sample:Set/M/X.KSF", "Sample:Set/M/C.KSF", "alias", -1, "decoded");
    std::vector<Finding> found = file_edges(rig.input());
    ASSERT_EQ(classes_of(found), (std::vector<std::string>{"missingMultisample", "missingMultisample", "missingSample",
                                                           "brokenAlias", "brokenAlias"}));
    EXPECT_EQ(found[0].evidence, (Json{{"multisample", 12}}));  // "#12" sorts before "#3"
    EXPECT_EQ(found[0].object_count, 3);
    EXPECT_EQ(found[0].objects[1]["use"], "subBank2");
    // The id is built from the number 12, not from the node text "Multisample:#12".
    EXPECT_EQ(found[0].id, finding_id("missingMultisample", 12));
    EXPECT_EQ(dump_json(found[2].evidence), R"({"samples": ["A.KSF", "B.KSF"], "zones": [4, 7, 7]})");
    EXPECT_EQ(found[2].id, finding_id("missingSample", "Multisample:Set/M.KMP"));
    // The alias to Gone was added after the one to Two yet comes first, so findings do not follow
    // the order of the edges. The "Sample:" prefix and the trailing "?" are dropped from the
    // target.
    EXPECT_EQ(dump_json(found[3].evidence), R"({"target": "Gone.KSF", "why": "notFound"})");
    EXPECT_EQ(dump_json(found[4].evidence), R"({"target": "Two.KSF", "why": "ambiguous"})");
    EXPECT_EQ(found[4].objects[0]["node"], "Sample:Set/M/Z.KSF");
}

TEST(DoctorRenamed, ZonesFoundUnderChangedNamesAreNotMissing) {
    testkit::TempDir dir;
    // Zones name "Don't.KSF" (on disk as Don_t.KSF), "Mix's.KSF" (two files could be it) and
    // "Gone.KSF"; a second multisample's sample folder itself was renamed ' to _.
    testkit::write_file(dir / "M/Don_t.KSF", "x");
    testkit::write_file(dir / "M/Mix_s.KSF", "x");
    testkit::write_file(dir / "M/Mix-s.KSF", "x");
    testkit::write_file(dir / "M.KMP", "x");
    testkit::write_file(dir / "Joe_s/A.KSF", "x");
    testkit::write_file(dir / "Joe's.KMP", "x");
    DoctorScanRig rig(programs_set(1));
    for (std::string name : {"Don't.KSF", "Mix's.KSF", "Gone.KSF"})
        rig.add_file_edge("Multisample:M.KMP", "Sample:M/" + name + "?", "zone", 1, "missing");
    // Here the file name itself is unchanged and only the folder differs, so a lookup by file name
    // inside the named folder would not find it.
    rig.add_file_edge("Multisample:Joe's.KMP", "Sample:Joe's/A.KSF?", "zone", 0, "missing");
    ScanInput inp = rig.input();
    // Missing samples are grouped by multisample: three for M.KMP and one for Joe's.KMP make two
    // findings.
    EXPECT_EQ(file_edges(inp).size(), 2u);  // without "kmpPaths" every missing zone counts
    // Keys are the names used in the graph nodes and values are the files on disk. With them the
    // check can look beside each .KMP for a renamed copy.
    inp.extras.kmp_paths = KmpPaths{{"M.KMP", dir / "M.KMP"}, {"Joe's.KMP", dir / "Joe's.KMP"}};
    std::vector<Finding> found = file_edges(inp);
    // Don't.KSF and Joe's sample are found under new names. Mix's.KSF is also no longer counted as
    // missing, although it is unclear which of two files it is; that case is left to seam_renamed.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].evidence["samples"], Json::array({"Gone.KSF"}));
    EXPECT_FALSE(seam_renamed(inp).has_value());  // no "donor": not checked

    DonorRecord donor;
    donor.id = "d";
    donor.name = "Set";
    donor.root_path = dir.path().string();
    // Only a pointer is stored, so the donor must outlive the calls that use inp.
    inp.extras.donor = &donor;
    std::optional<std::vector<Finding>> renamed = seam_renamed(inp);
    ASSERT_TRUE(renamed.has_value());
    ASSERT_EQ(classes_of(*renamed), (std::vector<std::string>{"renamedFile", "renamedFile", "renamedAmbiguous"}));
    // onDisk includes the folder because the folder is what was renamed; for Don't.KSF the bare
    // file name is enough.
    EXPECT_EQ(dump_json((*renamed)[0].evidence), R"({"setName": "A.KSF", "onDisk": "Joe_s/A.KSF"})");
    EXPECT_EQ((*renamed)[0].objects[0]["node"], "Multisample:Joe's.KMP");
    EXPECT_EQ(dump_json((*renamed)[1].evidence), R"({"setName": "Don't.KSF", "onDisk": "Don_t.KSF"})");
    EXPECT_EQ((*renamed)[1].id, finding_id("renamedFile", Json::array({"Don't.KSF", "Don_t.KSF"})));
    // Candidates are sorted by character code, so "-" comes before "_" whatever order the
    // directory is read in.
    EXPECT_EQ(dump_json((*renamed)[2].evidence), R"({"name": "Mix's.KSF", "candidates": ["Mix-s.KSF", "Mix_s.KSF"]})");
    EXPECT_EQ((*renamed)[2].severity, "Warning");
    EXPECT_EQ((*renamed)[2].object_count, 0);
}

TEST(DoctorSilentLayers, OneFindingPerProgramWithUnheldSamplingLayers) {
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.program_bank(PcgIdentity::internal(0)).count(3);
    // Two unheld layers in one program must share a single finding, with both listed in its
    // evidence.
    bank.object(0, doctor_files_program("Two", {sampling_zone(1, 0, 5), sampling_zone(2, 1, 6)}));
    bank.object(1, doctor_files_program("Held", {sampling_zone(1, 0, 7)}));
    bank.object(2, doctor_files_program("Plain", {}));
    DoctorScanRig rig(set.bytes());
    ScanInput inp = rig.input();
    EXPECT_TRUE(mute_layers(inp).empty());  // no held numbers: nothing to say
    // Holding 7 clears the program named Held, so only Two, with 5 and 6, is left.
    inp.held_sampling = std::set<std::int64_t>{7};
    std::vector<Finding> found = mute_layers(inp);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].objects[0]["node"], "Program:0:0");
    EXPECT_EQ(dump_json(found[0].evidence),
              R"({"layers": [{"oscillator": 1, "zone": 1, "multisample": 5}, {"oscillator": 2, "zone": 2, "multisample": 6}]})");
    EXPECT_EQ(found[0].id, finding_id("silentLayer", Json::array({"Program:0:0"})));
    // An empty set is not the same as an unset one: it says that no multisample is held, so Held
    // is now reported along with Two. Plain has no sampling layer and stays out.
    inp.held_sampling = std::set<std::int64_t>{};
    EXPECT_EQ(mute_layers(inp).size(), 2u);
}

TEST(DoctorSilentTimbres, JudgesPartsForTheTargetKeyboard) {
    PcgFixture set(PcgModel::Duderu);
    auto& bank = set.program_bank(PcgIdentity::internal(0)).count(2);
    bank.object(0, doctor_files_program("Plain", {}));
    bank.object(1, doctor_files_program("Sampled", {sampling_zone(1, 0, 5)}));
    Bytes on = testkit::pcg_combination_record(PcgModel::Duderu, "On", {});
    // The first number is a zero-based part, so entries 0 and 2 are reported as parts 1 and 3.
    // Entry 3 plays program 0, which is Plain, and entry 4 differs from the reported ones in its
    // third number; neither may be reported.
    testkit::pcg_put_timbre_entries(on, {{0, 1, 0, 1 << 5 | 16}, {2, 1, 0, 1 << 5 | 16}, {3, 0, 0, 1 << 5 | 16}, {4, 1, 6, 1 << 5 | 16}});
    Bytes off = testkit::pcg_combination_record(PcgModel::Duderu, "Off", {});
    // Carries 16 without the 1 << 5 of the entries above, and the check reports this part as off.
    testkit::pcg_put_timbre_entries(off, {{1, 1, 0, 16}});
    auto& combis = set.combination_bank(PcgIdentity::internal(0)).count(2);
    combis.object(0, on);
    combis.object(1, off);
    DoctorScanRig rig(set.bytes());
    Project project;
    ScanInput inp = rig.input();
    // Set but empty, so multisample 5, which Sampled plays, counts as not held.
    inp.held_sampling = std::set<std::int64_t>{};
    inp.extras.held = std::set<std::int64_t>{};
    // Held by pointer, so the target keyboard changed in the loop below is seen without setting it
    // again.
    inp.extras.project = &project;
    struct Case {
        std::optional<std::string> platform;
        bool checked;
    };
    // Only the exact lower-case "duderu" lets the check run; otherwise it returns no value, which
    // differs from an empty list of findings. That case must stay last, because the platform it
    // leaves behind is what allows the dereference in the next loop.
    for (const Case& c : std::vector<Case>{{std::nullopt, false}, {"oasys", false}, {"Duderu", false}, {"duderu", true}}) {
        inp.extras.platform = c.platform;
        EXPECT_EQ(seam_mute_timbres(inp).has_value(), c.checked) << c.platform.value_or("none");
    }
    for (std::string target : {"nautilus", "duderu"}) {
        project.output.target_device = target;
        std::vector<Finding> found = *seam_mute_timbres(inp);
        ASSERT_EQ(found.size(), 2u) << target;
        EXPECT_EQ(found[0].severity, "Warning");
        EXPECT_EQ(found[0].evidence["keyboard"], target == "duderu" ? "DUDERU" : "NAUTILUS");
        const Json& parts = found[0].evidence["parts"];
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0]["part"], 1);
        EXPECT_EQ(parts[1]["part"], 3);
        EXPECT_EQ(parts[0]["verdict"], "silent");
        EXPECT_EQ(parts[0]["program"], "Program:0:1");
        std::vector<std::string> nodes;
        for (const Json& described : found[0].objects) nodes.push_back(described["node"]);
        // The combination comes first and the program follows once, although two of the parts play
        // it.
        EXPECT_EQ(nodes, (std::vector<std::string>{"Combination:0:0", "Program:0:1"}));
        // The target keyboard is not part of the id, so the same finding keeps its id when the
        // project switches keyboards.
        EXPECT_EQ(found[0].id, finding_id("silentTimbre", Json::array({"Combination:0:0", "C1"})));
        EXPECT_EQ(found[1].severity, "Info");  // only a switched-off part
        EXPECT_EQ(found[1].evidence["parts"][0]["off"], true);
    }
}

TEST(DoctorPlaceholders, ReportsDeletedMultisamplesThatSomethingPlays) {
    testkit::TempDir dir;
    testkit::KsfFixture silent = testkit::plain_ksf(100);
    // Overwrites the audio with 100 zero samples, so the sample is silent.
    silent.audio.assign(100, 0);
    testkit::write_file(dir / "Gone/MS.KSF", testkit::ksf_bytes(silent));
    testkit::write_file(dir / "Gone.KMP", testkit::kmp_bytes(testkit::kmp_for_samples({"MS.KSF"}, 1, "(deleted) Pad")));
    testkit::write_file(dir / "Idle/MS.KSF", testkit::ksf_bytes(silent));
    // Marked as deleted just like Gone, but no edge is added for it below, so it must appear in
    // the set of deleted files and not among the findings.
    testkit::write_file(dir / "Idle.KMP", testkit::kmp_bytes(testkit::kmp_for_samples({"MS.KSF"}, 2, "(deleted) Idle")));
    testkit::write_file(dir / "Kept.KMP", testkit::kmp_bytes(testkit::kmp_for_samples({"MS.KSF"}, 3, "Kept")));
    testkit::write_file(dir / "Broken.KMP", "MSP1\xff\xff\xff\xff garbage");
    // The key of Gone has a folder that its path on disk lacks, which shows that results are named
    // by key. Broken cannot be read and Missing does not exist; both have to be passed over
    // without ending the whole search.
    const KmpPaths paths{{"Sets/Gone.KMP", dir / "Gone.KMP"}, {"Idle.KMP", dir / "Idle.KMP"},
                         {"Kept.KMP", dir / "Kept.KMP"}, {"Broken.KMP", dir / "Broken.KMP"},
                         {"Missing.KMP", dir / "Missing.KMP"}};
    EXPECT_EQ(deleted_multisamples(paths), (std::set<std::string>{"Idle.KMP", "Sets/Gone.KMP"}));

    DoctorScanRig rig(programs_set(2));
    rig.add_file_edge("Program:0:0", "Multisample:Sets/Gone.KMP", "multisample", -1, "decoded");
    rig.add_file_edge("Program:0:1", "Multisample:Sets/Gone.KMP", "subBank2", -1, "decoded");
    ScanInput inp = rig.input();
    // Without the .KMP paths the check reports that it did not run, not that it found nothing.
    EXPECT_FALSE(seam_placeholders(inp).has_value());
    inp.extras.kmp_paths = paths;
    std::vector<Finding> found = *seam_placeholders(inp);
    ASSERT_EQ(found.size(), 1u);
    // The deleted multisample itself comes first as the target, followed by its two users: 1 + 2 =
    // 3.
    EXPECT_EQ(found[0].object_count, 3);
    EXPECT_EQ(found[0].objects[0]["role"], "target");
    EXPECT_EQ(found[0].objects[2]["use"], "subBank2");
    EXPECT_EQ(found[0].evidence, (Json{{"multisampleFile", "Gone.KMP"}}));
    // The id uses the full key while the evidence shows only the file name, so files with equal
    // names in different folders keep separate ids.
    EXPECT_EQ(found[0].id, finding_id("deletedMultisample", "Sets/Gone.KMP"));
    // A list supplied in advance replaces reading the files: with an empty one nothing is
    // reported, even though kmp_paths still leads to Gone.
    inp.extras.deleted_kmps = std::set<std::string>{};
    EXPECT_TRUE(seam_placeholders(inp)->empty());
    // A damaged .KMP among the files is no failed check.
    inp.extras.deleted_kmps.reset();
    // The reset above makes the scan work out the deleted files again, now with Broken.KMP also
    // listed as unreadable. It must show up as its own finding and leave the count of deleted
    // multisamples at 1.
    inp.unreadable_kmps = {"Broken.KMP"};
    Json result = scan(inp);
    EXPECT_EQ(result["failed"], Json::array());
    EXPECT_EQ(result["classes"]["deletedMultisample"], 1);
    EXPECT_EQ(result["classes"]["unreadableMultisample"], 1);
}

}  // namespace
}  // namespace quorvex::doctor
