// Set Lists of both storages, slot targets guessed by name, and the SBK1 settings functions.
#include "parsers/chunk_reader.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sbk1Slot;
using testkit::Sbk1Writer;
using testkit::Sdb1Slot;

PcgInventory parsed_inventory(const PcgFixture& set) { return parse_pcg_inventory_bytes(set.bytes()); }

TEST(PcgSdb1, HeaderChecks) {
    struct Case {
        const char* name;
        std::size_t lists;
        std::size_t list_size;
        std::optional<std::uint32_t> declared_count;
        std::size_t trailing;
        std::size_t maps;
        const char* confidence;
    };
    // The canonical list size is 28 + 128 * 28 = 3612 bytes. A larger list is still read, with
    // less confidence, and so is a count other than 128; 3608 is too small for the slots and gives
    // nothing. The data must also have its 4 trailing bytes, so 3 are rejected.
    const Case cases[] = {
        {"canonical", 128, 3612, std::nullopt, 4, 128, "high"},
        {"64 lists", 64, 3612, std::nullopt, 4, 64, "medium"},
        {"larger lists", 2, 3616, std::nullopt, 4, 2, "medium"},
        {"lists too small", 2, 3608, std::nullopt, 4, 0, ""},
        {"zero lists declared", 2, 3612, 0, 4, 0, ""},
        {"one byte short", 2, 3612, std::nullopt, 3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcgFixture set(PcgModel::Nautilus);
        auto& sdb1 = set.sdb1(c.lists).list_size(c.list_size).trailing(c.trailing);
        if (c.declared_count) sdb1.declared_list_count(*c.declared_count);
        const PcgInventory inventory = parsed_inventory(set);
        ASSERT_EQ(inventory.set_list_maps.size(), c.maps);
        if (c.maps == 0) continue;
        EXPECT_EQ(inventory.set_list_maps[0].confidence, c.confidence);
        EXPECT_EQ(inventory.set_list_maps[0].slots.size(), 128u);
        // Each list starts list_size bytes after the previous one.
        EXPECT_EQ(inventory.set_list_maps[1].offset - inventory.set_list_maps[0].offset,
                  static_cast<std::int64_t>(c.list_size));
    }
    PcgFixture canonical(PcgModel::Nautilus);
    canonical.sdb1(128);
    const PcgInventory inventory = parsed_inventory(canonical);
    EXPECT_EQ(inventory.set_list_maps[0].reason,
              "SDB1 header declares 128 Set Lists of 3612 bytes. Each Set List has a 24-byte name plus 128 slot records.");
    EXPECT_EQ(inventory.set_list_maps[5].name, "Set List 005");
    EXPECT_EQ(inventory.set_list_maps[0].slot_record_size, 28);
}

TEST(PcgSdb1, SlotFieldsAndTwoChunksNumberedFromZero) {
    PcgFixture set(PcgModel::Nautilus);
    set.sdb1(1).list_name(0, "Live").slot(0, 16, {"Pad", {0x00, 0x0A, 0xFF, 0x01}});
    set.sdb1(2).list_name(1, "Second");
    const PcgInventory inventory = parsed_inventory(set);
    ASSERT_EQ(inventory.set_list_maps.size(), 3u);
    EXPECT_EQ(inventory.set_list_maps[0].index, 0);
    // Index counts lists inside one chunk: the second SDB1 chunk starts again at 0, and its maps
    // follow those of the first in the same vector.
    EXPECT_EQ(inventory.set_list_maps[1].index, 0);
    EXPECT_EQ(inventory.set_list_maps[2].index, 1);
    EXPECT_EQ(inventory.set_list_maps[2].name, "Second");
    // Pages hold 16 slots and count from 1: slot 16 gives page 16 / 16 + 1 = 2 and place 16 % 16 +
    // 1 = 1, while slot 127 gives page 8 and place 16.
    const PcgSetListSlot& slot = inventory.set_list_maps[0].slots[16];
    EXPECT_EQ(slot.slot, "016");
    EXPECT_EQ(slot.page, 2);
    EXPECT_EQ(slot.page_slot, 1);
    EXPECT_EQ(slot.name, "Pad");
    EXPECT_EQ(slot.reference_hex, "00 0A FF 01");
    // The slots start 28 bytes into the list, so slot 16 is at 28 + 448 = 476. Each record opens
    // with the four reference bytes, and the name follows at 4.
    EXPECT_EQ(slot.offset, inventory.set_list_maps[0].offset + 28 + 16 * 28);
    EXPECT_EQ(slot.name_offset, slot.offset + 4);
    // An SDB1 slot gives its reference as raw hex; type and volume are not decoded and stay at -1.
    EXPECT_EQ(slot.ref_type, -1);
    EXPECT_EQ(slot.volume, -1);
    const PcgSetListSlot& last = inventory.set_list_maps[0].slots[127];
    EXPECT_EQ(last.slot, "127");
    EXPECT_EQ(last.page, 8);
    EXPECT_EQ(last.page_slot, 16);
}

TEST(PcgSetListTargets, GuessedByNameIgnoringCase) {
    struct Case {
        const char* name;
        std::string slot_name;
        const char* confidence;
        const char* type;
        const char* bank;
        const char* slot;
        const char* target;
    };
    // Exactly one match gives medium confidence and the full target, spelled as in the bank.
    // Several matches give low confidence and no target, since the name can't tell which is meant;
    // no match and an empty name give unknown. Grand Piano is entry 1 of the combination bank,
    // hence slot 001.
    const Case cases[] = {
        {"one match, other case", "grand piano", "medium", "Combination", "Combination Bank 01 (CBK1)", "001", "Grand Piano"},
        {"program and combination share it", "Pad", "low", "Unknown", "", "", ""},
        {"two programs share it", "STRINGS", "low", "Unknown", "", "", ""},
        {"no match", "Nothing", "unknown", "Unknown", "", "", ""},
        {"empty name", "", "unknown", "Unknown", "", "", ""},
        {"no partial match", "Grand", "unknown", "Unknown", "", "", ""},
    };
    PcgFixture set(PcgModel::Duderu);
    set.program_bank().count(3).object_size(40).names({"Strings", "Pad", "Strings"});
    set.combination_bank().count(2).object_size(40).names({"Pad", "Grand Piano"});
    auto& sdb1 = set.sdb1(1);
    // Case i is written to slot i, so the results can be read back by the same index. The
    // reference bytes are left at zero, so the name is the one thing that tells the slots apart.
    for (std::size_t i = 0; i < std::size(cases); ++i) sdb1.slot(0, i, {cases[i].slot_name, {}});
    const PcgInventory inventory = parsed_inventory(set);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const PcgSetListSlot& slot = inventory.set_list_maps[0].slots[i];
        EXPECT_EQ(slot.confidence, c.confidence);
        EXPECT_EQ(slot.inferred_type, c.type);
        EXPECT_EQ(slot.inferred_bank, c.bank);
        EXPECT_EQ(slot.inferred_slot, c.slot);
        EXPECT_EQ(slot.inferred_name, c.target);
    }
}

// An SBK1 slot named as the SDB1 slot in the same place takes that slot's target; every other
// slot is looked up: the SBK1 lists read as they do with no SDB1 lists beside them.
TEST(PcgSetListTargets, SbkSlotsBesideSdbSlotsGuessedAlike) {
    struct Case {
        const char* name;
        std::string sdb1_name;
        std::string sbk1_name;
        const char* confidence;
        const char* bank;
        const char* target;
    };
    // The cases cross two questions: is the SBK1 name the same as its SDB1 neighbour's, and does
    // it match a bank entry. A differing name must not take the neighbour's target, as with
    // Nothing beside Grand Piano.
    const Case cases[] = {
        {"same name, one match", "Grand Piano", "Grand Piano", "medium", "Combination Bank 01 (CBK1)", "Grand Piano"},
        {"same name, other case", "grand piano", "GRAND PIANO", "medium", "Combination Bank 01 (CBK1)", "Grand Piano"},
        {"same name, shared", "Pad", "Pad", "low", "", ""},
        {"same name, no match", "Nothing", "Nothing", "unknown", "", ""},
        {"other name, match", "Pad", "Strings Solo", "medium", "Program Bank 01 (PBK1)", "Strings Solo"},
        {"other name, matched beside", "Grand Piano", "Nothing", "unknown", "", ""},
        {"empty beside a match", "Grand Piano", "", "unknown", "", ""},
        {"named beside an empty slot", "", "Grand Piano", "medium", "Combination Bank 01 (CBK1)", "Grand Piano"},
    };
    PcgFixture set(PcgModel::Duderu);
    set.program_bank().count(3).object_size(40).names({"Strings Solo", "Pad", "Bass"});
    set.combination_bank().count(2).object_size(40).names({"Pad", "Grand Piano"});
    // This reference is still used after the SBK1 writer has been added, so the fixture must keep
    // its writers in place when another chunk is added.
    auto& sdb1 = set.sdb1(1);
    auto& sbk1 = set.sbk1(2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        sdb1.slot(0, i, {cases[i].sdb1_name, {}});
        sbk1.slot(0, i, Sbk1Slot{.name = cases[i].sbk1_name});
        // The second SBK1 list has no SDB1 list in its place.
        sbk1.slot(1, i, Sbk1Slot{.name = cases[i].sbk1_name});
    }
    const PcgInventory inventory = parsed_inventory(set);
    ASSERT_EQ(inventory.set_list_maps.size(), 1u);
    ASSERT_EQ(inventory.set_list_bank_maps.size(), 2u);
    // Both lists hold the same names, but list 1 has no SDB1 neighbours and is looked up slot by
    // slot. Equal results show that the shortcut in list 0 changes nothing.
    for (std::size_t list = 0; list < 2; ++list) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + ", list " + std::to_string(list));
            const PcgSetListSlot& slot = inventory.set_list_bank_maps[list].slots[i];
            EXPECT_EQ(slot.confidence, c.confidence);
            // The first letter of the bank text stands for the type: P for Program, C for
            // Combination. An empty text has its ending NUL as first character and falls through
            // to Unknown.
            EXPECT_EQ(slot.inferred_type, c.bank[0] == 'P' ? "Program" : c.bank[0] == 'C' ? "Combination" : "Unknown");
            EXPECT_EQ(slot.inferred_bank, c.bank);
            EXPECT_EQ(slot.inferred_slot, c.bank[0] == 'C' ? "001" : c.bank[0] == 'P' ? "000" : "");
            EXPECT_EQ(slot.inferred_name, c.target);
        }
    }
    const Bytes bytes = set.bytes();
    std::vector<std::string> warnings;
    const std::vector<PcgChunk> chunks = pcg_detail::parse_top_level_chunks(bytes, DEFAULT_PCG_MAX_DEPTH, warnings);
    // Decoding with no SDB1 lists handed over must give the very same maps as the inventory, which
    // had them.
    EXPECT_TRUE(pcg_detail::decode_sbk1_set_list_maps(bytes, flatten_chunks(chunks), inventory.bank_maps) ==
                inventory.set_list_bank_maps);
}

TEST(PcgSbk1, HeaderChecksAndRecordSizes) {
    struct Case {
        const char* name;
        PcgModel model;
        std::size_t lists;
        std::optional<std::uint32_t> declared_size;
        std::size_t maps;
        const char* confidence;
        std::int64_t record_size;
    };
    // A list is a 24-byte name, 128 records and a 16-byte trailer, so the record size is (list
    // size - 40) / 128: 69544 gives 543 and 69416 gives 542. Sizes 40, 41 and 69545 leave 0, 1 and
    // 69505 bytes for the records, which can't be split into 128 equal records of at least one
    // byte.
    const Case cases[] = {
        {"NAUTILUS 128 x 543", PcgModel::Nautilus, 128, std::nullopt, 128, "high", 543},
        {"DUDERU 128 x 542", PcgModel::Duderu, 128, std::nullopt, 128, "medium", 542},
        {"64 lists", PcgModel::Nautilus, 64, std::nullopt, 64, "medium", 543},
        {"list size 40", PcgModel::Nautilus, 1, 40, 0, "", 0},
        {"list size 41", PcgModel::Nautilus, 1, 41, 0, "", 0},
        {"list size 69545", PcgModel::Nautilus, 1, 69545, 0, "", 0},
        {"list size 0", PcgModel::Nautilus, 1, 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcgFixture set(c.model);
        auto& sbk1 = set.sbk1(c.lists);
        if (c.declared_size) sbk1.declared_list_size(*c.declared_size);
        const PcgInventory inventory = parsed_inventory(set);
        ASSERT_EQ(inventory.set_list_bank_maps.size(), c.maps);
        if (c.maps == 0) {
            EXPECT_EQ(inventory.warnings.back(), PCG_WARNING_SBK1_UNDECODED);
            continue;
        }
        const PcgSetListMap& map = inventory.set_list_bank_maps[0];
        EXPECT_EQ(map.confidence, c.confidence);
        EXPECT_EQ(map.slot_record_size, c.record_size);
        EXPECT_EQ(map.storage, "SBK1");
        EXPECT_EQ(map.slots.size(), 128u);
        // The object size is the distance from one list to the next, so a case that expects maps
        // needs at least two lists here.
        EXPECT_EQ(inventory.set_list_bank_maps[1].offset - map.offset, map.object_size);
    }
    PcgFixture canonical(PcgModel::Nautilus);
    canonical.sbk1(128);
    EXPECT_EQ(parsed_inventory(canonical).set_list_bank_maps[0].reason,
              "SBK1 header declares 128 Set Lists of 69544 bytes. Each Set List has a 24-byte name plus 128 slot records "
              "of 543 bytes.");

    PcgFixture zero_lists(PcgModel::Nautilus);
    zero_lists.sbk1(1).declared_list_count(0);
    EXPECT_TRUE(parsed_inventory(zero_lists).set_list_bank_maps.empty());
    PcgFixture tiny(PcgModel::Nautilus);
    tiny.chunk("SBK1", Bytes(11, 0));  // 15 bytes of data: under the 16-byte header
    EXPECT_TRUE(parsed_inventory(tiny).set_list_bank_maps.empty());
}

TEST(PcgSbk1, SlotFieldsCommentsAndNames) {
    struct Case {
        const char* name;
        PcgModel model;
        Sbk1Slot slot;
        std::string reference_hex;
        std::int64_t type, color, bank, patch, volume;
        std::string comment;
    };
    const std::string long_comment(512, 'c');
    // The hex text is bytes 24 to 27 of the record. In the second case 0xFD packs font 3 in the
    // top two bits, colour 15 in the next four and type 1 in the lowest two; 0xE3 holds the upper
    // three bits of transpose -1 and then bank 3; 0xC8 is patch 200. The last byte is the hold
    // time, 6 when not set.
    const Case cases[] = {
        {"empty slot", PcgModel::Nautilus, {}, "01 00 00 06", 1, 0, 0, 0, 127, ""},
        {"type, colour, bank, patch", PcgModel::Nautilus,
         {.type = 1, .color = 15, .font = 3, .bank = 3, .transpose = -1, .patch = 200, .volume = 64}, "FD E3 C8 06", 1, 15,
         3, 200, 64, ""},
        {"comment at 31", PcgModel::Nautilus, {.comment = "Use the ribbon"}, "01 00 00 06", 1, 0, 0, 0, 127,
         "Use the ribbon"},
        {"comment at 30", PcgModel::Duderu, {.comment = "Use the ribbon"}, "01 00 00 06", 1, 0, 0, 0, 127,
         "Use the ribbon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcgFixture set(c.model);
        set.sbk1(1).slot(0, 0, c.slot);
        const PcgInventory inventory = parsed_inventory(set);
        const PcgSetListSlot& slot = inventory.set_list_bank_maps.at(0).slots.at(0);
        EXPECT_EQ(slot.reference_hex, c.reference_hex);
        EXPECT_EQ(slot.ref_type, c.type);
        EXPECT_EQ(slot.color, c.color);
        EXPECT_EQ(slot.ref_bank_index, c.bank);
        EXPECT_EQ(slot.ref_patch_number, c.patch);
        EXPECT_EQ(slot.volume, c.volume);
        EXPECT_EQ(slot.comment, c.comment);
    }

    // A comment of 512 non-NUL bytes is read whole; one starting with NUL is empty; bytes above
    // 0x7F are dropped, control bytes kept.
    PcgFixture raw(PcgModel::Nautilus);
    Bytes full = Sbk1Writer::encode_slot({.name = "Full"}, 543);
    // The comment has 543 - 512 = 31 as its start and fills the rest of the record, so no NUL ends
    // it and the read must stop at the record's end.
    std::fill(full.begin() + 31, full.end(), 'c');
    Bytes mixed = Sbk1Writer::encode_slot({.name = "Mixed"}, 543);
    // 0xC3 and 0xA9 are dropped, 0x01 is kept, and the NUL ends the comment before z, which leaves
    // three characters.
    const Bytes text{'a', 0xC3, 0xA9, 0x01, 'b', 0, 'z'};
    std::copy(text.begin(), text.end(), mixed.begin() + 31);
    raw.sbk1(1).slot_record(0, 1, full).slot_record(0, 2, mixed).list_name(0, "   ");
    const PcgInventory inventory = parsed_inventory(raw);
    const PcgSetListMap& map = inventory.set_list_bank_maps.at(0);
    EXPECT_EQ(map.slots[1].comment, long_comment);
    // The literal is split because \x01b would be read as one hexadecimal escape, 0x1B.
    EXPECT_EQ(map.slots[2].comment, std::string("a\x01" "b"));
    EXPECT_EQ(map.slots[0].comment, "");
    // The list name was set to three spaces, and a blank name falls back to the numbered one.
    EXPECT_EQ(map.name, "Set List 000");
    EXPECT_EQ(map.slots[2].name, "Mixed");
    EXPECT_EQ(map.slots[15].page_slot, 16);
    EXPECT_EQ(map.slots[16].page, 2);
    // SBK1 lists have 24 bytes before the slots, not 28 as in SDB1, so slot 16 is at 24 + 8688 =
    // 8712. The name opens the record, so both offsets are equal.
    EXPECT_EQ(map.slots[16].offset, map.offset + 24 + 16 * 543);
    EXPECT_EQ(map.slots[16].name_offset, map.slots[16].offset);
}

TEST(PcgSbk1, TwoChunksAndBothStorages) {
    PcgFixture set(PcgModel::Nautilus);
    set.sbk1(2).list_name(1, "B");
    set.sdb1(1);
    set.sbk1(1).list_name(0, "Again");
    // The SDB1 chunk between the two SBK1 chunks doesn't disturb them: each storage has its own
    // vector, and the index starts at 0 again with the second SBK1 chunk.
    const PcgInventory inventory = parsed_inventory(set);
    ASSERT_EQ(inventory.set_list_bank_maps.size(), 3u);
    EXPECT_EQ(inventory.set_list_bank_maps[1].name, "B");
    EXPECT_EQ(inventory.set_list_bank_maps[2].index, 0);
    EXPECT_EQ(inventory.set_list_bank_maps[2].name, "Again");
    ASSERT_EQ(inventory.set_list_maps.size(), 1u);
    EXPECT_EQ(inventory.set_list_maps[0].storage, "SDB1");
}

// The header check accepts a bank whose lists claim up to 8 bytes more than its data holds: the
// last Set List's trailer then runs past the chunk's end. Nothing is read there, and the
// inventory says so.
TEST(PcgSbk1, ListsRunningPastTheChunkAreDecodedAndReported) {
    struct Case {
        const char* name;
        std::size_t cut;
        std::size_t maps;
        std::optional<std::int64_t> past;
    };
    const Case cases[] = {
        {"exact", 0, 1, std::nullopt},
        {"4 bytes short: trailer cut", 4, 1, 4},
        {"one byte more short: rejected", 5, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcgFixture set(PcgModel::Nautilus);
        // A named program and an SDB1 list are there so that the warnings about missing names and
        // Set Lists stay away and the whole warning list can be compared.
        set.program_bank().count(1).object_size(40).name(0, "Piano");
        set.sdb1(1);
        // Slot 127 is the last record before the 16-byte trailer. Cutting 4 bytes takes them from
        // the trailer alone, so the slot's name and comment must still read whole.
        set.sbk1(1).list_name(0, "Edge").slot(0, 127, {.name = "Last", .comment = "end"}).cut(c.cut);
        const PcgInventory inventory = parsed_inventory(set);
        ASSERT_EQ(inventory.set_list_bank_maps.size(), c.maps);
        if (c.maps) {
            EXPECT_EQ(inventory.set_list_bank_maps[0].slots[127].name, "Last");
            EXPECT_EQ(inventory.set_list_bank_maps[0].slots[127].comment, "end");
        }
        std::vector<std::string> expected;
        if (c.past) {
            // The SBK1 chunk was added last, so it is the last child of the outer chunk, and its
            // offset goes into the message.
            expected.push_back("SBK1 Set List bank at offset " + std::to_string(inventory.chunks[0].children.back().offset) +
                               " runs 4 bytes past its chunk; the last Set List's settings block is cut short.");
        }
        if (!c.maps) expected.emplace_back(PCG_WARNING_SBK1_UNDECODED);
        EXPECT_EQ(inventory.warnings, expected);
    }
}

// Record sizes below the comment size put the comment window over the whole record; it never
// reaches past the record or the chunk, even for the last slot of a chunk at the end of the file.
TEST(PcgSbk1, TinyRecordsStayInsideTheChunk) {
    PcgFixture set(PcgModel::Nautilus);
    // With 30 bytes the record ends at byte 29, so the volume at 28 still fits. The comment start,
    // 30 - 512, is held at 0, and the name is read again as the comment, up to its NUL.
    set.sbk1(1).record_size(30).slot(0, 127, {.name = "Tail", .volume = 9});
    Bytes bytes = set.bytes();
    const PcgInventory inventory = parse_pcg_inventory_bytes(bytes);
    ASSERT_EQ(inventory.set_list_bank_maps.size(), 1u);
    const PcgSetListSlot& slot = inventory.set_list_bank_maps[0].slots[127];
    EXPECT_EQ(slot.name, "Tail");
    EXPECT_EQ(slot.volume, 9);
    EXPECT_EQ(slot.comment, "Tail");  // the window starts at the record's first byte
    EXPECT_EQ(inventory.set_list_bank_maps[0].slot_record_size, 30);
}

TEST(PcgSbk1, SlotSettings) {
    struct Case {
        const char* name;
        std::size_t record_size;
        std::uint8_t b24, b25, b29, b30;
        int font, transpose, keyboard_track, dynamics;
        bool dynamics_on;
    };
    // Transpose is a signed six-bit number split in two: its upper three bits are the top of byte
    // 25 and its lower three the top of byte 29. For -3, 111101, that is 0xE0 and 0xA0. Font has
    // its lower two bits at the top of byte 24 and its third in bit 4 of byte 29, so 0xC0 with
    // 0x10 gives 7. Keyboard track is the low four bits of byte 29, which is why 0x1F gives 15 and
    // also font 4.
    const Case cases[] = {
        {"transpose 12", 543, 0, 0x20, 0x80, 0, 0, 12, 0, 0, false},
        {"transpose -3", 543, 0, 0xE0, 0xA0, 0, 0, -3, 0, 0, false},
        {"transpose -32", 543, 0, 0x80, 0x00, 0, 0, -32, 0, 0, false},
        {"transpose 31", 543, 0, 0x60, 0xE0, 0, 0, 31, 0, 0, false},
        {"font 7", 543, 0xC0, 0, 0x10, 0, 7, 0, 0, 0, false},
        {"font 1", 543, 0x40, 0, 0x00, 0, 1, 0, 0, 0, false},
        {"font 4", 543, 0x00, 0, 0x10, 0, 4, 0, 0, 0, false},
        {"keyboard track 15", 543, 0, 0, 0x1F, 0, 4, 0, 15, 0, false},
        {"dynamics", 543, 0, 0, 0, 0xE4, 0, 0, 0, 100, true},
        {"no dynamics byte", 542, 0, 0, 0, 0xE4, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record(c.record_size, 0);
        record[24] = c.b24;
        record[25] = c.b25;
        record[27] = 7;
        record[28] = 99;
        record[29] = c.b29;
        // Byte 30 holds dynamics in its low seven bits and the switch in the top one: 0xE4 is 100
        // with the switch on. In a 542-byte record the comment starts at 30, so the same byte must
        // not be read as dynamics.
        record[30] = c.b30;
        const Sbk1SlotSettings settings = sbk1_slot_settings(record);
        EXPECT_EQ(settings.font, c.font);
        EXPECT_EQ(settings.transpose, c.transpose);
        EXPECT_EQ(settings.keyboard_track, c.keyboard_track);
        EXPECT_EQ(settings.dynamics, c.dynamics);
        EXPECT_EQ(settings.dynamics_on, c.dynamics_on);
        EXPECT_EQ(settings.hold_time, 7);
        EXPECT_EQ(settings.volume, 99);
    }
    // Byte 29 is needed for keyboard track and the lower bits of transpose, so 29 bytes are too
    // few and 30 are enough.
    EXPECT_THROW(sbk1_slot_settings(Bytes(29, 0)), ValueError);
    EXPECT_NO_THROW(sbk1_slot_settings(Bytes(30, 0)));
    EXPECT_EQ(dump_json(sbk1_slot_settings(Bytes(543, 0)).to_json()),
              R"({"font": 0, "transpose": 0, "holdTime": 0, "volume": 0, "keyboardTrack": 0, "dynamics": 0, "dynamicsOn": false})");
}

TEST(PcgSbk1, SetListSettingsAndOffsets) {
    struct Case {
        const char* name;
        std::uint8_t t0;
        std::uint8_t t12;
        bool bypass;
        int trim;
        int style;
    };
    // Bit 0 of the first byte is the bypass; the other seven are taken from 99 to give the trim,
    // held at 0 or above. 0x20 holds 16, so 99 - 16 = 83; 0xC6 holds 99, giving 0; 0xFE holds 127,
    // and -28 becomes 0. The style comes from the low two bits of byte 12, with 3 read as 2: 0xFE
    // gives 2 and 0x05 gives 1.
    const Case cases[] = {
        {"defaults", 0x00, 0x00, false, 99, 0}, {"bypass", 0x01, 0x03, true, 99, 2}, {"trim 83", 0x20, 0xFE, false, 83, 2},
        {"trim floor", 0xC6, 0x05, false, 0, 1}, {"not negative", 0xFE, 0x01, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes trailer(16, 0);
        trailer[0] = c.t0;
        trailer[12] = c.t12;
        const Sbk1SetListSettings settings = sbk1_set_list_settings(trailer);
        EXPECT_EQ(settings.eq_bypass, c.bypass);
        EXPECT_EQ(settings.eq_trim, c.trim);
        EXPECT_EQ(settings.slot_style, c.style);
    }
    // Bytes 1 to 9 are the bands as signed bytes, so 0x80 is -128 and 0xDC is 220 - 256 = -36.
    // Byte 10 is the control mode and byte 11 gives the control-from-slot flag. These 13 bytes are
    // the least the function takes, as byte 12 has the style; 12 bytes throw.
    const Bytes bands{0x00, 0x00, 0x7F, 0x80, 0xFF, 0xDC, 0, 0, 0, 0, 8, 0x03, 0};
    const Sbk1SetListSettings settings = sbk1_set_list_settings(bands);
    EXPECT_EQ(settings.eq_bands, (std::array<int, 9>{0, 127, -128, -1, -36, 0, 0, 0, 0}));
    EXPECT_EQ(settings.control_mode, 8);
    EXPECT_TRUE(settings.control_from_slot);
    EXPECT_EQ(dump_json(settings.to_json()),
              R"({"eqBypass": false, "eqTrim": 99, "eqBands": [0, 127, -128, -1, -36, 0, 0, 0, 0], "controlMode": 8, )"
              R"("controlFromSlot": true, "slotStyle": 0})");
    EXPECT_THROW(sbk1_set_list_settings(Bytes(12, 0)), ValueError);

    // The comment offset is the record size less 512, never below 0, with 543 taken when no size
    // is given. The settings offset is the list offset + 24 + 128 * record size: 1000 + 24 + 69504
    // = 70528.
    EXPECT_EQ(sbk1_comment_offset(), 31);
    EXPECT_EQ(sbk1_comment_offset(542), 30);
    EXPECT_EQ(sbk1_comment_offset(512), 0);
    EXPECT_EQ(sbk1_comment_offset(100), 0);
    EXPECT_EQ(sbk1_comment_offset(0), 0);
    EXPECT_EQ(sbk1_set_list_settings_offset(1000, 543), 70528);
    EXPECT_EQ(sbk1_set_list_settings_offset(0, 542), 69400);
    EXPECT_EQ(SBK1_SLOT_COMMENT_OFFSET, 31);
}

TEST(PcgSbk1, SlotIsAssigned) {
    PcgSetListSlot slot;
    // These are the values of an untouched slot, type 1 and volume 127 with the rest at 0. A slot
    // counts as assigned once one of them differs or the name is not blank.
    slot.ref_type = 1;
    slot.ref_bank_index = 0;
    slot.ref_patch_number = 0;
    slot.color = 0;
    slot.volume = 127;
    EXPECT_FALSE(sbk1_slot_is_assigned(slot));
    slot.name = " \t ";
    EXPECT_FALSE(sbk1_slot_is_assigned(slot));
    slot.name = "x";
    EXPECT_TRUE(sbk1_slot_is_assigned(slot));
    // Blank beyond ASCII is blank too; a name with anything else in it names the slot.
    for (const char* blank : {"\xE3\x80\x80", " \xC2\xA0 ", "\x1C\x1F"}) {
        // The blanks are U+3000, U+00A0 between plain spaces, and the control bytes 0x1C and 0x1F.
        slot.name = blank;
        EXPECT_FALSE(sbk1_slot_is_assigned(slot)) << blank;
    }
    for (const char* named : {"\xC3\xA9", " \xE3\x80\x80~", "\x7F"}) {
        // 0x7F is a control byte too but not white space, so it names the slot, as does a letter
        // beyond ASCII.
        slot.name = named;
        EXPECT_TRUE(sbk1_slot_is_assigned(slot)) << named;
    }
    struct Case {
        const char* name;
        std::int64_t type, bank, patch, color, volume;
    };
    // Each case differs from the untouched values in one field, so a check that left one of them
    // out would fail here.
    const Case changed[] = {{"volume", 1, 0, 0, 0, 100}, {"colour", 1, 0, 0, 1, 127}, {"bank", 1, 1, 0, 0, 127},
                            {"patch", 1, 0, 1, 0, 127}, {"type", 0, 0, 0, 0, 127}};
    for (const Case& c : changed) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sbk1_slot_is_assigned("", c.type, c.bank, c.patch, c.color, c.volume));
    }
}

// The slot at `index` as if it stood at `at` instead: what its reading owes to its place alone.
PcgSetListSlot placed_at(PcgSetListSlot slot, const PcgSetListSlot& at) {
    // The slot comes in by value, so the caller's reading is not changed. The six fields set here
    // follow from position; what is left must depend on the record's bytes alone.
    slot.index = at.index;
    slot.slot = at.slot;
    slot.page = at.page;
    slot.page_slot = at.page_slot;
    slot.offset = at.offset;
    slot.name_offset = at.name_offset;
    return slot;
}

// Unnamed slots like an earlier one are many; each slot, whether like the one before it or not,
// reads as the same record does first in a list of its own.
TEST(PcgSetListSlots, EachReadsAsItsRecordAlone) {
    // Empty slots stand between changed ones, and equal changed slots stand side by side, so a
    // reading wrongly carried over from an earlier slot would show up as a wrong comment, volume
    // or reference.
    const std::vector<Sbk1Slot> sbk1 = {
        {}, {}, {.name = "Pad"}, {}, {.comment = "Note"}, {}, {.volume = 64}, {.volume = 64}, {.type = 0},
        {}, {.color = 3}, {.name = "  "}, {}, {.hold_time = 2}, {.transpose = 3}, {}, {.volume = 100, .comment = "x"},
    };
    const std::vector<Sdb1Slot> sdb1 = {
        {}, {}, {"Pad", {}}, {"", {1, 2, 3, 4}}, {"", {1, 2, 3, 4}}, {}, {"", {1, 2, 3, 5}}, {" ", {}}, {},
    };
    PcgFixture set(PcgModel::Nautilus);
    Sbk1Writer& sbk1_lists = set.sbk1(1);
    for (std::size_t i = 0; i < sbk1.size(); ++i) sbk1_lists.slot(0, i, sbk1[i]);
    auto& sdb1_lists = set.sdb1(1);
    for (std::size_t i = 0; i < sdb1.size(); ++i) sdb1_lists.slot(0, i, sdb1[i]);
    const PcgInventory inventory = parsed_inventory(set);
    const std::vector<PcgSetListSlot>& sbk1_read = inventory.set_list_bank_maps.at(0).slots;
    const std::vector<PcgSetListSlot>& sdb1_read = inventory.set_list_maps.at(0).slots;
    for (std::size_t i = 0; i < sbk1.size(); ++i) {
        SCOPED_TRACE("SBK1 slot " + std::to_string(i));
        PcgFixture alone(PcgModel::Nautilus);
        alone.sbk1(1).slot(0, 0, sbk1[i]);
        // The record is read at slot 0 of a fresh list and then given the place of slot i, so that
        // full equality can be asked for.
        EXPECT_TRUE(sbk1_read[i] == placed_at(parsed_inventory(alone).set_list_bank_maps.at(0).slots.at(0), sbk1_read[i]));
    }
    for (std::size_t i = 0; i < sdb1.size(); ++i) {
        SCOPED_TRACE("SDB1 slot " + std::to_string(i));
        PcgFixture alone(PcgModel::Nautilus);
        alone.sdb1(1).slot(0, 0, sdb1[i]);
        EXPECT_TRUE(sdb1_read[i] == placed_at(parsed_inventory(alone).set_list_maps.at(0).slots.at(0), sdb1_read[i]));
    }
    EXPECT_EQ(sbk1_read[3].slot, "003");
    // Slot 3 is empty like slot 1, yet it must have its own offset, two records or 1086 bytes
    // further on.
    EXPECT_EQ(sbk1_read[3].offset, sbk1_read[1].offset + 2 * 543);
    EXPECT_EQ(sbk1_read[7].volume, 64);
    // Slot 5 follows one with a comment and must not take it over; the same goes for SDB1 slot 5,
    // which follows a slot with reference bytes.
    EXPECT_EQ(sbk1_read[5].comment, "");
    EXPECT_EQ(sdb1_read[4].reference_hex, "01 02 03 04");
    EXPECT_EQ(sdb1_read[5].reference_hex, "00 00 00 00");
    EXPECT_EQ(sdb1_read[8].name_offset, sdb1_read[8].offset + 4);
}

// A list is passed by as playing nothing only when every slot read is unassigned: a slot named, or
// one changed in its reference or volume alone, keeps its list walked.
TEST(PcgSbk1, ListsPlayingNothingAreToldApart) {
    PcgFixture set(PcgModel::Nautilus);
    // List 0 is left untouched. Lists 1 to 3 have one changed slot each, at 127, 0 and 64, so that
    // a check of the first slots alone would miss some. List 4 has just a comment, which does not
    // make a slot assigned.
    set.sbk1(5)
        .slot(1, 127, {.name = "Last"})
        .slot(2, 0, {.volume = 64})
        .slot(3, 64, {.type = 0, .bank = 2, .patch = 5})
        .slot(4, 9, {.comment = "Only a note"});
    const PcgInventory inventory = parsed_inventory(set);
    ASSERT_EQ(inventory.set_list_bank_maps.size(), 5u);
    for (const PcgSetListMap& map : inventory.set_list_bank_maps) {
        SCOPED_TRACE(map.index);
        // The flag is checked against a walk over all slots, so the two rules can't drift apart
        // unseen.
        const bool any = std::any_of(map.slots.begin(), map.slots.end(),
                                     [](const PcgSetListSlot& slot) { return sbk1_slot_is_assigned(slot); });
        EXPECT_EQ(map.none_assigned, !any);
    }
    EXPECT_TRUE(inventory.set_list_bank_maps[0].none_assigned);
    EXPECT_FALSE(inventory.set_list_bank_maps[1].none_assigned);
    EXPECT_FALSE(inventory.set_list_bank_maps[2].none_assigned);
    EXPECT_FALSE(inventory.set_list_bank_maps[3].none_assigned);
    EXPECT_TRUE(inventory.set_list_bank_maps[4].none_assigned);
    // A map made by hand is not known to play nothing.
    EXPECT_FALSE(PcgSetListMap{}.none_assigned);
}

}  // namespace
}  // namespace quorvex
