/*
 * Covers the two bytes by which a Program names its Drum Track Program: reading them, repointing
 * one record and repointing a whole bank in place. Test records come from the fixture writer with
 * a chosen slot and bank. The write tests compare the bytes before and after, so a stray write
 * anywhere else in the record shows up. The record length decides which layout applies, and a
 * length that fits neither gives no reference.
 */
#include "core/objects/hd1_kit_track_decoding.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

using namespace hd1_kit_track_decoding;
using testkit::PcgModel;

// The fixture takes the pair as slot, bank, whereas the keys and targets of the decoder are bank,
// slot. Keep the two orders apart when adding rows.
Bytes program(PcgModel model, std::uint8_t slot, std::uint8_t bank) {
    return testkit::pcg_program_record(model, {.name = "Drums", .drum_track = std::pair{slot, bank}, .fill_seed = 17});
}

// Lists the positions where the two differ. b must be at least as long as a, which holds here
// because the rewrites work in place.
std::vector<std::size_t> diff(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

TEST(Hd1KitTrackDecoding, ReadsReferences) {
    const auto duderu = drum_track_reference(program(PcgModel::Duderu, 5, 18));
    ASSERT_TRUE(duderu);
    // The bank byte follows the slot byte directly. In a NAUTILUS record the pair sits six bytes
    // earlier, at 2686.
    EXPECT_EQ(dump_json(duderu->to_dict()), R"({"deviceBankId": 18, "programSlot": 5, "slotOffset": 2692, "bankOffset": 2693})");
    EXPECT_EQ(drum_track_reference(program(PcgModel::Nautilus, 5, 18))->slot_offset, 2686u);

    struct Case {
        std::string name;
        Bytes record;
        std::optional<bool> high_banks;
        bool found;
    };
    // Slots end at 127. Bank 31 is accepted only in a NAUTILUS record and only with high banks
    // asked for, and 51 is too high even then. A GM bank can be read as a reference, though the
    // tests below show it is never repointed.
    const Case cases[] = {
        {"4956 bytes", Bytes(4956, 0), std::nullopt, false},
        {"empty", Bytes{}, std::nullopt, false},
        {"nautilus bank 31", program(PcgModel::Nautilus, 3, 31), std::nullopt, false},
        {"nautilus bank 31, high banks", program(PcgModel::Nautilus, 3, 31), true, true},
        {"nautilus bank 51, high banks", program(PcgModel::Nautilus, 3, 51), true, false},
        {"duderu bank 31, high banks", program(PcgModel::Duderu, 3, 31), true, false},
        {"slot 128", program(PcgModel::Duderu, 128, 18), std::nullopt, false},
        {"slot 255", program(PcgModel::Duderu, 255, 18), std::nullopt, false},
        {"bank 255", program(PcgModel::Duderu, 1, 255), std::nullopt, false},
        {"GM bank", program(PcgModel::Duderu, 1, 8), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drum_track_reference(c.record, c.high_banks).has_value(), c.found);
    }
}

TEST(Hd1KitTrackDecoding, RepointsOneProgram) {
    struct Case {
        std::string name;
        std::uint8_t bank;
        std::pair<std::int64_t, std::int64_t> target;
        bool written;
    };
    // A target needs a bank that fits in one byte, a slot below 128 and a place other than the
    // present one. Bank 200 meets that and is written, although reading it back yields nothing.
    const Case cases[] = {
        {"in range", 18, {200, 3}, true},   {"to bank 20", 18, {20, 3}, true},   {"slot 128", 18, {20, 128}, false},
        {"same pair", 18, {18, 5}, false},
        {"GM bank", 8, {20, 5}, false},     {"bank 256", 18, {256, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = program(PcgModel::Duderu, 5, c.bank);
        Bytes after = before;
        const auto rewrite = rewrite_drum_track_program(after, {{{c.bank, 5}, c.target}});
        EXPECT_EQ(rewrite.has_value(), c.written);
        if (!c.written) {
            // A refused rewrite must leave the record untouched, with neither of the two bytes
            // written.
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(dump_json(rewrite->to_dict()),
                  R"({"oldDeviceBankId": 18, "oldProgramSlot": 5, "newDeviceBankId": )" + std::to_string(c.target.first) +
                      R"(, "newProgramSlot": 3, "slotOffset": 2692, "bankOffset": 2693})");
        EXPECT_EQ(diff(before, after), (std::vector<std::size_t>{2692, 2693}));
        // Reading again gives the new place; bank 200 lies beyond what a reference may hold.
        const auto reread = drum_track_reference(after);
        if (c.target.first == 200) {
            EXPECT_FALSE(reread);
        } else {
            ASSERT_TRUE(reread);
            EXPECT_EQ(reread->key(), c.target);
        }
    }
    Bytes record = program(PcgModel::Duderu, 5, 18);
    EXPECT_FALSE(rewrite_drum_track_program(record, {}));
}

TEST(Hd1KitTrackDecoding, RepointsAWholeBank) {
    const std::size_t size = 4954;
    const std::size_t start = 20;
    // Puts 20 filler bytes before the records, so a start offset that was ignored would change the
    // wrong bytes. cut takes bytes off the end to leave the last record incomplete.
    auto bank_of = [&](const std::vector<std::uint8_t>& banks, std::size_t cut = 0) {
        Bytes chunk(start, 0xAA);
        for (std::uint8_t bank : banks) {
            Bytes record = program(PcgModel::Nautilus, 9, bank);
            chunk.insert(chunk.end(), record.begin(), record.end());
        }
        chunk.resize(chunk.size() - cut);
        return chunk;
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> banks;
        std::size_t cut;
        std::map<std::int64_t, std::int64_t> map;
        std::int64_t header_count;
        std::int64_t expected;
    };
    // Only whole records count: with one byte missing from the third, two are changed although the
    // header says three. A header count of 0 changes nothing even with a record present, and the
    // targets 256 and -1 do not fit in a byte.
    const Case cases[] = {
        {"two records of bank 18", {18, 19, 18}, 0, {{18, 20}}, 3, 2},
        {"empty map", {18}, 0, {}, 1, 0},
        {"no records", {18}, 0, {{18, 20}}, 0, 0},
        {"third record cut", {18, 18, 18}, 1, {{18, 20}}, 3, 2},
        {"to itself, 256, -1", {18}, 0, {{18, 18}}, 1, 0},
        {"to 256", {18}, 0, {{18, 256}}, 1, 0},
        {"to -1", {18}, 0, {{18, -1}}, 1, 0},
        {"GM bank", {8}, 0, {{8, 20}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = bank_of(c.banks, c.cut);
        Bytes after = before;
        EXPECT_EQ(remap_program_bank_drum_tracks(after, size, c.header_count, start, c.map), c.expected);
        std::vector<std::size_t> expected;
        // The bank byte is at 2687 in each record, so {18, 19, 18} expects 20 + 2687 = 2707 and 20
        // + 2 * 4954 + 2687 = 12615. Stopping at c.expected leaves out the cut record.
        for (std::size_t i = 0; i < c.banks.size() && expected.size() < static_cast<std::size_t>(c.expected); ++i)
            if (c.banks[i] == 18) expected.push_back(start + i * size + 2687);
        EXPECT_EQ(diff(before, after), expected);
        for (std::size_t at : expected) {
            const ByteView record = ByteView(after).sub(at - 2687, size);
            // Only the bank moves; slot 9 must survive the remap.
            EXPECT_EQ(drum_track_reference(record)->key(), (ProgramPlace{c.map.at(18), 9}));
        }
    }
    Bytes chunk = bank_of({18});
    // 4956 is the length of neither record layout, so the bank is left alone although the map
    // names its bank.
    EXPECT_EQ(remap_program_bank_drum_tracks(chunk, 4956, 1, start, {{18, 20}}), 0);
}

}  // namespace
}  // namespace quorvex
