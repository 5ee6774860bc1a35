/*
 * Checks that the sixteen 188-byte timbre entries of a Combination record are found, decoded and
 * repointed correctly. One helper builds a record from a chosen model and a few hand-written
 * entries, and the tests feed it to the decoder, to the list of programs it refers to and to the
 * in-place rewriter. None of these calls is told the model, so the place of the table has to come
 * from the record itself. Program pairs are written bank first, then slot, the reverse of the
 * order in the fixture entries.
 */
#include "core/objects/hd1_timbre_decoding.hpp"

#include <gtest/gtest.h>

#include "core/pcg/cmb1_timbres.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

namespace timbres = hd1_timbre_decoding;
using testkit::PcgModel;
using testkit::PcgTimbreEntry;

// Gives the offsets at which the buffers differ, in rising order. The loop runs to the length of a
// and indexes b with it, so b must be at least as long; a longer tail of b is not compared.
std::vector<std::size_t> timbre_byte_diff(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

// Entries that are not listed stay at bank 0, slot 0 with a switched-off mode, so a remap of (0,
// 0) can reach them too.
Bytes combination(PcgModel model, const std::vector<PcgTimbreEntry>& entries) {
    Bytes record = testkit::pcg_combination_record(model, "Layers", {{0, 1, 2, 40}, {5, 3, 4, 60}});
    testkit::pcg_put_timbre_entries(record, entries);
    return record;
}

TEST(Hd1TimbreDecoding, TableInBothBankOrders) {
    struct Case {
        std::string name;
        PcgModel model;
        std::size_t first;
    };
    for (const Case& c : {Case{"duderu", PcgModel::Duderu, 4806}, Case{"nautilus", PcgModel::Nautilus, 2636}}) {
        SCOPED_TRACE(c.name);
        std::vector<PcgTimbreEntry> entries;
        // Banks cycle through 17, 18 and 19 while the slot grows by 3, so no two pairs are equal
        // and the count of 16 references holds. Entry 15 gets slot 45 and bank 17 + 15 % 3 = 17.
        for (int i = 0; i < 16; ++i)
            entries.push_back({i, static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(17 + i % 3), 0x30});
        const Bytes record = combination(c.model, entries);
        EXPECT_EQ(timbres::program_table_offset(record), c.first);
        const auto decoded = timbres::decode_combi_timbres(record);
        ASSERT_EQ(decoded.size(), 16u);
        EXPECT_EQ(decoded[15], (timbres::CombiTimbre{15, 45, 17, true, 1, 16}));
        EXPECT_EQ(timbres::combi_program_references(record).size(), 16u);
    }
}

TEST(Hd1TimbreDecoding, ShortRecords) {
    const Bytes full = combination(PcgModel::Nautilus, {{0, 1, 2, 0x30}});
    // Sixteen entries from 2636 would end at 5644, five bytes past this cut. The count of five
    // fits the other offset: entries start at 4806, 4994, 5182, 5370 and 5558, and the next, at
    // 5746, lies beyond the end.
    EXPECT_EQ(timbres::decode_combi_timbres(Bytes(full.begin(), full.begin() + 5639)).size(), 5u);
    EXPECT_TRUE(timbres::decode_combi_timbres(Bytes(4807, 0)).empty());
    // An entry counts once its first two bytes are there: 4806 + 2 = 4808. With the mode byte cut
    // off the channel reads 16, whereas a mode byte of 0x00 that is present gives channel 0.
    const auto one = timbres::decode_combi_timbres(Bytes(4808, 0));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (timbres::CombiTimbre{0, 0, 0, false, 0, 16}));
    Bytes small(100, 0);
    EXPECT_TRUE(timbres::combi_program_references(small).empty());
    // Idle rewriting is on and (0, 0) is mapped, so the zero bytes would match if any were taken
    // for an entry.
    EXPECT_TRUE(timbres::rewrite_combi_timbre_programs(small, {{{0, 0}, {1, 1}}}, true).empty());
}

TEST(Hd1TimbreDecoding, ModeBytes) {
    struct Case {
        std::uint8_t mode;
        int status;
        int channel;
        bool plays;
        bool keyboard;
        bool external;
    };
    // The top three bits give the status and the low five the channel: 0x21 is status 1 on channel
    // 1, and 0x90 is status 4 on channel 16. Among these cases status 1 alone plays, and it
    // follows the keyboard on channels 0 and 16 but not on 1. Statuses 3 and 4 send MIDI out
    // instead.
    const Case cases[] = {
        {0x30, 1, 16, true, true, false},   {0x20, 1, 0, true, true, false},   {0x21, 1, 1, true, false, false},
        {0x70, 3, 16, false, false, true},  {0x90, 4, 16, false, false, true}, {0x50, 2, 16, false, false, false},
        {0xF0, 7, 16, false, false, false}, {0x00, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        const Bytes record = combination(PcgModel::Duderu, {{0, 9, 20, c.mode}});
        const timbres::CombiTimbre timbre = timbres::decode_combi_timbres(record)[0];
        EXPECT_EQ(timbre.status, c.status);
        EXPECT_EQ(timbre.midi_channel, c.channel);
        EXPECT_EQ(timbre.plays, c.plays);
        EXPECT_EQ(timbre.keyboard(), c.keyboard);
        EXPECT_EQ(timbre.sends_midi_out(), c.external);
        // The second argument takes in timbres that do not play as well, so (20, 9) must turn up
        // for the switched-off modes and stay out just for the external ones.
        const auto references = timbres::combi_program_references(record, true);
        const bool named = std::find(references.begin(), references.end(), timbres::ProgramPair{20, 9}) != references.end();
        EXPECT_EQ(named, !c.external);
    }
    EXPECT_FALSE(timbres::status_name(2));
    EXPECT_EQ(timbres::status_name(4), "EX2");
}

TEST(Hd1TimbreDecoding, RewriteChangesOnlyTheReferenceBytes) {
    const std::vector<PcgTimbreEntry> entries{
        {0, 5, 18, 0x30},   // plays (18, 5)
        {1, 5, 18, 0x21},   // plays the same pair
        {2, 0, 0, 0x00},    // switched off at (0, 0)
        {3, 0, 0, 0x30},    // plays (0, 0)
        {4, 7, 18, 0x70},   // EXT
        {5, 6, 18, 0x90},   // EX2
        {6, 8, 18, 0x30},   // mapped to itself
        {7, 9, 18, 0x30},   // mapped out of range
        {8, 10, 18, 0x30},  // mapped to a negative slot
        {9, 11, 19, 0x30},  // not in the map
    };
    // Entries 4 and 5 have usable targets here and still must not change, because they are
    // external. The bank 256 does not fit a byte and -1 is no slot, so those two targets are
    // passed over rather than cut down to a byte.
    const std::map<timbres::ProgramPair, timbres::ProgramPair> remap{
        {{18, 5}, {20, 100}}, {{0, 0}, {21, 1}},  {{18, 7}, {20, 7}},  {{18, 6}, {20, 6}},
        {{18, 8}, {18, 8}},   {{18, 9}, {256, 5}}, {{18, 10}, {5, -1}},
    };
    for (const bool idle : {false, true}) {
        SCOPED_TRACE(idle);
        for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
            const Bytes before = combination(model, entries);
            Bytes after = before;
            const auto rewrites = timbres::rewrite_combi_timbre_programs(after, remap, idle);
            const std::size_t table = timbres::program_table_offset(before);
            std::vector<int> indices;
            for (const auto& rewrite : rewrites) indices.push_back(rewrite.timbre_index);
            // With idle timbres, the untouched switched-off entries 10..15 at (0, 0) follow as well.
            EXPECT_EQ(indices, idle ? (std::vector<int>{0, 1, 2, 3, 10, 11, 12, 13, 14, 15}) : (std::vector<int>{0, 1, 3}));
            std::vector<std::size_t> expected;
            for (int index : indices) {
                // In the Duderu table timbre 3 starts at 4806 + 3 * 188 = 5370, so 5370 and 5371
                // are expected. The indices rise, which keeps this list in the same order as the
                // byte diff.
                const std::size_t entry = table + 188 * static_cast<std::size_t>(index);
                for (std::size_t at : {entry, entry + 1})
                    if (before[at] != after[at]) expected.push_back(at);
            }
            EXPECT_EQ(timbre_byte_diff(before, after), expected);
            // Decoding again shows the new pairs; the CMB1 blocks are untouched.
            const auto decoded = timbres::decode_combi_timbres(after);
            EXPECT_EQ(decoded[0].device_bank_id, 20);
            EXPECT_EQ(decoded[0].program_slot, 100);
            EXPECT_EQ(decoded[3].device_bank_id, 21);
            EXPECT_EQ(iter_cmb1_timbre_blocks(after), iter_cmb1_timbre_blocks(before));
            EXPECT_EQ(dump_json(rewrites[0].to_dict()),
                      R"({"timbreIndex": 0, "entryOffset": )" + std::to_string(table) +
                          R"(, "oldDeviceBankId": 18, "oldProgramSlot": 5, "newDeviceBankId": 20, "newProgramSlot": 100, "plays": true})");
            if (idle) {
                // With idle timbres included, position 2 of the result is timbre 2, which is
                // switched off; without them it is timbre 3, which plays.
                EXPECT_FALSE(rewrites[2].plays);
            }
        }
    }
    Bytes untouched = combination(PcgModel::Duderu, entries);
    EXPECT_TRUE(timbres::rewrite_combi_timbre_programs(untouched, {}).empty());
}

}  // namespace
}  // namespace quorvex
