// Writing a plan's allocated records into a base: the slot keeps its identity tag, a planned copy
// is written instead of its source, the last of two records for one slot survives, a General MIDI
// repoint is written, and what cannot be kept or fitted blocks the build with the words the user
// reads.
#include <gtest/gtest.h>

#include "core/package/packager_build.hpp"
#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex::packager_detail {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgTimbreEntry;

// Builds a record that can be told apart by its bytes: positions 200 to 263 hold salt plus
// position, wrapped to eight bits, so Bass with salt 30 has 230 at byte 200. The Drum Track pair
// is given slot first, then bank. The default of slot 0 in bank 6 is never allocated by these
// tests, yet records carrying it are written without blocking.
Bytes program(PcgModel model, const std::string& name, std::uint8_t salt, std::uint8_t track_slot = 0,
              std::uint8_t track_bank = 6) {
    Bytes record = testkit::pcg_program_record(model, {.name = name, .drum_track = {{track_slot, track_bank}}});
    for (std::size_t i = 200; i < 264; ++i) record[i] = static_cast<std::uint8_t>(salt + i);
    return record;
}

// The target bank index is fixed at 0 because the base holds a single bank of each type. The
// status decides whether the record gets written, so tests override it to describe objects that
// were reused or found no place.
PcgObjectAllocation allocation(const fs::path& donor, const std::string& type, const std::string& bank, int slot,
                               const std::string& name, const std::string& target_label, int target_slot,
                               const std::string& status = "transplanted") {
    PcgObjectAllocation out;
    out.source = {donor.string(), type, bank, slot, name, ""};
    out.target_bank_label = target_label;
    out.target_bank_index = 0;
    out.target_slot_index = target_slot;
    out.status = status;
    return out;
}

// One run's output: the changed bytes, an inventory parsed from those bytes, and the counts and
// sentences the writer returned.
struct Written {
    Bytes bytes;
    PcgInventory inventory;
    RecordWrite result;

    // Cuts one whole record out of the written bytes, using the first bank of the given type. A
    // type with no bank gives empty bytes. The slot is not range checked, so it must lie inside
    // that bank.
    Bytes record(const std::string& type, std::int64_t slot) const {
        for (const PcgBankMap& bank : inventory.bank_maps)
            if (bank.object_type == type) {
                const PcgObjectSlot& at = bank.slots[static_cast<std::size_t>(slot)];
                return Bytes(bytes.begin() + at.offset, bytes.begin() + at.offset + bank.object_size);
            }
        return {};
    }
};

class PackagerRecords : public ::testing::Test {
protected:
    // The donor's objects refer to each other: Pad in slot 1 has its Drum Track on Drums in slot
    // 2, and the Combination's two timbres play Bass in slot 3 and then Pad. The donor goes to
    // disk because allocations name it by path, while the base stays in memory.
    PackagerRecords() {
        PcgFixture donor(PcgModel::Nautilus);
        auto& programs = donor.program_bank(PcgIdentity::user(0)).count(8);
        programs.object(1, program(PcgModel::Nautilus, "Pad", 10, 2, 17));
        programs.object(2, program(PcgModel::Nautilus, "Drums", 20));
        programs.object(3, program(PcgModel::Nautilus, "Bass", 30));
        Bytes combi = testkit::pcg_combination_record(PcgModel::Nautilus, "Combi", {});
        testkit::pcg_put_timbre_entries(combi, {PcgTimbreEntry{0, 3, 17}, PcgTimbreEntry{1, 1, 17}});
        donor.combination_bank(PcgIdentity::user(0)).count(4).object(0, combi);
        donor_ = donor.write(temp_ / "Donor.PCG");

        PcgFixture base(PcgModel::Nautilus);
        base.program_bank(PcgIdentity::user(0)).count(8).names({"Init Program"});
        base.combination_bank(PcgIdentity::user(0)).count(4);
        base_ = base.bytes();
        base_inventory_ = parse_pcg_inventory_bytes(base_);
        // Labels are read from the parsed base, not spelled out here. Whatever is not a Program
        // bank counts as the Combination bank, which holds only while the base has just these two
        // types.
        for (const PcgBankMap& bank : base_inventory_.bank_maps)
            (bank.object_type == "Program" ? program_label_ : combi_label_) = bank.label;
    }

    // Works on a copy of the base, so a test can write several plans and still compare against
    // untouched bytes. The writer is given the base's inventory; parsing again afterwards makes
    // the assertions read what a later reader of the result would find.
    Written write(const PcgMergePlan& plan) {
        Written out{base_, {}, {}};
        out.result = write_allocated_records(out.bytes, base_inventory_, plan, "nautilus");
        out.inventory = parse_pcg_inventory_bytes(out.bytes);
        return out;
    }

    testkit::TempDir temp_;
    fs::path donor_;
    Bytes base_;
    PcgInventory base_inventory_;
    std::string program_label_;
    std::string combi_label_;
};

// Programs move to slots other than their donor ones (1 to 5, 2 to 6, 3 to 0), so a reference left
// unchanged would fail. Pad is listed before Drums, so its new reference cannot depend on Drums
// having been handled first.
TEST_F(PackagerRecords, RecordsTakeTheSlotsIdentityAndFollowTheirPrograms) {
    PcgMergePlan plan;
    plan.object_allocations = {
        allocation(donor_, "Program", "17", 1, "Pad", program_label_, 5),
        allocation(donor_, "Program", "17", 2, "Drums", program_label_, 6),
        allocation(donor_, "Program", "17", 3, "Bass", program_label_, 0),
        allocation(donor_, "Combination", "7", 0, "Combi", combi_label_, 2),
    };
    // Timbre 2 plays Pad, which the user swapped for a General MIDI Program.
    plan.timbre_repoints[{norm_path(donor_.string()), 7, 0}][1] = Replacement{true, "", 8, 40, "GM Choir"};
    const Written out = write(plan);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(out.result.blocking.empty()) << out.result.blocking.front();
    EXPECT_EQ(out.result.written, 4);

    const Bytes bass = out.record("Program", 0);
    // The first four bytes must still be the base slot's own, while byte 200 below must come from
    // the donor.
    EXPECT_EQ(Bytes(bass.begin(), bass.begin() + 4), Bytes(base_.begin() + base_inventory_.bank_maps[0].slots[0].offset,
                                                           base_.begin() + base_inventory_.bank_maps[0].slots[0].offset + 4));
    EXPECT_EQ(bass[200], static_cast<std::uint8_t>(30 + 200));
    const auto track = hd1_kit_track_decoding::drum_track_reference(out.record("Program", 5));
    ASSERT_TRUE(track);
    // The key is bank first, then slot, the reverse of the order program() takes. Drums went from
    // slot 2 to 6 and its bank number stays 17.
    EXPECT_EQ(track->key(), (std::pair<std::int64_t, std::int64_t>{17, 6}));
    const auto timbres = hd1_timbre_decoding::decode_combi_timbres(out.record("Combination", 2));
    EXPECT_EQ(timbres[0].device_bank_id, 17);
    EXPECT_EQ(timbres[0].program_slot, 0);
    // The repoint wins over the allocation: Pad was placed in slot 5, but this timbre must name
    // bank 8, slot 40. Timbre indexes count from zero here and in the repoint map, so index 1 is
    // the second timbre.
    EXPECT_EQ(timbres[1].device_bank_id, 8);
    EXPECT_EQ(timbres[1].program_slot, 40);
}

TEST_F(PackagerRecords, CopiesAndSharedSlots) {
    PcgMergePlan plan;
    PcgObjectAllocation copy = allocation(donor_, "Program", "17", 3, "Bass", program_label_, 4);
    // Set before object_id() is taken below, so the copy is filed under the id of the very source
    // its allocation carries.
    copy.source.variant = "abc";
    Bytes changed = program(PcgModel::Nautilus, "Bass Copy", 99);
    plan.object_copies[copy.source.object_id()] = {"Bass Copy", changed, {}};
    // Order matters: Drums and the copy both target slot 4, and the copy comes second. The third
    // entry points at slot 3 with a status that must leave that slot alone.
    plan.object_allocations = {allocation(donor_, "Program", "17", 2, "Drums", program_label_, 4), copy,
                               allocation(donor_, "Program", "17", 2, "Drums", program_label_, 3, "duplicate_reused")};
    const Written out = write(plan);
    // Both records for slot 4 count as written, although the second replaces the first.
    EXPECT_EQ(out.result.written, 2);
    const Bytes record = out.record("Program", 4);
    // One byte separates the outcomes: 43 for the copy (299 wrapped), 220 if Drums had survived,
    // 230 if the copy's source had been written instead.
    EXPECT_EQ(record[200], static_cast<std::uint8_t>(99 + 200)) << "the later record of a shared slot survives";
    EXPECT_EQ(out.record("Program", 3), Bytes(base_.begin() + base_inventory_.bank_maps[0].slots[3].offset,
                                              base_.begin() + base_inventory_.bank_maps[0].slots[3].offset +
                                                  base_inventory_.bank_maps[0].object_size))
        << "a reused object is not written";
}

TEST_F(PackagerRecords, WhatCannotBeKeptOrFittedBlocks) {
    // Pad's Drum Track and the Combination's timbres play Programs that found no place.
    PcgMergePlan plan;
    // Two ways to have no place: Drums is listed without capacity at slot -1, and Bass is not
    // listed at all. Pad is placed, so the Combination's second timbre raises nothing.
    plan.object_allocations = {allocation(donor_, "Program", "17", 1, "Pad", program_label_, 5),
                               allocation(donor_, "Program", "17", 2, "Drums", program_label_, -1, "no_capacity"),
                               allocation(donor_, "Combination", "7", 0, "Combi", combi_label_, 1)};
    Written out = write(plan);
    // The whole list is compared, so an extra sentence also fails. Slot numbers are those of the
    // donor, and timbres are counted from one for the user.
    EXPECT_EQ(out.result.blocking,
              (std::vector<std::string>{
                  "'Pad' plays a Drum Track Program that is not in your new set (G 002).",
                  "'Combi' timbre 1 plays a Program that is not in your new set (G 003)."}));
    // Adding to the user's own set, the same sentences name that set.
    plan.own_set = "MINE";
    EXPECT_EQ(write(plan).result.blocking,
              (std::vector<std::string>{"'Pad' plays a Drum Track Program that is not in your set MINE (G 002).",
                                        "'Combi' timbre 1 plays a Program that is not in your set MINE (G 003)."}));

    // A DUDERU Program whose tail holds data cannot be cut to the NAUTILUS size.
    PcgFixture duderu(PcgModel::Duderu);
    Bytes long_record = program(PcgModel::Duderu, "Wide", 40);
    // The record has 4960 bytes and the slot takes 4954, so only positions 4954 to 4959 would be
    // cut. A nonzero byte there means that cutting would lose data.
    long_record[4958] = 7;
    duderu.program_bank(PcgIdentity::user(0)).count(2).object(0, long_record);
    const fs::path duderu_path = duderu.write(temp_ / "Duderu.PCG");
    // Replaces the earlier allocations, leaving the size as the sole reason to block.
    plan.object_allocations = {allocation(duderu_path, "Program", "17", 0, "Wide", program_label_, 1)};
    out = write(plan);
    ASSERT_EQ(out.result.blocking.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the sentence open.
    EXPECT_EQ(out.result.blocking[0].rfind("'Wide' cannot be fitted into Program " + program_label_ +
                                               " 001: Cannot truncate object blob from 4960 to 4954 bytes",
                                           0),
              0u)
        << out.result.blocking[0];
}

TEST_F(PackagerRecords, AdaptedRecordsSayOncePerProgramThatTheirKitStaysBehind) {
    // Two DUDERU Programs playing Drum Kit 170 fitted into NAUTILUS slots: the carrier passes over
    // records of another size, so each one says once that its kit does not come along.
    PcgFixture duderu(PcgModel::Duderu);
    auto& bank = duderu.program_bank(PcgIdentity::user(0)).count(4);
    // Both Programs use the same kits, 170 and 171, in their two zones. That separates one line
    // per Program from one line per kit or per zone.
    for (int slot : {0, 1})
        bank.object(static_cast<std::size_t>(slot),
                    testkit::pcg_program_record(PcgModel::Duderu,
                                                {.name = "Kit " + std::to_string(slot), .mode_byte = 2,
                                                 .hd1_zones = {{1, 0, 1, testkit::pcg_numbered_bank_field(0), 170},
                                                               {2, 0, 1, testkit::pcg_numbered_bank_field(0), 171}}}));
    const fs::path duderu_path = duderu.write(temp_ / "Kits.PCG");
    PcgMergePlan plan;
    plan.object_allocations = {allocation(duderu_path, "Program", "17", 0, "Kit 0", program_label_, 1),
                               allocation(duderu_path, "Program", "17", 1, "Kit 1", program_label_, 2)};
    const Written out = write(plan);
    // A kit left behind is a warning only: both records are still written.
    EXPECT_TRUE(out.result.blocking.empty()) << out.result.blocking.front();
    EXPECT_EQ(out.result.written, 2);
    std::vector<std::string> kit_lines;
    // Other warnings may be present, so only lines about kits are kept for the comparison.
    for (const std::string& line : out.result.warnings)
        if (line.find("Drum Kit") != std::string::npos) kit_lines.push_back(line);
    EXPECT_EQ(kit_lines, (std::vector<std::string>{
                             "'Kit 0' plays Drum Kit 170, which cannot travel with a sound made for the other keyboard.",
                             "'Kit 1' plays Drum Kit 170, which cannot travel with a sound made for the other keyboard."}));
}

}  // namespace
}  // namespace quorvex::packager_detail
