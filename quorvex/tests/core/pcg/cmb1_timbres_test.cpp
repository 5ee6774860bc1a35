/*
 * Exercises reading, locating and rewriting the Program references in a Combination record, which
 * holds 16 timbre blocks of 64 bytes, normally from byte 16. In a block, byte 8 is the bank
 * category, byte 9 the sub-bank, and the Program slot is a little-endian 16-bit number at 10 or
 * 14, chosen by a preferred place per timbre and by which value is in range. Reads and writes both
 * go through that choice, so a write lands where the next read looks. Most tests use zero-filled
 * records, in which each block is plausible and reads slot 0; the last one goes through a
 * generated set and a saved file.
 */
#include "core/pcg/cmb1_timbres.hpp"

#include <gtest/gtest.h>
#include <tuple>
#include "support/files/fixture_files.hpp"
#include "files/held/unique_fd.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "parsers/chunk_reader.hpp"

#include <limits>
#include <random>

#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

// 16 bytes before the blocks plus 16 * 64 makes 1040, the shortest record that holds all timbres
// at the usual start.
constexpr std::size_t FULL = 16 + 16 * 64;

// Low byte first: 300 (0x12C) is stored as 0x2C, 0x01. Values above 127 are written on purpose, to
// make a place look unusable as a Program slot.
void put_u16(Bytes& blob, std::size_t at, int value) {
    blob[at] = static_cast<std::uint8_t>(value);
    blob[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A record whose blocks all read as plausible references.
Bytes combination(std::size_t size = FULL) { return Bytes(size, 0); }

// Worked out here apart from timbre_block_offset, so that a mistake there can't hide in the tests:
// block(3) is 16 + 192 = 208.
std::size_t block(int timbre, std::size_t array_offset = 16) { return array_offset + 64 * static_cast<std::size_t>(timbre); }

TEST(Cmb1Timbres, BlockOffsetsAndTheirRefusal) {
    EXPECT_EQ(timbre_block_offset(3, 0), 192);
    EXPECT_EQ(timbre_block_offset(0), 16);
    // One value past each end of the range. The message is compared exactly, so rewording it
    // breaks this test.
    for (int bad : {16, -1}) {
        try {
            timbre_block_offset(bad);
            ADD_FAILURE() << bad;
        } catch (const ValueError& fault) {
            EXPECT_STREQ(fault.what(), "timbre_index must be 0..15");
        }
    }
}

// The preferred place wins while its value is at most 127; otherwise the other place is taken if
// its value is in range; if neither is, the preferred place is used after all.
TEST(Cmb1Timbres, ProgramSlotOffsetRule) {
    Bytes blob = combination();
    // Timbre 1 prefers 14: 200 there, 5 at 10 -> reads 5 at 10.
    put_u16(blob, block(1) + 14, 200);
    put_u16(blob, block(1) + 10, 5);
    auto one = read_timbre_reference(blob, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->program_slot, 5);
    EXPECT_EQ(one->program_slot_offset, 10);
    put_u16(blob, block(1) + 14, 3);
    EXPECT_EQ(read_timbre_reference(blob, 1)->program_slot, 3);
    EXPECT_EQ(read_timbre_reference(blob, 1)->program_slot_offset, 14);
    // Timbre 0: both places above 127 -> the preferred place, 10.
    put_u16(blob, block(0) + 10, 300);
    put_u16(blob, block(0) + 14, 400);
    EXPECT_EQ(read_timbre_reference(blob, 0)->program_slot, 300);
    EXPECT_EQ(read_timbre_reference(blob, 0)->program_slot_offset, 10);
    // An empty map is the built-in table; {0: 14} moves only timbre 0.
    Bytes both = combination();
    // Each place gets its own value, all of them below 128, so the range test never forces a
    // fallback and the offset returned shows the preference alone.
    for (int t : {0, 1, 2, 14}) {
        put_u16(both, block(t) + 10, 10 + t);
        put_u16(both, block(t) + 14, 14 + t);
    }
    for (int t : {1, 2, 14}) EXPECT_EQ(read_timbre_reference(both, t, {16, {}})->program_slot_offset, 14);
    EXPECT_EQ(read_timbre_reference(both, 0, {16, {{0, 14}}})->program_slot_offset, 14);
    // A map that isn't empty replaces the built-in table as a whole: timbres 1, 2 and 14 have no
    // entry in it and go to 10, although the table sends them to 14.
    for (int t : {1, 2, 14}) EXPECT_EQ(read_timbre_reference(both, t, {16, {{0, 14}}})->program_slot_offset, 10);
    // A map entry outside the block that ends up chosen fails instead of reading outside it.
    Bytes high = combination();
    put_u16(high, block(0) + 10, 500);
    put_u16(high, block(0) + 14, 500);
    // With 500 at both 10 and 14, no place is in range and the mapped 63 is chosen. A 16-bit value
    // there would need byte 64, the first one beyond the block.
    EXPECT_THROW(read_timbre_reference(high, 0, {16, {{0, 63}}}), ValueError);
}

// Reading one timbre needs just that timbre's block to fit, while listing the blocks needs all 16.
// A record that is too short gives an empty result, not an exception.
TEST(Cmb1Timbres, ShortRecordsReadNothing) {
    // Blocks 0 to 3 end at byte 272 exactly; with one byte less, timbre 3 no longer fits.
    Bytes exact(16 + 64 * 4, 0);
    EXPECT_TRUE(read_timbre_reference(exact, 3));
    Bytes one_short(16 + 64 * 4 - 1, 0);
    EXPECT_FALSE(read_timbre_reference(one_short, 3));
    Bytes almost(1039, 0);
    EXPECT_TRUE(iter_cmb1_timbre_blocks(almost).empty());
    // Timbre 14 ends at 16 + 15 * 64 = 976, well within 1039 bytes, so it can be read although the
    // complete list can't be given.
    EXPECT_TRUE(read_timbre_reference(almost, 14));
    EXPECT_EQ(iter_cmb1_timbre_blocks(combination()).size(), 16u);
    // Adding 64 to the largest 64-bit offset would overflow, so the room test has to cope with it
    // without wrapping. A negative start counts as no room as well.
    EXPECT_FALSE(read_timbre_reference(exact, 0, {std::numeric_limits<std::int64_t>::max(), {}}));
    EXPECT_FALSE(read_timbre_reference(exact, 0, {-64, {}}));
    EXPECT_TRUE(iter_cmb1_timbre_blocks(exact, 16, {std::numeric_limits<std::int64_t>::max(), {}}).empty());
    EXPECT_FALSE(write_timbre_program_reference(exact, 0, {1, 1, 1}, {std::numeric_limits<std::int64_t>::max(), {}}));
    // 1104 bytes have room for a 17th block, so the refusal comes from the limit of 16 timbres and
    // not from the length.
    Bytes long_enough(16 + 64 * 17, 0);
    EXPECT_THROW(iter_cmb1_timbre_blocks(long_enough, 17), ValueError);
}

// Fixes key names and their order as well as values. The numbers within each filled struct all
// differ, so two swapped fields would change the text.
TEST(Cmb1Timbres, DictionaryForms) {
    TimbreReference reference{3, 208, 1, 2, 5, 10};
    EXPECT_EQ(dump_json(reference.to_json()),
              R"({"timbreIndex": 3, "blockOffset": 208, "bankCategory": 1, "subBank": 2, "programSlot": 5, "programSlotOffset": 10})");
    Cmb1TimbreRewriteResult empty;
    EXPECT_EQ(dump_json(empty.to_json()), R"({"rewriteCount": 0, "rewrites": [], "warnings": []})");
    TimbreProgramRewrite rewrite{1, 80, 14, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(dump_json(rewrite.to_json()),
              R"({"timbreIndex": 1, "blockOffset": 80, "programSlotOffset": 14, "oldBankCategory": 2, "oldSubBank": 3, "oldProgramSlot": 4, "newBankCategory": 5, "newSubBank": 6, "newProgramSlot": 7})");
}

// Discovery scores a start by how many of its 16 blocks look plausible, and leans towards start 16
// when scores are close. The cases go from records too short for any start, through scores near
// the tipping point, to the largest plausible field values.
TEST(Cmb1Timbres, Discovery) {
    EXPECT_EQ(discover_timbre_array_offset(Bytes{}), std::nullopt);
    EXPECT_EQ(discover_timbre_array_offset(Bytes(1023, 0)), std::nullopt);
    // 1024 bytes hold the 16 blocks in one position only, from 0.
    EXPECT_EQ(discover_timbre_array_offset(Bytes(1024, 0)), 0);
    Bytes implausible(1024, 0);
    // A bank category of 33 is out of range, so nine spoiled blocks leave seven plausible ones,
    // too few for the start to be accepted.
    for (int t = 0; t < 9; ++t) implausible[64 * t + 8] = 33;
    EXPECT_EQ(discover_timbre_array_offset(implausible), std::nullopt);
    // In an all-zero record many starts score 16, start 0 among them; the usual start is still the
    // answer.
    EXPECT_EQ(discover_timbre_array_offset(Bytes(7810, 0)), 16);

    // Mark blocks implausible by bank category so each start gets a chosen score. A byte at
    // record offset x breaks every start s with (x - 8 - s) % 64 == 0 and 0 <= (x - 8 - s) / 64 < 16.
    auto spoil_start_16 = [](Bytes& blob, int count) {
        for (int i = 0; i < count; ++i) blob[16 + 64 * (15 - i) + 9] = 27;  // sub-bank of blocks at 16
    };
    Bytes within_one(7810, 0);
    // Start 16 now scores 15 while start 0 still scores 16, since the spoiled byte 985 isn't a
    // bank field for it. One block behind is forgiven.
    spoil_start_16(within_one, 1);
    EXPECT_EQ(discover_timbre_array_offset(within_one), 16);
    Bytes two_short(7810, 0);
    // At 14 against 16 the preference for start 16 no longer holds, and the lowest start with the
    // full score is taken.
    spoil_start_16(two_short, 2);
    EXPECT_EQ(discover_timbre_array_offset(two_short), 0);

    // Starts 40 and 104 score 16 (one run of 17 clean blocks from 40); start 16 scores 12 and
    // no start below 40 scores 16.
    Bytes picky(7810, 0xFF);
    for (std::size_t k = 0; k < 17; ++k) {
        std::size_t at = 40 + 64 * k;
        // Clears each block from byte 8 on and leaves its first eight bytes at 0xFF, so starts
        // that would read their bank fields there stay implausible.
        std::fill(picky.begin() + static_cast<std::ptrdiff_t>(at + 8), picky.begin() + static_cast<std::ptrdiff_t>(at + 64), 0);
    }
    // Byte 48 of a block counted from 40 is at 88 + 64k, which is the bank category of block k + 1
    // counted from 16. For start 40 it is neither a bank field nor a slot place, so that score
    // stays at 16.
    for (std::size_t k = 0; k < 3; ++k) picky[40 + 64 * k + 48] = 0xFF;  // spoils blocks 1..3 of start 16
    EXPECT_EQ(discover_timbre_array_offset(picky), 40);

    Bytes nothing(7810, 0xFF);  // no start scores 8: the fixed layout
    EXPECT_EQ(discover_timbre_array_offset(nothing), 16);
    Bytes boundary(7810, 0);
    // 32 and 26 are the highest plausible bank category and sub-bank. If either limit were one
    // lower, start 16 would score 0 and could not be chosen.
    for (int t = 0; t < 16; ++t) {
        boundary[16 + 64 * t + 8] = 32;
        boundary[16 + 64 * t + 9] = 26;
    }
    EXPECT_EQ(discover_timbre_array_offset(boundary), 16);
}

// Bank fields are cut to one byte without complaint, 300 becoming 44 and -1 becoming 255, whereas
// the slot has to be within 0 to 127. The slot goes to the place a read would choose, here 14,
// because the 3 there is in range.
TEST(Cmb1Timbres, WritingOneReference) {
    Bytes blob = combination();
    put_u16(blob, block(1) + 14, 3);
    put_u16(blob, block(1) + 10, 99);
    EXPECT_TRUE(write_timbre_program_reference(blob, 1, {300, -1, 127}));
    auto reference = read_timbre_reference(blob, 1);
    EXPECT_EQ(reference->bank_category, 44);
    EXPECT_EQ(reference->sub_bank, 255);
    EXPECT_EQ(reference->program_slot, 127);
    EXPECT_EQ(reference->program_slot_offset, 14);
    EXPECT_EQ(blob[block(1) + 10], 99);  // the other place keeps its bytes

    Bytes before = blob;
    // The last argument names the place directly. Two bytes from 63 would leave the block, which
    // gives false and an unchanged record.
    EXPECT_FALSE(write_timbre_program_reference(blob, 0, {1, 1, 1}, {}, 63));
    EXPECT_EQ(blob, before);
    Bytes short_record(100, 0);
    // Block 5 would start at 336 in a 100-byte record, so the call returns false before it looks
    // at slot 500. The next line shows that the timbre index is tested earlier still and throws
    // even when there is no room.
    EXPECT_FALSE(write_timbre_program_reference(short_record, 5, {1, 1, 500}));  // room test first
    EXPECT_THROW(write_timbre_program_reference(short_record, 16, {1, 1, 500}), ValueError);
}

// Refusals, from a table: each message exact, the buffer unchanged after each.
TEST(Cmb1Timbres, RefusalsLeaveTheRecordUnchanged) {
    // Each call takes the buffer by reference, so the row's own copy can be compared with the base
    // after the exception.
    struct Case {
        std::string name;
        std::function<void(Bytes&)> call;
        std::string message;
    };
    const Case cases[] = {
        {"timbre 16", [](Bytes& b) { write_timbre_program_reference(b, 16, {0, 0, 1}); }, "timbre_index must be 0..15"},
        {"timbre -1", [](Bytes& b) { write_timbre_program_reference(b, -1, {0, 0, 1}); }, "timbre_index must be 0..15"},
        {"slot 128", [](Bytes& b) { write_timbre_program_reference(b, 2, {0, 0, 128}); }, "program_slot must be 0..127"},
        {"slot -1", [](Bytes& b) { write_timbre_program_reference(b, 2, {0, 0, -1}); }, "program_slot must be 0..127"},
        {"remap to 200 after earlier timbres",
         [](Bytes& b) {
             rewrite_cmb1_timbre_program_slots(b, {build_slot_remap_from_allocations(0, 0, 1, 0, 0, 2),
                                                   build_slot_remap_from_allocations(0, 0, 7, 0, 0, 200)});
         },
         "program_slot must be 0..127"},
    };
    // Timbre 0 reads slot 1, which the first mapping may validly turn into 2, and timbre 3 reads
    // 7, which the second would turn into 200. The refusal must leave timbre 0 at 1, so a caller
    // never gets a record that is half rewritten.
    Bytes base = combination();
    put_u16(base, block(0) + 10, 1);
    put_u16(base, block(1) + 10, 1);
    put_u16(base, block(3) + 10, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes blob = base;
        try {
            c.call(blob);
            ADD_FAILURE() << "no refusal";
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), c.message);
        }
        // Compared after the catch, so a partial write made before the throw would show.
        EXPECT_EQ(blob, base);
    }
}

TEST(Cmb1Timbres, RewritingByMappings) {
    Bytes blob = combination();
    put_u16(blob, block(0) + 10, 5);
    blob[block(0) + 8] = 2;
    put_u16(blob, block(1) + 14, 5);  // timbre 1 reads at 14
    put_u16(blob, block(1) + 10, 77);
    // Timbre 2 prefers 14, but the 200 there is out of range, so it reads 9 from place 10.
    put_u16(blob, block(2) + 10, 9);
    put_u16(blob, block(2) + 14, 200);

    Bytes untouched = blob;
    auto none = rewrite_cmb1_timbre_program_slots(untouched, {});
    EXPECT_EQ(dump_json(none.to_json()), R"({"rewriteCount": 0, "rewrites": [], "warnings": []})");
    EXPECT_EQ(untouched, blob);
    Bytes short_record(FULL - 1, 0);
    // The mapping is for slot 0, which each block of this zero-filled record holds, so a count of
    // 0 comes from the missing byte and not from a lack of matches.
    EXPECT_EQ(rewrite_cmb1_timbre_program_slots(short_record, {{0, 0, 0, 0, 0, 9}}).rewrite_count, 0);
    EXPECT_EQ(short_record, Bytes(FULL - 1, 0));

    // 5 -> 9 and 9 -> 12 do not chain.
    Bytes chain = blob;
    // The mappings ask for bank 7/7, but without bank matching just the slot changes. Timbres 0
    // and 1 go from 5 to 9 and timbre 2 from 9 to 12, which makes three; chaining would have
    // carried the first two on to 12.
    auto result = rewrite_cmb1_timbre_program_slots(chain, {{0, 0, 5, 7, 7, 9}, {0, 0, 9, 7, 7, 12}});
    EXPECT_EQ(result.rewrite_count, 3);
    EXPECT_EQ(read_timbre_reference(chain, 0)->program_slot, 9);
    EXPECT_EQ(read_timbre_reference(chain, 0)->bank_category, 2);  // bank fields written back as read
    EXPECT_EQ(read_timbre_reference(chain, 1)->program_slot, 9);
    EXPECT_EQ(read_timbre_reference(chain, 1)->program_slot_offset, 14);
    EXPECT_EQ(chain[block(1) + 10], 77);
    EXPECT_EQ(read_timbre_reference(chain, 2)->program_slot, 12);
    EXPECT_EQ(result.rewrites[0].new_bank_category, 2);
    EXPECT_EQ(result.rewrites[0].old_bank_category, 2);

    // Two mappings for one slot: both recorded, the last one stays.
    Bytes twice = blob;
    // Two timbres hold slot 5 and two mappings name it, which gives four entries. Mappings are
    // matched against the slot as first read; if they were matched against the new value, the 9
    // from the first would hide the second.
    auto doubled = rewrite_cmb1_timbre_program_slots(twice, {{0, 0, 5, 0, 0, 9}, {0, 0, 5, 0, 0, 11}});
    EXPECT_EQ(doubled.rewrite_count, 4);
    EXPECT_EQ(read_timbre_reference(twice, 0)->program_slot, 11);
    EXPECT_EQ(doubled.rewrites[1].old_program_slot, 5);

    // Matching bank fields: timbre 0 has bank category 2, not 0.
    Bytes matched = blob;
    // With the final argument true, the bank category and sub-bank must match too, and in return
    // the mapping's bank is written along with its slot. Timbre 1 is in bank 0/0 and moves to 3/4,
    // while timbre 0 keeps slot 5.
    auto strict = rewrite_cmb1_timbre_program_slots(matched, {{0, 0, 5, 3, 4, 6}}, {}, true);
    EXPECT_EQ(strict.rewrite_count, 1);
    EXPECT_EQ(strict.rewrites[0].timbre_index, 1);
    EXPECT_EQ(read_timbre_reference(matched, 1)->bank_category, 3);
    EXPECT_EQ(read_timbre_reference(matched, 1)->sub_bank, 4);
    EXPECT_EQ(read_timbre_reference(matched, 0)->program_slot, 5);
}

// Property: writing one timbre reference into a random record changes only that block's bank
// category, sub-bank and the two bytes of its chosen Program slot place.
TEST(Cmb1Timbres, PropertyOneReferenceWriteChangesNoOtherBit) {
    // A fixed seed repeats the same 400 rounds, so the round number in a failure message leads
    // back to the same record.
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 400; ++round) {
        std::size_t size = FULL + static_cast<std::size_t>(byte(rng)) * 8;
        Bytes blob(size);
        for (auto& b : blob) b = static_cast<std::uint8_t>(byte(rng));
        // About a third of the rounds take a start from 0 to 199. A late timbre can then run past
        // a short record: start 199 and timbre 15 end at 1223, beyond 1040 bytes, which reaches
        // the branch where nothing is written.
        std::int64_t array_offset = byte(rng) % 3 == 0 ? byte(rng) % 200 : 16;
        int timbre = byte(rng) % 16;
        // Bank fields cover the whole byte range, but the slot is kept below 128, since a larger
        // one would throw instead of testing the write.
        TimbreProgramTarget target{byte(rng), byte(rng), byte(rng) % 128};
        TimbreArrayLayout layout{array_offset, {}};
        Bytes before = blob;
        std::size_t at = static_cast<std::size_t>(array_offset) + 64 * static_cast<std::size_t>(timbre);
        // Taken before the write, because the choice depends on slot bytes that the write
        // replaces.
        int offset = resolve_program_slot_offset(ByteView(blob).sub(at, 64), timbre);
        bool written = write_timbre_program_reference(blob, timbre, target, layout);
        if (at + 64 > size) {
            EXPECT_FALSE(written);
            EXPECT_EQ(blob, before);
            continue;
        }
        ASSERT_TRUE(written);
        for (std::size_t i = 0; i < size; ++i) {
            // The four bytes a write may touch: bank category, sub-bank and both halves of the
            // slot.
            bool own = i == at + 8 || i == at + 9 || i == at + static_cast<std::size_t>(offset) ||
                       i == at + static_cast<std::size_t>(offset) + 1;
            if (!own) {
                ASSERT_EQ(blob[i], before[i]) << "round " << round << " byte " << i;
            }
        }
        EXPECT_EQ(blob[at + 8], target.bank_category);
        EXPECT_EQ(blob[at + 9], target.sub_bank);
        // The shift binds tighter than the OR, so this puts the low and high byte together as a
        // 16-bit number.
        EXPECT_EQ(blob[at + offset] | blob[at + offset + 1] << 8, target.program_slot);
    }
}

// Timbre references written into the Combination records of a generated set read back from the
// saved file through the chunk reader, for both keyboards.
TEST(Cmb1Timbres, ReferencesWrittenIntoAGeneratedSetReadBack) {
    for (testkit::PcgModel model : {testkit::PcgModel::Duderu, testkit::PcgModel::Nautilus}) {
        SCOPED_TRACE(model == testkit::PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        testkit::PcgFixture set(model);
        set.program_bank().count(2).names({"Grand Piano"});
        // Each entry gives timbre, bank category, sub-bank and slot, with an optional place for
        // the slot. Timbre 1 therefore refers to slot 9 of bank 2/1, stored at 14. The record goes
        // in as object 3, the last of the four.
        set.combination_bank().count(4).names({"Empty"}).object(
            3, testkit::pcg_combination_record(model, "Layered Pad", {{0, 0, 0, 5}, {1, 2, 1, 9, 14}, {15, 1, 0, 127}}));
        Bytes data = set.bytes();
        PcgInventory inventory = parse_pcg_inventory_bytes(data);
        const PcgBankMap* combis = nullptr;
        for (const PcgBankMap& bank : inventory.bank_maps)
            if (bank.object_type == "Combination") combis = &bank;
        // Has to stop the test here, since the pointer is dereferenced next. It points into
        // inventory, which must outlive it.
        ASSERT_NE(combis, nullptr);
        const PcgObjectSlot& slot = combis->slots.at(3);
        EXPECT_EQ(slot.name, "Layered Pad");
        // A view into data, not a copy: the writes below change the set itself, and data must not
        // be resized while the view is in use.
        std::span<std::uint8_t> record(data.data() + slot.offset, static_cast<std::size_t>(slot.size));
        std::vector<TimbreReference> read = iter_cmb1_timbre_blocks(ByteView(record));
        ASSERT_EQ(read.size(), 16u);
        EXPECT_EQ(read[1].program_slot, 9);
        EXPECT_EQ(read[1].program_slot_offset, 14);
        EXPECT_EQ(read[15].program_slot, 127);

        Bytes before = data;
        EXPECT_TRUE(write_timbre_program_reference(record, 4, {3, 2, 77}));
        // Only timbre 1 is in bank 2/1 with slot 9, so one rewrite is expected. Timbre 4, written
        // a moment earlier with 3/2 and slot 77, doesn't match.
        auto rewritten = rewrite_cmb1_timbre_program_slots(record, {build_slot_remap_from_allocations(2, 1, 9, 5, 6, 10)}, {}, true);
        EXPECT_EQ(rewritten.rewrite_count, 1);
        auto record_end = static_cast<std::ptrdiff_t>(slot.offset + slot.size);
        // The bytes before and after the record are compared separately, so a write that spills
        // over either edge is caught.
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + slot.offset, before.begin()));
        EXPECT_TRUE(std::equal(data.begin() + record_end, data.end(), before.begin() + record_end));

        testkit::TempDir dir;
        write_file_atomic(dir / "CMB.PCG", ByteView(data));
        Bytes saved;
        // The last argument hands back the bytes that were parsed, so the offsets in this
        // inventory and the bytes they are applied to come from the same read.
        PcgInventory again = parse_pcg_inventory(dir / "CMB.PCG", DEFAULT_PCG_MAX_DEPTH, DEFAULT_PCG_MAX_NAME_CANDIDATES, &saved);
        const PcgBankMap* back = nullptr;
        for (const PcgBankMap& bank : again.bank_maps)
            if (bank.object_type == "Combination") back = &bank;
        ASSERT_NE(back, nullptr);
        const PcgObjectSlot& back_slot = back->slots.at(3);
        EXPECT_EQ(back_slot.name, "Layered Pad");
        ByteView saved_record = ByteView(saved).sub(static_cast<std::size_t>(back_slot.offset), static_cast<std::size_t>(back_slot.size));
        // On a real record the usual start is found from the contents, even after two of its
        // references were changed.
        EXPECT_EQ(discover_timbre_array_offset(saved_record), 16);
        auto four = read_timbre_reference(saved_record, 4);
        EXPECT_EQ((std::tuple{four->bank_category, four->sub_bank, four->program_slot}), (std::tuple{3, 2, 77}));
        auto one = read_timbre_reference(saved_record, 1);
        // The slot is still at 14: the rewrite kept the place it was read from and changed the
        // bank and the number.
        EXPECT_EQ((std::tuple{one->bank_category, one->sub_bank, one->program_slot, one->program_slot_offset}),
                  (std::tuple{5, 6, 10, 14}));
        EXPECT_EQ(read_timbre_reference(saved_record, 0)->program_slot, 5);
    }
}

}  // namespace
}  // namespace quorvex
