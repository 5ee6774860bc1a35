/*
 * Checks how numbered records are found in a PCG file and how wave sequence references are read
 * out of single records. Two tests build a whole set with PcgFixture, pass it through parse() and
 * compare the numbered list, including the placeholders that fill gaps. The other two build one
 * wave sequence or program record in memory and need no inventory. Expected offsets, sizes and
 * counts are literals, so a layout change in the code under test shows up here.
 */
#include "core/objects/waveseq_steps.hpp"

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

using namespace waveseq_steps;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Keeps the inventory beside the bytes it was parsed from, because record offsets are positions in
// exactly those bytes.
struct Parsed {
    Bytes bytes;
    PcgInventory inventory;
};

Parsed parse(const PcgFixture& set) {
    Parsed out{set.bytes(), {}};
    out.inventory = parse_pcg_inventory_bytes(out.bytes);
    return out;
}

TEST(WaveseqSteps, NumbersRecordsAcrossBanks) {
    struct Case {
        std::string name;
        bool internal_first;
        std::size_t internal_base;
        std::size_t user_base;
        std::size_t length;
    };
    // A bank starts at its own base, or after the records already numbered if that is further on.
    // Internal first: 0-149, a gap, then user bank 1 at 182-213, so 214 in all. User first: 182
    // placeholders, 182-213, then the internal bank at 214, so 214 + 150 = 364.
    for (const Case& c : {Case{"internal first", true, 0, 182, 214}, Case{"user first", false, 214, 182, 364}}) {
        SCOPED_TRACE(c.name);
        PcgFixture set(PcgModel::Nautilus);
        auto add_internal = [&] { set.wave_sequence_bank(PcgIdentity::internal(0)).count(150).name(3, "Internal 3"); };
        auto add_user = [&] { set.wave_sequence_bank(PcgIdentity::user(1)).count(32).name(0, "User 0"); };
        if (c.internal_first) {
            add_internal();
            add_user();
        } else {
            add_user();
            add_internal();
        }
        const Parsed parsed = parse(set);
        const auto records = wave_sequence_offsets(parsed.inventory, parsed.bytes);
        // Stops the test on a wrong length, since the lookups below index without a bounds check.
        ASSERT_EQ(records.size(), c.length);
        auto name_of = [&](std::size_t number) {
            const NumberedRecord& r = records[number];
            return std::string(reinterpret_cast<const char*>(parsed.bytes.data() + r.offset + 4));
        };
        EXPECT_EQ(name_of(c.internal_base + 3), "Internal 3");
        EXPECT_EQ(name_of(c.user_base), "User 0");
        EXPECT_EQ(records[c.internal_base + 1].size, 2216u);
        if (c.internal_first) {
            // Number 160 lies in the gap between 150 and 182: it exists but is empty, so the
            // lookup gives empty bytes. A number outside the list, such as 214 or -1, gives no
            // value at all.
            EXPECT_TRUE(records[160].is_placeholder());
            EXPECT_EQ(wave_sequence_at(parsed.inventory, parsed.bytes, 160), Bytes{});
            EXPECT_FALSE(wave_sequence_at(parsed.inventory, parsed.bytes, 214));
            EXPECT_FALSE(wave_sequence_at(parsed.inventory, parsed.bytes, -1));
            EXPECT_EQ(wave_sequence_at(parsed.inventory, parsed.bytes, 182)->size(), 2216u);
        }
    }
}

TEST(WaveseqSteps, EmptyAndForeignBanks) {
    PcgFixture set(PcgModel::Nautilus);
    // A user bank whose header counts no record (its identity word still stands where it begins).
    set.wave_sequence_bank(PcgIdentity::user(2)).count(1).declared_count(0);
    // This bank has no base of its own, so it takes the next number, and its records keep the 40
    // bytes set here.
    set.wave_sequence_bank(PcgIdentity::tag(0, 1)).count(3).object_size(40);
    const Parsed parsed = parse(set);
    const auto records = wave_sequence_offsets(parsed.inventory, parsed.bytes);
    ASSERT_EQ(records.size(), 214u + 3u);  // placeholders up to user bank 2's base, then the foreign bank
    EXPECT_TRUE(records[213].is_placeholder());
    EXPECT_EQ(records[214].size, 40u);

    // Drum Kits are numbered by the same walk.
    PcgFixture kits(PcgModel::Duderu);
    kits.drum_kit_bank(PcgIdentity::user(0)).count(2).object_size(64);
    const Parsed kit_set = parse(kits);
    const auto kit_records = numbered_records(kit_set.inventory, kit_set.bytes, "DKT1", 40, 16);
    // User bank 0 starts at 40, so two records end the list at 42.
    ASSERT_EQ(kit_records.size(), 42u);
    EXPECT_EQ(kit_records[40].size, 64u);
}

TEST(WaveseqSteps, StepsThatPlay) {
    const Bytes field = testkit::pcg_numbered_bank_field(1);
    struct Case {
        std::uint8_t end_step;
        std::size_t steps;
        std::size_t last_offset;
    };
    // The end step is the index of the last step played, so 9 means ten steps, the last at 45 + 9
    // * 34 = 351. Values past 63 are held to 64 steps: 255 gives the same result as 63.
    for (const Case& c : {Case{0, 1, 45}, Case{63, 64, 2187}, Case{255, 64, 2187}, Case{9, 10, 45 + 9 * 34}}) {
        SCOPED_TRACE(int(c.end_step));
        const Bytes record =
            testkit::pcg_wave_sequence_record("Steps", c.end_step, {{0, field, 0xC005}, {63, field, 0x0101}});
        const auto offsets = step_field_offsets(record);
        ASSERT_EQ(offsets.size(), c.steps);
        EXPECT_EQ(offsets.back(), c.last_offset);
        const auto references = step_references(record);
        // The top bits of the stored 0xC005 are not part of the number, while 0x0101 below comes
        // back whole.
        EXPECT_EQ(references[0].number, 5);
        EXPECT_EQ(Bytes(references[0].field.begin(), references[0].field.end()), field);
        if (c.steps == 64) {
            EXPECT_EQ(references[63].number, 0x0101);
        }
    }
    // One byte short of a full 2216-byte record yields no steps.
    EXPECT_TRUE(step_field_offsets(Bytes(2215, 0)).empty());
}

TEST(WaveseqSteps, WaveSequencesOfAProgram) {
    const Bytes rom = testkit::pcg_numbered_bank_field(0);
    testkit::PcgProgramRecord program{.name = "Waves", .mode_byte = 0,
                                      .hd1_zones = {{1, 0, 2, rom, 0xC00C}, {1, 1, 2, rom, 12}, {1, 2, 1, rom, 3},
                                                    {2, 0, 2, rom, 40}, {2, 7, 2, rom, 7}}};
    struct Case {
        std::uint8_t mode;
        std::vector<std::uint16_t> expected;
    };
    // Mode 0 takes only the zones whose first value is 1, and mode 1 adds those with 2; 0x08 reads
    // as 0, and 3 gives nothing. Numbers come back sorted and without repeats: 0xC00C and 12 merge
    // into one 12, and 7 precedes 40. Number 3 never appears, as its zone's third value is 1, not
    // 2.
    for (const Case& c : {Case{0, {12}}, Case{0x08, {12}}, Case{1, {7, 12, 40}}, Case{3, {}}}) {
        SCOPED_TRACE(int(c.mode));
        program.mode_byte = c.mode;
        EXPECT_EQ(program_wave_sequence_numbers(testkit::pcg_program_record(PcgModel::Duderu, program)), c.expected);
    }
    EXPECT_TRUE(program_wave_sequence_numbers(Bytes(4000, 2)).empty());
}

}  // namespace
}  // namespace quorvex
