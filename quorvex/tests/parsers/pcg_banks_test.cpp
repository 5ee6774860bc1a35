// Bank maps, object slots, device bank ids and bank identity tags.
#include "parsers/chunk_reader.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Takes each fixture through its bytes, so the tests see only what the parser can recover from a
// file.
PcgInventory inventory_of(const PcgFixture& set) { return parse_pcg_inventory_bytes(set.bytes()); }

// A bank is decoded only if the objects its header declares fit into the chunk; otherwise it
// yields no map at all instead of a partial one. The confidence then grades the fit: 128 objects
// that fill the chunk give high, while 16 bytes left over, or an exact fit with 64 objects, give
// medium.
TEST(PcgBanks, HeaderConfidenceAndSlots) {
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t trailing;
        // Set only where the header has to disagree with the objects really written, as 5 declared
        // for 4 held.
        std::optional<std::uint32_t> declared_count;
        bool decoded;
        const char* confidence;
        std::size_t slots;
    };
    const Case cases[] = {
        {"128 objects filling the chunk", 128, 4, std::nullopt, true, "high", 128},
        {"16 extra bytes", 128, 20, std::nullopt, true, "medium", 128},
        {"64 objects filling the chunk", 64, 4, std::nullopt, true, "medium", 64},
        {"8 bytes short of the full form", 128, 0, std::nullopt, false, "", 0},
        {"more objects declared than held", 4, 4, 5, false, "", 0},
        {"zero objects declared", 4, 4, 0, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcgFixture set(PcgModel::Nautilus);
        auto& bank = set.program_bank().count(c.count).object_size(40).trailing(c.trailing);
        if (c.declared_count) bank.declared_count(*c.declared_count);
        const PcgInventory inventory = inventory_of(set);
        ASSERT_EQ(inventory.bank_maps.size(), c.decoded ? 1u : 0u);
        if (!c.decoded) continue;
        const PcgBankMap& map = inventory.bank_maps[0];
        EXPECT_EQ(map.confidence, c.confidence);
        ASSERT_EQ(map.slots.size(), c.slots);
        EXPECT_EQ(map.slots.front().slot, "000");
        // Slots are numbered from zero in three decimal digits, so 64 objects end at 063.
        EXPECT_EQ(map.slots.back().slot, c.slots == 128 ? "127" : "063");
    }

    // Objects of zero bytes take no room, so two of them fit any chunk by length. The size has to
    // be refused for itself.
    PcgFixture zero_size(PcgModel::Nautilus);
    zero_size.program_bank().count(2).object_size(40).declared_object_size(0);
    EXPECT_TRUE(inventory_of(zero_size).bank_maps.empty());

    PcgFixture short_data(PcgModel::Nautilus);
    short_data.chunk("PBK1", Bytes(3, 0)).in("PRG1");  // 7 data bytes, under the 12-byte header
    EXPECT_TRUE(inventory_of(short_data).bank_maps.empty());

    PcgFixture reason(PcgModel::Duderu);
    reason.program_bank().count(2).object_size(40);
    // The length counts the 12-byte bank header: 12 + 2 * 40 = 92.
    EXPECT_EQ(inventory_of(reason).bank_maps[0].reason, "PBK1 header declares 2 slots of 40 bytes; chunk length is 92 bytes.");
}

TEST(PcgBanks, OrdinalsCountEveryBankChunkOfTheKindIncludingRejectedOnes) {
    PcgFixture set(PcgModel::Nautilus);
    // It declares 3 objects and holds 2, so it gives no map but still uses up its place. If it did
    // not, the banks after it would move down by one and their labels and device ids would point
    // at the wrong bank.
    set.program_bank(PcgIdentity::none()).count(2).object_size(40).declared_count(3);  // rejected, uses ordinal 0
    set.combination_bank(PcgIdentity::none()).count(1).object_size(40);
    set.exi_program_bank(PcgIdentity::none()).count(1).object_size(40);
    set.program_bank(PcgIdentity::none()).count(1).object_size(40);
    const PcgInventory inventory = inventory_of(set);
    ASSERT_EQ(inventory.bank_maps.size(), 3u);
    // File order: PRG1 holds PBK1, MBK1, PBK1; CMB1 follows.
    EXPECT_EQ(inventory.bank_maps[0].label, "Program Bank 02 (MBK1)");
    // The index counts from 0 and the label from 1. PBK1 and MBK1 share one count because both
    // hold programs, while combinations start again at 0.
    EXPECT_EQ(inventory.bank_maps[0].bank_index, 1);
    EXPECT_EQ(inventory.bank_maps[1].label, "Program Bank 03 (PBK1)");
    EXPECT_EQ(inventory.bank_maps[1].bank_index, 2);
    EXPECT_EQ(inventory.bank_maps[2].label, "Combination Bank 01 (CBK1)");
    EXPECT_EQ(inventory.bank_maps[2].bank_index, 0);
}

// The index chunks of a DUDERU set name banks by their tags; none of their entries is a bank, so
// the first real bank keeps the first ordinal.
TEST(PcgBanks, IndexChunksHoldNoBanks) {
    PcgFixture set(PcgModel::Duderu);
    set.index_chunks();
    set.program_bank(PcgIdentity::none()).count(1).object_size(40);
    const PcgInventory inventory = inventory_of(set);
    ASSERT_EQ(inventory.bank_maps.size(), 1u);
    EXPECT_EQ(inventory.bank_maps[0].label, "Program Bank 01 (PBK1)");
    EXPECT_EQ(inventory.bank_maps[0].bank_index, 0);
}

// An identity tag decides the device id when it can be decoded; otherwise the position among the
// banks of the same kind does. User programs start at 17 and user combinations at 7, so user 3
// becomes 20 or 10. A tag of group 1 does not decode: the bank at ordinal 7 then gets 18, because
// program ordinals from 6 on skip ahead by 11.
TEST(PcgBanks, DeviceBankIdFromIdentityOrPosition) {
    struct Case {
        const char* name;
        bool combination;
        std::size_t position;  // banks of the kind before this one
        PcgIdentity identity;
        std::int64_t group;
        std::int64_t index;
        std::int64_t device_bank_id;
    };
    const Case cases[] = {
        {"program user 3", false, 0, PcgIdentity::user(3), 2, 3, 20},
        {"combination user 3", true, 0, PcgIdentity::user(3), 2, 3, 10},
        {"program internal 5", false, 0, PcgIdentity::internal(5), 0, 5, 5},
        {"group 1 at ordinal 7", false, 7, PcgIdentity::tag(1, 0), -1, -1, 18},
        {"group 1 at ordinal 4", false, 4, PcgIdentity::tag(1, 0), -1, -1, 4},
        {"internal index unchecked", false, 0, PcgIdentity::internal(8), 0, 8, 8},
        {"combination ordinal 9", true, 9, PcgIdentity::none(), -1, -1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcgFixture set(PcgModel::Nautilus);
        // Filler banks push the bank under test to its ordinal. They are of its own kind, since
        // banks of the other kind would not move it.
        for (std::size_t i = 0; i < c.position; ++i) {
            (c.combination ? set.combination_bank() : set.program_bank()).count(1).object_size(40);
        }
        (c.combination ? set.combination_bank(c.identity) : set.program_bank(c.identity)).count(1).object_size(40);
        const PcgInventory inventory = inventory_of(set);
        // The bank under test was added last and the set has only one kind, so it is the last map.
        const PcgBankMap& bank = inventory.bank_maps.back();
        EXPECT_EQ(bank.identity_group, c.group);
        EXPECT_EQ(bank.identity_index, c.index);
        EXPECT_EQ(bank.device_bank_id, c.device_bank_id);
    }
}

// Two banks may claim the same identity. Both stay in the inventory with id 18, and a lookup
// returns the first in file order. The type is part of the key, so the same id under another type
// finds nothing.
TEST(PcgBanks, SameIdentityTwiceKeepsBothAndFindsTheFirst) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(1)).count(1).object_size(40).name(0, "First");
    set.program_bank(PcgIdentity::user(1)).count(1).object_size(40).name(0, "Second");
    const PcgInventory inventory = inventory_of(set);
    ASSERT_EQ(inventory.bank_maps.size(), 2u);
    EXPECT_EQ(inventory.bank_maps[1].device_bank_id, 18);
    const PcgBankMap* found = find_bank_by_device_id(inventory, "Program", 18);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->slots[0].name, "First");
    EXPECT_EQ(find_bank_by_device_id(inventory, "Combination", 18), nullptr);
    EXPECT_EQ(find_bank_by_device_id(PcgInventory{}, "Program", 0), nullptr);
}

TEST(PcgBanks, BankWithoutSlotsTakesItsOrdinal) {
    PcgBankMap bank;
    bank.object_type = "Program";
    bank.bank_index = 7;
    // These bytes are a valid tag for user 1, which would also give 18. Only the group of -1 shows
    // that the id came from ordinal 7 and the tag was not used.
    pcg_detail::assign_device_bank_id(Bytes{0, 2, 0, 1}, bank);
    EXPECT_EQ(bank.device_bank_id, 18);
    EXPECT_EQ(bank.identity_group, -1);
}

// A tag is four bytes with the group in byte 1 and the index in byte 3. Bytes 0 and 2 have to be
// zero and only groups 0 and 2 decode, and bytes beyond the fourth are ignored.
TEST(PcgBanks, IdentityTagCodec) {
    struct Case {
        const char* name;
        Bytes tag;
        std::optional<BankIdentity> expected;
    };
    const Case cases[] = {
        {"internal 5", {0, 0, 0, 5}, BankIdentity{0, 5}},
        {"user 255", {0, 2, 0, 0xFF}, BankIdentity{2, 255}},
        {"zeros", {0, 0, 0, 0}, BankIdentity{0, 0}},
        {"group 1", {0, 1, 0, 5}, std::nullopt},
        {"group 3", {0, 3, 0, 5}, std::nullopt},
        {"byte 0 set", {1, 0, 0, 5}, std::nullopt},
        {"byte 2 set", {0, 0, 1, 5}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"three bytes", {0, 2, 0}, std::nullopt},
        {"longer record", {0, 2, 0, 7, 0xAA, 0xBB}, BankIdentity{2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_bank_identity_tag(c.tag), c.expected);
    }
    EXPECT_EQ(encode_bank_identity_tag(2, 7), (Bytes{0, 2, 0, 7}));
    // The encoder is wider than the decoder: it writes group 1, which the decoder then refuses.
    // Only values that do not fit their byte throw, so a round trip holds for groups 0 and 2
    // alone.
    EXPECT_EQ(encode_bank_identity_tag(1, 4), (Bytes{0, 1, 0, 4}));
    EXPECT_FALSE(decode_bank_identity_tag(encode_bank_identity_tag(1, 4)));
    EXPECT_THROW(encode_bank_identity_tag(2, 256), ValueError);
    EXPECT_THROW(encode_bank_identity_tag(-1, 0), ValueError);
    for (int group : {0, 2}) {
        for (int index = 0; index < 256; ++index) {
            EXPECT_EQ(decode_bank_identity_tag(encode_bank_identity_tag(group, index)), (BankIdentity{group, index}));
        }
    }
}

// Program ids 0 to 5 are internal and user banks begin at 17; the ids from 6 to 16 have neither an
// identity nor an ordinal. Combinations have no such gap: 0 to 6 are internal and 7 is the first
// user bank.
TEST(PcgBanks, DeviceBankIdNumbering) {
    EXPECT_EQ(identity_for_device_bank_id("Program", 5), (BankIdentity{0, 5}));
    EXPECT_FALSE(identity_for_device_bank_id("Program", 6));
    EXPECT_FALSE(identity_for_device_bank_id("Program", 16));
    EXPECT_EQ(identity_for_device_bank_id("Program", 17), (BankIdentity{2, 0}));
    EXPECT_EQ(identity_for_device_bank_id("Program", 30), (BankIdentity{2, 13}));
    EXPECT_EQ(identity_for_device_bank_id("Combination", 6), (BankIdentity{0, 6}));
    EXPECT_EQ(identity_for_device_bank_id("Combination", 7), (BankIdentity{2, 0}));
    EXPECT_FALSE(identity_for_device_bank_id("Drum Kit", 0));
    EXPECT_FALSE(identity_for_device_bank_id("Program", -1));

    EXPECT_EQ(device_bank_id_from_identity("Program", 2, 3), 20);
    EXPECT_EQ(device_bank_id_from_identity("Combination", 2, 3), 10);
    EXPECT_EQ(device_bank_id_from_identity("Wave Sequence", 0, 4), 4);
    // The internal index is not held against the six internal program banks, so 9 passes through
    // even though id 9 has no identity to map back to.
    EXPECT_EQ(device_bank_id_from_identity("Program", 0, 9), 9);
    // Wave sequences have ids for internal banks only here, so a user bank of that type gives no
    // value.
    EXPECT_FALSE(device_bank_id_from_identity("Wave Sequence", 2, 4));
    EXPECT_FALSE(device_bank_id_from_identity("Program", 1, 0));

    EXPECT_FALSE(device_bank_id_to_ordinal("Program", 16));
    // Ordinals run on without the gap: id 17 follows id 5 and becomes ordinal 6.
    EXPECT_EQ(device_bank_id_to_ordinal("Program", 17), 6);
    EXPECT_EQ(device_bank_id_to_ordinal("Combination", 20), 20);
    EXPECT_FALSE(device_bank_id_to_ordinal("Combination", -1));

    EXPECT_EQ(ordinal_to_device_bank_id("Program", 5), 5);
    EXPECT_EQ(ordinal_to_device_bank_id("Program", 6), 17);
    EXPECT_EQ(ordinal_to_device_bank_id("Combination", 9), 9);
    // A negative ordinal is handed back unchanged, while a negative id gives no ordinal at all.
    EXPECT_EQ(ordinal_to_device_bank_id("Program", -1), -1);

    // Round trips over every id that has an identity and an ordinal.
    for (std::int64_t id = 0; id < 80; ++id) {
        for (std::string_view kind : {"Program", "Combination"}) {
            // Ids in the gap have no identity, and the assertion below would end the test at the
            // first of them.
            if (kind == "Program" && id >= 6 && id <= 16) continue;
            auto identity = identity_for_device_bank_id(kind, id);
            ASSERT_TRUE(identity);
            EXPECT_EQ(device_bank_id_from_identity(kind, identity->group, identity->index), id);
            EXPECT_EQ(ordinal_to_device_bank_id(kind, *device_bank_id_to_ordinal(kind, id)), id);
        }
    }
}

// A name is read from at most 24 bytes and ends at the first zero. Bytes outside printable ASCII
// are dropped without a replacement, except that a tab inside the name is kept.
TEST(PcgBanks, RawNameReading) {
    struct Case {
        const char* name;
        Bytes field;
        std::int64_t offset;
        std::string expected;
    };
    // Dropping comes before trimming: in the case that starts with 0x01 and a blank, the blank
    // only becomes the first character once the control byte is gone, and trimming first would
    // leave it in the name. An offset that is negative or at the end gives an empty name instead
    // of a fault.
    const Case cases[] = {
        {"cut at zero, trimmed", Bytes{' ', ' ', 'P', 'i', 'a', 'n', 'o', 0, 'x', 'y', 'z'}, 0, "Piano"},
        {"high bytes dropped", Bytes{'G', 'r', 0xE9, 'a', 'n', 'd'}, 0, "Grand"},
        {"tab kept inside", Bytes{'A', '\t', 'B'}, 0, "A\tB"},
        {"blanks around, one inside", Bytes{'\n', ' ', 'A', ' ', 'B', ' ', '\t', 0, 'Z'}, 0, "A B"},
        {"control bytes dropped, then trimmed", Bytes{0x01, ' ', 'P', 'i', 0x7F, 'a', 'n', 'o', '\r', '\n'}, 0, "Piano"},
        {"offset at the end", Bytes{'A', 'B'}, 2, ""},
        {"negative offset", Bytes{'A', 'B'}, -1, ""},
        {"only blanks", Bytes(24, ' '), 0, ""},
        {"24 bytes at most", Bytes(30, 'Q'), 0, std::string(24, 'Q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pcg_detail::read_raw_name(c.field, c.offset), c.expected);
    }
}

}  // namespace
}  // namespace quorvex
