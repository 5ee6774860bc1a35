/*
 * Checks that references to a donor's own multisamples are rewritten to LITERAL_FIELD with the
 * number the output set ships, so two donors with equal numbers keep their own sounds.
 * make_two_donors builds the set on disk, build_provenance works out which donor each Program and
 * file came from, and one relocation run for each donor bank rewrites the PCG. The later tests
 * take the parts singly: shipped numbers, the zone and step rewriters, reachable Programs and the
 * package's bank ids. Several of them also require that files stay untouched when nothing applies
 * or a step fails.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "support/files/aged_files.hpp"
#include "support/files/fixture_files.hpp"
#include "files/named/named_places.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

// An allocation of the object (type, donor, bank, slot) with the given status and target.
PcgObjectAllocation allocated(std::string type, std::string donor, std::string bank, std::int64_t slot,
                              std::string status, std::string target_bank, std::int64_t target_slot) {
    PcgObjectAllocation out;
    out.source.object_type = std::move(type);
    out.source.source_pcg_path = std::move(donor);
    out.source.bank_label = std::move(bank);
    out.source.slot_index = slot;
    out.status = std::move(status);
    out.target_bank_label = std::move(target_bank);
    out.target_slot_index = target_slot;
    return out;
}

namespace fs = std::filesystem;
using testkit::PcgExiZone;
using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgWaveStep;

const std::string BANK_A = "3f2b8c1e-5d4a-4b6c-9e8f-0a1b2c3d4e5f";
// Its last byte ff makes the successor field wrap, which BANK_A's 5f does not.
const std::string BANK_B = "11111111-2222-4333-8444-5555555555ff";
constexpr std::int64_t USER_BANK = 17;  // device bank id of the first user Program bank

Bytes field_bytes(const MultisampleField& field) { return Bytes(field.begin(), field.end()); }
MultisampleField base_field(const std::string& id) { return *hd1_ms_decoding::parse_uuid(id); }
// Adds 1 to the last byte with no carry into the byte before it: 5f becomes 60, ff becomes 00.
// This is the second field under which a bank's multisamples may be named.
MultisampleField successor(MultisampleField field) {
    field[15] = static_cast<std::uint8_t>(field[15] + 1);
    return field;
}
Bytes literal() { return field_bytes(LITERAL_FIELD); }

// A zone reads oscillator, zone, kind, bank field, number; drum_track reads Program slot, then
// bank.
Bytes program(const std::string& name, std::vector<PcgHd1Zone> zones, std::uint8_t mode = 1,
              std::optional<std::pair<std::uint8_t, std::uint8_t>> drum_track = std::nullopt) {
    testkit::PcgProgramRecord record;
    record.name = name;
    record.mode_byte = mode;
    record.hd1_zones = std::move(zones);
    record.drum_track = drum_track;
    return testkit::pcg_program_record(PcgModel::Duderu, record);
}

Bytes exi_program(const std::string& name, std::vector<PcgExiZone> zones) {
    testkit::PcgProgramRecord record;
    record.name = name;
    record.mode_byte = 0x03;
    record.exi_type_1 = 7;
    record.exi_zones = std::move(zones);
    return testkit::pcg_program_record(PcgModel::Duderu, record);
}

// (field, number) of every zone the Program sounds, as the HD-1 decoders read it.
std::vector<std::pair<MultisampleField, int>> sounding(const Bytes& pcg, std::int64_t slot) {
    // The record is cut straight from the file bytes at the slot's offset, so a test sees what was
    // written and not what the relocation reported.
    const PcgInventory inventory = parse_pcg_inventory_bytes(pcg);
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", USER_BANK);
    const PcgObjectSlot& record = bank->slots.at(static_cast<std::size_t>(slot));
    return hd1_ms_decoding::playing_zone_fields(ByteView(pcg).sub(static_cast<std::size_t>(record.offset), 4960));
}

std::vector<std::pair<MultisampleField, int>> literal_zones(std::vector<int> numbers) {
    std::vector<std::pair<MultisampleField, int>> out;
    for (int n : numbers) out.emplace_back(LITERAL_FIELD, n);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Two donor sets that both number their own multisamples 0 to 3, carried into one set that ships
// A's as 1-4 and B's as 5-8.

struct Donor {
    std::string id;
    std::string bank;
    fs::path root;
    // Full path, by which allocations and the consolidation name this donor.
    fs::path pcg;
};

struct TwoDonors {
    testkit::TempDir dir;
    Donor a{"A", BANK_A, {}, {}};
    Donor b{"B", BANK_B, {}, {}};
    fs::path out_pcg;
    fs::path ksc;
    fs::path sample_dir;
    Project project;
    PcgMergePlan plan;
    ExportCopyPlan copies;
    SampleConsolidation consolidation;
    // The output PCG as first written, which the failure and early-end tests compare with.
    Bytes before;
};

// Writes each multisample twice: under its own number n in the donor's folder, and under
// first_shipped + n in the output's sample folder. Donor B starts at 5, so its number 2 ships as
// 7.
void write_donor(TwoDonors& s, Donor& donor, std::uint32_t first_shipped) {
    donor.root = s.dir / ("Donor " + donor.id);
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(0)).count(4).names({"Donor Program"});
    donor.pcg = set.write(donor.root / "SET.PCG");
    for (std::uint32_t n = 0; n < 4; ++n) {
        const std::string name = donor.id + "_MS" + std::to_string(n) + ".KMP";
        testkit::write_file(donor.root / "SET" / name, testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, n)));
        const std::string shipped_name = donor.id + "_OUT" + std::to_string(n) + ".KMP";
        testkit::write_file(s.sample_dir / shipped_name,
                            testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, first_shipped + n)));
        // The copy operation ties the two files together: source path, destination below the
        // output folder, donor. The number map is worked out from such pairs.
        s.copies.copy_operations.push_back(
            {(donor.root / "SET" / name).string(), "OUT/" + shipped_name, donor.id});
    }
    s.project.donor_records.push_back(testkit::donor_record_for(donor.root, donor.id));
    s.consolidation.donor_id_by_pcg.emplace_back(donor.pcg.string(), donor.id);
    s.consolidation.uuid_by_pcg[donor.pcg.string()] = donor.bank;
}

void make_two_donors(TwoDonors& s) {
    // Set before write_donor runs, which writes the shipped files there.
    s.sample_dir = s.dir / "OUT" / "OUT";
    write_donor(s, s.a, 1);
    write_donor(s, s.b, 5);
    // The script declares A's bank alone; B's id reaches the relocation through the consolidation.
    std::vector<std::string> lines{"#KORG Script Version 1.0", "#uuid:" + BANK_A};
    for (const char* donor : {"A", "B"})
        for (int n = 0; n < 4; ++n) lines.push_back(std::string("#>User.0.2.") + donor + "_OUT" + std::to_string(n) + ".KMP");
    s.ksc = s.dir / "OUT" / "OUT.KSC";
    testkit::write_file(s.ksc, testkit::ksc_text(lines));

    const Bytes a = field_bytes(base_field(BANK_A));
    const Bytes b = field_bytes(base_field(BANK_B));
    const Bytes b2 = field_bytes(successor(base_field(BANK_B)));
    PcgFixture out(PcgModel::Duderu);
    auto& programs = out.program_bank(PcgIdentity::user(0)).count(8);
    // A's four numbers are spread across both oscillators, and 0 to 3 must turn into 1 to 4 on
    // each.
    programs.object(0, program("A Piano", {{1, 0, 1, a, 0}, {1, 1, 1, a, 1}, {1, 2, 1, a, 2}, {2, 0, 1, a, 3}}));
    // Multisample 9 is no file of B's: it stays on B's bank and is named in the report.
    programs.object(1, program("B Piano", {{1, 0, 1, b, 0}, {1, 1, 1, b2, 1}, {2, 0, 1, b, 3}, {2, 1, 1, b, 9}}));
    programs.object(2, exi_program("A EXi", {{1, 0, a, 2, true}, {1, 1, a, 3, true}}));
    // Kind 2 makes the zone play a Wave Sequence, here number 1 of bank 0, the one written below.
    // Its steps can be reached only through this Program.
    programs.object(3, program("B Wsq", {{1, 0, 2, testkit::pcg_numbered_bank_field(0), 1}}, 0));
    programs.object(4, program("B Drums", {{1, 0, 1, b, 2}}, 0, std::pair<std::uint8_t, std::uint8_t>{5, USER_BANK}));
    programs.object(5, program("B Kit Track", {{1, 0, 1, b, 1}}, 0));
    programs.object(6, program("A Placed", {{1, 0, 1, a, 3}}, 0));
    auto& waves = out.wave_sequence_bank(PcgIdentity::internal(0)).count(2);
    waves.record(1, testkit::pcg_wave_sequence_record(
                        "B Steps", 3, {{0, b, 0}, {1, b, 1}, {2, b, 2}, {3, b, 3}}));
    auto& lists = out.sbk1(1);
    // Set List slots name Programs 0 to 4. Program 5 is left to the Drum Track of slot 4, and 6 to
    // the plan's allocations.
    for (int slot = 0; slot < 5; ++slot)
        lists.slot(0, static_cast<std::size_t>(slot), {.name = "Slot", .type = 1, .bank = USER_BANK, .patch = slot});
    s.out_pcg = out.write(s.dir / "OUT" / "OUT.PCG");
    s.before = read_file_bytes(s.out_pcg);

    const PcgInventory inventory = parse_pcg_inventory(s.out_pcg);
    // Allocations name the target bank by its label, so the label is read from the written file
    // and not assumed.
    const std::string label = find_bank_by_device_id(inventory, "Program", USER_BANK)->label;
    s.plan.base_pcg_path = s.out_pcg.string();
    // Pairs a slot of the output with the donor its Program came from. Slot 7 is absent: it has no
    // donor, and nothing leads to it.
    const std::pair<std::int64_t, const Donor*> carried[] = {{0, &s.a}, {1, &s.b}, {2, &s.a}, {3, &s.b},
                                                             {4, &s.b}, {5, &s.b}, {6, &s.a}};
    for (const auto& [slot, donor] : carried)
        s.plan.object_allocations.push_back(
            allocated("Program", donor->pcg.string(), "17", 0, "transplanted", label, slot));
}

// The output set relocated through its folder held, its files named below it.
RelocationReport relocate_in_folder(const fs::path& pcg, const fs::path& ksc, const fs::path& sample_dir,
                                    const SamplingRelocationInputs& inputs) {
    const fs::path folder = pcg.parent_path();
    // Both paths are made relative to the PCG's folder, because the relocation opens them below
    // the held folder.
    return relocate_to_sampling_mode(open_named_folder(folder), pcg.filename(), ksc.lexically_relative(folder),
                                     sample_dir.lexically_relative(folder), inputs);
}

RelocationReport relocate(const TwoDonors& s, const std::string& bank, const Provenance& provenance) {
    // Passes the plan's placed objects along with the provenance; without them Program 6 would not
    // be reached.
    return relocate_in_folder(s.out_pcg, s.ksc, s.sample_dir,
                              {.own_bank_id = bank, .provenance = &provenance, .placed = placed_objects(&s.plan)});
}

TEST(SamplingRelocation, TwoDonorsWithTheSameNumbersPlayTheirOwnSamplesInOneSet) {
    TwoDonors s;
    make_two_donors(s);
    const Provenance provenance =
        build_provenance(s.out_pcg, open_named_folder(s.dir / "OUT"), "OUT", &s.project, &s.plan, &s.copies, &s.consolidation);
    EXPECT_EQ(provenance.number_map.at("A"), (std::map<std::int64_t, std::int64_t>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
    EXPECT_EQ(provenance.number_map.at("B"), (std::map<std::int64_t, std::int64_t>{{0, 5}, {1, 6}, {2, 7}, {3, 8}}));
    EXPECT_EQ(provenance.file_donors.at(6), (std::set<std::string>{"B"}));
    EXPECT_EQ(provenance.program_donors.at({USER_BANK, 5}), (std::set<std::string>{"B"}));
    EXPECT_EQ(provenance.donor_banks.at("B"), BANK_B);
    EXPECT_EQ(provenance.donor_numbers.at("A"), (std::set<std::int64_t>{0, 1, 2, 3}));

    // One run per donor bank, as the package builder does; the second run leaves A's work alone.
    const RelocationReport a = relocate(s, BANK_A, provenance);
    // Seven Programs are reached, of which A Piano, A EXi and A Placed change. The 7 zones are 4 +
    // 2 + 1, so the 2 EXi zones count in both totals.
    EXPECT_EQ(dump_json(a.to_json()),
              R"({"programsSeen": 7, "programsRelocated": 3, "zonesRelocated": 7, "zonesLeftUnshipped": 0, )"
              R"("zonesReturnedToDonorBank": 0, "placeholderLayersOff": 0, "ambiguousNumbers": [], )"
              R"("unshippedExamples": [], "waveSequencesRelocated": 0, "stepsRelocated": 0, "stepsLeftUnshipped": 0, )"
              R"("exiZonesRelocated": 2, "exiZonesLeft": 0})");
    const RelocationReport b = relocate(s, BANK_B, provenance);
    EXPECT_EQ(b.programs_relocated, 3);
    // B Piano gives 3, B Drums 1 and B Kit Track 1. B Wsq changes no zone of its own; its 4 steps
    // are counted apart.
    EXPECT_EQ(b.zones_relocated, 5);
    EXPECT_EQ(b.zones_left_unshipped, 1);
    EXPECT_EQ(b.wave_sequences_relocated, 1);
    EXPECT_EQ(b.steps_relocated, 4);
    EXPECT_EQ(b.unshipped_examples, std::vector<std::string>{"B Piano: MS [9]"});
    EXPECT_EQ(b.unshipped_programs, (std::map<std::string, std::set<std::int64_t>>{{"B Piano", {9}}}));

    const Bytes after = read_file_bytes(s.out_pcg);
    EXPECT_EQ(sounding(after, 0), literal_zones({1, 2, 3, 4}));
    // Number 1 was named by the successor field and still becomes 6; number 9 ships nowhere and
    // keeps both its number and B's bank.
    EXPECT_EQ(sounding(after, 1), (std::vector<std::pair<MultisampleField, int>>{
                                      {LITERAL_FIELD, 5}, {LITERAL_FIELD, 6}, {LITERAL_FIELD, 8}, {base_field(BANK_B), 9}}));
    EXPECT_EQ(sounding(after, 2), literal_zones({3, 4}));       // EXi zones
    EXPECT_EQ(sounding(after, 4), literal_zones({7}));          // Set List Program with a Drum Track
    EXPECT_EQ(sounding(after, 5), literal_zones({6}));          // reached through that Drum Track
    EXPECT_EQ(sounding(after, 6), literal_zones({4}));          // reached as a placed object only
    const PcgInventory inventory = parse_pcg_inventory_bytes(after);
    const std::optional<Bytes> steps = waveseq_steps::wave_sequence_at(inventory, after, 1);
    ASSERT_TRUE(steps);
    std::vector<int> step_numbers;
    for (const waveseq_steps::StepReference& step : waveseq_steps::step_references(*steps)) {
        EXPECT_EQ(step.field, LITERAL_FIELD);
        step_numbers.push_back(step.number);
    }
    EXPECT_EQ(step_numbers, (std::vector<int>{5, 6, 7, 8}));
    // The records have changed, so each bank's stored checksum must have been brought up to date,
    // or it would no longer match its bytes.
    for (const BankChunkChecksum& chunk : scan_bank_chunk_checksums(after)) EXPECT_EQ(chunk.stored, chunk.computed);

    // Further runs find nothing left to move and do not write.
    const auto written = fs::last_write_time(s.out_pcg);
    // A number already moved must not go through the map again: A's 1 would turn into 2 and play
    // the wrong sample.
    EXPECT_EQ(relocate(s, BANK_A, provenance).zones_relocated, 0);
    EXPECT_EQ(relocate(s, BANK_B, provenance).zones_relocated, 0);
    // Equal bytes alone could hide a rewrite with the same content, so the time is compared as
    // well.
    EXPECT_EQ(fs::last_write_time(s.out_pcg), written);
    EXPECT_EQ(read_file_bytes(s.out_pcg), after);
}

TEST(SamplingRelocation, AFailureMidwayLeavesTheSetAsItWas) {
    TwoDonors s;
    make_two_donors(s);
    Provenance provenance =
        build_provenance(s.out_pcg, open_named_folder(s.dir / "OUT"), "OUT", &s.project, &s.plan, &s.copies, &s.consolidation);
    // Slot 0 (A) is relocated in memory before slot 1 (B) names a bank id that is no uuid.
    provenance.donor_banks["B"] = "not-a-bank";
    try {
        relocate(s, BANK_A, provenance);
        // Reached only if nothing was thrown; without it the test would pass silently.
        FAIL() << "expected a ValueError";
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "The user sample bank id \"not-a-bank\" is not a uuid");
    }
    EXPECT_EQ(read_file_bytes(s.out_pcg), s.before);
    for (const auto& entry : fs::directory_iterator(s.out_pcg.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(SamplingRelocation, EarlyEndsLeaveThePcgUntouched) {
    TwoDonors s;
    make_two_donors(s);
    auto kmp = [](const fs::path& path, std::uint32_t number) {
        testkit::write_file(path, testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, number)));
    };
    // Carries number 1 like A_OUT0.KMP, so that number names two files and is ambiguous.
    kmp(s.sample_dir / "COPY.KMP", 1);
    kmp(s.sample_dir / "Z.KMP", 0);
    // Lies in the output folder but outside the sample folder below it, and is then named in three
    // ways: by a relative path, a full path and a link.
    kmp(s.dir / "OUT" / "ESCAPE.KMP", 2);
    fs::create_symlink(s.dir / "OUT" / "ESCAPE.KMP", s.sample_dir / "LINK.KMP");
    struct Case {
        std::string name;
        std::vector<std::string> ksc_lines;
        // An empty string is an answer, not a gap: the script's #uuid line is not used in its
        // place.
        std::optional<std::string> own_bank_id;
        std::vector<std::int64_t> ambiguous;
    };
    const std::string header = "#KORG Script Version 1.0";
    const Case cases[] = {
        {"only ambiguous numbers and 0", {header, "A_OUT0.KMP", "COPY.KMP", "Z.KMP"}, BANK_A, {1}},
        {"no uuid declared", {header, "A_OUT1.KMP"}, std::nullopt, {}},
        {"empty own bank id", {header, "#uuid:" + BANK_A, "A_OUT1.KMP"}, "", {}},
        {"names outside the sample folder",
         {header, "../ESCAPE.KMP", (s.dir / "OUT" / "ESCAPE.KMP").string(), "LINK.KMP"}, BANK_A, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::write_file(s.ksc, testkit::ksc_text(c.ksc_lines));
        const RelocationReport report =
            relocate_in_folder(s.out_pcg, s.ksc, s.sample_dir, {.own_bank_id = c.own_bank_id});
        // Zero seen means that the run ended before it walked the Programs.
        EXPECT_EQ(report.programs_seen, 0);
        // Number 0 occurs once here and is not reported; number 1 is.
        EXPECT_EQ(report.ambiguous_numbers, c.ambiguous);
        EXPECT_EQ(read_file_bytes(s.out_pcg), s.before);
    }
}

TEST(SamplingRelocation, ProvenanceEdges) {
    TwoDonors s;
    make_two_donors(s);
    auto kmp = [](const fs::path& path, std::vector<std::string> ksfs, std::uint32_t number) {
        testkit::write_file(path, testkit::kmp_bytes(testkit::kmp_for_samples(ksfs, number)));
    };
    // A's placeholders: a skipped multisample numbered 0 (recorded nowhere) and one numbered 9.
    kmp(s.a.root / "SET" / "SKIP0.KMP", {"SKIPPEDSAMPL"}, 0);
    kmp(s.a.root / "SET" / "SKIP9.KMP", {"SKIPPEDSAMPL"}, 9);
    // Made anew because the record from make_two_donors predates the two files.
    s.project.donor_records[0] = testkit::donor_record_for(s.a.root, "A");
    // B's multisample 2 is shipped twice, under 7 and under 12: no number map entry for it.
    kmp(s.sample_dir / "B_AGAIN.KMP", {"S.KSF"}, 12);
    s.copies.copy_operations.push_back({(s.b.root / "SET" / "B_MS2.KMP").string(), "OUT/B_AGAIN.KMP", "B"});
    // A destination renamed by the consolidation (key in upper case) and one that leaves the folder.
    kmp(s.sample_dir / "RENAMED.KMP", {"S.KSF"}, 13);
    s.consolidation.file_renames["A_COPY.KMP"] = "RENAMED.KMP";
    s.copies.copy_operations.push_back({(s.a.root / "SET" / "A_MS1.KMP").string(), "OUT/a_copy.kmp", "A"});
    // Here the key is in lower case, against A_OUT3.KMP in the copy list, and the new name points
    // above the sample folder.
    const std::map<std::string, std::string> escape{{"a_out3.kmp", "../ESCAPE.KMP"}};
    kmp(s.dir / "OUT" / "ESCAPE.KMP", {"S.KSF"}, 14);

    const Provenance p =
        build_provenance(s.out_pcg, open_named_folder(s.dir / "OUT"), "OUT", &s.project, &s.plan, &s.copies, &s.consolidation, &escape);
    EXPECT_EQ(p.placeholders.at("A"), (std::set<std::int64_t>{9}));
    EXPECT_EQ(p.donor_numbers.at("A"), (std::set<std::int64_t>{0, 1, 2, 3}));
    EXPECT_FALSE(p.number_map.at("B").contains(2));
    // Leaving the map entry out does not lose the file: 12 is still known to come from B.
    EXPECT_EQ(p.file_donors.at(12), (std::set<std::string>{"B"}));
    EXPECT_EQ(p.file_donors.at(13), (std::set<std::string>{"A"}));
    EXPECT_FALSE(p.file_donors.contains(4));  // A_OUT3 was renamed out of the folder
    EXPECT_FALSE(p.file_donors.contains(14));

    const Provenance missing =
        build_provenance(s.dir / "none.PCG", open_named_folder(s.dir / "OUT"), "OUT", &s.project, &s.plan, &s.copies, &s.consolidation);
    // The donor banks do not depend on the output PCG and are still filled in; the other parts
    // checked here stay empty, and no error is thrown.
    EXPECT_EQ(missing.donor_banks.size(), 2u);
    EXPECT_TRUE(missing.program_donors.empty() && missing.file_donors.empty() && missing.donor_numbers.empty());
    EXPECT_TRUE(build_provenance(s.out_pcg, open_named_folder(s.dir / "OUT"), "OUT", nullptr, nullptr, nullptr, nullptr).program_donors.empty());
}

// A set's .KMP answers are kept only while the file is unchanged: a placeholder rewritten as a
// multisample of its own counts as one at the next export.
TEST(SamplingRelocation, ProvenanceReadsARewrittenKmpAgain) {
    TwoDonors s;
    make_two_donors(s);
    const testkit::AgedFiles aged;  // every file counts as settled
    const fs::path kmp = s.a.root / "SET" / "SKIP9.KMP";
    testkit::write_file(kmp, testkit::kmp_bytes(testkit::kmp_for_samples({"SKIPPEDSAMPL"}, 9)));
    s.project.donor_records[0] = testkit::donor_record_for(s.a.root, "A");
    auto provenance = [&] {
        return build_provenance(s.out_pcg, open_named_folder(s.dir / "OUT"), "OUT", &s.project, &s.plan, &s.copies, &s.consolidation);
    };
    const Provenance before = provenance();
    EXPECT_EQ(before.placeholders.at("A"), (std::set<std::int64_t>{9}));
    // The second call may be answered from what the first one kept and must say the same.
    EXPECT_EQ(provenance().placeholders.at("A"), (std::set<std::int64_t>{9}));

    testkit::write_file(kmp, testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, 9)));
    const Provenance after = provenance();
    // contains() guards at(), which would throw if A has no placeholders left.
    EXPECT_FALSE(after.placeholders.contains("A") && after.placeholders.at("A").contains(9));
    EXPECT_TRUE(after.donor_numbers.at("A").contains(9));

    // The folder holding it renamed away and another put at its name: read there, never answered
    // from what the first one held.
    fs::rename(s.a.root / "SET", s.a.root / "OLD");
    // The path is the same as before, but folder and file are new. The donor record is left as it
    // is, so the change must be noticed when the file is read.
    testkit::write_file(kmp, testkit::kmp_bytes(testkit::kmp_for_samples({"SKIPPEDSAMPL"}, 9)));
    EXPECT_EQ(provenance().placeholders.at("A"), (std::set<std::int64_t>{9}));
}

// ---------------------------------------------------------------------------------------------
// Shipped numbers

TEST(SamplingRelocation, ShippedNumbersFromTheScript) {
    testkit::TempDir dir;
    auto kmp = [&](const std::string& name, std::uint32_t number) {
        testkit::write_file(dir / "S" / name, testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, number)));
    };
    // Has a subfolder and a further dot in its name: only the leading #>User.0.2. may be stripped,
    // or Pad.take2 would be cut too.
    kmp("Bank/Pad.take2.KMP", 7);
    kmp("ONE.KMP", 3);
    // ONE and TWO share 3, ZERO and NIL share 0: a number with two files does not say which one is
    // meant and is ambiguous, 0 included.
    kmp("TWO.KMP", 3);
    kmp("ZERO.KMP", 0);
    kmp("NIL.KMP", 0);
    // The script lists it as lower.kmp with blanks and a tab around it; case and outer white space
    // must not matter.
    kmp("Lower.KMP", 12);
    // Listed three times, with and without a prefix and in other case. It is one file, so 20 stays
    // unambiguous.
    kmp("Once.KMP", 20);
    // The chunk breaks off before a whole number, so the file adds none.
    testkit::write_file(dir / "S" / "NoNumber.KMP", "MNO1\0\0\0\4\0\0\0");
    // Named by ../outside.KMP and through the link OUT.KMP; 40 must not appear in either result.
    testkit::write_file(dir / "outside.KMP", testkit::kmp_bytes(testkit::kmp_for_samples({"S.KSF"}, 40)));
    // A link is no file of the folder, even to one in it: read, it would make 20 ambiguous.
    fs::create_symlink("Once.KMP", dir / "S" / "INNER.KMP");
    fs::create_symlink(dir / "outside.KMP", dir / "S" / "OUT.KMP");
    const fs::path ksc = dir / "SET.KSC";
    testkit::write_file(ksc, testkit::ksc_text({"#KORG Script Version 1.0", "#>User.0.2.Bank/Pad.take2.KMP",
                                                "#>User.0.KMP", "#>user.0.2.Once.KMP", "ONE.KMP", "TWO.KMP",
                                                "ZERO.KMP", "NIL.KMP", "  lower.kmp\t", "Once.KMP", "ONCE.KMP",
                                                "NoNumber.KMP", "PIANO.KSF", "../outside.KMP", "INNER.KMP", "OUT.KMP",
                                                "   "}));
    // Read through the held folder, as an export reads its staging folder.
    const Dir held = quorvex::testkit::open_recorded_folder(dir.path());
    const ShippedNumbers numbers = shipped_sampling_numbers(held, "SET.KSC", "S");
    EXPECT_EQ(numbers.shipped, (std::set<std::int64_t>{7, 12, 20}));
    EXPECT_EQ(numbers.ambiguous, (std::vector<std::int64_t>{0, 3}));
    // A missing script or sample folder gives an empty result, not an error.
    EXPECT_EQ(shipped_sampling_numbers(held, "missing.KSC", "S").shipped.size(), 0u);
    EXPECT_TRUE(shipped_sampling_numbers(held, "SET.KSC", "missing").shipped.empty());
    // The names a script would list, before it is written: the same numbers.
    const Bytes script = testkit::read_file_bytes(ksc);
    const ShippedNumbers listed = shipped_sampling_numbers(script_kmp_names(ByteView(script)), held, "S");
    EXPECT_EQ(listed.shipped, numbers.shipped);
    EXPECT_EQ(listed.ambiguous, numbers.ambiguous);

    struct Case {
        std::string name;
        std::string bytes;
        // The number is 4 big-endian bytes that start 8 bytes after the start of MNO1: 0, 0, 0, 1
        // gives 1.
        std::optional<std::uint32_t> number;
    };
    // The lengths are given because the strings hold zero bytes. In the first, 2 + 4 + 4 + 4 makes
    // 14, so the number ends exactly at the end of the file; one byte less gives none.
    const Case cases[] = {
        {"number in the last 4 bytes", std::string("xxMNO1\0\0\0\4\xFF\xFF\xFF\xFF", 14), 0xFFFFFFFFu},
        {"one byte short", std::string("xxMNO1\0\0\0\4\0\0\1", 13), std::nullopt},
        {"first occurrence counts", std::string("MNO1....\0\0\0\1MNO1....\0\0\0\2", 24), 1u},
        {"no chunk", "KMP", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::write_file(dir / "k.KMP", c.bytes);
        EXPECT_EQ(kmp_number(dir / "k.KMP"), c.number);
    }
    EXPECT_EQ(kmp_number(dir.path()), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Record rewriters

struct ZoneCase {
    std::string name;
    std::uint8_t kind;
    Bytes field;
    // The raw 16-bit word as stored; the number is its low 14 bits, so 0xC007 stands for 7.
    std::uint16_t index_word;
    // Holds pointers to the sets and maps of the test, which must outlive the cases.
    ProgramBlobInputs inputs;
    Bytes field_after;
    std::uint8_t kind_after;
    std::uint16_t index_after;
    // Zones relocated, zones left unshipped, and the numbers of those left.
    ZoneRelocation result;
};

TEST(SamplingRelocation, ProgramZones) {
    // Holds two fields, the bank's own and its successor, which is why the case with a2 counts as
    // an own zone.
    const std::set<MultisampleField> own = own_bank_fields(BANK_A);
    const DonorIds donors{"A"};
    // Number 7 is shipped either way, but by another donor here and by the Program's own donor in
    // own_files. Only the second may be relocated, or the zone would play the other donor's
    // sample.
    const FileDonors other_files{{7, {"B"}}};
    const FileDonors own_files{{7, {"A"}}};
    // A placeholder wins over the shipped number: 12 is in shipped too, yet the zone is switched
    // off instead of relocated, and is not counted as left.
    const std::set<std::int64_t> placeholders{12};
    // Holds 1 but not 30, so a Sampling Mode zone on 30 names nothing the donor has and is
    // switched off. Without this set the zone is left alone.
    const std::set<std::int64_t> donor_numbers{1};
    const std::map<std::int64_t, std::int64_t> to_nine{{4, 9}};
    const Bytes a = field_bytes(base_field(BANK_A));
    const Bytes a2 = field_bytes(successor(base_field(BANK_A)));
    const Bytes b2 = field_bytes(successor(base_field(BANK_B)));
    const Bytes rom = testkit::pcg_numbered_bank_field(1);
    const std::set<std::int64_t> shipped{5, 7, 9, 12};
    // A relocated zone ends on literal(), an unshipped one keeps its number and is counted, and
    // Wave Sequence zones, fixed banks and other user banks pass uncounted. With donor_bank set,
    // an unshipped zone goes back to that bank on the matching half: A's successor field becomes
    // B's successor field.
    const ZoneCase cases[] = {
        {"own zone", 1, a, 7, {.own_fields = &own}, literal(), 1, 7, {1, 0, {}}},
        {"top index bits cleared", 1, a, 0xC007, {.own_fields = &own}, literal(), 1, 7, {1, 0, {}}},
        {"off zone keeps its kind", 0, a2, 7, {.own_fields = &own}, literal(), 0, 7, {1, 0, {}}},
        {"zero stands for zero_to", 1, a, 0, {.own_fields = &own, .zero_to = 5}, literal(), 1, 5, {1, 0, {}}},
        {"zero without zero_to", 1, a, 0, {.own_fields = &own}, a, 1, 0, {0, 1, {0}}},
        {"number map renumbers", 1, a, 4, {.own_fields = &own, .number_map = &to_nine}, literal(), 1, 9, {1, 0, {}}},
        {"another donor's file", 1, a, 7,
         {.own_fields = &own, .program_donors = &donors, .file_donors = &other_files}, a, 1, 7, {0, 1, {7}}},
        {"pointed back at the donor's successor field", 1, a2, 8, {.own_fields = &own, .donor_bank = BANK_B}, b2, 1, 8,
         {0, 1, {8}}},
        {"placeholder switched off", 1, a, 12,
         {.own_fields = &own, .program_donors = &donors, .file_donors = &other_files, .placeholders = &placeholders},
         a, 0, 12, {0, 0, {}}},
        {"Sampling Mode zone no donor holds", 1, literal(), 30, {.own_fields = &own, .donor_numbers = &donor_numbers},
         literal(), 0, 30, {0, 0, {}}},
        {"Sampling Mode zone without donor numbers", 1, literal(), 30, {.own_fields = &own}, literal(), 1, 30, {0, 0, {}}},
        {"Sampling Mode zone of another set's file", 1, literal(), 7,
         {.own_fields = &own, .program_donors = &donors, .file_donors = &other_files}, literal(), 0, 7, {0, 1, {7}}},
        {"Sampling Mode zone 0 to zero_to", 1, literal(), 0, {.own_fields = &own, .zero_to = 9}, literal(), 1, 9,
         {1, 0, {}}},
        {"own donor's file", 1, a, 7, {.own_fields = &own, .program_donors = &donors, .file_donors = &own_files},
         literal(), 1, 7, {1, 0, {}}},
        {"Wave Sequence zone", 2, a, 7, {.own_fields = &own}, a, 2, 7, {0, 0, {}}},
        {"fixed bank", 1, rom, 7, {.own_fields = &own}, rom, 1, 7, {0, 0, {}}},
        {"other user bank", 1, b2, 7, {.own_fields = &own}, b2, 1, 7, {0, 0, {}}},
        {"any user bank without own fields", 1, b2, 7, {}, literal(), 1, 7, {1, 0, {}}},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob = program("Zone", {{2, 3, c.kind, c.field, c.index_word}});
        // Eight zones an oscillator: oscillator 2, zone 3 is entry (2 - 1) * 8 + 3 = 11.
        const std::size_t at = sample_program_output::zone_offsets(blob.size())[11];
        std::vector<std::int64_t> returned;
        std::vector<std::int64_t> off;
        // Copied because the case is const and the two lists must start empty for each case.
        ProgramBlobInputs inputs = c.inputs;
        inputs.returned = &returned;
        inputs.switched_off = &off;
        EXPECT_EQ(relocate_program_blob(blob, shipped, inputs), c.result);
        EXPECT_EQ(Bytes(blob.begin() + static_cast<std::ptrdiff_t>(at), blob.begin() + static_cast<std::ptrdiff_t>(at) + 16),
                  c.field_after);
        // The kind byte lies right before the 16-byte bank field, and the index word starts one
        // byte after the field.
        EXPECT_EQ(blob[at - 1], c.kind_after);
        EXPECT_EQ(ByteView(blob).u16_le(at + 17), c.index_after);
        // Just a change is listed: a zone that had b2 from the start was not returned, and one
        // that was off already was not switched off.
        EXPECT_EQ(returned.size(), c.field_after == b2 && c.field != b2 ? 1u : 0u);
        EXPECT_EQ(off.size(), c.kind_after == 0 && c.kind != 0 ? 1u : 0u);
    }
    // A record of 4956 bytes is too short and is refused with a ValueError.
    Bytes short_record(4956, 0);
    EXPECT_THROW(relocate_program_blob(short_record, shipped), ValueError);
    // Numbers above 14 bits cannot be written without naming another multisample.
    Bytes blob = program("Zone", {{1, 0, 1, a, 4}});
    // 14 bits hold at most 16383, so 20000 is refused although it is shipped, and the zone is
    // reported under its old number 4.
    const std::map<std::int64_t, std::int64_t> too_far{{4, 20000}};
    EXPECT_EQ(relocate_program_blob(blob, {20000}, {.own_fields = &own, .number_map = &too_far}),
              (ZoneRelocation{0, 1, {4}}));
}

TEST(SamplingRelocation, ExiZonesAndWaveSequenceSteps) {
    const std::set<MultisampleField> own = own_bank_fields(BANK_A);
    const Bytes a = field_bytes(base_field(BANK_A));
    struct ExiCase {
        std::string name;
        Bytes field;
        std::map<std::int64_t, std::int64_t> map;
        ExiRelocation result;
        int number_after;
    };
    // An empty map leaves the number as it is, so 40 is relocated as 40. A map with entries is
    // binding: if it lacks 40, or sends it to a number that is not shipped, the zone stays and is
    // reported as 40.
    const ExiCase exi_cases[] = {
        {"own bank", a, {}, {1, {}}, 40},
        {"mapped", a, {{40, 3}}, {1, {}}, 3},
        {"mapped to a number not shipped", a, {{40, 4}}, {0, {40}}, 40},
        {"map lacks the number", a, {{41, 3}}, {0, {40}}, 40},
        {"Sampling Mode zone remapped", literal(), {{40, 3}}, {1, {}}, 3},
        {"other bank", field_bytes(base_field(BANK_B)), {}, {0, {}}, 40},
    };
    for (const ExiCase& c : exi_cases) {
        SCOPED_TRACE(c.name);
        // The second zone is off. It names A's bank and number 40, so a count of 2 would show that
        // it was relocated too.
        Bytes blob = exi_program("EXi", {{1, 2, c.field, 40, true}, {1, 3, a, 40, false}});
        EXPECT_EQ(relocate_exi_zones(blob, {3, 40}, own, &c.map), c.result);
        EXPECT_EQ(hd1_ms_decoding::playing_zone_fields(blob).at(0).second, c.number_after);
    }

    // A Sampling Mode zone whose number ships only from another set's file is silenced, not left
    // playing that set's sample; one the set ships itself keeps playing.
    const FileDonors shipped_by{{3, {"B"}}, {40, {"A"}}};
    const DonorIds played_by{"A"};
    const std::map<std::int64_t, std::int64_t> no_map;
    Bytes foreign = exi_program("EXi", {{1, 2, literal(), 3, true}, {1, 3, literal(), 40, true}});
    ExiRelocation silenced = relocate_exi_zones(foreign, {3, 40}, own, &no_map, &played_by, &shipped_by, false);
    EXPECT_EQ(silenced.left_numbers, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(silenced.switched_off, 1);
    const auto still_playing = hd1_ms_decoding::playing_zone_fields(foreign);
    ASSERT_EQ(still_playing.size(), 1u);
    EXPECT_EQ(still_playing.at(0).second, 40);

    const Bytes b = field_bytes(base_field(BANK_B));
    // The value 4 is the last step in use, so step 5 is neither rewritten nor counted. Steps 0 and
    // 1 are relocated, the latter from 0 to 5; step 2 is there already, step 3 is B's, and 8 in
    // step 4 is not shipped.
    Bytes record = testkit::pcg_wave_sequence_record(
        "Steps", 4, {{0, a, 7}, {1, a, 0}, {2, literal(), 9}, {3, b, 7}, {4, a, 8}, {5, a, 7}});
    const FileDonors files{{5, {"A"}}, {7, {"A"}}};
    const DonorIds owners{"A"};
    EXPECT_EQ(relocate_waveseq_steps(record, {5, 7}, own, &files, &owners, 5), (ZoneRelocation{2, 1, {8}}));
    std::vector<std::pair<MultisampleField, int>> steps;
    for (const auto& step : waveseq_steps::step_references(record)) steps.emplace_back(step.field, step.number);
    EXPECT_EQ(steps, (std::vector<std::pair<MultisampleField, int>>{{LITERAL_FIELD, 7},
                                                                     {LITERAL_FIELD, 5},
                                                                     {LITERAL_FIELD, 9},
                                                                     {base_field(BANK_B), 7},
                                                                     {base_field(BANK_A), 8}}));
    // Number 7 ships, but from A's file, and this Wave Sequence belongs to C.
    const DonorIds strangers{"C"};
    Bytes again = testkit::pcg_wave_sequence_record("Steps", 0, {{0, a, 7}});
    EXPECT_EQ(relocate_waveseq_steps(again, {7}, own, &files, &strangers), (ZoneRelocation{0, 1, {7}}));

    Provenance provenance;
    EXPECT_EQ(wave_sequence_owners(&provenance, BANK_A), std::nullopt);
    // A's id is in upper case to show that banks are compared without regard to case.
    provenance.donor_banks = {{"A", "3F2B8C1E-5D4A-4B6C-9E8F-0A1B2C3D4E5F"}, {"B", BANK_B}};
    EXPECT_EQ(wave_sequence_owners(&provenance, BANK_A), (DonorIds{"A"}));
    // An empty provenance gives no value at all, but a missing bank gives a set without owners.
    EXPECT_EQ(wave_sequence_owners(&provenance, std::nullopt), DonorIds{});
}

TEST(SamplingRelocation, OwnBankFieldsAndTheEmptyReport) {
    // The last byte FF wraps to 00 with no carry, and the upper-case hex is read the same as
    // BANK_B.
    const std::set<MultisampleField> fields = own_bank_fields("11111111-2222-4333-8444-5555555555FF");
    MultisampleField base = base_field(BANK_B);
    MultisampleField wrapped = base;
    wrapped[15] = 0;
    EXPECT_EQ(fields, (std::set<MultisampleField>{base, wrapped}));
    EXPECT_THROW(own_bank_fields("not-a-bank"), ValueError);

    RelocationReport first;
    RelocationReport second;
    first.unshipped_examples.push_back("x");
    first.unshipped_programs["x"] = {1};
    EXPECT_TRUE(second.unshipped_examples.empty());
    EXPECT_EQ(dump_json(RelocationReport().to_json()),
              R"({"programsSeen": 0, "programsRelocated": 0, "zonesRelocated": 0, "zonesLeftUnshipped": 0, )"
              R"("zonesReturnedToDonorBank": 0, "placeholderLayersOff": 0, "ambiguousNumbers": [], )"
              R"("unshippedExamples": [], "waveSequencesRelocated": 0, "stepsRelocated": 0, "stepsLeftUnshipped": 0, )"
              R"("exiZonesRelocated": 0, "exiZonesLeft": 0})");
}

// ---------------------------------------------------------------------------------------------
// Reachable Programs and placed objects

TEST(SamplingRelocation, ReachablePrograms) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    auto& programs = set.program_bank(PcgIdentity::user(0)).count(8);
    // Drum Tracks lead from 0 to 3 and from 3 to 4. One step is followed, so 3 is reached and 4 is
    // not.
    programs.object(0, program("Drums", {}, 0, std::pair<std::uint8_t, std::uint8_t>{3, USER_BANK}));
    programs.object(3, program("Track", {}, 0, std::pair<std::uint8_t, std::uint8_t>{4, USER_BANK}));
    // Names a bank that the set does not have, so it must be passed over.
    programs.object(5, program("Outside track", {}, 0, std::pair<std::uint8_t, std::uint8_t>{127, 20}));
    auto& lists = set.sbk1(1);
    lists.slot(0, 0, {.name = "P", .type = 1, .bank = USER_BANK, .patch = 0});
    lists.slot(0, 1, {.name = "Song", .type = 2, .bank = USER_BANK, .patch = 6});
    // The bank has 8 Programs, 0 to 7, so 8 is past its end and is left out.
    lists.slot(0, 2, {.name = "Out of bank", .type = 1, .bank = USER_BANK, .patch = 8});
    const fs::path pcg = set.write(dir / "SET.PCG");

    EXPECT_EQ(reachable_program_slots(SetRef{}, pcg), (std::set<ProgramSlotPair>{{USER_BANK, 0}, {USER_BANK, 3}}));
    // With both switches off, the Drum Track is not followed and 3 drops out.
    EXPECT_EQ(reachable_program_slots(SetRef{}, pcg, {}, false, false), (std::set<ProgramSlotPair>{{USER_BANK, 0}}));
    // A placed Program is added as it stands: 3 is placed here, yet its Drum Track Program 4 stays
    // out. The Song does not count.
    const std::set<PlacedObject> placed{{"Program", USER_BANK, 5}, {"Program", USER_BANK, 3}, {"Song", USER_BANK, 6}};
    EXPECT_EQ(reachable_program_slots(SetRef{}, pcg, placed),
              (std::set<ProgramSlotPair>{{USER_BANK, 0}, {USER_BANK, 3}, {USER_BANK, 5}}));
    EXPECT_THROW(reachable_program_slots(SetRef{}, dir / "missing.PCG"), FileError);

    const std::string label = find_bank_by_device_id(parse_pcg_inventory(pcg), "Program", USER_BANK)->label;
    PcgMergePlan plan;
    plan.base_pcg_path = pcg.string();
    // The statuses transplanted and in_place count as placed. A ROM reference, the slot -1, an
    // unknown bank label and a DrumKit whose label names a Program bank are left out.
    plan.object_allocations = {allocated("Program", "d.PCG", "17", 0, "transplanted", label, 1),
                               allocated("Program", "d.PCG", "17", 0, "in_place", label, 2),
                               allocated("Program", "d.PCG", "17", 0, "rom_reference", label, 3),
                               allocated("Program", "d.PCG", "17", 0, "transplanted", label, -1),
                               allocated("Program", "d.PCG", "17", 0, "transplanted", "No Such Bank", 4),
                               allocated("DrumKit", "d.PCG", "17", 0, "transplanted", label, 5)};
    EXPECT_EQ(placed_objects(&plan), (std::set<PlacedObject>{{"Program", USER_BANK, 1}, {"Program", USER_BANK, 2}}));
    EXPECT_TRUE(placed_objects(nullptr).empty());
    // A folder cannot be read as a PCG; the result is empty instead of an error.
    plan.base_pcg_path = dir.path().string();
    EXPECT_TRUE(plan_target_device_ids(plan).empty());
}

// ---------------------------------------------------------------------------------------------
// Package identity

TEST(SamplingRelocation, PackageIdentity) {
    testkit::TempDir dir;
    const std::string package_id = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    const std::string upper_a = "3F2B8C1E-5D4A-4B6C-9E8F-0A1B2C3D4E5F";
    // Holds A's id on three lines, once in upper case, once in a remark and once behind a user
    // bank line; all three must change.
    testkit::write_file(dir / "ONE.KSC", "#uuid:" + upper_a + "\r\nA_MS1.KMP ; was " + BANK_A + "\r\n#>User.0.2.x " + BANK_A + "\r\n");
    testkit::write_file(dir / "two.ksc", "#uuid:" + BANK_A + "\r\n");
    // Written #UUID: in upper case, it is not read as a declaration, and so B's id is missing from
    // the package's ids.
    testkit::write_file(dir / "THREE.KSC", "#UUID:" + BANK_B + "\r\n");
    // Neither a ._ file nor a script in a subfolder counts towards the package.
    testkit::write_file(dir / "._ONE.KSC", "#uuid:" + BANK_B + "\r\n");
    testkit::write_file(dir / "sub" / "FOUR.KSC", "#uuid:" + BANK_B + "\r\n");
    const Dir package = open_named_folder(dir.path());
    EXPECT_EQ(bank_ids_in_package(package), (std::set<std::string>{BANK_A}));

    const std::string three_before = testkit::read_file(dir / "THREE.KSC");
    const auto three_time = fs::last_write_time(dir / "THREE.KSC");
    // Both spellings of A count as one id. The empty string, the text that is no uuid and the
    // package's own id are passed over, so idsMoved is 1; the 4 lines are 3 in ONE.KSC and 1 in
    // two.ksc.
    const IdentityIsolationStats stats = isolate_package_identity(package, {upper_a, "", package_id, "nope", BANK_A}, package_id);
    EXPECT_EQ(dump_json(stats.to_json()), R"({"kscLines": 4, "pcgReferences": 0, "files": 2, "idsMoved": 1})");
    EXPECT_EQ(testkit::read_file(dir / "ONE.KSC"), "#uuid:" + package_id + "\r\nA_MS1.KMP ; was " + package_id +
                                                       "\r\n#>User.0.2.x " + package_id + "\r\n");
    EXPECT_EQ(bank_ids_in_package(package), (std::set<std::string>{package_id}));
    EXPECT_EQ(testkit::read_file(dir / "THREE.KSC"), three_before);
    EXPECT_EQ(fs::last_write_time(dir / "THREE.KSC"), three_time);
    EXPECT_EQ(testkit::read_file(dir / "sub" / "FOUR.KSC"), "#uuid:" + BANK_B + "\r\n");
}

TEST(SamplingRelocation, IdentityIsolationIsAllOrNothing) {
    testkit::TempDir dir;
    const std::string package_id = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    const std::vector<std::string> names{"A.KSC", "B.KSC", "C.KSC"};
    for (const std::string& name : names) testkit::write_file(dir / name, "#uuid:" + BANK_A + "\r\n" + name + "\r\n");
    int staged = 0;
    // Throws at its second call, partway through the three files, as a full disk would.
    identity_write_probe() = [&](const fs::path&) {
        if (++staged == 2) throw_os_error(ENOSPC, (dir / "B.KSC").string());
    };
    EXPECT_THROW(isolate_package_identity(open_named_folder(dir.path()), {BANK_A}, package_id), FileError);
    // The probe is shared state and captures locals of this test by reference, so it must be
    // cleared before they go out of scope.
    identity_write_probe() = nullptr;
    for (const std::string& name : names)
        EXPECT_EQ(testkit::read_file(dir / name), "#uuid:" + BANK_A + "\r\n" + name + "\r\n");
    // Three entries are the scripts themselves: nothing staged is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace quorvex
