// Sample-file resolution through real donor set folders: .PCG, .KSC, .KMP and .KSF files written
// by the shared fixture kit, resolved by the real readers.
#include "core/samples/dep_resolution.hpp"
#include "core/samples/kept_set_reads.hpp"
#include "core/samples/kmp_name_matching.hpp"
#include "core/samples/resolution_stamps.hpp"
#include "core/samples/resolutions_shared.hpp"
#include "core/samples/sample_resolution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "parsers/chunk_reader.hpp"
#include "support/files/aged_files.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/file_reads.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "files/named/named_places.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// The one bank id of these tests. Zones made by user_zone and declarations made by userbank both
// carry it by default, and a zone's number finds its multisample only while the two agree.
constexpr const char* UUID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The sixteen bytes of a uuid text, read straight from its hexadecimal digits.
Bytes field_of(std::string_view uuid) {
    Bytes out;
    std::string hex;
    for (char c : uuid)
        if (c != '-') hex.push_back(c);
    // Two digits make one byte, so "0a" becomes 10, and the 32 digits of a full uuid give 16
    // bytes. The bound i + 1 drops a lone last digit instead of reading past the end; std::stoi
    // throws if a pair does not start with a hexadecimal digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The zone refers to a multisample by bank id and number. Its number has to equal the one given to
// userbank: user_zone(0, 7) is answered by the declaration {7, "Warm Pad"}, and by none if the
// script leaves 7 out.
testkit::PcgHd1Zone user_zone(int zone, std::uint16_t number, std::string_view uuid = UUID) {
    return {.oscillator = 1, .zone = zone, .kind = 1, .bank_field = field_of(uuid), .number = number};
}

// Differs from user_zone only in its bank field, which holds a bank number in place of a uuid.
// Such a reference needs no file from the set, so a sound made of these zones alone resolves to an
// empty list.
testkit::PcgHd1Zone rom_zone(int zone, std::uint16_t number) {
    return {.oscillator = 1, .zone = zone, .kind = 1, .bank_field = testkit::pcg_numbered_bank_field(0), .number = number};
}

// Builds a .KMP with its .KSF files, numbering the samples from 1 in the order given. The Drum Kit
// case relies on this: in {"MS001.KSF", "MS002.KSF"} sample 2 is MS002.KSF. An empty list is
// allowed, for tests that add their own samples and .KMP afterwards.
testkit::MultisampleFixture multisample(std::string kmp_name, std::vector<std::string> ksfs) {
    testkit::MultisampleFixture out;
    out.kmp_name = std::move(kmp_name);
    std::uint32_t number = 1;
    for (std::string& ksf : ksfs) {
        testkit::KsfFixture sample = testkit::plain_ksf(64);
        sample.sample_number = number++;
        out.samples.emplace_back(std::move(ksf), sample);
    }
    return out;
}

// One donor set on disk with its project: Programs in a user Program bank, Combinations in a
// user Combination bank, multisamples, and optionally a UserBank script.
struct DonorSpec {
    // The index is the slot: the second record is written to slot 1, which is the slot add_sound
    // has to be given for it.
    std::vector<testkit::PcgProgramRecord> programs;
    // One inner list per Combination, again with the index as its slot. Each entry names its
    // Program by device bank id and slot, so the bank id must be known before the list can be
    // written.
    std::vector<std::vector<testkit::PcgTimbreEntry>> combinations;  // timbre tables
    std::vector<testkit::MultisampleFixture> multisamples;
    // Left unset, the set has no UserBank script, and a zone's uuid and number cannot be tied to a
    // .KMP. The resolver then has only names to go by.
    std::optional<std::vector<std::string>> userbank_lines;
    // Names the .PCG, the scripts and the folder of the .KMP files (LIVE.PCG, LIVE_UserBank.KSC,
    // LIVE/), and the donor id is built from it. Two sets in one project therefore need different
    // names, as OWN and OTHER have.
    std::string name = "LIVE";
    std::vector<Bytes> drum_kits;  // internal Drum Kit bank, numbers from 0
    // For tests that need bytes at chosen offsets, which the fields of a PcgProgramRecord do not
    // reach.
    std::map<std::size_t, Bytes> raw_programs;  // slot -> whole record, in place of `programs`
};

// Ties a set written to disk to the project that refers to it. The project holds paths into the
// test's temporary folder, so a World is of use only while that TempDir lives.
struct World {
    Project project;
    std::string pcg;
    // Stays at -1 when the set has no bank of the kind; a set built without Combinations leaves
    // combination_bank so.
    std::int64_t program_bank = -1;
    std::int64_t combination_bank = -1;
    fs::path root;

    // Refers into the vector, so a reference kept across a push_back to donor_records may dangle.
    // Calling donor() again after the push is what the tests with two sets do.
    DonorRecord& donor() { return project.donor_records.front(); }
    // Needs at least one earlier add_sound, as front() of an empty vector is undefined. After the
    // first patch is erased it gives the one that followed.
    PatchSelection& patch() { return project.patches.front(); }

    // Adds a sound that points at a bank and slot of the set's .PCG. The returned reference is
    // into project.patches, and the next add_sound may move that storage, so tests with several
    // sounds index the vector instead.
    PatchSelection& add_sound(std::string id, std::string kind, std::int64_t bank, int slot, std::string name) {
        PatchSelection patch;
        patch.id = std::move(id);
        patch.type = kind;
        patch.donor_record_id = donor().id;
        patch.source_pcg_path = pcg;
        patch.source_reference_type = kind;
        // The selection keeps bank and slot as text: here the device bank id in decimal. Some
        // tests put the bank's label in its place, the other form the resolver accepts.
        patch.source_reference_bank = std::to_string(bank);
        patch.source_reference_slot = std::to_string(slot);
        patch.name = std::move(name);
        // A target slot is what makes the sound count as placed. resolve_selected_patch_files
        // passes over a sound whose target slot is empty, so without this line those tests would
        // resolve nothing.
        patch.target_slot = "000";
        return project.patches.emplace_back(std::move(patch));
    }
};

// Writes the whole set first and then reads its .PCG back, so that the bank ids in the World are
// those the real parser reports and not numbers the test assumes. Sounds are left to the caller,
// who needs these ids to add them.
World build_world(const fs::path& parent, const DonorSpec& spec) {
    PcgFixture set(PcgModel::Nautilus);
    auto& programs = set.program_bank(PcgIdentity::user(0));
    for (std::size_t i = 0; i < spec.programs.size(); ++i)
        programs.object(i, testkit::pcg_program_record(PcgModel::Nautilus, spec.programs[i]));
    for (const auto& [slot, record] : spec.raw_programs) programs.object(slot, record);
    if (!spec.combinations.empty()) {
        auto& combinations = set.combination_bank(PcgIdentity::user(0));
        for (std::size_t i = 0; i < spec.combinations.size(); ++i) {
            // The record starts without timbres; the next call writes the spec's entries into its
            // table before the record is handed to the bank.
            Bytes record = testkit::pcg_combination_record(PcgModel::Nautilus, "Combi", {});
            testkit::pcg_put_timbre_entries(record, spec.combinations[i]);
            combinations.object(i, record);
        }
    }
    if (!spec.drum_kits.empty()) {
        auto& kits = set.drum_kit_bank(PcgIdentity::internal(0));
        for (std::size_t i = 0; i < spec.drum_kits.size(); ++i) kits.record(i, spec.drum_kits[i]);
    }
    testkit::SetFolderFixture folder;
    folder.name = spec.name;
    folder.pcg_bytes = set.build().as_string();
    folder.multisamples = spec.multisamples;
    folder.userbank_ksc_lines = spec.userbank_lines;
    testkit::SetFolder written = testkit::build_set_folder(parent, folder);

    World world;
    world.root = written.root;
    world.pcg = written.pcg.string();
    world.project.donor_records.push_back(testkit::donor_record_for(written.root, "donor_" + spec.name));
    PcgInventory inventory = parse_pcg_inventory(written.pcg);
    // The tests below zero keep the first bank of each kind, so a later bank of the same kind does
    // not replace it.
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type == "Program" && world.program_bank < 0) world.program_bank = bank.device_bank_id;
        if (bank.object_type == "Combination" && world.combination_bank < 0) world.combination_bank = bank.device_bank_id;
    }
    return world;
}

// Lines of a UserBank script: the header, then one declaration per multisample, all under UUID.
// The number ties a zone to the multisample, while the name serves the matching by name, which is
// why some cases declare only "Other".
std::vector<std::string> userbank(std::vector<std::pair<int, std::string>> declarations) {
    std::vector<std::string> lines{"#KORG Script Version 1.0"};
    for (auto& [ms, name] : declarations) lines.push_back(testkit::userbank_declaration(UUID, ms, name));
    return lines;
}

// A file of the answer as the test checks it: last path component, reason, confidence.
struct ExpectedFile {
    std::string file;
    std::string reason;
    std::string confidence;
    // Lets EXPECT_EQ compare whole lists, so a missing, extra or misplaced file fails the test as
    // surely as a wrong reason.
    bool operator==(const ExpectedFile&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, which needs it in the namespace of
// ExpectedFile. Without it a failure would print the raw bytes of the strings.
void PrintTo(const ExpectedFile& e, std::ostream* os) { *os << "{" << e.file << " | " << e.reason << " | " << e.confidence << "}"; }

// Cuts each path to its last component, because the temporary folder differs from run to run. The
// order is kept, and the tests check it: a .KMP comes before the samples it brings.
std::vector<ExpectedFile> seen(const std::vector<ResolvedFile>& files) {
    std::vector<ExpectedFile> out;
    for (const ResolvedFile& file : files) out.push_back({fs::path(file.path).filename().string(), file.reason, file.confidence});
    return out;
}

// --- one sound ----------------------------------------------------------------------------------

struct SoundCase {
    std::string name;
    // A function and not a finished World, so that a case writes its files only when its turn
    // comes, into a folder of its own.
    std::function<World(const fs::path&)> build;
    std::vector<ExpectedFile> expected;
    // The status resolve_patch_files leaves on the sound: "planned" where nothing is missing, even
    // with an empty list, and "samples_missing" where a reference finds no file. The run over all
    // sounds records "resolved" in place of "planned".
    std::string status;
};

// Sounds whose files their records name (by a reference, a kit's or a Combination's own), or
// that need none, with the files each is found to need.
std::vector<SoundCase> sounds_found_by_their_records() {
    const std::string ref = "KMP sample reference: ";
    return {
        {"a Program that plays a UserBank multisample ships its .KMP and .KSF files",
         [](const fs::path& dir) {
             // The plain path: zone number 7 leads to declaration 7, that to PAD_007.KMP, and the
             // .KMP to its two samples in their order.
             World w = build_world(dir, {.programs = {{.name = "Warm Pad", .hd1_zones = {user_zone(0, 7)}}},
                                         .multisamples = {multisample("PAD_007.KMP", {"MS001.KSF", "MS002.KSF"})},
                                         .userbank_lines = userbank({{7, "Warm Pad"}})});
             w.add_sound("p1", "Program", w.program_bank, 0, "Warm Pad");
             return w;
         },
         {{"PAD_007.KMP", "References UserBank MS007 (decoded): Warm Pad -> PAD_007.KMP.", "high"},
          {"MS001.KSF", ref + "PAD_007.KMP -> MS001.KSF; required by Warm Pad.", "high"},
          {"MS002.KSF", ref + "PAD_007.KMP -> MS002.KSF; required by Warm Pad.", "high"}},
         "planned"},
        {"a multisample the set lacks marks the sound and the rest still ships",
         [](const fs::path& dir) {
             // Zone 0 asks for 7 and zone 1 for 9, but only 7 is declared and on disk. The files
             // of 7 must still be listed; a resolver that gave up at 9 would lose them.
             World w = build_world(dir, {.programs = {{.name = "Pads", .hd1_zones = {user_zone(0, 7), user_zone(1, 9)}}},
                                         .multisamples = {multisample("PAD_007.KMP", {"MS001.KSF"})},
                                         .userbank_lines = userbank({{7, "Warm Pad"}})});
             w.add_sound("p1", "Program", w.program_bank, 0, "Pads");
             return w;
         },
         {{"PAD_007.KMP", "References UserBank MS007 (decoded): Pads -> PAD_007.KMP.", "high"},
          {"MS001.KSF", ref + "PAD_007.KMP -> MS001.KSF; required by Pads.", "high"}},
         "samples_missing"},
        {"a ROM Program is settled with no files; its name is not matched",
         [](const fs::path& dir) {
             // WARM_PAD.KMP is bait: its stem equals the sound's name, so matching by name would
             // take it. The ROM reference already answers the question, and falling through to
             // names would ship samples the sound does not play.
             World w = build_world(dir, {.programs = {{.name = "Warm Pad", .hd1_zones = {rom_zone(0, 12)}}},
                                         .multisamples = {multisample("WARM_PAD.KMP", {"MS001.KSF"})},
                                         .userbank_lines = userbank({{7, "Other"}})});
             w.add_sound("p1", "Program", w.program_bank, 0, "Warm Pad");
             return w;
         },
         {},
         "planned"},
        {"an EXi Program without sample zones needs nothing",
         [](const fs::path& dir) {
             // Mode byte 3 with no zones is a full answer in itself, again with a .KMP that the
             // name would match. Contrast the Grand Piano case, also without zones, where the
             // default mode leaves the answer open and the name is used.
             World w = build_world(dir, {.programs = {{.name = "Warm Pad", .mode_byte = 3}},
                                         .multisamples = {multisample("WARM_PAD.KMP", {"MS001.KSF"})},
                                         .userbank_lines = userbank({{7, "Other"}})});
             w.add_sound("p1", "Program", w.program_bank, 0, "Warm Pad");
             return w;
         },
         {},
         "planned"},
        {"an alias sample brings the sample it stands for",
         [](const fs::path& dir) {
             // The real sample is made first and the stub added after it. The .KMP is then
             // replaced by one that names only the stub, so MS001B.KSF can enter the list through
             // the alias alone.
             testkit::MultisampleFixture pad = multisample("PAD_007.KMP", {"MS001B.KSF"});
             testkit::KsfFixture stub;
             stub.layout = testkit::KsfFixtureLayout::Alias;
             stub.alias_target = "MS001B.KSF";
             pad.samples.emplace_back("MS001.KSF", stub);
             pad.kmp = testkit::kmp_for_samples({"MS001.KSF"}, 1, "PAD_007");
             pad.kmp_given = true;
             World w = build_world(dir, {.programs = {{.name = "Warm Pad", .hd1_zones = {user_zone(0, 7)}}},
                                         .multisamples = {pad},
                                         .userbank_lines = userbank({{7, "Warm Pad"}})});
             w.add_sound("p1", "Program", w.program_bank, 0, "Warm Pad");
             return w;
         },
         {{"PAD_007.KMP", "References UserBank MS007 (decoded): Warm Pad -> PAD_007.KMP.", "high"},
          {"MS001.KSF", ref + "PAD_007.KMP -> MS001.KSF; required by Warm Pad.", "high"},
          {"MS001B.KSF", "KSF alias target: MS001.KSF -> MS001B.KSF (SMF1); required by Warm Pad.", "high"}},
         "planned"},
        {"a Drum Kit's own samples bring the .KMP whose folder holds them",
         [](const fs::path& dir) {
             // Keys 36 and 38 both play sample 2, yet the .KMP that holds it is listed once. It
             // ships whole, so MS001.KSF comes along although the kit does not play it. Numbers 40
             // and 41 match no sample here, where the numbers are 1 and 2, and the sound ends as
             // "samples_missing".
             Bytes kit = testkit::pcg_drum_kit_record(
                 "Kit", {{.key = 36, .field = field_of(UUID), .number = 2},
                         {.key = 38, .layer = 1, .field = field_of(UUID), .number = 2},
                         {.key = 40, .field = testkit::pcg_numbered_bank_field(2), .number = 40},
                         {.key = 41, .state = 0, .field = field_of(UUID), .number = 41}});
             // With mode byte 2 the zone's number 0 leads to the Drum Kit at index 0, whose
             // samples then decide the files. The same zone in the ROM case would end the search.
             World w = build_world(dir, {.programs = {{.name = "Drums", .mode_byte = 2, .hd1_zones = {rom_zone(0, 0)}}},
                                         .multisamples = {multisample("KIT_001.KMP", {"MS001.KSF", "MS002.KSF"})},
                                         .userbank_lines = userbank({{1, "Kit"}}),
                                         .drum_kits = {kit}});
             w.add_sound("p1", "Program", w.program_bank, 0, "Drums");
             return w;
         },
         {{"KIT_001.KMP", "Its Drum Kit plays sample 2 (MS002.KSF): Drums -> KIT_001.KMP.", "high"},
          {"MS001.KSF", ref + "KIT_001.KMP -> MS001.KSF; required by Drums.", "high"},
          {"MS002.KSF", ref + "KIT_001.KMP -> MS002.KSF; required by Drums.", "high"}},
         "samples_missing"},
        {"a Combination brings the samples of its timbres' Programs, idle ones marked",
         [](const fs::path& dir) {
             // Pad B also asks for multisample 9, which is neither declared nor on disk. It is
             // played only by the idle timbre, so the sound stays "planned"; from a sounding
             // timbre the same gap would mark it.
             DonorSpec spec{.programs = {{.name = "Pad A", .hd1_zones = {user_zone(0, 7)}},
                                         {.name = "Pad B", .hd1_zones = {user_zone(0, 8), user_zone(1, 9)}}},
                            .multisamples = {multisample("PAD_007.KMP", {"MS001.KSF"}),
                                             multisample("PAD_008.KMP", {"MS002.KSF"})},
                            .userbank_lines = userbank({{7, "A"}, {8, "B"}})};
             // A timbre entry holds the device bank id of its Program, known only once a .PCG has
             // been parsed. A first set without Combinations is built to learn it, in a folder of
             // its own, and the real set follows.
             World probe = build_world(dir / "probe", spec);
             const auto bank = static_cast<std::uint8_t>(probe.program_bank);
             // Timbre 1 plays Program 0 twice over; timbre 2 is off (idle) on Program 1.
             spec.combinations = {{{.index = 0, .program_slot = 0, .bank_id = bank},
                                   {.index = 1, .program_slot = 0, .bank_id = bank},
                                   {.index = 2, .program_slot = 1, .bank_id = bank, .mode = 0x10}}};
             World w = build_world(dir, spec);
             w.add_sound("c1", "Combination", w.combination_bank, 0, "Duo");
             return w;
         },
         {{"PAD_007.KMP", "References UserBank MS007 (decoded): Duo -> PAD_007.KMP.", "high"},
          {"MS001.KSF", ref + "PAD_007.KMP -> MS001.KSF; required by Duo.", "high"},
          {"PAD_008.KMP", "References UserBank MS008 (decoded, idle timbre): Duo -> PAD_008.KMP.", "high"},
          {"MS002.KSF", ref + "PAD_008.KMP -> MS002.KSF; required by Duo.", "high"}},
         "planned"},
    };
}

// Sounds whose files are found by a name: the sound's, its token, a near match, the UserBank's.
std::vector<SoundCase> sounds_found_by_a_name() {
    const std::string ref = "KMP sample reference: ";
    return {
        {"a record without references falls back to the name (direct stem)",
         [](const fs::path& dir) {
             // The record holds no reference, so the name decides: "Grand Piano" and GRAND_PIANO
             // agree once the separator is evened out. GRANDPIANO2 is merely similar and must not
             // be added beside a direct match.
             World w = build_world(dir, {.programs = {{.name = "Grand Piano"}},
                                         .multisamples = {multisample("GRAND_PIANO.KMP", {"MS001.KSF"}),
                                                          multisample("GRANDPIANO2.KMP", {"MS002.KSF"})},
                                         .userbank_lines = userbank({{7, "Other"}})});
             w.add_sound("p1", "Program", w.program_bank, 0, "Grand Piano");
             return w;
         },
         {{"GRAND_PIANO.KMP", "Direct KMP stem match: Grand Piano -> GRAND_PIANO.KMP", "high"},
          {"MS001.KSF", ref + "GRAND_PIANO.KMP -> MS001.KSF; required by Grand Piano.", "high"}},
         "planned"},
        {"a set without a UserBank id: the name's token picks the numbered .KMP",
         [](const fs::path& dir) {
             // The zone does refer to number 2, but without a UserBank script its uuid leads
             // nowhere. "Ney 2" and NEY_02 share the word and the number, leading zero aside,
             // which rules out NEY_01. The reference that could not be followed does not mark the
             // sound.
             World w = build_world(dir, {.programs = {{.name = "Ney 2", .hd1_zones = {user_zone(0, 2)}}},
                                         .multisamples = {multisample("NEY_01.KMP", {"A.KSF"}),
                                                          multisample("NEY_02.KMP", {"B.KSF"})}});
             w.add_sound("p1", "Program", w.program_bank, 0, "Ney 2");
             return w;
         },
         {{"NEY_02.KMP", "Filename token match: Ney 2 -> NEY_02.KMP", "high"},
          {"B.KSF", ref + "NEY_02.KMP -> B.KSF; required by Ney 2.", "high"}},
         "planned"},
        {"a fuzzy name match whose .KMP names no present sample takes its folder, low",
         [](const fs::path& dir) {
             // The .KMP is replaced by one that names only GONE.KSF, which is not on disk, so the
             // samples have to come from the folder of the same name. They are given as b, A, c
             // and expected as A, b, c: the answer is sorted by name, and a lowercase .ksf counts
             // too.
             testkit::MultisampleFixture kanun = multisample("KANUNSOLO.KMP", {"b.KSF", "A.KSF", "c.ksf"});
             kanun.kmp = testkit::kmp_for_samples({"GONE.KSF"}, 1, "KANUNSOLO");
             kanun.kmp_given = true;
             World w = build_world(dir, {.programs = {{.name = "Kanun"}}, .multisamples = {kanun}});
             w.add_sound("p1", "Program", w.program_bank, 0, "Kanun");
             // A link named like a sample is none of the folder's samples.
             testkit::write_file(dir / "elsewhere" / "D.KSF", "another account's file");
             // The target exists, so the entry has to be passed over for being a link; a broken
             // one would not prove that.
             fs::create_symlink(dir / "elsewhere" / "D.KSF", w.root / "LIVE" / "KANUNSOLO" / "D.KSF");
             return w;
         },
         {{"KANUNSOLO.KMP", "Fuzzy KMP stem match: Kanun -> KANUNSOLO.KMP", "medium"},
          {"A.KSF", "KMP same-name sample folder fallback: KANUNSOLO.KMP -> A.KSF; required by Kanun.", "low"},
          {"b.KSF", "KMP same-name sample folder fallback: KANUNSOLO.KMP -> b.KSF; required by Kanun.", "low"},
          {"c.ksf", "KMP same-name sample folder fallback: KANUNSOLO.KMP -> c.ksf; required by Kanun.", "low"}},
         "planned"},
        {"the UserBank's multisample names match when the file names do not",
         [](const fs::path& dir) {
             // Neither the file name nor the record gives a lead. The declared name "Kaval Long"
             // resembles the sound's, and its number 12 leads on to XYZ_012.KMP. The guess is only
             // "medium", while the sample is "high" because the .KMP itself names it.
             World w = build_world(dir, {.programs = {{.name = "Kaval"}},
                                         .multisamples = {multisample("XYZ_012.KMP", {"MS001.KSF"})},
                                         .userbank_lines = userbank({{12, "Kaval Long"}})});
             w.add_sound("p1", "Program", w.program_bank, 0, "Kaval");
             return w;
         },
         {{"XYZ_012.KMP", "UserBank MS012 (Kaval Long) match (56%): Kaval -> XYZ_012.KMP", "medium"},
          {"MS001.KSF", ref + "XYZ_012.KMP -> MS001.KSF; required by Kaval.", "high"}},
         "planned"},
    };
}

TEST(ResolvePatchFiles, FindsTheFilesOfOneSound) {
    std::vector<SoundCase> cases = sounds_found_by_their_records();
    for (SoundCase& c : sounds_found_by_a_name()) cases.push_back(std::move(c));
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        World world = c.build(dir.path());
        // A reference and not a copy, as the status checked below is written to the sound passed
        // in.
        PatchSelection& patch = world.patch();
        std::vector<ResolvedFile> files = resolve_patch_files(world.project, world.donor(), patch);
        EXPECT_EQ(seen(files), c.expected);
        EXPECT_EQ(patch.resolution_status, c.status);
    }
}

TEST(ResolvePatchFiles, LastlyMatchesTheUserBankNumbersInTheSoundsOwnRecord) {
    TempDir dir;
    Bytes record = testkit::pcg_program_record(PcgModel::Nautilus, {.name = "Kaval Taksim"});
    // Each number fills one word with its high byte zero: bytes 1000 and 1001 read as 12, bytes
    // 1002 and 1003 as 3. Both numbers are declared in the script, which is what makes these words
    // usable as a lead.
    record[1000] = 12;  // little-endian words at even offsets: 12 and 3
    record[1002] = 3;
    World w = build_world(dir.path(), {.multisamples = {multisample("XYZ_012.KMP", {"MS001.KSF"}),
                                                        multisample("QRS_003.KMP", {"MS002.KSF"})},
                                       .userbank_lines = userbank({{12, "KAVAL LONG"}, {3, "BAGLAMA X"}}),
                                       .raw_programs = {{0, record}}});
    // The type is left empty and the bank is set to its label on the next line, so the record has
    // to be found by label and slot rather than by kind and device bank id.
    PatchSelection& patch = w.add_sound("p1", "", 0, 0, "Kaval Taksim");
    patch.source_reference_bank = parse_pcg_inventory(w.pcg).bank_maps.front().label;
    std::vector<ExpectedFile> found = seen(resolve_patch_files(w.project, w.donor(), patch));
    const std::string required = "; required by Kaval Taksim.";
    // The answer does not follow the record, where 12 stands before 3. Both matches are "medium",
    // because a number that merely occurs in the bytes is weaker evidence than a decoded
    // reference.
    EXPECT_EQ(found, (std::vector<ExpectedFile>{
                         {"QRS_003.KMP", "PCG UserBank MS003 reference (60%): BAGLAMA X -> QRS_003.KMP" + required, "medium"},
                         {"MS002.KSF", "KMP sample reference: QRS_003.KMP -> MS002.KSF" + required, "high"},
                         {"XYZ_012.KMP", "PCG UserBank MS012 reference (56%): KAVAL LONG -> XYZ_012.KMP" + required, "medium"},
                         {"MS001.KSF", "KMP sample reference: XYZ_012.KMP -> MS001.KSF" + required, "high"}}));
}

TEST(ResolvePatchFiles, ReadsTheSetsScriptsAgainOnceTheyChange) {
    TempDir dir;
    World w = build_world(dir.path(), {.programs = {{.name = "Kaval"}},
                                       .multisamples = {multisample("XYZ_012.KMP", {"MS001.KSF"})},
                                       .userbank_lines = userbank({{12, "Kaval Long"}})});
    PatchSelection& patch = w.add_sound("p1", "Program", w.program_bank, 0, "Kaval");
    EXPECT_EQ(resolve_patch_files(w.project, w.donor(), patch).size(), 2u);
    // The same file now declares 12 under a name unlike "Kaval". An answer from the script as
    // first read would still hold two files, so the empty list shows that the new text was read.
    testkit::write_file(w.root / "LIVE_UserBank.KSC", testkit::ksc_text(userbank({{12, "Ney Short Version"}})));
    EXPECT_TRUE(resolve_patch_files(w.project, w.donor(), patch).empty());
}

TEST(ResolvePatchFiles, TimbreRepointsFollowTheNewProgram) {
    TempDir dir;
    // "Old" also needs an EXs library a NAUTILUS lacks, so its timbre may be repointed.
    const testkit::PcgHd1Zone missing_exs{.oscillator = 1, .zone = 1, .kind = 1,
                                          .bank_field = testkit::pcg_numbered_bank_field(4), .number = 3};
    DonorSpec spec{.programs = {{.name = "Old", .hd1_zones = {user_zone(0, 7), missing_exs}},
                                {.name = "New", .hd1_zones = {user_zone(0, 8)}}},
                   .multisamples = {multisample("PAD_007.KMP", {"MS001.KSF"}), multisample("PAD_008.KMP", {"MS002.KSF"})},
                   .userbank_lines = userbank({{7, "A"}, {8, "B"}})};
    // As in the Combination case above, a first set is built only to learn the Program bank's id
    // for the timbre entry.
    World probe = build_world(dir / "probe", spec);
    spec.combinations = {{{.index = 0, .program_slot = 0, .bank_id = static_cast<std::uint8_t>(probe.program_bank)}}};
    World w = build_world(dir.path(), spec);
    w.add_sound("c1", "Combination", w.combination_bank, 0, "Duo");

    PcgInventory inventory = parse_pcg_inventory(w.pcg);
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Combination", w.combination_bank);
    ASSERT_NE(bank, nullptr);
    std::string text = testkit::read_file(w.pcg);
    // Cuts the Combination's own bytes out of the file by the slot's offset and the bank's object
    // size. The digest in the repoint has to be taken over just these bytes, or the repoint is not
    // applied.
    std::string combi = text.substr(static_cast<std::size_t>(bank->slots[0].offset), static_cast<std::size_t>(bank->object_size));
    // Builds one repoint: donor, path, bank and slot say which Combination is meant, and the
    // digest ties it to that Combination's content. Timbres are keyed from 1, so "1" is the entry
    // with index 0. The replacement is slot 1 of the Program bank, "New".
    auto entry = [&](const std::string& digest) {
        return Json{{"donorRecordId", w.donor().id},
                    {"sourcePcgPath", w.pcg},
                    {"deviceBankId", w.combination_bank},
                    {"slot", 0},
                    {"name", "Duo"},
                    {"combiDigest", digest},
                    {"timbres",
                     {{"1", {{"replacement", {{"kind", "program"}, {"sourcePcgPath", w.pcg},
                                              {"deviceBankId", w.program_bank}, {"slot", 1}, {"name", "New"}}}}}}}};
    };

    w.project.timbre_repoints = Json{{"k", entry(sha256_hex(combi))}};
    std::vector<ExpectedFile> repointed = seen(resolve_patch_files(w.project, w.donor(), w.patch()));
    ASSERT_FALSE(repointed.empty());
    EXPECT_EQ(repointed.front().file, "PAD_008.KMP");
    // Just PAD_008.KMP and its one sample: the files of the replaced Program must be gone, not
    // listed beside the new ones.
    EXPECT_EQ(repointed.size(), 2u);

    // A repoint recorded for other Combination bytes no longer applies.
    w.project.timbre_repoints = Json{{"k", entry(std::string(64, '0'))}};
    std::vector<ExpectedFile> own = seen(resolve_patch_files(w.project, w.donor(), w.patch()));
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front().file, "PAD_007.KMP");
}

TEST(ResolvePatchFiles, CompletesAnEmptySampleFolderFromAnIdenticalCopyInAnotherSet) {
    // A sample folder holding only a link named like its sample holds no sample either.
    for (const bool link_left : {false, true}) {
        SCOPED_TRACE(link_left ? "a link left in the folder" : "the folder removed");
        TempDir dir;
        DonorSpec own_spec{.programs = {{.name = "Warm Pad", .hd1_zones = {user_zone(0, 7)}}},
                           .multisamples = {multisample("PAD_007.KMP", {"MS001.KSF"})},
                           .userbank_lines = userbank({{7, "Warm Pad"}}),
                           .name = "OWN"};
        World w = build_world(dir.path(), own_spec);
        // The copy has the same spec under another name, so its .KMP and samples have the same
        // content. That sameness is what allows one set to stand in for the other.
        DonorSpec other_spec = own_spec;
        other_spec.name = "OTHER";
        World other = build_world(dir.path(), other_spec);
        // Only a set that belongs to the project can lend its samples. This push may also move the
        // donor records, so w.donor() is asked for afresh below.
        w.project.donor_records.push_back(other.donor());
        // The .KMP stays and only its samples go: the reference still resolves in the sound's own
        // set, but nothing is left there to play.
        fs::remove_all(w.root / "OWN" / "PAD_007");
        if (link_left) {
            fs::create_directories(w.root / "OWN" / "PAD_007");
            fs::create_symlink(dir.path() / "elsewhere.KSF", w.root / "OWN" / "PAD_007" / "MS001.KSF");
        }
        w.add_sound("p1", "Program", w.program_bank, 0, "Warm Pad");

        std::vector<ResolvedFile> files = resolve_patch_files(w.project, w.donor(), w.patch());
        ASSERT_EQ(files.size(), 2u);
        // The .KMP is taken from the other set too, although the own one still exists, so that it
        // and its sample folder stay side by side. The reason names the lending set, which the
        // paths alone would leave to be guessed.
        EXPECT_EQ(files[0].path, (other.root / "OTHER" / "PAD_007.KMP").string());
        EXPECT_EQ(files[0].reason, "References UserBank MS007 (decoded): Warm Pad -> PAD_007.KMP. "
                                   "[samples completed from donor 'OTHER']");
        EXPECT_EQ(fs::path(files[1].path).parent_path(), other.root / "OTHER" / "PAD_007");
    }
}

// --- the building blocks ------------------------------------------------------------------------

TEST(DepResolutionDetail, ReadsEachDonorPcgOncePerVersion) {
    TempDir dir;
    World w = build_world(dir.path(), {.programs = {{.name = "Pad", .hd1_zones = {rom_zone(0, 1)}}},
                                       .userbank_lines = userbank({{7, "Other"}})});
    PatchSelection& patch = w.add_sound("p1", "Program", w.program_bank, 0, "Pad");
    // The counter runs on across the tests of the process, so only its growth since this point
    // means anything.
    const std::uint64_t before = sample_resolution::pcg_loads();
    resolve_patch_files(w.project, w.donor(), patch);
    resolve_patch_files(w.project, w.donor(), patch);
    EXPECT_EQ(sample_resolution::pcg_loads(), before + 1);
    // The same file through another spelling of its path shares the entry.
    patch.source_pcg_path = (fs::path(w.pcg).parent_path() / "." / fs::path(w.pcg).filename()).string();
    resolve_patch_files(w.project, w.donor(), patch);
    EXPECT_EQ(sample_resolution::pcg_loads(), before + 1);
    // The longer file is another version of the same path, so the remembered copy no longer serves
    // and the count rises once more.
    testkit::write_file(w.pcg, testkit::read_file(w.pcg) + "tail");
    resolve_patch_files(w.project, w.donor(), patch);
    EXPECT_EQ(sample_resolution::pcg_loads(), before + 2);
}

TEST(DepResolutionDetail, PatchObjectBytesByLabelAndSlotText) {
    TempDir dir;
    World w = build_world(dir.path(), {.programs = {{.name = "Pad"}, {.name = "Keys"}}});
    PcgInventory inventory = parse_pcg_inventory(w.pcg);
    const PcgBankMap& bank = inventory.bank_maps.front();
    struct Case {
        std::string name;
        std::string bank;
        std::string slot;
        std::string fallback_slot;
        // The index of the slot whose bytes must come back, or nothing where the request has to be
        // refused. Text such as "1a" is refused whole and not read as 1, and the label must match
        // in its exact case. Slot 128 lies just past the last of a bank's 128 slots.
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"slot between spaces", bank.label, " 1 ", "", 1},
        {"digit and letter", bank.label, "1a", "", std::nullopt},
        {"label case counts", lower_unicode(bank.label), "1", "", std::nullopt},
        {"empty slot uses slot", bank.label, "", "1", 1},
        {"out of range", bank.label, "128", "", std::nullopt},
    };
    const std::string text = testkit::read_file(w.pcg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchSelection patch;
        patch.source_pcg_path = w.pcg;
        patch.source_reference_bank = c.bank;
        patch.source_reference_slot = c.slot;
        patch.slot = c.fallback_slot;
        std::optional<Bytes> bytes = sample_resolution::patch_pcg_object_bytes(w.donor(), patch);
        ASSERT_EQ(bytes.has_value(), c.expected.has_value());
        if (!bytes) continue;
        const PcgObjectSlot& slot = bank.slots[*c.expected];
        // The expected bytes are cut straight from the file by the parsed offset and size, so the
        // comparison does not lean on the function under test.
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
                  text.substr(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(slot.size)));
    }
}

// A placed sound's object is read from its set's .PCG by the name below the set's folder the
// placement composed, beneath the folder the request holds for the set: moved from its name since,
// the folder still lends it.
TEST(DepResolutionDetail, PatchObjectBytesOfASetMovedFromItsNameAreReadBeneathTheFolderHeld) {
    TempDir dir;
    World w = build_world(dir.path(), {.programs = {{.name = "Pad"}, {.name = "Keys"}}});
    const PcgInventory inventory = parse_pcg_inventory(w.pcg);
    const PcgBankMap& bank = inventory.bank_maps.front();
    // Read before the folder moves, since the path in w.pcg no longer leads to a file afterwards.
    const std::string keys = testkit::read_file(w.pcg).substr(static_cast<std::size_t>(bank.slots[1].offset),
                                                              static_cast<std::size_t>(bank.slots[1].size));
    PatchSelection patch;
    patch.donor_record_id = w.donor().id;
    patch.source_donor_root_path = w.donor().root_path;
    patch.source_pcg_path = w.pcg;
    patch.source_reference_bank = bank.label;
    patch.source_reference_slot = "1";
    // The order matters: the scope takes hold of the folder while it still has its name, and the
    // rename comes after. Opened later, it would find nothing at w.root to hold.
    const SetFolderScope request({SetFolderScope::Root{w.root, std::nullopt, false, w.donor().id}});
    fs::rename(w.root, dir / "moved");
    const std::optional<Bytes> bytes = sample_resolution::patch_pcg_object_bytes(w.donor(), patch);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), keys);
}

// A set's .PCG loaded by its name below the set's folder shares the inventory its whole path is
// remembered by in the request: a 30 MB set parsed twice costs the request a fifth of its time.
TEST(DepResolutionDetail, ASetsPcgLoadedByItsNameIsParsedOnceWithItsWholePathsReaders) {
    TempDir dir;
    World w = build_world(dir.path(), {.programs = {{.name = "Pad"}}});
    // Opened before the first ask, as the inventory is shared through it. Without a scope around
    // both calls nothing would promise that they return the same object.
    const PcgInventoryScope request;
    const std::shared_ptr<const PcgInventory> whole = shared_pcg_inventory(set_ref_of(w.donor()), w.pcg);
    const std::shared_ptr<const sample_resolution::LoadedPcg> loaded =
        sample_resolution::pcg_for_donor(w.donor(), fs::path(w.pcg).lexically_relative(w.root).string());
    ASSERT_TRUE(loaded);
    // Compares the pointers, not the contents: a second parse would give an equal inventory in
    // another object and fail here.
    EXPECT_EQ(loaded->inventory, whole);
}

// On a drive whose times cannot show a rewrite (FAT, exFAT: taken so here, whatever disk the test
// runs on) a set's .PCG is known again by its bytes: read at each ask, parsed once while they stay,
// and parsed afresh once the file is rewritten in place at the same size.
TEST(DepResolutionDetail, ASetsPcgOfCoarseTimesIsParsedAgainOnlyForOtherBytes) {
    // The setting holds for the whole process, so the destructor puts it back. That also happens
    // when an ASSERT leaves the test early, which a plain call at the end would miss.
    struct CoarseTimes {
        CoarseTimes() { file_answers_detail::keep_file_times_to(FILE_SETTLE_TIME); }
        ~CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::nanoseconds(0)); }
    } coarse;
    TempDir dir;
    World w = build_world(dir.path(), {.programs = {{.name = "Pad"}}});
    const std::string name = fs::path(w.pcg).lexically_relative(w.root).string();
    const std::uint64_t before = sample_resolution::pcg_loads();
    const auto first = sample_resolution::pcg_for_donor(w.donor(), name);
    ASSERT_TRUE(first);
    // The same pointer shows that the second ask, though it reads the file's bytes again, did not
    // parse them again.
    EXPECT_EQ(sample_resolution::pcg_for_donor(w.donor(), name), first);
    EXPECT_EQ(sample_resolution::pcg_loads(), before + 1);
    std::string bytes = testkit::read_file(w.pcg);
    // Flipping one bit of the last byte keeps the size as it was. With times that tell nothing,
    // only the bytes can then show the rewrite.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    testkit::write_file(w.pcg, bytes);
    const auto rewritten = sample_resolution::pcg_for_donor(w.donor(), name);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(sample_resolution::pcg_loads(), before + 2);
    EXPECT_EQ(rewritten->bytes->back(), static_cast<std::uint8_t>(bytes.back()));
}

// A set and its backup copy hold the same bytes: each file's .PCG is named for itself, as its
// readers find its set by that name, and the bytes are parsed once.
TEST(DepResolutionDetail, TwoSetsOfTheSameBytesEachKeepTheirOwnPcgsName) {
    struct CoarseTimes {
        CoarseTimes() { file_answers_detail::keep_file_times_to(FILE_SETTLE_TIME); }
        ~CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::nanoseconds(0)); }
    } coarse;
    TempDir dir;
    const DonorSpec spec{.programs = {{.name = "Pad"}}};
    World live = build_world(dir / "live", spec);
    World backup = build_world(dir / "backup", spec);
    // The test rests on this: if two builds of one spec differed in any byte, two parses would be
    // right and the count below would prove nothing.
    ASSERT_EQ(testkit::read_file(live.pcg), testkit::read_file(backup.pcg));
    const PcgInventoryScope request;
    const std::uint64_t before = sample_resolution::pcg_loads();
    // Both sets give the same name below their folders, so only the donor record tells the two
    // requests apart.
    const auto name = [](const World& w) { return fs::path(w.pcg).lexically_relative(w.root).string(); };
    const auto first = sample_resolution::pcg_for_donor(live.donor(), name(live));
    const auto copy = sample_resolution::pcg_for_donor(backup.donor(), name(backup));
    // Asked once more after the backup, to catch an answer shared by content whose path the second
    // set had overwritten with its own.
    const auto again = sample_resolution::pcg_for_donor(live.donor(), name(live));
    ASSERT_TRUE(first && copy && again);
    EXPECT_EQ(first->inventory->path, live.pcg);
    EXPECT_EQ(copy->inventory->path, backup.pcg);
    EXPECT_EQ(again->inventory->path, live.pcg);
    // One shared buffer for both sets, while the inventories differ in their path. The single
    // parse counted below follows from the same sharing.
    EXPECT_EQ(copy->bytes, first->bytes);
    EXPECT_EQ(sample_resolution::pcg_loads(), before + 1);
}

// On an exFAT stick, whose times never settle, a run over several sounds of one set reads its
// .PCG once.
TEST(ResolveSelectedPatchFiles, OnExfatARunReadsASetsPcgOnceForAllItsSounds) {
    TempDir temp;
    const testkit::ExfatStick exfat(temp.path());
    // Mounting such a drive depends on the machine, so the test is skipped with the reason instead
    // of failing where it cannot be done.
    if (!exfat.mounted()) GTEST_SKIP() << exfat.why();
    // Three Programs ask for the same multisample, so each sound needs the .PCG for a record of
    // its own while the files found are alike.
    World w = build_world(*exfat.mounted(), {.programs = {{.name = "Warm Pad", .hd1_zones = {user_zone(0, 7)}},
                                                          {.name = "Soft Pad", .hd1_zones = {user_zone(0, 7)}},
                                                          {.name = "Dark Pad", .hd1_zones = {user_zone(0, 7)}}},
                                             .multisamples = {multisample("PAD_007.KMP", {"MS001.KSF"})},
                                             .userbank_lines = userbank({{7, "Warm Pad"}})});
    w.add_sound("warm", "Program", w.program_bank, 0, "Warm Pad");
    w.add_sound("soft", "Program", w.program_bank, 1, "Soft Pad");
    w.add_sound("dark", "Program", w.program_bank, 2, "Dark Pad");
    // The watch begins after the set is built and its sounds are added, as build_world reads the
    // .PCG too and would be counted.
    testkit::FileReads reads(w.pcg);
    ASSERT_TRUE(reads.watching());
    EXPECT_EQ(resolve_selected_patch_files(w.project), 3);
    for (const PatchSelection& patch : w.project.patches) EXPECT_EQ(fs::path(patch.required_file_paths.front()).filename(), "PAD_007.KMP");
    EXPECT_EQ(reads.readings(), 1);
}

// --- every chosen sound -------------------------------------------------------------------------

// Routes the engine log into a temporary folder for one test.
class CapturedLog {
public:
    // Making this object points the engine's log at a new private folder, so the events counted
    // are those of this test. It has to be made before the run whose events are wanted.
    CapturedLog() { configure_engine_logger(open_named_folder(dir_.path(), {.make = true, .mode = 0700})); }
    // Lets go of the log file first. Members are destroyed after this body, so the temporary
    // folder is removed only when no handler writes into it any more.
    ~CapturedLog() { get_logger(LOGGER_NAME).handler.reset(); }
    // Reads the file afresh at each call and compares the "event" field of each line's JSON. The
    // count is a running total, so tests with several runs take the difference between two calls.
    std::size_t count(std::string_view event) const {
        std::size_t n = 0;
        // Before the first event is written there may be no file, and that means zero events, not
        // an error.
        if (!fs::exists(dir_ / "logs/engine.log")) return n;
        for (const std::string& line : splitlines(testkit::read_file(dir_ / "logs/engine.log")))
            if (!line.empty() && parse_json(line).value("event", "") == event) ++n;
        return n;
    }
    // Gives the latest matching line, since each match replaces the one before, and an empty Json
    // if there is none. Unlike count it expects the log file to exist.
    Json last(std::string_view event) const {
        Json found;
        for (const std::string& line : splitlines(testkit::read_file(dir_ / "logs/engine.log")))
            if (!line.empty() && parse_json(line).value("event", "") == event) found = parse_json(line);
        return found;
    }

private:
    TempDir dir_;
};

// The common pair for the tests of a whole run: one sound that needs no files and one that needs
// three, a .KMP with two samples. They stand in the project in this order, "rom" first.
World rom_and_user_world(const fs::path& dir) {
    World w = build_world(dir, {.programs = {{.name = "Rom Pad", .hd1_zones = {rom_zone(0, 1)}},
                                             {.name = "Warm Pad", .hd1_zones = {user_zone(0, 7)}}},
                                .multisamples = {multisample("PAD_007.KMP", {"MS001.KSF", "MS002.KSF"})},
                                .userbank_lines = userbank({{7, "Warm Pad"}})});
    w.add_sound("rom", "Program", w.program_bank, 0, "Rom Pad");
    w.add_sound("user", "Program", w.program_bank, 1, "Warm Pad");
    // Made-up digests are put on the .KSF records alone, so a test can tell that a digest was
    // copied from the record and not computed from the file, and that a file without one stays
    // without.
    for (FileRecord& record : w.donor().ksf_files.edit()) record.sha256 = "digest-of-" + record.name;
    return w;
}

TEST(ResolveSelectedPatchFiles, RecordsEachSoundsFilesAndDigests) {
    TempDir dir;
    CapturedLog log;
    World w = rom_and_user_world(dir.path());
    const std::string before = w.project.updated_at;
    // An old time is set by hand, as the run could otherwise fall in the same moment as the
    // project's making and the change would not show.
    w.project.updated_at = "2000-01-01T00:00:00+00:00";
    // The result counts the sounds that were given files, so the ROM sound, settled with none, is
    // not in it.
    EXPECT_EQ(resolve_selected_patch_files(w.project), 1);
    EXPECT_NE(w.project.updated_at, "2000-01-01T00:00:00+00:00");

    const PatchSelection& rom = w.project.patches[0];
    EXPECT_TRUE(rom.required_file_paths.empty());
    EXPECT_EQ(rom.resolution_status, "resolved");

    const PatchSelection& user = w.project.patches[1];
    ASSERT_EQ(user.required_file_paths.size(), 3u);
    EXPECT_EQ(fs::path(user.required_file_paths[0]).filename(), "PAD_007.KMP");
    EXPECT_EQ(*user.required_file_reasons.find(user.required_file_paths[0]),
              "References UserBank MS007 (decoded): Warm Pad -> PAD_007.KMP.");
    EXPECT_EQ(*user.required_file_confidences.find(user.required_file_paths[1]), "high");
    // Digests come from the set's records; the .KMP has none recorded.
    EXPECT_EQ(user.file_hashes.size(), 2u);
    EXPECT_EQ(*user.file_hashes.find(user.required_file_paths[1]), "digest-of-MS001.KSF");
    EXPECT_EQ(user.file_hashes.find(user.required_file_paths[0]), nullptr);
    EXPECT_EQ(user.resolution_status, "resolved");
    EXPECT_EQ(log.count("dependency_resolved"), 1u);
    // This event belongs to the ROM sound, whose status is nevertheless "resolved": it says that
    // no files were found, not that something is missing.
    EXPECT_EQ(log.count("dependency_unresolved"), 1u);
}

TEST(ResolveSelectedPatchFiles, AFileNamedTwiceKeepsItsFirstPlaceAndItsLastReason) {
    TempDir dir;
    CapturedLog log;
    // The alias stub of multisample 7 stands for a sample of multisample 8.
    testkit::MultisampleFixture first = multisample("PAD_007.KMP", {});
    testkit::KsfFixture stub;
    stub.layout = testkit::KsfFixtureLayout::Alias;
    stub.alias_target = "MS002.KSF";
    first.samples.emplace_back("MS001.KSF", stub);
    first.kmp = testkit::kmp_for_samples({"MS001.KSF"}, 1, "PAD_007");
    first.kmp_given = true;
    World w = build_world(dir.path(), {.programs = {{.name = "Pads", .hd1_zones = {user_zone(0, 7), user_zone(1, 8)}}},
                                       .multisamples = {first, multisample("PAD_008.KMP", {"MS002.KSF"})},
                                       .userbank_lines = userbank({{7, "A"}, {8, "B"}})});
    w.add_sound("p1", "Program", w.program_bank, 0, "Pads");
    EXPECT_EQ(resolve_selected_patch_files(w.project), 1);
    std::vector<std::string> names;
    for (const std::string& path : w.patch().required_file_paths)
        names.push_back(fs::path(path).parent_path().filename().string() + "/" + fs::path(path).filename().string());
    // MS002.KSF is found twice: first through the alias, in third place, then through PAD_008.KMP.
    // It keeps the third place and so stands before the .KMP it belongs to, while its reason is
    // the later one.
    EXPECT_EQ(names, (std::vector<std::string>{"LIVE/PAD_007.KMP", "PAD_007/MS001.KSF", "PAD_008/MS002.KSF", "LIVE/PAD_008.KMP"}));
    EXPECT_EQ(*w.patch().required_file_reasons.find(w.patch().required_file_paths[2]),
              "KMP sample reference: PAD_008.KMP -> MS002.KSF; required by Pads.");
    EXPECT_EQ(w.patch().required_file_reasons.size(), 4u);
    EXPECT_EQ(log.count("dependency_resolved"), 1u);
    // The log counts what was found before duplicates are merged: two .KMP files, the stub, and
    // MS002.KSF twice make 5, against 4 paths on the sound.
    EXPECT_EQ(log.last("dependency_resolved").value("fileCount", 0), 5);
}

TEST(ResolveSelectedPatchFiles, ChoosesPlacedSoundsAndSurvivesAFailingProgress) {
    TempDir dir;
    World w = rom_and_user_world(dir.path());
    // Without a target slot the ROM sound is not placed and drops out of the run, and out of the
    // total told to the progress callback.
    w.project.patches[0].target_slot = "";
    PatchSelection library = w.project.patches[1];
    library.id = "lib";
    // The copy keeps its target slot, so its type alone has to exclude it. The capitals check that
    // the type is compared without regard to case.
    library.type = "Donor LIBRARY";
    w.project.patches.push_back(library);
    std::vector<std::int64_t> totals;
    // Index and total count the chosen sounds only: one of the three in the project, numbered from
    // 1. The callback throws after its checks, and the run must go on and still record the files.
    auto progress = [&](std::int64_t index, std::int64_t total, const std::string& label) {
        totals.push_back(total);
        EXPECT_EQ(label, "Warm Pad");
        EXPECT_EQ(index, 1);
        throw ValueError("display gone");
    };
    EXPECT_EQ(resolve_selected_patch_files(w.project, false, progress), 1);
    EXPECT_EQ(totals, (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(w.project.patches[0].required_file_paths.empty());
    EXPECT_TRUE(w.project.patches[2].required_file_paths.empty());
    EXPECT_FALSE(w.project.patches[1].required_file_paths.empty());
}

TEST(ResolveSelectedPatchFiles, SettledAnswersAreReusedUntilTheWorldChanges) {
    TempDir dir;
    CapturedLog log;
    World w = rom_and_user_world(dir.path());
    // A sound with an empty list is the telling case: one that already has files is kept without
    // overwrite anyway, so only here does the cache alone decide whether to look again.
    w.project.patches.pop_back();  // the ROM sound alone
    // Kept by the caller between runs. The run writes the world's stamp under "__world__" and each
    // settled sound's stamp under its id.
    Json settled = Json::object();

    struct Step {
        std::string name;
        std::function<void()> change;
        // Read from the log, not from the return value, which is 0 each time because the ROM sound
        // never gets files.
        std::size_t resolved_again;
    };
    // The steps build on one another, so each is measured against the state its forerunner left. A
    // new target slot changes no input of the search and costs nothing. The text "0 " still means
    // slot 0, but it differs from "0" and so changes the sound's stamp.
    const std::vector<Step> steps = {
        {"first run", [] {}, 1},
        {"nothing changed", [] {}, 0},
        {"moved to another slot", [&] { w.project.patches[0].target_slot = "005"; }, 0},
        {"output settings changed", [&] { w.project.output.target_device = "duderu"; }, 1},
        {"repoints changed", [&] { w.project.timbre_repoints = Json{{"x", Json::object()}}; }, 1},
        {"a sample file changed", [&] { testkit::write_file(w.donor().ksf_files[0].path, "new"); }, 1},
        {"the source slot changed", [&] { w.project.patches[0].source_reference_slot = "0 "; }, 1},
        {"settled again", [] {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::size_t before = log.count("dependency_unresolved");
        EXPECT_EQ(resolve_selected_patch_files(w.project, false, {}, &settled), 0);
        EXPECT_EQ(log.count("dependency_unresolved") - before, step.resolved_again);
        // Both stamps must match the present state after each step, also where nothing was
        // resolved; a stale one would make the next unchanged run search again.
        EXPECT_EQ(settled["__world__"], settled_world_stamp(w.project));
        EXPECT_EQ(settled["rom"], settled_patch_stamp(w.project.patches[0]));
    }
    // Overwrite neither reads nor changes the cache.
    Json kept = settled;
    const std::size_t before = log.count("dependency_unresolved");
    resolve_selected_patch_files(w.project, true, {}, &settled);
    EXPECT_EQ(log.count("dependency_unresolved") - before, 1u);
    // A forced run leaves the cache as it was, so it can neither be cut short by a settled entry
    // nor settle one for later runs.
    EXPECT_EQ(settled, kept);
}

TEST(ResolveSelectedPatchFiles, OneScopeFindsASoundsFilesOnceWhileItsInputsStay) {
    TempDir dir;
    CapturedLog log;
    World w = rom_and_user_world(dir.path());
    // The lambda is called at once so that the scope ends with its return; what follows runs
    // outside it with the files already gone.
    const std::vector<std::string> found = [&] {
        const ResolutionsShared shared;
        EXPECT_EQ(resolve_selected_patch_files(w.project), 1);
        const std::vector<std::string> first = w.project.patches[1].required_file_paths;
        // The set's files are not looked at again within the scope: a multisample gone since is
        // still in the answer a copy placed elsewhere takes.
        fs::remove(w.donor().kmp_files[0].path);
        // With the .KMP and the samples deleted, a fresh search could not give the first answer
        // again. Equality below therefore proves that the remembered one was used.
        for (const FileRecord& sample : w.donor().ksf_files) fs::remove(sample.path);
        Project placed = w.project;
        placed.patches[1].target_program_bank = "Program Bank 07 (PBK1)";
        placed.patches[1].target_program_slot = "000";
        placed.patches[1].target_slot = "009";
        // Overwriting is needed, as the copied sound already has its list and would otherwise be
        // kept without asking the scope. Only target fields were changed, and they are no input of
        // the search.
        EXPECT_EQ(resolve_selected_patch_files(placed, true), 1);
        EXPECT_EQ(placed.patches[1].required_file_paths, first);
        EXPECT_EQ(placed.patches[1].required_file_reasons, w.project.patches[1].required_file_reasons);
        EXPECT_EQ(placed.patches[1].file_hashes, w.project.patches[1].file_hashes);
        EXPECT_EQ(placed.patches[1].resolution_status, "resolved");
        // Each sound's answer is logged once, as it was found.
        EXPECT_EQ(log.count("dependency_resolved"), 1u);
        EXPECT_EQ(log.count("dependency_unresolved"), 1u);
        // A sound whose own inputs changed is looked for afresh, as outside the scope.
        Project renamed = w.project;
        // The reference name is an input of the search, so the remembered answer no longer fits
        // and the set is looked at again, now without its files.
        renamed.patches[1].source_reference_name = "Warm Pad 2";
        resolve_selected_patch_files(renamed, true);
        Project alone = w.project;
        alone.patches[1].source_reference_name = "Warm Pad 2";
        {
            // The same change resolved under a scope of its own, which gives the whole sound to
            // compare against: an answer half taken from the outer scope would differ in some
            // field.
            const ResolutionsShared inner;
            resolve_selected_patch_files(alone, true);
        }
        EXPECT_EQ(renamed.patches[1], alone.patches[1]);
        EXPECT_NE(renamed.patches[1].required_file_paths, first);
        return first;
    }();
    // Outside the scope every run reads the set again.
    Project later = w.project;
    resolve_selected_patch_files(later, true);
    // The files were deleted inside the scope, so a run that really reads the set has to give
    // another list than the remembered one.
    EXPECT_NE(later.patches[1].required_file_paths, found);
}

TEST(ResolveSelectedPatchFiles, FoundFilesAreLookedForAgainOnceTheSetsFilesChange) {
    TempDir dir;
    CapturedLog log;
    World w = rom_and_user_world(dir.path());
    w.project.patches.erase(w.project.patches.begin());  // the user sound alone
    Json settled = Json::object();
    EXPECT_EQ(resolve_selected_patch_files(w.project, false, {}, &settled), 1);
    // A sound with files is settled like one without, which is what keeps the next run from
    // searching.
    EXPECT_EQ(settled["user"], settled_patch_stamp(w.patch()));
    const std::vector<std::string> found = w.patch().required_file_paths;
    EXPECT_EQ(resolve_selected_patch_files(w.project, false, {}, &settled), 0);  // settled

    // A sample file of the set changed: the found list is looked for again, and it stays.
    testkit::write_file(w.donor().ksf_files[0].path, "new");
    // The result is 1 although the list stays the same: the sound was looked for again and given
    // its files anew, where the settled run before it returned 0.
    EXPECT_EQ(resolve_selected_patch_files(w.project, false, {}, &settled), 1);
    EXPECT_EQ(w.patch().required_file_paths, found);
    EXPECT_EQ(resolve_selected_patch_files(w.project, false, {}, &settled), 0);

    // A list set by hand (no reasons) is never replaced, settled or not.
    w.patch().required_file_paths = {"/by/hand.KMP"};
    w.patch().required_file_reasons = TextMap();
    // Changes the set once more so that the cache no longer vouches for the sound. Only the lack
    // of reasons then protects the list.
    testkit::write_file(w.donor().ksf_files[1].path, "newer");
    resolve_selected_patch_files(w.project, false, {}, &settled);
    EXPECT_EQ(w.patch().required_file_paths, std::vector<std::string>{"/by/hand.KMP"});
}

// A set saved again while a run resolves its sounds (another file renamed over its .PCG or its
// UserBank script, its files settled so the run keeps what it read): the sounds after it take
// the new file, never the one the run read first.
TEST(ResolveSelectedPatchFiles, ASetSavedAgainDuringTheRunIsReadAgain) {
    // Makes the files count as settled from the start. Otherwise the run might read them again at
    // each sound merely for being new, and the test would pass without proving anything.
    const testkit::AgedFiles aged;
    const std::vector<testkit::MultisampleFixture> samples = {multisample("PAD_007.KMP", {"MS001.KSF"}),
                                                              multisample("PAD_008.KMP", {"MS002.KSF"})};
    struct Case {
        std::string name;
        DonorSpec before;
        DonorSpec after;
        std::string file;  // the file renamed over
    };
    // In both cases a stale read has a visible result for "Keys". The old .PCG gives it a ROM zone
    // and so no files; the old script does not declare 8 and would leave it "samples_missing".
    // "Pad" is alike in both, as it is resolved before the change.
    const std::vector<Case> cases = {
        {".PCG saved again",
         {.programs = {{.name = "Pad", .hd1_zones = {user_zone(0, 7)}}, {.name = "Keys", .hd1_zones = {rom_zone(0, 1)}}},
          .multisamples = samples, .userbank_lines = userbank({{7, "A"}, {8, "B"}})},
         {.programs = {{.name = "Pad", .hd1_zones = {user_zone(0, 7)}}, {.name = "Keys", .hd1_zones = {user_zone(0, 8)}}},
          .multisamples = samples, .userbank_lines = userbank({{7, "A"}, {8, "B"}})},
         "LIVE.PCG"},
        {"UserBank script saved again",
         {.programs = {{.name = "Pad", .hd1_zones = {user_zone(0, 7)}}, {.name = "Keys", .hd1_zones = {user_zone(0, 8)}}},
          .multisamples = samples, .userbank_lines = userbank({{7, "A"}})},
         {.programs = {{.name = "Pad", .hd1_zones = {user_zone(0, 7)}}, {.name = "Keys", .hd1_zones = {user_zone(0, 8)}}},
          .multisamples = samples, .userbank_lines = userbank({{7, "A"}, {8, "B"}})},
         "LIVE_UserBank.KSC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Two separate sets in one temporary folder: the second is never resolved and only
        // supplies the file to be moved over. Being on one file system, a plain rename can put it
        // in place.
        World w = build_world(dir.path() / "used", c.before);
        const World saved = build_world(dir.path() / "saved", c.after);
        w.add_sound("pad", "Program", w.program_bank, 0, "Pad");
        w.add_sound("keys", "Program", w.program_bank, 1, "Keys");
        std::vector<std::string> order;
        auto progress = [&](std::int64_t, std::int64_t, const std::string& label) {
            order.push_back(label);
            // The callback runs before its sound is resolved, so the file changes after "Pad" was
            // answered from the old one and before "Keys" is looked at.
            if (label == "Keys") fs::rename(saved.root / c.file, w.root / c.file);
        };
        resolve_selected_patch_files(w.project, true, progress);
        ASSERT_EQ(order, (std::vector<std::string>{"Pad", "Keys"}));
        std::vector<std::string> names;
        for (const std::string& path : w.project.patches[1].required_file_paths)
            names.push_back(fs::path(path).filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"PAD_008.KMP", "MS002.KSF"}));
        EXPECT_EQ(w.project.patches[1].resolution_status, "resolved");
    }
}

// A set whose sounds are found by their family and ordinal in the order its script lists its
// .KMP files: "Kanun 2" is the second KANUN multisample the script names.
World kanun_world(const fs::path& dir, int sounds) {
    // The record has no zones and the set no UserBank script, so only the name is left. No .KMP
    // carries a 2, which leaves the ordinal to be counted off in the script's order.
    World w = build_world(dir, {.programs = {{.name = "Kanun 2"}},
                                .multisamples = {multisample("KANUN_A.KMP", {"A.KSF"}), multisample("KANUN_B.KMP", {"B.KSF"}),
                                                 multisample("KANUN_C.KMP", {"C.KSF"})}});
    // All the sounds play the same Program under the same name, so any difference between their
    // answers comes from a change made between them.
    for (int n = 0; n < sounds; ++n) w.add_sound("kanun" + std::to_string(n), "Program", w.program_bank, 0, "Kanun 2");
    return w;
}

void list_kmps_in_script(const World& w, const std::vector<std::string>& kmps) {
    const fs::path script = w.root / "LIVE.KSC";
    // An ASSERT in a helper leaves only the helper, not the test that called it; the failure is
    // still recorded.
    ASSERT_TRUE(fs::exists(script));
    std::vector<std::string> lines{"#KORG Script Version 1.0"};
    for (const std::string& kmp : kmps) lines.push_back("LIVE/" + kmp);
    // Renamed over the script, as a save writes it: another file, settled as the run finds it.
    testkit::write_file(w.root / "saved.tmp", testkit::ksc_text(lines));
    fs::rename(w.root / "saved.tmp", script);
}

// Gives an empty string for a sound without files, so a comparison fails plainly instead of
// calling front() on an empty vector.
std::string first_file(const PatchSelection& patch) {
    return patch.required_file_paths.empty() ? std::string() : fs::path(patch.required_file_paths.front()).filename().string();
}

// The order a set's script gives its .KMP files holds while the script does: one saved again
// between two runs, or during a run between two sounds, gives the sounds after it the new order.
TEST(ResolveSelectedPatchFiles, AScriptSavedAgainGivesTheNewOrderOfItsMultisamples) {
    const testkit::AgedFiles aged;
    CapturedLog log;
    for (const bool during_the_run : {false, true}) {
        SCOPED_TRACE(during_the_run ? "during the run" : "between runs");
        TempDir dir;
        World w = kanun_world(dir.path(), 2);
        // In the order C, A, B the second multisample is KANUN_A. The alphabetical order would
        // give KANUN_B, so the two cannot be confused.
        list_kmps_in_script(w, {"KANUN_C.KMP", "KANUN_A.KMP", "KANUN_B.KMP"});
        int asked = 0;
        auto progress = [&](std::int64_t index, std::int64_t, const std::string&) {
            ++asked;
            // Index 2 is the second sound, so the first has been answered by then. The new order
            // B, C, A makes KANUN_C the second.
            if (during_the_run && index == 2) list_kmps_in_script(w, {"KANUN_B.KMP", "KANUN_C.KMP", "KANUN_A.KMP"});
        };
        resolve_selected_patch_files(w.project, true, progress);
        // Confirms that the callback ran for both sounds, without which the change during the run
        // might not have happened.
        ASSERT_EQ(asked, 2);
        EXPECT_EQ(first_file(w.project.patches[0]), "KANUN_A.KMP");
        EXPECT_EQ(*w.project.patches[0].required_file_reasons.find(w.project.patches[0].required_file_paths[0]),
                  "Ordered KSC family match: Kanun 2 -> KANUN_A.KMP");
        if (!during_the_run) {
            EXPECT_EQ(first_file(w.project.patches[1]), "KANUN_A.KMP");
            list_kmps_in_script(w, {"KANUN_B.KMP", "KANUN_C.KMP", "KANUN_A.KMP"});
            resolve_selected_patch_files(w.project, true);
            EXPECT_EQ(first_file(w.project.patches[0]), "KANUN_C.KMP");
        }
        // Holds in both cases: during the run the second sound already sees the new script, and
        // between runs it is resolved again with the first.
        EXPECT_EQ(first_file(w.project.patches[1]), "KANUN_C.KMP");
    }
}

// Two records of one set in one run (the export's copy of the project beside the project, here
// resolved while the project's run goes on): each sound is answered from its own record's list.
TEST(ResolveSelectedPatchFiles, TwoRecordsOfOneSetInOneRunEachAnswerFromTheirOwnFiles) {
    TempDir dir;
    CapturedLog log;
    World w = kanun_world(dir.path(), 2);
    list_kmps_in_script(w, {"KANUN_C.KMP", "KANUN_A.KMP", "KANUN_B.KMP"});
    Project copy;
    // Resolves the copy in the middle of the outer run, between its two sounds, so anything the
    // run remembers about the set is in use by both records at once.
    auto progress = [&](std::int64_t index, std::int64_t, const std::string&) {
        if (index != 2) return;
        copy = w.project;
        // The copy's record lacks KANUN_A: its second KANUN of the script is KANUN_B.
        std::vector<FileRecord> kmps;
        for (const FileRecord& record : copy.donor_records.front().kmp_files)
            if (record.name != "KANUN_A.KMP") kmps.push_back(record);
        copy.donor_records.front().kmp_files = kmps;
        // Overwriting is needed because the copy was taken after the first sound had been answered
        // and so already carries that sound's list.
        resolve_selected_patch_files(copy, true);
    };
    resolve_selected_patch_files(w.project, true, progress);
    // Covers both directions: the copy must not take the project's remembered list, and the
    // project's second sound, resolved after the copy, must not take the copy's.
    for (const PatchSelection& patch : w.project.patches) EXPECT_EQ(first_file(patch), "KANUN_A.KMP");
    for (const PatchSelection& patch : copy.patches) EXPECT_EQ(first_file(patch), "KANUN_B.KMP");
}

TEST(ResolveSelectedPatchFiles, SoundsWithMissingSamplesAreNeverSettled) {
    TempDir dir;
    CapturedLog log;
    // Number 9 is declared in the script but has no .KMP in the set, so the reference is
    // understood and the file is missing.
    World w = build_world(dir.path(), {.programs = {{.name = "Gone", .hd1_zones = {user_zone(0, 9)}}},
                                       .userbank_lines = userbank({{9, "Gone"}})});
    w.add_sound("p1", "Program", w.program_bank, 0, "Gone");
    Json settled = Json::object();
    resolve_selected_patch_files(w.project, false, {}, &settled);
    // Nothing has changed since the first run, yet it must search again, which the two log events
    // show. A settled entry would hide samples that turn up later.
    resolve_selected_patch_files(w.project, false, {}, &settled);
    EXPECT_EQ(w.patch().resolution_status, "samples_missing");
    EXPECT_EQ(log.count("dependency_unresolved"), 2u);
    EXPECT_FALSE(settled.contains("p1"));
}

TEST(ResolveSelectedPatchFiles, KeepsExistingAnswersUnlessOverwritten) {
    struct Case {
        std::string name;
        bool overwrite;
        bool with_reasons;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"kept without overwrite", false, true, false},
        {"replaced with overwrite", true, true, true},
        {"a list without reasons is never replaced", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        World w = rom_and_user_world(dir.path());
        w.project.patches.erase(w.project.patches.begin());
        PatchSelection& user = w.patch();
        // The path leads to no file, which does not matter here: whether a list is kept depends on
        // its reasons and the overwrite flag, not on the disk.
        user.required_file_paths = {"/old/OLD.KMP"};
        // The reasons mark a list as the resolver's own answer. Without them it counts as set by
        // hand, and even overwrite leaves it alone.
        if (c.with_reasons) user.required_file_reasons["/old/OLD.KMP"] = "old";
        EXPECT_EQ(resolve_selected_patch_files(w.project, c.overwrite), c.replaced ? 1 : 0);
        EXPECT_EQ(user.required_file_paths.front() != "/old/OLD.KMP", c.replaced);
        // The old reason has to go together with the old path: it remains only where there was one
        // and the list was kept.
        EXPECT_EQ(user.required_file_reasons.find("/old/OLD.KMP") != nullptr, c.with_reasons && !c.replaced);
    }
}

}  // namespace
}  // namespace quorvex
