#include "core/timbres/mute_layers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/pcg_fixture.hpp"
#include "support/sample_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"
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

constexpr std::uint16_t kMono = 2;
constexpr std::uint16_t kStereo = 3;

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

TEST(MuteLayers, ZoneOffsetsFollowTheRecordLayout) {
    EXPECT_EQ(zone_field_offset(4960, 1, 1), 2779u);
    EXPECT_EQ(zone_field_offset(4954, 1, 1), 2773u);
    EXPECT_EQ(zone_field_offset(4960, 2, 8), 3399u);
    EXPECT_THROW(zone_field_offset(4959, 1, 1), KeyError);
}

TEST(MuteLayers, SilentLayersOfBothRecordLayouts) {
    const std::vector<MuteLayer> expected = {{1, 2, 7}, {2, 1, 0}, {2, 8, 5}};
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        SCOPED_TRACE(model == PcgModel::Duderu ? "duderu" : "nautilus");
        const Bytes record = mixed_program(model);
        EXPECT_EQ(mute_layers(record, {0, 5}), expected);
        EXPECT_EQ(sampling_numbers(record), (SamplingNumbers{0, 5, 7}));
        // Nothing held: every Sampling Mode zone is silent, still in walk order.
        EXPECT_EQ(mute_layers(record, {}), (std::vector<MuteLayer>{{1, 1, 5}, {1, 2, 7}, {2, 1, 0}, {2, 8, 5}}));
    }
}

TEST(MuteLayers, NumberWordKeepsFourteenBitsAndOtherSizesHoldNothing) {
    Bytes record = pcg_program_record(PcgModel::Duderu, {.name = "Top", .hd1_zones = {zone(2, 7, 1, kMono, 0)}});
    record[3416] = 0x05;
    record[3417] = 0xC0;
    EXPECT_EQ(sampling_numbers(record), (SamplingNumbers{5}));
    EXPECT_TRUE(mute_layers(record, {5}).empty());
    EXPECT_EQ(mute_layers(record, {6}), (std::vector<MuteLayer>{{2, 8, 5}}));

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
    const Bytes factory_before(record.begin() + 2779 + 4 * 22 - 1, record.begin() + 2779 + 4 * 22 + 19);

    EXPECT_EQ(switch_off(record, asked), 3);
    EXPECT_TRUE(mute_layers(record, {5}).empty());
    EXPECT_EQ(sampling_numbers(record), (SamplingNumbers{5}));
    const std::size_t at = zone_field_offset(record.size(), 1, 2);
    const Bytes empty_field = pcg_numbered_bank_field(0);
    EXPECT_EQ(record[at - 1], 0);
    EXPECT_TRUE(std::equal(empty_field.begin(), empty_field.end(), record.begin() + static_cast<std::ptrdiff_t>(at)));
    EXPECT_EQ(record[at + 16], 0);
    EXPECT_EQ(record[at + 17], 0);
    EXPECT_EQ(record[at + 18], 0);
    EXPECT_EQ(Bytes(record.begin() + 2779 + 4 * 22 - 1, record.begin() + 2779 + 4 * 22 + 19), factory_before);

    EXPECT_EQ(switch_off(record, asked), 0);

    Bytes odd(100, 0);
    EXPECT_EQ(switch_off(odd, {}), 0);
    EXPECT_THROW(switch_off(odd, {{1, 1, 5}}), KeyError);
    EXPECT_EQ(odd, Bytes(100, 0));
}

TEST(MuteLayers, HeldNumbersOfASetFolder) {
    TempDir temp;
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
    EXPECT_TRUE(held_sampling_numbers(DonorRecord{}).empty());
}

TEST(MuteLayers, OwningSetOfAPcg) {
    TempDir temp;
    write_file(temp / "A" / "Set.PCG", "a");
    write_file(temp / "B" / "Other.PCG", "b");
    fs::create_directory_symlink(temp / "A", temp / "link");
    Project project;
    DonorRecord first;
    first.id = "first";
    first.pcg_files = {FileRecord{.path = (temp / "B" / "Other.PCG").string()},
                       FileRecord{.path = (temp / "A" / "Set.PCG").string()}};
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

TEST(MuteLayers, SoundRecordDictionary) {
    SoundWithMuteLayers sound{"U-A 001", "Pad", 3, {"Pad", "Pad"}, {"Other set"}};
    EXPECT_EQ(sound.to_dict().dump(),
              R"({"targetSlot":"U-A 001","name":"Pad","layers":3,"programs":["Pad","Pad"],"otherSets":["Other set"]})");
}

}  // namespace
}  // namespace quorvex
