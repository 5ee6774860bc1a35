/*
 * Exercises the search for Sampling Mode zones that will play nothing, from record bytes up to a
 * project report. Record tests build Program bytes, scan them into layers and blank those layers
 * in place. Folder tests write .KMP files and links to see which sample numbers a set holds, and
 * look up the set owning a .PCG. The fixture joins both: sets are collected, written and
 * registered once, then sounds are placed and the report compares what each lacks with what other
 * sets supply. Builders count zones from 0, results from 1.
 */
#include "core/timbres/mute_layers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/timbres/usersample_survey.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "support/files/open_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgHd1Zone;
using testkit::PcgModel;
using testkit::pcg_numbered_bank_field;
using testkit::pcg_program_record;
using testkit::TempDir;
using testkit::write_file;

// Bank codes for pcg_numbered_bank_field. A mono zone is silent when its number is not held, while
// a stereo zone is silent even when it is.
constexpr std::uint16_t kMono = 2;
constexpr std::uint16_t kStereo = 3;

// The kind decides whether the number matters at all: 1 plays a multisample, 0 is an off zone and
// 2 a Wave Sequence, so the scan passes over the last two whatever their bank and number.
PcgHd1Zone zone(int oscillator, int zone_index, std::uint8_t kind, std::uint16_t bank, std::uint16_t number) {
    return {oscillator, zone_index, kind, pcg_numbered_bank_field(bank), number};
}

// A Program whose zones cover every case the silent-layer scan tells apart (zones 0-based here).
Bytes mixed_program(PcgModel model) {
    return pcg_program_record(model, {.name = "Mixed",
                                      .hd1_zones = {
                                          zone(1, 0, 1, kMono, 5),     // held
                                          zone(1, 1, 1, kMono, 7),     // not held: silent
                                          zone(1, 2, 0, kMono, 9),     // zone off
                                          zone(1, 3, 2, kMono, 9),     // Wave Sequence zone
                                          zone(1, 4, 1, 0, 9),         // factory ROM
                                          zone(1, 5, 1, 4, 9),         // EXs library
                                          zone(2, 0, 1, kMono, 0),     // number 0: silent
                                          zone(2, 7, 1, kStereo, 5),   // stereo: silent though held
                                      }});
}

// Both arguments count from 1. Zones are 22 bytes apart, so zone 8 lies 154 bytes after zone 1,
// and oscillator 2 starts 466 bytes after oscillator 1: 2779 + 466 + 154 = 3399. The shorter
// record has everything 6 bytes earlier.
TEST(MuteLayers, ZoneOffsetsFollowTheRecordLayout) {
    EXPECT_EQ(zone_field_offset(4960, 1, 1), 2779u);
    EXPECT_EQ(zone_field_offset(4954, 1, 1), 2773u);
    EXPECT_EQ(zone_field_offset(4960, 2, 8), 3399u);
    // One byte off a known size is refused, since an offset guessed for an unknown layout would
    // point into unrelated data.
    EXPECT_THROW(zone_field_offset(4959, 1, 1), KeyError);
}

TEST(MuteLayers, SilentLayersOfBothRecordLayouts) {
    // Each entry is oscillator, zone and number, the first two counted from 1: the builder's
    // zone(1, 1, ...) with number 7 comes back as {1, 2, 7}.
    const std::vector<MuteLayer> expected = {{1, 2, 7}, {2, 1, 0}, {2, 8, 5}};
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        SCOPED_TRACE(model == PcgModel::Duderu ? "duderu" : "nautilus");
        const Bytes record = mixed_program(model);
        // Number 0 stays silent although 0 is in the held set, so holding a multisample numbered 0
        // does not rescue such a zone.
        EXPECT_EQ(mute_layers(record, {0, 5}), expected);
        // The numbers are a set, so 5 appears once for its two zones. The four zones numbered 9
        // add nothing because none of them is a Sampling Mode zone.
        EXPECT_EQ(sampling_numbers(record), (SamplingNumbers{0, 5, 7}));
        // Nothing held: every Sampling Mode zone is silent, still in walk order.
        EXPECT_EQ(mute_layers(record, {}), (std::vector<MuteLayer>{{1, 1, 5}, {1, 2, 7}, {2, 1, 0}, {2, 8, 5}}));
    }
}

TEST(MuteLayers, NumberWordKeepsFourteenBitsAndOtherSizesHoldNothing) {
    Bytes record = pcg_program_record(PcgModel::Duderu, {.name = "Top", .hd1_zones = {zone(2, 7, 1, kMono, 0)}});
    // These two bytes are the number word of oscillator 2 zone 8, low byte first, 17 bytes after
    // its bank field at 3399. They read 0xC005, and dropping the top two bits leaves 5.
    record[3416] = 0x05;
    record[3417] = 0xC0;
    EXPECT_EQ(sampling_numbers(record), (SamplingNumbers{5}));
    EXPECT_TRUE(mute_layers(record, {5}).empty());
    EXPECT_EQ(mute_layers(record, {6}), (std::vector<MuteLayer>{{2, 8, 5}}));

    // The scans answer a record of unknown size with an empty result, where zone_field_offset
    // throws. A caller can therefore scan without checking the size first.
    Bytes cut(record.begin(), record.end() - 1);
    EXPECT_TRUE(mute_layers(cut, {}).empty());
    EXPECT_TRUE(sampling_numbers(cut).empty());
}

TEST(MuteLayers, SwitchOffEmptiesTheZonesOnce) {
    Bytes record = mixed_program(PcgModel::Duderu);
    const std::vector<MuteLayer> silent = mute_layers(record, {5});
    // The factory zone (oscillator 1 zone 5) is listed too and must stay as it is.
    std::vector<MuteLayer> asked = silent;
    asked.push_back({1, 5, 9});
    // Twenty bytes from 2866 to 2885: the kind byte in front of zone 5's bank field, the field
    // itself and the three bytes behind it, which is the whole stretch that switching off would
    // change.
    const Bytes factory_before(record.begin() + 2779 + 4 * 22 - 1, record.begin() + 2779 + 4 * 22 + 19);

    // The result counts zones that changed, not zones asked for: four are listed, but the factory
    // one does not count.
    EXPECT_EQ(switch_off(record, asked), 3);
    EXPECT_TRUE(mute_layers(record, {5}).empty());
    // Only oscillator 1 zone 1 still asks for a Sampling Mode number. The stereo zone with the
    // same number is gone too.
    EXPECT_EQ(sampling_numbers(record), (SamplingNumbers{5}));
    const std::size_t at = zone_field_offset(record.size(), 1, 2);
    const Bytes empty_field = pcg_numbered_bank_field(0);
    // An emptied zone has its kind set to 0, its bank field set to code 0 and its number cleared,
    // so no stale reference survives in a zone that is merely off.
    EXPECT_EQ(record[at - 1], 0);
    EXPECT_TRUE(std::equal(empty_field.begin(), empty_field.end(), record.begin() + static_cast<std::ptrdiff_t>(at)));
    EXPECT_EQ(record[at + 16], 0);
    EXPECT_EQ(record[at + 17], 0);
    EXPECT_EQ(record[at + 18], 0);
    EXPECT_EQ(Bytes(record.begin() + 2779 + 4 * 22 - 1, record.begin() + 2779 + 4 * 22 + 19), factory_before);

    // The same list a second time finds nothing left to switch off, so repeating the step is
    // harmless to the record.
    EXPECT_EQ(switch_off(record, asked), 0);

    Bytes before_bad_layers = record;
    for (const MuteLayer& bad : {MuteLayer{0, 1, 5}, MuteLayer{3, 1, 5}, MuteLayer{1, 0, 5}, MuteLayer{2, 9, 5}}) {
        try {
            // The valid layer comes first on purpose. Zone 1 still plays number 5, so a routine
            // that wrote as it went would empty it before meeting the bad entry; the comparison
            // after the loop shows that the whole list is checked first.
            switch_off(record, {{1, 1, 5}, bad});
            ADD_FAILURE() << "no fault for oscillator " << bad.oscillator << " zone " << bad.zone;
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), "A silent layer is on oscillator 1 or 2, zone 1 to 8, not oscillator " +
                                                     std::to_string(bad.oscillator) + ", zone " +
                                                     std::to_string(bad.zone) + ".");
        }
    }
    EXPECT_EQ(record, before_bad_layers);

    Bytes odd(100, 0);
    // With nothing to switch off the size is not questioned. One layer is enough to make the
    // unknown layout a KeyError, and the bytes stay as they were.
    EXPECT_EQ(switch_off(odd, {}), 0);
    EXPECT_THROW(switch_off(odd, {{1, 1, 5}}), KeyError);
    EXPECT_EQ(odd, Bytes(100, 0));
}

TEST(MuteLayers, HeldNumbersOfASetFolder) {
    TempDir temp;
    // The sample folder carries the set's own name inside the set folder, hence SET twice.
    const fs::path samples = temp / "SET" / "SET";
    auto kmp = [&](const std::string& name, std::string bytes) { write_file(samples / name, bytes); };
    testkit::KmpFixture numbered;
    numbered.number = 41;
    numbered.zones = {testkit::KmpZoneFixture{}};
    kmp("Stored.KMP", testkit::kmp_bytes(numbered));       // MNO1 says 41, the name says nothing
    numbered.number = 42;
    kmp("Brass007.KMP", testkit::kmp_bytes(numbered));     // MNO1 wins over the name
    kmp("Strings012.kmp", "no chunks");                    // name rule: 12
    kmp("Strings1234.KMP", "no chunks");                   // last three digits: 234
    kmp("Strings.KMP", "no chunks");                       // no number at all
    kmp("Cut.KMP", "MNO1\x00\x00");                        // too short for the number
    kmp("BANK000.KMP", "no chunks");                       // 0 with samples beside it
    write_file(samples / "BANK000" / "one.ksf", "x");
    kmp("NONE000.KMP", "no chunks");                       // 0 with an empty sample folder
    fs::create_directories(samples / "NONE000");
    write_file(samples / "NONE000" / "._one.KSF", "x");

    const DonorRecord donor = testkit::donor_record_for(temp / "SET", "d1");
    ASSERT_EQ(donor.kmp_files.size(), 8u);
    EXPECT_EQ(held_sampling_numbers(donor), (SamplingNumbers{0, 12, 41, 42, 234}));
    // A donor record listing no .KMP files holds no numbers, and it needs no folder on disk to say
    // so.
    EXPECT_TRUE(held_sampling_numbers(DonorRecord{}).empty());
    // Out of open files, which numbers the set holds is not known: never fewer numbers.
    EXPECT_TRUE(testkit::fails_out_of_open_files([&] { held_sampling_numbers(donor); }));
}

// The set's folder is listed as the request holds it: a link in it lends no sample, and another
// folder put at its name since lends none of its samples or scripts, while the held one's answer.
TEST(MuteLayers, ASetFolderIsListedAsHeldNoLinkLendingAnything) {
    TempDir temp;
    const fs::path set = temp / "SET";
    const fs::path samples = set / "SET";
    const std::string uuid = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";
    write_file(temp / "outside" / "MS000000.KSF", "x");
    write_file(set / "SET.PCG", "x");
    write_file(set / "SET.KSC", "#KORG Script Version 1.0\n#uuid:" + uuid + "\n");
    for (const char* name : {"LINKED000.KMP", "INNER000.KMP", "PLAIN001.KMP"}) write_file(samples / name, "no chunks");
    // The record is taken before the links exist, so it lists three .KMP files. Two of them end in
    // 000 and count only with a sample beside them; PLAIN001 gives 1 from its name alone.
    const DonorRecord donor = testkit::donor_record_for(set, "d1");
    fs::create_directory_symlink(temp / "outside", samples / "LINKED000");
    fs::create_directories(samples / "INNER000");
    fs::create_symlink(temp / "outside" / "MS000000.KSF", samples / "INNER000" / "MS000000.KSF");

    // The scope has to outlive both lookups below, because it is what keeps the set folder held
    // while its path is given to another folder.
    const SetFolderScope scope({SetFolderScope::Root{set, std::nullopt, false, donor.id}});
    EXPECT_EQ(held_sampling_numbers(donor), (SamplingNumbers{1}));

    // The new folder at the old path has real samples in both 000 folders, so reopening by path
    // would add 0 to the numbers. It has no SET.KSC either, so the uuid can come only from the
    // folder that was moved.
    fs::rename(set, temp / "moved");
    write_file(set / "SET.PCG", "x");
    write_file(samples / "INNER000" / "MS000000.KSF", "x");
    write_file(samples / "LINKED000" / "MS000000.KSF", "x");
    EXPECT_EQ(held_sampling_numbers(donor), (SamplingNumbers{1}));
    EXPECT_EQ(userbank_uuid_beside(set_ref_of(donor), "SET.PCG"), uuid);
}

TEST(MuteLayers, OwningSetOfAPcg) {
    TempDir temp;
    write_file(temp / "A" / "Set.PCG", "a");
    write_file(temp / "B" / "Other.PCG", "b");
    fs::create_directory_symlink(temp / "A", temp / "link");
    Project project;
    DonorRecord first;
    first.id = "first";
    // The wanted file is second in the list, so the search has to look past a set's first .PCG.
    first.pcg_files = {FileRecord{.path = (temp / "B" / "Other.PCG").string()},
                       FileRecord{.path = (temp / "A" / "Set.PCG").string()}};
    // Both sets list the same files, which makes every match ambiguous; the first record in the
    // project wins.
    DonorRecord second = first;
    second.id = "second";
    project.donor_records = {first, second};

    struct Case {
        const char* name;
        fs::path asked;
        const char* expected;  // nullptr: none
    };
    const Case cases[] = {
        {"same path", temp / "A" / "Set.PCG", "first"},
        {"other letter case", temp / "A" / "SET.pcg", "first"},
        {"through a link", temp / "link" / "Set.PCG", "first"},
        {"dotted path", temp / "B" / ".." / "A" / "Set.PCG", "first"},
        {"listed by no set", temp / "C.PCG", nullptr},
        {"path holding a NUL", fs::path(std::string("/x\0y", 4)), nullptr},
    };
    // Letter case, links and dotted parts do not hide a match, and a path that no file system call
    // can take, such as one holding a NUL, gives no set instead of an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DonorRecord* found = donor_for_pcg(project, c.asked);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, c.expected);
    }
    EXPECT_EQ(donor_for_pcg(Project{}, temp / "A" / "Set.PCG"), nullptr);
}

// Sets on disk for the silent-layer report. Program bank A (device id 0) and Combination bank A
// of each .PCG; .KMP files named by their numbers.
class PlacedSoundsWithMuteLayers : public ::testing::Test {
protected:
    using Programs = std::vector<std::pair<std::string, std::vector<std::uint16_t>>>;

    // A set whose Program bank holds the named Programs (each playing mono Sampling Mode numbers).
    testkit::PcgFixture& new_set(const std::string& id, const std::string& name, const Programs& programs,
                                 const std::vector<int>& held) {
        // A Program's place in the list is its slot, and its numbers fill oscillator 1 from zone 1
        // on, so a Program can be given at most eight numbers.
        auto pcg = std::make_unique<testkit::PcgFixture>(PcgModel::Duderu);
        auto& bank = pcg->program_bank(testkit::PcgIdentity::internal(0));
        for (std::size_t index = 0; index < programs.size(); ++index) {
            std::vector<PcgHd1Zone> zones;
            for (std::uint16_t number : programs[index].second)
                zones.push_back(zone(1, static_cast<int>(zones.size()), 1, kMono, number));
            bank.object(index, pcg_program_record(PcgModel::Duderu, {.name = programs[index].first, .hd1_zones = zones}));
        }
        for (int number : held) {
            // The number is read from the last three digits of the name, since the file has no
            // chunks. A held number of 0 would also need a sample folder, which is not made here.
            char file[16];
            std::snprintf(file, sizeof file, "MS%03d.KMP", number);
            write_file(temp_ / id / "SAMPLES" / file, "no chunks");
        }
        // The fixture sits behind a pointer, so the returned reference stays good when the vector
        // grows and moves its entries.
        sets_.push_back({id, name, std::move(pcg)});
        return *sets_.back().pcg;
    }

    // Writes every set and enters it into the project.
    void write_sets() {
        for (const auto& set : sets_) {
            set.pcg->write(temp_ / set.id / (set.id + ".PCG"));
            DonorRecord donor = testkit::donor_record_for(temp_ / set.id, set.id);
            donor.name = set.name;
            project_.donor_records.push_back(donor);
        }
    }

    // The returned reference lasts until the next call, which may move the vector. Target slots
    // count from 100 in the order of placing, so the third sound gets "U-A 102".
    PatchSelection& place(const std::string& set, const std::string& kind, int slot, const std::string& name) {
        PatchSelection patch;
        patch.id = "p" + std::to_string(project_.patches.size());
        patch.type = kind;
        patch.donor_record_id = set;
        patch.source_pcg_path = (temp_ / set / (set + ".PCG")).string();
        patch.source_reference_type = kind;
        patch.source_reference_bank = "0";
        patch.source_reference_slot = std::to_string(slot);
        patch.name = name;
        patch.target_slot = "U-A " + std::to_string(100 + project_.patches.size());
        project_.patches.push_back(patch);
        return project_.patches.back();
    }

    std::vector<Json> report() {
        std::vector<Json> out;
        for (const SoundWithMuteLayers& sound : placed_sounds_with_mute_layers(project_)) out.push_back(sound.to_dict());
        return out;
    }

    struct Set {
        std::string id;
        std::string name;
        std::unique_ptr<testkit::PcgFixture> pcg;
    };
    TempDir temp_;
    std::vector<Set> sets_;
    Project project_;
};

Json sound(const std::string& slot, const std::string& name, int layers, std::vector<std::string> programs,
           std::vector<std::string> others) {
    return SoundWithMuteLayers{slot, name, layers, std::move(programs), std::move(others)}.to_dict();
}

TEST_F(PlacedSoundsWithMuteLayers, ReportsSoundsWithTheSetsThatHoldTheirSamples) {
    // Pad lacks 7 and " Pad " has the number 0, so each has one silent layer; Held lacks nothing.
    // Idle would lack 9, but its timbre does not play.
    testkit::PcgFixture& source =
        new_set("SRC", "Source", {{"Pad", {5, 7}}, {" Pad ", {0}}, {"Held", {5}}, {"Idle", {9}}}, {5});
    Bytes combination = testkit::pcg_combination_record(PcgModel::Duderu, "Layers", {});
    testkit::pcg_put_timbre_entries(combination, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 3, 0, 0x00}, {4, 2, 0}});
    source.combination_bank(testkit::PcgIdentity::internal(0)).object(0, combination);
    // This Program has zone bytes asking for the missing number 7, but it lies in an EXi bank, so
    // they must not be taken for silent layers.
    source.exi_program_bank().object(0, pcg_program_record(PcgModel::Duderu, {.name = "ExiPad", .hd1_zones = {zone(1, 0, 1, kMono, 7)}}));
    new_set("OTHER", "Other set", {{"Lead", {3}}, {"PAD", {7, 5}}}, {5, 7});
    new_set("PARTIAL", "Partial", {{"Pad", {7}}}, {5});       // plays 7 but does not ship it
    new_set("NAMELESS", "Nameless", {{"Lead", {7}}}, {7});    // ships 7, no Program named Pad
    // Some holds 7 but not 5 and is still offered, because a set has to supply the missing numbers
    // and not those the source already holds.
    new_set("SOME", "Some", {{"Pad", {7}}, {"Pad", {8}}}, {7, 8, 9});
    write_sets();

    // The report trims the custom name and prefers it to the patch name.
    place("SRC", "Program", 0, "Pad").custom_name = "  My Pad ";
    place("SRC", "Program", 2, "Held");                      // all its samples at home
    place("SRC", "Combination", 0, "Layers");
    place("SRC", "Program", 0, "Unticked").selected = false;
    place("SRC", "Program", 0, "Parked").target_slot.clear();
    // The EXi bank's device id is read back from the written file, so the test does not depend on
    // which id the fixture gives it.
    const PcgInventory inventory = parse_pcg_inventory(temp_ / "SRC" / "SRC.PCG");
    auto exi_bank = std::find_if(inventory.bank_maps.begin(), inventory.bank_maps.end(),
                                 [](const PcgBankMap& bank) { return bank.source_tag == "MBK1"; });
    ASSERT_NE(exi_bank, inventory.bank_maps.end());
    place("SRC", "Program", 0, "ExiPad").source_reference_bank = std::to_string(exi_bank->device_bank_id);
    place("GONE", "Program", 0, "From no set");

    // Unticked, parked, EXi and ownerless sounds drop out. The Combination's two layers are one
    // from Pad, counted once for its two timbres, and one from " Pad ", whose name is trimmed,
    // hence the name twice.
    const std::vector<Json> expected = {
        sound("U-A 100", "My Pad", 1, {"Pad"}, {"Other set", "Some"}),
        // Timbres 0 and 1 play Pad once; timbre 2 plays the other Pad (number 0, looked up nowhere);
        // timbre 3 does not play; timbre 4 plays Held.
        sound("U-A 102", "Layers", 2, {"Pad", "Pad"}, {"Other set", "Some"}),
    };
    EXPECT_EQ(report(), expected);
}

TEST_F(PlacedSoundsWithMuteLayers, NothingPlacedOrNoSilentLayers) {
    new_set("SRC", "Source", {{"Pad", {5}}}, {5});
    new_set("OTHER", "Other", {{"Pad", {5}}}, {5});
    write_sets();
    // The two sets are complete, so the report is empty before anything is placed and also after,
    // when 5 turns out to be held.
    EXPECT_TRUE(report().empty());
    place("SRC", "Program", 0, "Pad");
    EXPECT_TRUE(report().empty());
    // Without a sample folder in its own set the sound is listed; the set itself is never offered.
    project_.donor_records[0].kmp_files.clear();
    EXPECT_EQ(report(), (std::vector<Json>{sound("U-A 100", "Pad", 1, {"Pad"}, {"Other"})}));
    // Without its .PCG the other set has no Program to offer, but the sound stays in the report
    // with an empty list.
    project_.donor_records[1].pcg_files.clear();
    EXPECT_EQ(report(), (std::vector<Json>{sound("U-A 100", "Pad", 1, {"Pad"}, {})}));
}

TEST(MuteLayers, SetsHoldingTheSamples) {
    // Each candidate has a name, its held numbers and, per folded Program name, one number set for
    // each Program of that name.
    const std::vector<OtherSetCandidate> candidates = {
        {"all", {3, 4}, {{"pad", {{4}, {3, 4}}}}},
        {"held lacks one", {3}, {{"pad", {{3, 4}}}}},
        {"program lacks one", {3, 4}, {{"pad", {{3}, {4}}}}},
        {"other name", {3, 4}, {{"lead", {{3, 4}}}}},
    };
    // The name is trimmed and folded and 0 is dropped, leaving 3 and 4 to find. One single Program
    // must play both: the third candidate has them split over two Programs and fails.
    EXPECT_EQ(sets_holding_the_samples(" PAD ", {0, 3, 4}, candidates), (std::vector<std::string>{"all"}));
    // When 0 is the only number there is nothing to look for, and the answer is no set, not every
    // set.
    EXPECT_TRUE(sets_holding_the_samples("Pad", {0}, candidates).empty());
}

TEST(MuteLayers, SoundRecordDictionary) {
    SoundWithMuteLayers sound{"U-A 001", "Pad", 3, {"Pad", "Pad"}, {"Other set"}};
    // Comparing the dumped text fixes the order of the keys as well as their names.
    EXPECT_EQ(sound.to_dict().dump(),
              R"({"targetSlot":"U-A 001","name":"Pad","layers":3,"programs":["Pad","Pad"],"otherSets":["Other set"]})");
}

}  // namespace
}  // namespace quorvex
