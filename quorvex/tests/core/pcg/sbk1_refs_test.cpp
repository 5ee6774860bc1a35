/*
 * Exercises the code that locates, reads and writes SBK1 Set List slots, and the code that turns a
 * bank and patch into slot reference bytes. Most tests build a PCG image in memory with a fixture,
 * parse it into an inventory and a list of writable places, then hand those places to the writers.
 * Results are checked either on the raw bytes or by saving the image to a temporary file and
 * parsing it again. The places hold plain offsets, so they stay usable on copies of the buffer
 * because the writers edit in place and keep its size. The later tests cover reference encoding,
 * learning bank bytes from slots already in a set, and the opaque slot form whose contents are
 * shifted by the slot number.
 */
#include "core/pcg/sbk1_refs.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/pcg/checksum_calc.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgModel;
using testkit::Sbk1Slot;

// A keyboard and the SBK1 record size its Set Lists use.
struct Layout {
    // The model passed to the fixture. It is kept apart from the record size so that the two can
    // be combined freely.
    PcgModel model;
    // Bytes per slot record. The two sizes used here differ by one byte, the dynamics byte at 30
    // that only a 543-byte record has; it pushes the comment field from byte 30 to byte 31.
    std::size_t record_size;
    std::string name;
};
// Both record sizes are crossed with both models, so behaviour that follows the record size cannot
// be mistaken for behaviour that follows the model. The order matters: other tests pick entries 0
// and 1 by index and rely on them being one 542-byte and one 543-byte layout.
const Layout LAYOUTS[] = {
    {PcgModel::Duderu, 542, "DUDERU 542"},
    {PcgModel::Nautilus, 543, "NAUTILUS 543"},
    {PcgModel::Duderu, 543, "DUDERU 543"},
    {PcgModel::Nautilus, 542, "NAUTILUS 542"},
};

// A small set: one Program bank, two Set Lists.
Bytes small_set(const Layout& layout) {
    // Only list 0 gets a name and only its slot 0 gets content, so the tests can write to the
    // other slots without first clearing anything.
    PcgFixture set(layout.model);
    set.program_bank().count(4).names({"Grand Piano", "Strings"});
    Sbk1Slot piano;
    piano.name = "Grand Piano";
    set.sbk1(2).record_size(layout.record_size).list_name(0, "Live").slot(0, 0, piano);
    return set.bytes();
}

// A parsed image together with the buffer it was parsed from. The offsets in the inventory and the
// places refer to positions in these bytes.
struct Opened {
    Bytes bytes;
    PcgInventory inventory;
    std::vector<Sbk1SetListPlace> places;
};

// Takes the bytes by value and moves them into the result before parsing, so the inventory and the
// places are worked out from the buffer that is returned with them.
Opened open(Bytes bytes) {
    Opened out{std::move(bytes), {}, {}};
    out.inventory = parse_pcg_inventory_bytes(out.bytes);
    out.places = sbk1_set_list_places(out.bytes, out.inventory.chunks);
    return out;
}

// Does not check the slot number, which lets the refusal table build a place for slot 128 and see
// the writer reject it. The list index is checked, because at() throws when that list has no
// place.
Sbk1SlotPlace slot_of(const Opened& opened, std::size_t list, std::int64_t slot) {
    return Sbk1SlotPlace{opened.places.at(list), slot};
}

// Writes the bytes to a real file and reads the inventory back from it.
struct ReadBack {
    // Filled by the parser through an output argument, so the settings below are decoded from what
    // the file held and not from the buffer that was written.
    Bytes bytes;
    PcgInventory inventory;
    // Uses at() for both steps, so a missing list or slot ends the test with an exception instead
    // of reading out of bounds.
    const PcgSetListSlot& slot(std::size_t list, std::size_t index) const {
        return inventory.set_list_bank_maps.at(list).slots.at(index);
    }
    // The settings are decoded from the record's raw bytes, cut out with the offset and record
    // size that the reader reported. A wrong offset in the inventory would therefore show up here
    // as wrong settings.
    Json slot_settings(std::size_t list, std::size_t index) const {
        const PcgSetListSlot& s = slot(list, index);
        const PcgSetListMap& map = inventory.set_list_bank_maps.at(list);
        return sbk1_slot_settings(ByteView(bytes).sub(static_cast<std::size_t>(s.offset),
                                                      static_cast<std::size_t>(map.slot_record_size)))
            .to_json();
    }
    // Reads the 16-byte trailer of a Set List, whose position follows from the list's offset and
    // its slot record size.
    Json list_settings(std::size_t list) const {
        const PcgSetListMap& map = inventory.set_list_bank_maps.at(list);
        auto at = sbk1_set_list_settings_offset(map.offset, map.slot_record_size);
        return sbk1_set_list_settings(ByteView(bytes).sub(static_cast<std::size_t>(at), 16)).to_json();
    }
};

// Going through a real file checks the path-based parser as well, where open() uses the one that
// works on bytes in memory.
ReadBack save_and_read(const Bytes& bytes) {
    testkit::TempDir dir;
    auto path = dir / "SET.PCG";
    write_file_atomic(path, ByteView(bytes));
    ReadBack out;
    out.inventory = parse_pcg_inventory(path, DEFAULT_PCG_MAX_DEPTH, DEFAULT_PCG_MAX_NAME_CANDIDATES, &out.bytes);
    return out;
}

// Compares two independent routes to the same positions: the places found from the chunks and the
// maps built by the inventory reader. The lookups by list offset and by slot offset must lead back
// to the same place.
TEST(Sbk1Refs, PlacesCoverEveryWholeSetList) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        Opened opened = open(small_set(layout));
        // Fatal on purpose: the loop below indexes both vectors with 0 and 1.
        ASSERT_EQ(opened.places.size(), 2u);
        ASSERT_EQ(opened.inventory.set_list_bank_maps.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const PcgSetListMap& map = opened.inventory.set_list_bank_maps[i];
            const Sbk1SetListPlace& place = opened.places[i];
            EXPECT_EQ(place.offset, map.offset);
            EXPECT_EQ(place.record_size, static_cast<std::int64_t>(layout.record_size));
            // Slot 127 is the last of a list, so an error of a single byte in the record size
            // would be multiplied 127 times here.
            EXPECT_EQ(place.slot_offset(127), map.slots[127].offset);
            EXPECT_EQ(place.trailer_offset(), sbk1_set_list_settings_offset(map.offset, map.slot_record_size));
            EXPECT_EQ(sbk1_set_list_place(opened.bytes, opened.inventory.chunks, map.offset), place);
            EXPECT_EQ(sbk1_slot_place(opened.bytes, opened.inventory.chunks, map.slots[5].offset),
                      (Sbk1SlotPlace{place, 5}));
        }
    }
}

// Every field a writer sets, written into a generated .PCG and read back from the saved file.
TEST(Sbk1Refs, EveryWrittenFieldReadsBackThroughTheChunkReader) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        Opened opened = open(small_set(layout));
        Bytes& data = opened.bytes;
        // Only 543-byte records store dynamics. For 542 the writer is given the same settings, and
        // the values must read back as 0 and false.
        bool dynamics = layout.record_size >= 543;
        // The control mode and the control-from-slot flag are stored for 542-byte lists only. With
        // 543 they must read back as 0 and false even though they are written below.
        bool duderu_list = layout.record_size == 542;

        // Slots 1 to 3 take one reference type each. Their bank and patch numbers include the
        // upper limits, bank 31 and patch 127.
        write_sbk1_slot_fields(data, slot_of(opened, 0, 1), {"Strings", SBK1_TYPE_PROGRAM, 17, 1});
        write_sbk1_slot_fields(data, slot_of(opened, 0, 2), {"Combi Pad", SBK1_TYPE_COMBI, 7, 127});
        write_sbk1_slot_fields(data, slot_of(opened, 0, 3), {"A Song", SBK1_TYPE_SONG, 31, 64});
        write_sbk1_slot_comment(data, slot_of(opened, 0, 1), "Verse\r\nChorus");
        write_sbk1_slot_color(data, slot_of(opened, 0, 1), 11);
        write_sbk1_slot_settings(data, slot_of(opened, 0, 1),
                                 Json{{"font", 4}, {"transpose", -24}, {"holdTime", 22}, {"volume", 100},
                                      {"keyboardTrack", 9}, {"dynamics", 77}, {"dynamicsOn", true}});
        // Transpose 24 is 011000 in six bits. Its upper three bits, 011, share byte 25 with bank
        // 7, giving 0x67, so this slot shows whether the two fields disturb each other.
        write_sbk1_slot_settings(data, slot_of(opened, 0, 2), Json{{"font", 3}, {"transpose", 24}});
        // Moves the slot from bank 31, patch 64 to bank 20, patch 99. The type and the name have
        // to survive, which is checked after the read back.
        repoint_sbk1_slot(data, slot_of(opened, 0, 3), 20, 99);
        write_sbk1_slot_fields(data, slot_of(opened, 1, 127), {"Last Slot", SBK1_TYPE_PROGRAM, 5, 2});
        // Slot 0 held the fixture's piano, so this has to erase real content, not just confirm a
        // blank slot.
        write_empty_sbk1_slot(data, slot_of(opened, 0, 0));
        write_sbk1_set_list_settings(data, opened.places[0],
                                     Json{{"eqBypass", true}, {"eqTrim", 12}, {"eqBands", {36, -36, 5, 0, -1, 1, 2, 3, 4}},
                                          {"controlMode", 8}, {"controlFromSlot", true}, {"slotStyle", 2}});
        write_sbk1_set_list_settings(data, opened.places[1], Json{{"eqTrim", 0}, {"slotStyle", 1}});
        // In slot 5 the opaque form puts the name at byte 5 and the reference at byte 29, five
        // bytes later than in an ordinary record.
        write_native_opaque_sbk1_slot(data, slot_of(opened, 1, 5), "Piano", Bytes{0x01, 0x02, 0x03, 0x06});
        // Assigned or not: blank names and hold time do not count, colour does.
        for (std::int64_t k : {10, 11, 12}) {
            write_sbk1_slot_fields(data, slot_of(opened, 1, k), {"   ", SBK1_TYPE_PROGRAM, 0, 0}, true);
            write_sbk1_slot_settings(data, slot_of(opened, 1, k), Json{{"holdTime", 3}});
        }
        write_sbk1_slot_color(data, slot_of(opened, 1, 12), 1);

        ReadBack back = save_and_read(data);
        const PcgSetListSlot& strings = back.slot(0, 1);
        EXPECT_EQ(strings.name, "Strings");
        EXPECT_EQ(strings.ref_type, SBK1_TYPE_PROGRAM);
        EXPECT_EQ(strings.ref_bank_index, 17);
        EXPECT_EQ(strings.ref_patch_number, 1);
        EXPECT_EQ(strings.color, 11);
        EXPECT_EQ(strings.volume, 100);
        // The comment was written with a carriage return and line feed, and comes back with a line
        // feed alone.
        EXPECT_EQ(strings.comment, "Verse\nChorus");
        EXPECT_EQ(dump_json(back.slot_settings(0, 1)),
                  dynamics ? R"({"font": 4, "transpose": -24, "holdTime": 22, "volume": 100, "keyboardTrack": 9, "dynamics": 77, "dynamicsOn": true})"
                           : R"({"font": 4, "transpose": -24, "holdTime": 22, "volume": 100, "keyboardTrack": 9, "dynamics": 0, "dynamicsOn": false})");
        const PcgSetListSlot& combi = back.slot(0, 2);
        EXPECT_EQ(combi.name, "Combi Pad");
        EXPECT_EQ(combi.ref_type, SBK1_TYPE_COMBI);
        EXPECT_EQ(combi.ref_bank_index, 7);
        EXPECT_EQ(combi.ref_patch_number, 127);
        EXPECT_EQ(back.slot_settings(0, 2)["font"], 3);
        EXPECT_EQ(back.slot_settings(0, 2)["transpose"], 24);
        EXPECT_EQ(combi.ref_bank_index, 7);  // transpose bits beside the bank index left it alone
        const PcgSetListSlot& song = back.slot(0, 3);
        EXPECT_EQ(song.ref_type, SBK1_TYPE_SONG);
        EXPECT_EQ(song.ref_bank_index, 20);
        EXPECT_EQ(song.ref_patch_number, 99);
        EXPECT_EQ(song.name, "A Song");
        EXPECT_EQ(back.slot(1, 127).name, "Last Slot");
        EXPECT_EQ(back.slot(1, 127).ref_bank_index, 5);
        EXPECT_FALSE(sbk1_slot_is_assigned(back.slot(0, 0)));
        EXPECT_EQ(back.slot(0, 0).name, "");
        // The empty slot as the keyboard stores one: all zero but a Program type, hold time 6 and
        // volume 127.
        Bytes empty(layout.record_size, 0);
        empty[24] = 1;
        empty[27] = 6;
        empty[28] = 127;
        EXPECT_TRUE(ByteView(back.bytes).sub(static_cast<std::size_t>(back.slot(0, 0).offset), layout.record_size) ==
                    ByteView(empty));
        // The whole file as the keyboard reads it, once the checksums are fixed as every caller of
        // the slot writers does: every chunk in its place, every bank checksum.
        Bytes fixed = back.bytes;
        // Done on a copy, so the comparisons that follow still look at the bytes as they were read
        // from the file.
        checksum_calc::fix_bank_checksums(fixed);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the problems that were found.
        EXPECT_EQ(testkit::check_pcg(fixed).problems, std::vector<std::string>{});
        EXPECT_EQ(dump_json(back.list_settings(0)),
                  duderu_list ? R"({"eqBypass": true, "eqTrim": 12, "eqBands": [36, -36, 5, 0, -1, 1, 2, 3, 4], "controlMode": 8, "controlFromSlot": true, "slotStyle": 2})"
                              : R"({"eqBypass": true, "eqTrim": 12, "eqBands": [36, -36, 5, 0, -1, 1, 2, 3, 4], "controlMode": 0, "controlFromSlot": false, "slotStyle": 2})");
        EXPECT_EQ(dump_json(back.list_settings(1)),
                  R"({"eqBypass": false, "eqTrim": 0, "eqBands": [0, 0, 0, 0, 0, 0, 0, 0, 0], "controlMode": 0, "controlFromSlot": false, "slotStyle": 1})");
        const PcgSetListSlot& opaque = back.slot(1, 5);
        ByteView record = ByteView(back.bytes).sub(static_cast<std::size_t>(opaque.offset), layout.record_size);
        // The record can only be recognised with its slot number, because that number says how far
        // the contents are shifted.
        EXPECT_TRUE(is_native_opaque_sbk1_record(record, 5));
        EXPECT_EQ(read_shifted_sbk1_name(back.bytes, opaque.offset, 5), "Piano");
        // The reader takes the reference from bytes 24 to 27. With a shift of 5 the name fills
        // bytes 5 to 9 and the real reference starts at byte 29, so the ordinary position holds
        // only zeros.
        EXPECT_EQ(opaque.reference_hex, "00 00 00 00");
        EXPECT_FALSE(sbk1_slot_is_assigned(back.slot(1, 10)));
        // Proves that the hold time was really stored, so the next check fails to see an assigned
        // slot because hold time is ignored, not because it is missing.
        EXPECT_EQ(back.slot_settings(1, 11)["holdTime"], 3);
        EXPECT_FALSE(sbk1_slot_is_assigned(back.slot(1, 11)));
        EXPECT_TRUE(sbk1_slot_is_assigned(back.slot(1, 12)));
        // The reader still sees both Set Lists whole, names and all.
        EXPECT_EQ(back.inventory.set_list_bank_maps[0].name, "Live");
    }
}

// Refusals from a table: the exact message, and the buffer exactly as it was.
TEST(Sbk1Refs, RefusalsLeaveTheBufferUnchanged) {
    // One refused call. A new case needs only a row in the table, and it runs for all four
    // layouts.
    struct Case {
        std::string name;
        // Gets the buffer to write to and the parsed set it was copied from; the places are taken
        // from the second.
        std::function<void(Bytes&, const Opened&)> call;
        // The full expected text, except that a message ending in "0x" is matched as a prefix,
        // since the offset that follows depends on the layout.
        std::string message;
    };
    // Several rows hold two bad values, or a good one before a bad one. Patch 128 with bank 40
    // must name the patch, which fixes the order of the checks. Font 1 with an unreadable volume
    // must leave the font alone, which shows that the values are converted and checked before the
    // first byte is stored. Font 5.9 is cut to 5 and then refused, because 4 is the highest font.
    const Case cases[] = {
        {"patch number first", [](Bytes& d, const Opened& o) { write_sbk1_slot_fields(d, slot_of(o, 0, 1), {"X", 1, 40, 128}); },
         "patch_number must be 0..127, got 128"},
        {"bank index", [](Bytes& d, const Opened& o) { write_sbk1_slot_fields(d, slot_of(o, 0, 1), {"X", 1, 32, 0}, true); },
         "bank_index must be 0..31, got 32"},
        {"negative patch number", [](Bytes& d, const Opened& o) { write_sbk1_slot_fields(d, slot_of(o, 0, 1), {"X", 1, 0, -1}); },
         "patch_number must be 0..127, got -1"},
        {"repoint patch first", [](Bytes& d, const Opened& o) { repoint_sbk1_slot(d, slot_of(o, 0, 1), 99, 128); },
         "patch must be 0..127, got 128"},
        {"repoint bank", [](Bytes& d, const Opened& o) { repoint_sbk1_slot(d, slot_of(o, 0, 1), 32, 0); },
         "bank must be 0..31 (a Set List cannot reach a bank above 31), got 32"},
        {"colour 16", [](Bytes& d, const Opened& o) { write_sbk1_slot_color(d, slot_of(o, 0, 1), 16); },
         "color must be 0..15, got 16"},
        {"colour -1", [](Bytes& d, const Opened& o) { write_sbk1_slot_color(d, slot_of(o, 0, 1), -1); },
         "color must be 0..15, got -1"},
        {"font 5", [](Bytes& d, const Opened& o) { write_sbk1_slot_settings(d, slot_of(o, 0, 1), Json{{"font", 5}}); },
         "font must be 0..4, got 5"},
        {"font written only if transpose passes",
         [](Bytes& d, const Opened& o) {
             // Font 2 and volume 3 are both acceptable, so an unchanged buffer here shows that one
             // bad setting holds back the good ones beside it.
             write_sbk1_slot_settings(d, slot_of(o, 0, 1), Json{{"font", 2}, {"transpose", 30}, {"volume", 3}});
         },
         "transpose must be -24..24, got 30"},
        {"transpose from text", [](Bytes& d, const Opened& o) { write_sbk1_slot_settings(d, slot_of(o, 0, 1), Json{{"transpose", "-25"}}); },
         "transpose must be -24..24, got -25"},
        {"fraction cut toward zero", [](Bytes& d, const Opened& o) { write_sbk1_slot_settings(d, slot_of(o, 0, 1), Json{{"font", 5.9}}); },
         "font must be 0..4, got 5"},
        {"unreadable volume after a good font",
         [](Bytes& d, const Opened& o) { write_sbk1_slot_settings(d, slot_of(o, 0, 1), Json{{"font", 1}, {"volume", "loud"}}); },
         "invalid literal for int() with base 10: 'loud'"},
        {"volume as a list", [](Bytes& d, const Opened& o) { write_sbk1_slot_settings(d, slot_of(o, 0, 1), Json{{"volume", {1}}}); },
         "volume must be a whole number, got [1]"},
        {"settings not a map", [](Bytes& d, const Opened& o) { write_sbk1_slot_settings(d, slot_of(o, 0, 1), Json::array()); },
         "slot settings must be a map of settings, got []"},
        {"eq bands not a list",
         [](Bytes& d, const Opened& o) { write_sbk1_set_list_settings(d, o.places[0], Json{{"eqTrim", 3}, {"eqBands", 5}}); },
         "eqBands must be a list, got 5"},
        {"eq band unreadable",
         [](Bytes& d, const Opened& o) { write_sbk1_set_list_settings(d, o.places[0], Json{{"eqBands", {1, "x"}}}); },
         "invalid literal for int() with base 10: 'x'"},
        {"slot 128", [](Bytes& d, const Opened& o) { write_empty_sbk1_slot(d, slot_of(o, 0, 128)); },
         "slot must be 0..127, got 128; nothing was written"},
        {"place from another layout",
         [](Bytes& d, const Opened& o) {
             Sbk1SlotPlace moved = slot_of(o, 1, 0);
             // Eight bytes off the true start, while the index still says list 1. The writer has
             // to compare the stored offset with where that list now lies in the chunk, not simply
             // write to the offset it was given.
             moved.set_list.offset += 8;
             write_sbk1_slot_comment(d, moved, "x");
         },
         "Set List 1 of the SBK1 chunk at 0x" /* prefix, see below */},
        {"record size 600",
         [](Bytes& d, const Opened& o) {
             Sbk1SlotPlace odd = slot_of(o, 0, 0);
             // An unsupported size is reported as such, before the mismatch with the chunk's real
             // record size comes up.
             odd.set_list.record_size = 600;
             write_empty_sbk1_slot(d, odd);
         },
         "SBK1 slot record size must be 542 or 543, got 600; nothing was written"},
        {"no chunk there",
         [](Bytes& d, const Opened& o) {
             Sbk1SetListPlace nowhere = o.places[0];
             // Offset 0 is not the start of an SBK1 chunk. The settings are empty, so it is the
             // place alone that causes the refusal.
             nowhere.chunk_offset = 0;
             write_sbk1_set_list_settings(d, nowhere, Json::object());
         },
         "no SBK1 chunk starts at 0x0; nothing was written"},
    };
    for (const Layout& layout : LAYOUTS) {
        Opened opened = open(small_set(layout));
        for (const Case& c : cases) {
            SCOPED_TRACE(layout.name + ": " + c.name);
            // Each case gets a new copy, so bytes changed by one failing case cannot spoil the
            // next.
            Bytes data = opened.bytes;
            try {
                c.call(data, opened);
                // Does not stop the test, so the remaining cases still run. A fault of another
                // type is not caught below and would fail the test as well.
                ADD_FAILURE() << "no refusal";
            } catch (const ValueError& fault) {
                std::string message = fault.what();
                if (c.message.ends_with("0x"))
                    EXPECT_TRUE(message.starts_with(c.message) && message.ends_with("is not where it was found: the chunk has changed; nothing was written"))
                        << message;
                else
                    EXPECT_EQ(message, c.message);
            }
            // Holds for the whole image and not only for the slot, so a stray write elsewhere
            // would be caught too.
            EXPECT_TRUE(data == opened.bytes);
        }
    }
}

// A whole Set List blanked at once is what blanking each of its slots gives: every slot, its
// first and last too, and nothing of the next list.
TEST(Sbk1Refs, BlankingASetListEmptiesEverySlotOfItAlone) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        Opened opened = open(small_set(layout));
        // Both ends of both lists are filled first. Without content in them, a loop that stopped
        // one slot early or ran into the next list would leave no trace.
        for (std::size_t list : {0u, 1u})
            for (std::int64_t slot : {0, 1, 126, 127})
                write_sbk1_slot_fields(opened.bytes, slot_of(opened, list, slot), {"Strings", SBK1_TYPE_COMBI, 3, 9});
        Bytes one_by_one = opened.bytes;
        for (std::int64_t slot = 0; slot < 128; ++slot) write_empty_sbk1_slot(one_by_one, slot_of(opened, 0, slot));
        // Makes sure that blanking changes something, since otherwise the comparison of the two
        // results would pass without proving anything.
        ASSERT_FALSE(one_by_one == opened.bytes);
        Bytes at_once = opened.bytes;
        // The last argument is the number of slots to blank, and 128 is a whole list.
        write_empty_sbk1_slots(at_once, opened.places[0], 128);
        EXPECT_TRUE(at_once == one_by_one);
        const ReadBack back = save_and_read(at_once);
        for (std::int64_t slot : {0, 127}) EXPECT_FALSE(sbk1_slot_is_assigned(back.slot(0, slot)));
        // Slot 0 of the next list directly follows the blanked list and its trailer, so it is the
        // first to suffer from an overrun.
        for (std::int64_t slot : {0, 127}) EXPECT_EQ(back.slot(1, slot).name, "Strings");
    }
}

// The reader and the writer disagree here by design: the inventory still shows both lists, but
// only a list that lies completely inside its chunk gets a place.
TEST(Sbk1Refs, ASetListRunningPastItsChunkIsNotWritable) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        PcgFixture set(layout.model);
        set.program_bank().count(2).names({"Grand Piano"});
        auto& sbk1 = set.sbk1(2).record_size(layout.record_size);
        // Taken after the record size has been set, because the size of a list depends on it.
        std::uint32_t list_size = static_cast<std::uint32_t>(sbk1.list_size());
        // The reader accepts 8 + N x S: the last list's trailer then ends 4 bytes past the chunk.
        sbk1.declared_length(8 + 2 * list_size);
        Opened opened = open(set.bytes());
        ASSERT_EQ(opened.inventory.set_list_bank_maps.size(), 2u);
        ASSERT_EQ(opened.places.size(), 1u);
        const PcgSetListMap& last = opened.inventory.set_list_bank_maps[1];
        Bytes before = opened.bytes;
        try {
            sbk1_set_list_place(opened.bytes, opened.inventory.chunks, last.offset);
            ADD_FAILURE();
        } catch (const ValueError& fault) {
            std::string message = fault.what();
            EXPECT_TRUE(message.starts_with("Set List 1 of the SBK1 chunk at 0x")) << message;
            EXPECT_NE(message.find(", past the chunk's end at 0x"), std::string::npos) << message;
        }
        // Slot 0 of this list lies well inside the chunk; only the end of the trailer sticks out.
        // It is refused all the same, because a slot has a place only if its whole list has one.
        EXPECT_THROW(sbk1_slot_place(opened.bytes, opened.inventory.chunks, last.slots[0].offset), ValueError);
        // A place built by hand for that list is refused by the writer itself.
        Sbk1SetListPlace forged = opened.places[0];
        // Index and offset are both changed to match the second list, so the place agrees with
        // itself and only the chunk's end is left as a reason to refuse it.
        forged.index = 1;
        forged.offset = last.offset;
        EXPECT_THROW(write_sbk1_set_list_settings(opened.bytes, forged, Json::object()), ValueError);
        EXPECT_THROW(write_empty_sbk1_slot(opened.bytes, Sbk1SlotPlace{forged, 127}), ValueError);
        EXPECT_THROW(write_empty_sbk1_slots(opened.bytes, forged, 128), ValueError);
        EXPECT_TRUE(opened.bytes == before);
        // One byte past the start of a good list is not the start of a slot record. The lookup
        // refuses it instead of rounding to the nearest slot.
        EXPECT_THROW(sbk1_slot_place(opened.bytes, opened.inventory.chunks, opened.places[0].offset + 1), ValueError);
    }
}

// The sizes in a chunk header come from the file and may be anything, so the search for places
// must check them against the chunk before calculating with them.
TEST(Sbk1Refs, HeadersThatLieGiveNoPlaces) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank().count(2).names({"Grand Piano"});
    // The product of these two is 0xFFFFFFFE00000001. It wraps to 1 in 32 bits and does not fit a
    // signed 64-bit number, so a bounds check that multiplies first could be fooled.
    set.sbk1(1).declared_list_count(0xFFFFFFFF).declared_list_size(0xFFFFFFFF);
    Opened opened = open(set.bytes());
    EXPECT_TRUE(opened.places.empty());
    const PcgChunk* sbk1 = nullptr;
    for (const PcgChunk* chunk : flatten_chunks(opened.inventory.chunks))
        if (chunk->tag == "SBK1") sbk1 = chunk;
    // Fatal, because the next line reads the chunk's offset through this pointer.
    ASSERT_NE(sbk1, nullptr);
    // Asking for a single list has to throw, as there is no empty place that could stand for a
    // failed lookup.
    EXPECT_THROW(sbk1_set_list_place(opened.bytes, opened.inventory.chunks, sbk1->offset + 20), ValueError);
    PcgFixture odd(PcgModel::Duderu);
    // A record size that the fixture can build and the reader can walk, but for which the writers
    // have no layout.
    odd.sbk1(1).record_size(600);
    Opened other = open(odd.bytes());
    ASSERT_EQ(other.inventory.set_list_bank_maps.size(), 1u);  // the reader decodes it
    EXPECT_TRUE(other.places.empty());                          // but it is not written
    try {
        sbk1_set_list_place(other.bytes, other.inventory.chunks, other.inventory.set_list_bank_maps[0].offset);
        ADD_FAILURE();
    } catch (const ValueError& fault) {
        EXPECT_NE(std::string(fault.what()).find("has slot records of 600 bytes; only 542 and 543 can be written"),
                  std::string::npos)
            << fault.what();
    }
}

// Checks single bits in the raw record, which reading back through the parser cannot do: a parser
// that ignores a bit would also hide that a writer destroyed it.
TEST(Sbk1Refs, SlotWritersChangeOnlyTheirOwnBits) {
    // One layout for each record size.
    for (const Layout& layout : {LAYOUTS[0], LAYOUTS[1]}) {
        SCOPED_TRACE(layout.name);
        Opened opened = open(small_set(layout));
        // Slot 9 lies in the middle of list 0, so there are other records on both sides in which a
        // stray write would be noticed.
        Sbk1SlotPlace place = slot_of(opened, 0, 9);
        auto offset = static_cast<std::size_t>(place.offset());
        std::size_t r = layout.record_size;
        // Fill the record with ones so every kept bit shows.
        std::fill(opened.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  opened.bytes.begin() + static_cast<std::ptrdiff_t>(offset + r), 0xFF);
        Bytes base = opened.bytes;
        // Lists the changed bytes as positions within the record. A change outside the record is
        // reported as 100000 plus its position in the file, which is larger than any record
        // position and so fails each check made on the result.
        auto diff = [&](const Bytes& after) {
            std::vector<std::size_t> changed;
            for (std::size_t i = 0; i < after.size(); ++i)
                if (after[i] != base[i]) changed.push_back(i >= offset && i < offset + r ? i - offset : 100000 + i);
            return changed;
        };

        Bytes fields = base;
        // Without the reset flag only the name, type, bank and patch are replaced. Bank 3 in a
        // byte of ones gives 0xE3, because the upper three bits belong to the transpose value.
        write_sbk1_slot_fields(fields, place, {"ABC", 2, 3, 4});
        for (std::size_t i : diff(fields)) EXPECT_TRUE(i <= 26) << i;
        EXPECT_EQ(fields[offset + 24], 0xFE);  // bits 2..7 kept, patch type 2
        EXPECT_EQ(fields[offset + 25], 0xE3);  // transpose bits kept
        EXPECT_EQ(fields[offset + 26], 4);
        EXPECT_EQ(fields[offset + 3], 0);      // NUL fill after the name

        Bytes reset = base;
        // With the reset flag the old contents go first. Byte 24 becomes plain 1 instead of 0xFD,
        // hold time and volume take their defaults of 6 and 127, and the last byte of the comment
        // is cleared.
        write_sbk1_slot_fields(reset, place, {"ABC", 1, 3, 4}, true);
        EXPECT_EQ(reset[offset + 24], 1);
        EXPECT_EQ(reset[offset + 27], 6);
        EXPECT_EQ(reset[offset + 28], 127);
        EXPECT_EQ(reset[offset + r - 1], 0);

        Bytes repointed = base;
        repoint_sbk1_slot(repointed, place, 31, 127);
        EXPECT_EQ(diff(repointed), (std::vector<std::size_t>{26}));  // byte 25 already reads 31 with its bits

        Bytes colour = base;
        // The colour sits in bits 2 to 5 of byte 24. Clearing them in 0xFF leaves 0xC3: the two
        // font bits above and the two type bits below.
        write_sbk1_slot_color(colour, place, 0);
        EXPECT_EQ(diff(colour), (std::vector<std::size_t>{24}));
        EXPECT_EQ(colour[offset + 24], 0xC3);

        Bytes comment = base;
        // Longer than the 512-byte field. The text is cut to 511 characters so that the last byte
        // can stay zero as the terminator.
        write_sbk1_slot_comment(comment, place, std::string(600, 'c'));
        // The comment is the last 512 bytes of the record, so it starts at byte 30 of a 542-byte
        // record and at byte 31 of a 543-byte one.
        std::size_t start = r - 512;
        for (std::size_t i : diff(comment)) EXPECT_TRUE(i >= start && i < r) << i;
        EXPECT_EQ(comment[offset + start + 510], 'c');
        EXPECT_EQ(comment[offset + start + 511], 0);

        Bytes nothing = base;
        // For a slot, a setting that is not given is left as it is, so an empty map writes
        // nothing. The Set List settings further down behave differently.
        write_sbk1_slot_settings(nothing, place, Json::object());
        EXPECT_TRUE(nothing == base);

        Bytes dyn = base;
        // In a 543-byte record bit 7 is the on switch and bits 0 to 6 are the value, so 0x85 means
        // on with a value of 5.
        dyn[offset + 30] = 0x85;
        Bytes dyn_base = dyn;
        write_sbk1_slot_settings(dyn, place, Json{{"dynamics", 64}});
        // Each of the two calls changes one half of the byte. A value of 64 under the kept switch
        // gives 0xC0, and switching off keeps the 5 and gives 0x05.
        write_sbk1_slot_settings(dyn_base, place, Json{{"dynamicsOn", false}});
        if (r == 543) {
            EXPECT_EQ(dyn[offset + 30], 0xC0);
            EXPECT_EQ(dyn_base[offset + 30], 0x05);
        } else {
            EXPECT_EQ(dyn[offset + 30], 0x85);  // the first comment byte of a 542-byte record
            EXPECT_EQ(dyn_base[offset + 30], 0x85);
        }

        Bytes bounded = base;
        // These three settings are pulled into range, to 22, 127 and 15, whereas a font, transpose
        // or colour out of range is refused.
        write_sbk1_slot_settings(bounded, place, Json{{"holdTime", 40}, {"volume", 200}, {"keyboardTrack", 20}});
        EXPECT_EQ(bounded[offset + 27], 22);
        EXPECT_EQ(bounded[offset + 28], 127);
        EXPECT_EQ(bounded[offset + 29], 0xFF);  // 15 in bits 0..3, bits 4..7 kept
        write_sbk1_slot_settings(bounded, place, Json{{"holdTime", -3}, {"transpose", -24}, {"font", 4}});
        EXPECT_EQ(bounded[offset + 27], 0);
        // Transpose -24 is 101000 in six-bit two's complement. The upper three bits, 101, are the
        // 5 found here, and the lower three go to bits 5 to 7 of byte 29.
        EXPECT_EQ(bounded[offset + 25] >> 5, 5);
        EXPECT_EQ(bounded[offset + 25] & 31, 31);
        EXPECT_EQ(bounded[offset + 29] >> 4, 1);  // transpose bits 0..2 = 0, font bit 2 = 1
        // Font 4 is 100 in binary. Its two lower bits are stored here and are zero, and its upper
        // bit is bit 4 of byte 29.
        EXPECT_EQ(bounded[offset + 24] >> 6, 0);

        Sbk1SetListPlace list = opened.places[0];
        auto trailer = static_cast<std::size_t>(list.trailer_offset());
        Bytes settings = base;
        // The trailer is filled with ones as well, for the same reason as the record.
        std::fill(settings.begin() + static_cast<std::ptrdiff_t>(trailer), settings.begin() + static_cast<std::ptrdiff_t>(trailer + 16), 0xFF);
        Bytes settings_base = settings;
        // Holds values above their limits and twelve bands where nine are stored. Control mode 12
        // becomes 8, and the three extra bands are dropped.
        write_sbk1_set_list_settings(settings, list, Json{{"controlMode", 12}, {"controlFromSlot", true}, {"slotStyle", 7},
                                                          {"eqBands", {40, -40, 5, 1, 1, 1, 1, 1, 1, 9, 9, 9}}});
        // The trim was not given. It is not kept from the old byte but falls back to 99 with
        // bypass off, and that pair is stored as 0.
        EXPECT_EQ(settings[trailer + 0], 0);
        // Bands are limited to -36..36 and stored as signed bytes, so -40 becomes -36, which reads
        // as 256 - 36 = 220.
        EXPECT_EQ((Bytes{settings.begin() + static_cast<std::ptrdiff_t>(trailer + 1), settings.begin() + static_cast<std::ptrdiff_t>(trailer + 10)}),
                  (Bytes{36, 220, 5, 1, 1, 1, 1, 1, 1}));
        // Bytes 10 and 11 are written for 542-byte lists only. With 543 they keep their ones.
        EXPECT_EQ(settings[trailer + 10], r == 542 ? 8 : 0xFF);
        EXPECT_EQ(settings[trailer + 11], r == 542 ? 1 : 0xFF);
        // The slot style takes bits 0 and 1. Style 7 ends up as 2 there, and the six bits above
        // stay set.
        EXPECT_EQ(settings[trailer + 12], 0xFE);
        for (std::size_t i = 13; i < 16; ++i) EXPECT_EQ(settings[trailer + i], 0xFF);
        write_sbk1_set_list_settings(settings_base, list, Json{{"eqTrim", 0}, {"eqBypass", true}});
        // Trim and bypass share this byte. The values seen here fit 99 minus the trim, plus 100
        // for bypass: 99 - 0 + 100 = 199.
        EXPECT_EQ(settings_base[trailer], 199);
        write_sbk1_set_list_settings(settings_base, list, Json{{"eqTrim", 150}});
        // The trim of 150 is limited to 99, and the bypass set by the call before is not carried
        // over, because a missing switch counts as off. If it were kept, the byte would be 100.
        EXPECT_EQ(settings_base[trailer], 0);
        write_sbk1_set_list_settings(settings_base, list, Json());  // trim 99, bypass off
        EXPECT_EQ(settings_base[trailer], 0);
    }
}

TEST(Sbk1Refs, ReadingSlotFields) {
    Bytes record(40, 0);
    // The literal is split because a C directly after \xE9 would be read as one more hex digit.
    // The byte 0xE9 is not ASCII, and the reader drops it from the name.
    std::copy_n("AB\xE9" "C", 4, record.begin());
    // The low two bits of 0xFD are the type 1, and the low five bits of 0xE5 are bank 5; the other
    // bits belong to other settings. Patch 200 is returned as stored, although the writers refuse
    // a patch above 127.
    record[24] = 0xFD;
    record[25] = 0xE5;
    record[26] = 0xC8;
    EXPECT_EQ(read_sbk1_slot_fields(record, 0), (Sbk1SlotFields{"ABC", 1, 5, 200}));
    // A name that fills all 24 bytes has no terminator, so the reader has to stop at the field's
    // end and not run on into byte 24.
    std::fill_n(record.begin(), 24, 'x');
    EXPECT_EQ(read_sbk1_slot_fields(record, 0).name, std::string(24, 'x'));
    EXPECT_EQ(dump_json(read_sbk1_slot_fields(record, 0).to_json()),
              R"({"name": "xxxxxxxxxxxxxxxxxxxxxxxx", "patch_type": 1, "bank_index": 5, "patch_number": 200})");
    // Offset 14 leaves 26 of the 40 bytes, so the patch number at byte 26 of the record would lie
    // just past the end.
    EXPECT_THROW(read_sbk1_slot_fields(record, 14), ValueError);
}

// A reference is four bytes: type, bank byte, patch number and hold time 6. The result is empty
// when the bank byte would exceed 31 or the patch does not fit one byte.
TEST(Sbk1Refs, EncodingReferences) {
    using R = std::optional<SlotReference>;
    EXPECT_EQ(encode_sbk1_reference("Program", "", 0, 0), (R{{1, 0, 0, 6}}));
    // Program bank bytes are not simply the bank's ordinal. Ordinal 6 gives 17 and ordinal 20
    // gives 31, both 11 higher, so ordinal 21 would need 32 and has no encoding. Combination bank
    // 7 stays 7.
    EXPECT_EQ(encode_sbk1_reference("Program", "", 6, 5), (R{{1, 0x11, 5, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Combination", "", 7, 127), (R{{0, 7, 0x7F, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Program", "", 20, 0), (R{{1, 0x1F, 0, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Program", "", 21, 0), std::nullopt);
    EXPECT_EQ(encode_sbk1_reference("Combination", "", 32, 0), std::nullopt);
    // The limit here is one byte, 0..255, which is wider than the 0..127 of the slot writers.
    EXPECT_EQ(encode_sbk1_reference("Program", "", 0, 200), (R{{1, 0, 0xC8, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Program", "", 0, 256), std::nullopt);
    EXPECT_EQ(encode_sbk1_reference("Program", "", 0, -1), std::nullopt);
    EXPECT_EQ(encode_sbk1_reference("Program", "", -1, 0), std::nullopt);
    Sbk1BankByteMap map;
    // A byte in the map replaces the calculated one for exactly this type and bank. It also wins
    // over the byte passed as the last argument, while Combination bank 6 is not affected.
    map.bytes[{"Program", 6}] = 7;
    EXPECT_EQ(encode_sbk1_reference("Program", "", 6, 3, &map), (R{{1, 7, 3, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Program", "", 6, 3, &map, 17), (R{{1, 7, 3, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Combination", "", 6, 3, &map), (R{{0, 6, 3, 6}}));
    // A mapped byte that is too large gives no reference. The encoder does not fall back to the
    // calculated 17, which would point to a bank the map contradicts.
    map.bytes[{"Program", 6}] = 37;
    EXPECT_EQ(encode_sbk1_reference("Program", "", 6, 3, &map), std::nullopt);
    Sbk1BankByteMap empty;
    EXPECT_EQ(encode_sbk1_reference("Program", "", 6, 3, &empty), (R{{1, 0x11, 3, 6}}));
    // Without a map, the last argument replaces the calculated byte. A negative value means none
    // was given, and 40 is too large and gives no reference.
    EXPECT_EQ(encode_sbk1_reference("Program", "", 0, 1, nullptr, 9), (R{{1, 9, 1, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Program", "", 3, 1, nullptr, -1), (R{{1, 3, 1, 6}}));
    EXPECT_EQ(encode_sbk1_reference("Program", "", 0, 1, nullptr, 40), std::nullopt);
    // A type other than Program is encoded like a Combination, with type 0 and the bank number as
    // it is.
    EXPECT_EQ(encode_sbk1_reference("Drum Kit", "", 9, 1), (R{{0, 9, 1, 6}}));
    EXPECT_EQ(sbk1_slot_tail("Program"), (Bytes{0x7F, 0x10, 0x20, 0x20}));
    EXPECT_EQ(sbk1_slot_tail("Combination"), (Bytes{0x7F, 0x10, 0x00}));
    EXPECT_EQ(sbk1_slot_tail("Wave Sequence"), (Bytes{0x7F, 0x10, 0x00}));
    EXPECT_EQ(sbk1_patch_type_for_object("Program"), 1);
    EXPECT_EQ(sbk1_patch_type_for_object("Combination"), 0);
    // The comparison is case-sensitive, so a lower-case name is not taken for a Program.
    EXPECT_EQ(sbk1_patch_type_for_object("program"), 0);
    EXPECT_EQ(sbk1_detail::bank_number("Program Bank 12 (PBK1)"), 12);
    EXPECT_EQ(sbk1_detail::bank_number("INT-A"), -1);
    EXPECT_EQ(sbk1_detail::guess_bank_byte("Bank 1"), 0);
    EXPECT_EQ(sbk1_detail::guess_bank_byte("Bank 5"), 4);
    // Names count from 1, so "Bank 6" is ordinal 5 and gives 5 + 11 = 16, while "Bank 5" is
    // ordinal 4 and stays 4.
    EXPECT_EQ(sbk1_detail::guess_bank_byte("Bank 6"), 16);
    EXPECT_EQ(sbk1_detail::guess_bank_byte("Bank 0"), std::nullopt);
    // The first "Bank" has no number after it, so the search goes on to the second one, whose 2
    // gives 1.
    EXPECT_EQ(sbk1_detail::guess_bank_byte("Bank X Bank 2"), 1);
}

// A set with seven Program banks; slots named after Programs of the seventh (ordinal 6).
PcgInventory learning_set(const std::vector<std::pair<std::string, Bytes>>& slots, PcgModel model = PcgModel::Nautilus) {
    // Bank n holds "Pn One" and "Pn Two", so a slot's name alone tells which bank it belongs to.
    PcgFixture set(model);
    for (char b = '0'; b < '7'; ++b) set.program_bank().count(4).names({std::string{'P', b} + " One", std::string{'P', b} + " Two"});
    auto& sbk1 = set.sbk1(2);
    std::size_t k = 0;
    for (const auto& [name, reference] : slots) {
        Bytes record(sbk1.record_size(), 0);
        // Names must stay within 24 bytes, because the reference is copied to byte 24 right
        // afterwards and would overwrite the rest.
        std::copy(name.begin(), name.end(), record.begin());
        std::copy(reference.begin(), reference.end(), record.begin() + 24);
        record[28] = 127;
        // Slots fill the first list and go on into the second: entry 128 becomes list 1, slot 0.
        // The fixture has two lists, so up to 256 entries fit.
        sbk1.slot_record(k / 128, k % 128, record);
        ++k;
    }
    return parse_pcg_inventory_bytes(set.bytes());
}

// A slot teaches a bank byte when its name matches a Program in the set and its reference looks
// like an untouched Program reference. The Program's real bank is then paired with the byte found
// in the slot.
TEST(Sbk1Refs, LearningBankBytesFromASet) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, Bytes>> slots;
        std::map<Sbk1BankKey, std::int64_t> expected;
    };
    // The type byte has to be exactly 1 and the hold time exactly 6. A type byte of 5 is type 1
    // with colour 1 and teaches nothing. The patch number is not compared: "P6 One" is the first
    // Program of its bank, yet it teaches with patch 5.
    const Case cases[] = {
        {"teaches", {{"P6 One", {1, 7, 5, 6}}}, {{{"Program", 6}, 7}}},
        {"hold time 7", {{"P6 One", {1, 7, 5, 7}}}, {}},
        {"Combination type byte", {{"P6 One", {0, 7, 5, 6}}}, {}},
        {"colour bits", {{"P6 One", {5, 7, 5, 6}}}, {}},
        {"unknown name", {{"Nobody", {1, 7, 5, 6}}}, {}},
        {"transpose bits kept", {{"P6 Two", {1, 0xA7, 5, 6}}}, {{{"Program", 6}, 0xA7}}},
        {"other bank", {{"P2 One", {1, 9, 5, 6}}}, {{{"Program", 2}, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sbk1BankByteMap map = learn_sbk1_bank_byte_map(learning_set(c.slots));
        EXPECT_EQ(map.bytes, c.expected);
        EXPECT_TRUE(map.conflicts.empty());
    }
    Sbk1BankByteMap transposed = learn_sbk1_bank_byte_map(learning_set({{"P6 Two", {1, 0xA7, 5, 6}}}));
    // The learned byte 0xA7 is 167, bank 7 with transpose bits above it. That is over 31, so the
    // encoder gives no reference instead of one that carries a transpose along.
    EXPECT_EQ(encode_sbk1_reference("Program", "", 6, 1, &transposed), std::nullopt);

    PcgInventory none = learning_set({});
    EXPECT_EQ(dump_json(sbk1_codec_summary(none)), R"({"mappedBanks": 0, "entries": [], "conflicts": []})");
}

TEST(Sbk1Refs, DisagreeingSlotsKeepTheByteMostOfThemTeachAndReportTheConflict) {
    PcgInventory inventory = learning_set({{"P6 One", {1, 7, 0, 6}},
                                           {"P6 Two", {1, 8, 1, 6}},
                                           {"P6 One", {1, 7, 0, 6}},
                                           {"P0 One", {1, 0, 0, 6}}});
    Sbk1BankByteMap map = learn_sbk1_bank_byte_map(inventory);
    EXPECT_EQ(map.find("Program", 6), 7);  // the last slot taught 7 again
    EXPECT_EQ(map.find("Program", 0), 0);
    // Bank 0 was taught by a single slot and has no conflict; only bank 6 is reported.
    ASSERT_EQ(map.conflicts.size(), 1u);
    EXPECT_EQ(dump_json(map.conflicts[0].to_json()),
              R"({"objectType": "Program", "bankIndex": 6, "bytes": [7, 8], "chosenByte": 7})");
    EXPECT_EQ(dump_json(sbk1_codec_summary(inventory)),
              R"({"mappedBanks": 2, "entries": [{"objectType": "Program", "bankIndex": 0, "bankByte": 0}, {"objectType": "Program", "bankIndex": 6, "bankByte": 7}], )"
              R"("conflicts": [{"objectType": "Program", "bankIndex": 6, "bytes": [7, 8], "chosenByte": 7}]})");

    // Across Set Lists the later one decides: slot 128 is the first of the second Set List.
    std::vector<std::pair<std::string, Bytes>> slots(129, {"", Bytes{1, 0, 0, 6}});
    slots[0] = {"P6 One", {1, 7, 0, 6}};
    slots[128] = {"P6 Two", {1, 8, 0, 6}};
    Sbk1BankByteMap across = learn_sbk1_bank_byte_map(learning_set(slots));
    // Bytes 7 and 8 are taught once each, so the count cannot decide between them and the later
    // slot does.
    EXPECT_EQ(across.find("Program", 6), 8);
    ASSERT_EQ(across.conflicts.size(), 1u);
    EXPECT_EQ(across.conflicts[0].chosen_byte, 8);

    // Most slots decide over the last one: a slot that kept its name when it was pointed elsewhere.
    Sbk1BankByteMap most = learn_sbk1_bank_byte_map(learning_set({{"P6 One", {1, 7, 0, 6}},
                                                                   {"P6 Two", {1, 7, 1, 6}},
                                                                   {"P6 One", {1, 8, 0, 6}}}));
    EXPECT_EQ(most.find("Program", 6), 7);
    // Counts the slots that taught the chosen byte, here two of the three.
    EXPECT_EQ(most.slots.at({"Program", 6}), 2);
    ASSERT_EQ(most.conflicts.size(), 1u);
    EXPECT_EQ(most.conflicts[0].bytes, (std::vector<std::int64_t>{7, 8}));
    // The conflict does not stop the encoder from using the chosen byte.
    EXPECT_EQ(encode_sbk1_reference("Program", "", 6, 3, &most), (SlotReference{1, 7, 3, 6}));
}

TEST(Sbk1Refs, OpaqueReferences) {
    // The two members belong to different chunk types: the first reference is marked by its bytes,
    // the second is all zero and so is not itself recognised as opaque.
    auto [sdb1, sbk1] = opaque_name_reference_pair();
    EXPECT_EQ(sdb1, (SlotReference{0x1F, 0x02, 0, 0}));
    EXPECT_EQ(sbk1, (SlotReference{0, 0, 0, 0}));
    EXPECT_TRUE(is_opaque_shared_reference(Bytes{0x1F, 0x02, 0, 0}));
    EXPECT_TRUE(is_opaque_shared_reference(Bytes{0xA8, 0x0F, 0x01, 0}));
    EXPECT_FALSE(is_opaque_shared_reference(Bytes{0, 0, 0, 0}));
    // An ordinary Program reference, which must not be mistaken for an opaque one. The two lines
    // after it show that the length has to be exactly four bytes.
    EXPECT_FALSE(is_opaque_shared_reference(Bytes{1, 0, 0, 6}));
    EXPECT_FALSE(is_opaque_shared_reference(Bytes{0x1F, 0x02, 0}));
    EXPECT_FALSE(is_opaque_shared_reference(Bytes{0x1F, 0x02, 0, 0, 0}));

    Bytes short_record(31, 0);
    EXPECT_FALSE(is_native_opaque_sbk1_record(short_record, 0));
    Bytes long_record(150, 0);
    // With slot 127 the shifted reference would start at 24 + 127 = 151, past the end of these 150
    // bytes. The answer is false rather than an exception.
    EXPECT_FALSE(is_native_opaque_sbk1_record(long_record, 127));

    Bytes field(24, 0);
    std::copy_n("  Hello", 7, field.begin());  // text begins at byte 2
    // Reading starts at byte 5 of the field, inside the text, and gives its last two letters.
    EXPECT_EQ(read_shifted_sbk1_name(field, 0, 5, 24), "lo");
    // A negative shift counts as 0. The leading spaces are part of the result, so the name is not
    // trimmed at the front.
    EXPECT_EQ(read_shifted_sbk1_name(field, 0, -3, 24), "  Hello");
    field[23] = 'Z';
    // A shift past the field is limited to its last byte, 23, where the Z was just placed.
    EXPECT_EQ(read_shifted_sbk1_name(field, 0, 30, 24), "Z");
    // The field would end at byte 25 of 24, which is refused, as is a field with no width on the
    // next line.
    EXPECT_THROW(read_shifted_sbk1_name(field, 1, 0, 24), ValueError);
    EXPECT_THROW(read_shifted_sbk1_name(field, 0, 0, 0), ValueError);
}

TEST(Sbk1Refs, NativeOpaqueSlots) {
    Opened opened = open(small_set(LAYOUTS[1]));
    // Takes the buffer as an argument and only the offsets from the parsed set, so it can read
    // slots from the edited copy.
    auto record_of = [&](const Bytes& data, std::int64_t slot) {
        Sbk1SlotPlace place = slot_of(opened, 0, slot);
        return Bytes(data.begin() + place.offset(), data.begin() + place.offset() + place.record_size());
    };
    Bytes data = opened.bytes;
    write_native_opaque_sbk1_slot(data, slot_of(opened, 0, 5), "Piano", Bytes{1, 2, 3, 6});
    Bytes record = record_of(data, 5);
    Bytes expected(543, 0);
    std::copy_n("Piano", 5, expected.begin() + 5);
    // Everything moves by the slot number, 5: the reference from byte 24 to 29 and the volume of
    // 127 from byte 28 to 33.
    expected[29] = 1, expected[30] = 2, expected[31] = 3, expected[32] = 6, expected[33] = 127;
    EXPECT_EQ(record, expected);
    EXPECT_TRUE(is_native_opaque_sbk1_record(record, 5));
    EXPECT_EQ(read_shifted_sbk1_name(record, 0, 5), "Piano");

    write_native_opaque_sbk1_slot(data, slot_of(opened, 0, 0), "Piano", Bytes{1, 2, 3, 6});
    // In slot 0 the shift is zero, so the record has the ordinary form and cannot be told apart
    // from a normal slot.
    EXPECT_FALSE(is_native_opaque_sbk1_record(record_of(data, 0), 0));
    write_native_opaque_sbk1_slot(data, slot_of(opened, 0, 3), "C", Bytes{0, 7, 5, 6});
    EXPECT_TRUE(is_native_opaque_sbk1_record(record_of(data, 3), 3));
    write_native_opaque_sbk1_slot(data, slot_of(opened, 0, 3), "P", Bytes{1, 7, 5, 6});
    // Same slot and same shift as the record before, but with a first reference byte of 1 instead
    // of 0 it is no longer recognised.
    EXPECT_FALSE(is_native_opaque_sbk1_record(record_of(data, 3), 3));
    // A name of 22 characters cannot start at byte 5 and still end within the 24-byte field. It
    // starts at 24 - 22 = 2 instead, while the reference stays at byte 29.
    write_native_opaque_sbk1_slot(data, slot_of(opened, 0, 5), std::string(22, 'n'), Bytes{1, 2});
    Bytes shifted = record_of(data, 5);
    EXPECT_EQ(shifted[1], 0);
    EXPECT_EQ(shifted[2], 'n');
    // A reference shorter than four bytes is filled up with zeros.
    EXPECT_EQ((Bytes{shifted.begin() + 29, shifted.begin() + 33}), (Bytes{1, 2, 0, 0}));
    write_native_opaque_sbk1_slot(data, slot_of(opened, 0, 6), std::string(24, 'm'), Bytes{1, 2, 3, 6, 9, 9});
    // A name of 24 characters leaves no room for a shift at all and starts at byte 0.
    EXPECT_EQ(record_of(data, 6)[0], 'm');
    // In slot 6 the reference covers bytes 30 to 33, so the fifth byte given would have landed on
    // the volume at byte 34.
    EXPECT_EQ(record_of(data, 6)[33], 6);  // only the first four reference bytes
    EXPECT_EQ(record_of(data, 6)[34], 127);
}

}  // namespace
}  // namespace quorvex
