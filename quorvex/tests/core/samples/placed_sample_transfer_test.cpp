// How a placed sound's samples travel into the new set, and what its files weigh.
#include "core/samples/sample_transfer.hpp"

#include <gtest/gtest.h>

#include "core/objects/hd1_ms_decoding.hpp"
#include "models/project_schema.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgTimbreEntry;
using testkit::TempDir;

// Used in two forms that must name the same bank: parsed into bytes for the zone of Program 0, and
// as text for the donor folder. If they differed, Program 0 would no longer play the bank of its
// own set and the "ships" cases would fail.
constexpr std::string_view OWN_BANK = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40aa";
constexpr PcgModel MODEL = PcgModel::Duderu;

// The record has a single zone, and the caller's field decides whose multisample 5 it plays. The 5
// goes with the {5} that TransferWorld hands to userbank_donor_set, so changing one means changing
// the other.
Bytes program(const std::string& name, const Bytes& field) {
    Bytes record = testkit::pcg_program_record(MODEL, {.name = name, .hd1_zones = {{1, 0, 1, field, 5}}});
    return record;
}

// Each entry reads as timbre, Program, bank: {1, 0, 17} makes timbre 1 play Program 0 of bank 17.
// The record is made without timbres first and the entries are then written into it, so an empty
// list leaves a Combination that plays nothing.
Bytes placed_combination(const std::string& name, const std::vector<PcgTimbreEntry>& entries) {
    Bytes record = testkit::pcg_combination_record(MODEL, name, {});
    testkit::pcg_put_timbre_entries(record, entries);
    return record;
}

// Programs of user bank 17: 0 plays the set's own bank ("ships"), 1 the ROM, 2 an EXs library a
// DUDERU lacks ("builtin"). Combinations of bank 0: 0 plays all three, 1 ROM and own, 2 ROM only,
// 3 no Program.
struct TransferWorld {
    TempDir temp;
    Project project;
    fs::path pcg;

    // The PCG must be complete before the donor folder is made, because the folder is built around
    // its bytes. The path of the PCG in that folder is kept so that sound() can point at it and a
    // test can delete it.
    TransferWorld() {
        auto own = *hd1_ms_decoding::parse_uuid(OWN_BANK);
        PcgFixture set(MODEL);
        auto& programs = set.program_bank(PcgIdentity::user(0)).count(3);
        programs.object(0, program("Own", Bytes(own.begin(), own.end())));
        programs.object(1, program("Rom", testkit::pcg_numbered_bank_field(0)));
        programs.object(2, program("Exs", testkit::pcg_numbered_bank_field(100)));
        auto& combis = set.combination_bank(PcgIdentity::internal(0)).count(4);
        combis.object(0, placed_combination("All", {{0, 0, 17}, {1, 1, 17}, {2, 2, 17}}));
        combis.object(1, placed_combination("Ships", {{0, 1, 17}, {1, 0, 17}}));
        combis.object(2, placed_combination("Rom", {{0, 1, 17}}));
        combis.object(3, placed_combination("None", {}));
        // Held in a local so that both iterators passed below come from one buffer.
        Bytes bytes = set.bytes();
        testkit::SetFolder folder = testkit::userbank_donor_set(temp.path(), "SET", OWN_BANK, {5}, 997,
                                                                std::string(bytes.begin(), bytes.end()));
        pcg = folder.pcg;
        project.output.target_device = "duderu";
        project.donor_records.push_back(testkit::donor_record_for(folder.root, "d1"));
    }

    // Bank and slot stay text, as a project stores them, which lets the cases pass "-1", "1a" or
    // an empty slot. The target slot is the same for every sound, so a class can differ through
    // the source reference alone.
    PatchSelection sound(std::string type, std::string bank, std::string slot) const {
        PatchSelection patch;
        patch.donor_record_id = "d1";
        patch.source_pcg_path = pcg.string();
        patch.source_reference_type = std::move(type);
        patch.source_reference_bank = std::move(bank);
        patch.source_reference_slot = std::move(slot);
        patch.target_slot = "001";
        return patch;
    }
};

TEST(PlacedSampleTransfer, ClassesOfPlacedSounds) {
    TransferWorld w;
    struct Case {
        std::string name;
        std::string type, bank, slot;
        std::string expected;
    };
    // The type is read without regard to case or outer blanks, and "combi" works as well as
    // "Combination". Slot 3 is the first one past the three Programs and slot 4 the first past the
    // four Combinations. What cannot be found falls back by type: a Program, a Song or no type
    // gives "rom", a Combination gives "combi".
    const std::vector<Case> cases = {
        {"own samples", " PROGRAM ", "17", "0", "ships"},
        {"the ROM", "Program", "17", "1", "rom"},
        {"an EXs the keyboard lacks", "program", "17", "2", "builtin"},
        {"a Song", "Song", "17", "0", "rom"},
        {"no type", "", "17", "0", "rom"},
        {"a slot past the bank", "Program", "17", "3", "rom"},
        {"a bank the set lacks", "Program", "40", "0", "rom"},
        {"a negative slot", "Program", "17", "-1", "rom"},
        {"a slot with a letter", "Program", "17", "1a", "rom"},
        {"a Combination of all three", "Combination", "0", "0", "builtin"},
        {"a Combination of ROM and own", "combi", "0", "1", "ships"},
        {"a Combination of the ROM", "Combination", "0", "2", "rom"},
        {"a Combination of no Program", "Combination", "0", "3", "combi"},
        {"a Combination past the bank", "Combination", "0", "4", "combi"},
        {"a Combination without a slot", "Combination", "0", "", "combi"},
    };
    // One cache serves all the cases, or the count of bank searches after the loop would show
    // nothing.
    TransferCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placement_transfer_class(w.project, w.sound(c.type, c.bank, c.slot), cache), c.expected);
    }
    // The set was searched for its bank once for the whole run.
    EXPECT_EQ(cache.userbank_uuid.size(), 1u);
    EXPECT_EQ(cache.userbank_uuid.begin()->second, std::string(OWN_BANK));

    // A set file that is gone: a Program plays the ROM as far as can be told, a Combination cannot
    // be told.
    fs::remove(w.pcg);
    // A new cache, because the first was filled while the PCG was still there and what it
    // remembers could hide that the file is gone.
    TransferCache fresh;
    EXPECT_EQ(placement_transfer_class(w.project, w.sound("Program", "17", "0"), fresh), "rom");
    EXPECT_EQ(placement_transfer_class(w.project, w.sound("Combination", "0", "0"), fresh), "combi");
}

// One class stands for the whole Combination, and the order of the parts does not matter:
// "builtin" wins over "ships", and "ships" over "rom". With rom, ships and builtin together the
// answer is "builtin". An empty list gives "combi", the same word as for a Combination that cannot
// be read.
TEST(PlacedSampleTransfer, RollUpOfACombination) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(rollup_combi_transfer_class(V{}), "combi");
    EXPECT_EQ(rollup_combi_transfer_class(V{"rom", "ships", "builtin"}), "builtin");
    EXPECT_EQ(rollup_combi_transfer_class(V{"ships", "rom"}), "ships");
    EXPECT_EQ(rollup_combi_transfer_class(V{"rom", "rom"}), "rom");
}

TEST(PlacedSampleTransfer, FilesCountOnceByTheirResolvedPath) {
    TempDir temp;
    fs::create_directories(temp / "set" / "sub");
    testkit::write_file(temp / "set" / "A.KSF", "abc");
    // The two spellings differ in the case of the file and of its folder, and one goes through
    // "sub" and back. Equal keys mean that both the case and the ".." are gone from the key.
    EXPECT_EQ(resolved_key((temp / "set" / "sub" / ".." / "a.ksf").string()),
              resolved_key((temp / "SET" / "A.KSF").string()));
    SizeMap sizes{{resolved_key((temp / "set" / "A.KSF").string()), 3000}};
    PatchSelection patch;
    patch.required_file_paths = {(temp / "set" / "A.KSF").string(), (temp / "set" / "sub" / ".." / "A.KSF").string(),
                                 (temp / "set" / "unknown.KSF").string()};
    // The first two paths share one key and count once, giving 3000 and not 6000. The third has no
    // entry in the size map and adds nothing.
    EXPECT_EQ(patch_sample_bytes(patch, sizes), 3000);
}

// The donor grows from step to step, so each check also covers the files before it. MS000 has no
// folder, MS001 has a sample but is not number 0, and BANK000 counts only once its folder holds
// more than .DS_Store. The lower-case s.ksf is enough.
TEST(PlacedSampleTransfer, MultisampleZeroHasSamplesOnlyWithAFolderOfSamples) {
    TempDir temp;
    DonorRecord donor;
    // Puts the file on disk and lists it in the donor record as well, so that the two agree.
    auto kmp = [&](const std::string& stem) {
        testkit::write_file(temp / (stem + ".KMP"), "kmp");
        donor.kmp_files.push_back({.path = (temp / (stem + ".KMP")).string(), .name = stem + ".KMP"});
    };
    kmp("MS000");  // no folder
    EXPECT_FALSE(ms0_has_samples(donor));
    kmp("MS001");
    testkit::write_file(temp / "MS001" / "S.KSF", "x");
    EXPECT_FALSE(ms0_has_samples(donor));
    kmp("BANK000");
    testkit::write_file(temp / "BANK000" / ".DS_Store", "x");
    EXPECT_FALSE(ms0_has_samples(donor));
    testkit::write_file(temp / "BANK000" / "s.ksf", "x");
    EXPECT_TRUE(ms0_has_samples(donor));
}

}  // namespace
}  // namespace quorvex
