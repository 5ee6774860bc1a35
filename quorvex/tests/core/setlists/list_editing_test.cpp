/*
 * Checks how Set List changes are written into the bytes of a set. ListLayout finds the lists,
 * slot records and trailers, the record makers and settings writers fill single records, and
 * apply_set_list combines them into one change. It reads its sources from the before buffers and
 * writes into a separate work copy, which the tests read back with the chunk reader. Refusals of
 * the smaller functions are caught as ValueError and those of apply_set_list as TidyError. A
 * refused change can leave the work copy partly written, so that copy must not be kept.
 */
#include "core/setlists/list_editing.hpp"

#include <gtest/gtest.h>

#include "core/tidy/set_tidying.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::list_editing {
namespace {

using testkit::PcgFixture;
using testkit::PcgModel;
using testkit::Sbk1Slot;

// Ten Set Lists with named slots, and an SDB1 copy of the first three.
Bytes set_with_lists(PcgModel model = PcgModel::Nautilus) {
    // Slots 1 to 3 of list 0 differ in name and patch, so a read-back shows which record a copy
    // came from. The trailer of list 9 starts with 0x11 to make it recognisable.
    PcgFixture pcg(model);
    pcg.program_bank().count(4).names({"Keys", "Pad"});
    pcg.sbk1(10)
        .list_name(0, "Live")
        .list_name(9, "Nine")
        .slot(0, 1, {.name = "One", .bank = 1, .patch = 11})
        .slot(0, 2, {.name = "Two", .bank = 2, .patch = 22, .comment = "second"})
        .slot(0, 3, {.name = "Three", .patch = 33})
        .slot(3, 5, {.name = "Five", .patch = 5})
        .trailer(9, Bytes{0x11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1, 0, 0, 0});
    // The SDB1 store has three lists against ten in SBK1, which lets the tests show that changes
    // to the other lists pass it by. Slot 4 is named Old so that a missed update is visible.
    pcg.sdb1(3).list_name(0, "Live").slot(0, 4, {.name = "Old"});
    return pcg.bytes();
}

// Turns a refusal into its message, and acceptance into a fixed text, so both outcomes can be
// compared as strings. Exceptions that are not a ValueError pass through and fail the test.
template <typename F>
std::string refusal(F&& action) {
    try {
        action();
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(no refusal)";
}

std::string name_at(const Bytes& data, std::int64_t offset) {
    std::string text(data.begin() + offset, data.begin() + offset + 24);
    // A name that fills all 24 bytes has no terminator. find then returns npos and substr keeps
    // the whole text.
    return text.substr(0, text.find('\0'));
}

TEST(ListLayout, RecordMakersAndFileChoice) {
    Bytes empty = empty_slot(543);
    ASSERT_EQ(empty.size(), 543u);
    EXPECT_EQ(Bytes(empty.begin() + 24, empty.begin() + 29), (Bytes{1, 0, 0, 6, 0x7F}));
    // Three of the five bytes checked above are not zero (1, 6 and 0x7F), and the rest of the
    // record must be.
    EXPECT_EQ(std::count(empty.begin(), empty.end(), 0), 543 - 3);
    EXPECT_EQ(empty_slot(542).size(), 542u);
    EXPECT_EQ(default_list_name(7), "Set List 007");
    // Three digits is a minimum width, so larger numbers are written in full and not cut.
    EXPECT_EQ(default_list_name(1000), "Set List 1000");
    EXPECT_EQ(encoded_name(nullptr), Bytes(24, 0));
    EXPECT_EQ(encoded_name(""), Bytes(24, 0));
    // Thirty letters are cut to 24 with no terminating zero, so a reader must stop at the field's
    // width.
    EXPECT_EQ(encoded_name(std::string(30, 'a')), Bytes(24, 'a'));
    Bytes piano = encoded_name("Piano");
    EXPECT_EQ(std::string(piano.begin(), piano.begin() + 5), "Piano");
    // Five letters and 19 zeros make up the 24 bytes.
    EXPECT_EQ(std::count(piano.begin(), piano.end(), 0), 19);
    EXPECT_EQ(lists_file({{"primary", Bytes{1}}}), "primary");
    // The companion wins by being present, even with no bytes in it.
    EXPECT_EQ(lists_file({{"primary", Bytes{1}}, {"companion", Bytes{}}}), "companion");
}

TEST(ListLayout, LocatesListsSlotsAndTrailers) {
    // Both models run through the same checks because their slot records differ by one byte, which
    // shifts every later slot and the trailer.
    for (PcgModel model : {PcgModel::Nautilus, PcgModel::Duderu}) {
        Bytes data = set_with_lists(model);
        ListLayout layout(data);
        const std::int64_t size = model == PcgModel::Nautilus ? 543 : 542;
        EXPECT_EQ(layout.record_size, size);
        // A list is a 24-byte name, 128 slot records and then the trailer: 24 + 128 * 543 = 69528,
        // and 24 + 128 * 542 = 69400.
        EXPECT_EQ(layout.trailer_at(0) - layout.list_at(0), model == PcgModel::Nautilus ? 69528 : 69400);
        // With 543-byte records slot 2 starts 24 + 1086 = 1110 bytes into the list.
        EXPECT_EQ(layout.slot_at(0, 2), layout.list_at(0) + 24 + 2 * size);
        EXPECT_EQ(name_at(layout.record(data, 0, 2), 0), "Two");
        auto [name, trailer] = layout.header(data, 9);
        EXPECT_EQ(name_at(name, 0), "Nine");
        EXPECT_EQ(trailer.size(), 16u);
        EXPECT_EQ(trailer[0], 0x11);
        EXPECT_EQ(layout.sdb.size(), 3u);
        EXPECT_TRUE(layout.has(9));
        EXPECT_FALSE(layout.has(131));
        EXPECT_EQ(refusal([&] { layout.list_at(131); }), "There is no Set List 131 in this set.");
        EXPECT_EQ(refusal([&] { layout.slot_at(5, 128); }), "There is no slot 128 in Set List 005 of this set.");
        // The sign takes up one of the three places, so -1 is padded to -01.
        EXPECT_EQ(refusal([&] { layout.slot_at(5, -1); }), "There is no slot -01 in Set List 005 of this set.");
        // A list that does not exist is reported by slot_at in terms of the slot, unlike the
        // message of list_at.
        EXPECT_EQ(refusal([&] { layout.slot_at(200, 0); }), "There is no slot 000 in Set List 200 of this set.");
    }
    PcgFixture no_lists(PcgModel::Nautilus);
    no_lists.program_bank().count(1);
    // An SDB1 store alone does not count: the layout is built on the SBK1 lists and refuses a set
    // without them.
    no_lists.sdb1(1);
    EXPECT_EQ(refusal([&] { ListLayout layout(no_lists.bytes()); }), "This set's file holds no Set Lists.");
}

TEST(ListSettings, SlotSettingsAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        Json settings;
        std::int64_t record_size;
        std::string refused;
    };
    // Checks run in the writer's own order, so with volume 500 and font 5 it is font that is
    // reported although volume comes first in the change. A DUDERU's 542-byte record still has its
    // dynamics range checked, even though a valid value writes nothing there.
    const Case cases[] = {
        {"volume too high", {{"font", 2}, {"volume", 128}}, 543, "volume must be 0 to 127."},
        {"font reported first", {{"volume", 500}, {"font", 5}}, 543, "font must be 0 to 4."},
        {"not a number", {{"holdTime", "seven"}}, 543, "holdTime must be a number."},
        {"colour", {{"color", 16}}, 543, "color must be 0 to 15."},
        {"dynamics on a DUDERU", {{"dynamics", 200}}, 542, "dynamics must be 0 to 127."},
        {"transpose", {{"transpose", -25}}, 543, "transpose must be -24 to 24."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = empty_slot(c.record_size);
        const Bytes before = record;
        EXPECT_EQ(refusal([&] { write_slot_settings(record, c.settings, c.record_size); }), c.refused);
        // All settings are checked before the first write, so a refused change leaves no valid
        // part behind.
        EXPECT_EQ(record, before);
    }
    Bytes record = empty_slot(543);
    // Numbers given as text are accepted and fractions are cut off, so "7" is stored as 7 and 99.7
    // as 99.
    write_slot_settings(record, {{"transpose", -24}, {"holdTime", "7"}, {"volume", 99.7}, {"color", 3}, {"comment", "Hi"}}, 543);
    Sbk1SlotSettings read = sbk1_slot_settings(record);
    EXPECT_EQ(read.transpose, -24);
    EXPECT_EQ(read.hold_time, 7);
    EXPECT_EQ(read.volume, 99);
    // The colour takes four bits above the lowest two of byte 24, so colour 3 adds 12 to that
    // byte. Its other bits belong to other values and must be masked off when reading.
    EXPECT_EQ((record[24] >> 2) & 15, 3);
    EXPECT_EQ(std::string(record.begin() + 31, record.begin() + 33), "Hi");
    // A null comment clears the stored text instead of being refused or written as a word.
    write_slot_settings(record, {{"dynamicsOn", true}, {"comment", nullptr}}, 543);
    EXPECT_TRUE(sbk1_slot_settings(record).dynamics_on);
    EXPECT_EQ(record[31], 0);
    Bytes duderu = empty_slot(542);
    write_slot_settings(duderu, {{"dynamics", 100}}, 542);
    // The shorter record has no place for dynamics: the setting is accepted and the record stays
    // as it was.
    EXPECT_EQ(duderu, empty_slot(542));
}

TEST(ListSettings, ListSettingsWriteTheTrailer) {
    struct Case {
        const char* name;
        Json settings;
        std::int64_t record_size;
        std::string refused;          // empty: accepted
        // Pairs of trailer offset and value, checked after a refusal as well.
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // expected afterwards
    };
    // The trim is stored upside down above the bypass bit, as (99 - trim) * 2 + bypass: trim 0
    // gives 198 or 0xC6, with bypass 0xC7, and trim 99 gives 0. Bands are signed bytes in half
    // decibels, so -36 means -18 dB and is stored as 256 - 36 = 220 or 0xDC, while 37 lies just
    // past +18 dB.
    const Case cases[] = {
        {"trim 0", {{"eqTrim", 0}}, 543, "", {{0, 0xC6}}},
        {"trim 0 bypassed", {{"eqTrim", 0}, {"eqBypass", true}}, 543, "", {{0, 0xC7}}},
        {"trim 99", {{"eqTrim", 99}}, 543, "", {{0, 0x00}}},
        {"trim 100", {{"eqTrim", 100}}, 543, "Input Trim must be 0 to 99.", {}},
        {"bands -36", {{"eqBands", Json::array({-36, -36, -36, -36, -36, -36, -36, -36, -36})}}, 543, "", {{1, 0xDC}, {9, 0xDC}}},
        {"eight bands", {{"eqBands", Json::array({0, 0, 0, 0, 0, 0, 0, 0})}}, 543,
         "The Graphic EQ has nine bands of -18 dB to +18 dB.", {}},
        {"empty bands", {{"eqBands", Json::array()}}, 543, "The Graphic EQ has nine bands of -18 dB to +18 dB.", {}},
        {"band of 37", {{"eqBands", Json::array({0, 0, 0, 0, 37, 0, 0, 0, 0})}}, 543,
         "The Graphic EQ has nine bands of -18 dB to +18 dB.", {}},
        {"control on a NAUTILUS", {{"controlFromSlot", false}}, 543,
         "The Control Surface choices of a Set List are a DUDERU's: a NAUTILUS keeps none.", {}},
        {"slot style 1", {{"slotStyle", 1}}, 543, "", {{12, 0xF1}}},
        {"slot style 3", {{"slotStyle", 3}}, 543, "Slot Style is 16, 8 or 4 slots.", {}},
        {"control mode 8", {{"controlMode", 8}, {"controlFromSlot", "yes"}}, 542, "", {{10, 8}, {11, 1}}},
        {"control mode 9", {{"controlMode", 9}}, 542, "Control Surface Mode is 0 to 8.", {}},
        {"bypass written before the refusal", {{"eqBypass", true}, {"slotStyle", 5}}, 543,
         "Slot Style is 16, 8 or 4 slots.", {{0, 0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes trailer(16, 0);
        // The upper bits of byte 12 start out set, so the slot style case shows that its two low
        // bits change alone: 0xF0 becomes 0xF1.
        trailer[12] = 0xF0;
        // Unlike slot settings, these are written one after another. A refused slot style leaves
        // the bypass bit already set, so the caller must throw the trailer away after a refusal.
        std::string outcome = refusal([&] { write_list_settings(trailer, c.settings, c.record_size); });
        EXPECT_EQ(outcome, c.refused.empty() ? "(no refusal)" : c.refused);
        for (auto [at, value] : c.bytes) EXPECT_EQ(trailer[at], value) << "byte " << at;
    }
}

// The buffers are taken by reference so that the caller can see afterwards whether anything was
// written before the refusal.
TidyError tidy_refusal(FileBuffers& buffers, const Json& change, const FileBuffers& before) {
    try {
        apply_set_list(buffers, change, before);
    } catch (const TidyError& error) {
        return error;
    }
    return TidyError("(no refusal)");
}

TEST(ApplySetList, CopiesClearsNamesAndAssignsWithSdb1InStep) {
    const Bytes original = set_with_lists();
    FileBuffers before{{"primary", original}};
    FileBuffers work = before;
    // A lists entry names target and source, with -1 resetting the list. Slots 1 and 2 swap, and
    // slot 4 is first copied from slot 3 and then assigned, so it must end up with the name Three
    // and the assigned Combination.
    Json change = {{"slots", {{0, 1, 0, 2}, {0, 2, 0, 1}, {3, 5, -1, 99}, {0, 4, 0, 3}}},
                   {"lists", {{4, -1}, {1, 9}}},
                   {"slotNames", {{0, 1, "Renamed"}, {0, 6, "Fresh"}}},
                   {"listNames", {{0, "Show"}}},
                   {"settings", {{0, 7, {{"volume", 90}}}}},
                   {"listSettings", {{2, {{"slotStyle", 2}}}}},
                   {"assign", {{0, 4, "Combination", 2, 10}, {0, 8, "Program", 3, 127}}}};
    TouchedSlots touched = apply_set_list(work, change, before);
    using A = SlotInstruction::Action;
    // Keys stay in the order in which they were first touched. The assignment of slot 4 replaces
    // its copy instruction in place, and renaming slot 1 leaves its Copy standing. Slots 6 and 7
    // had only a name or a setting changed, so they are Self and must go on playing what they
    // played.
    const std::vector<std::pair<SlotKey, SlotInstruction>> expected = {
        {{"primary", 0, 1}, {A::Copy, "", 0, 2}},         {{"primary", 0, 2}, {A::Copy, "", 0, 1}},
        {{"primary", 3, 5}, {A::Empty, "", 0, 0}},        {{"primary", 0, 4}, {A::Assign, "Combination", 2, 10}},
        {{"primary", 0, 6}, {A::Self, "", 0, 0}},         {{"primary", 0, 7}, {A::Self, "", 0, 0}},
        {{"primary", 0, 8}, {A::Assign, "Program", 3, 127}},
    };
    ASSERT_EQ(touched.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Order is compared along with content, since keys() returns the slots in the order
        // touched.
        EXPECT_EQ(touched.keys()[i], expected[i].first) << i;
        EXPECT_EQ(*touched.find(expected[i].first), expected[i].second) << i;
    }
    // The JSON form is an array led by the action's name in lower case.
    EXPECT_EQ(touched.find({"primary", 0, 4})->to_json().dump(), R"(["assign","Combination",2,10])");

    // Read back with the chunk reader, not with the layout.
    const Bytes& data = work["primary"];
    PcgInventory inventory = parse_pcg_inventory_bytes(data);
    auto sbk = [&](std::int64_t list) { return inventory.set_list_bank_maps.at(static_cast<std::size_t>(list)); };
    EXPECT_EQ(sbk(0).name, "Show");
    EXPECT_EQ(sbk(0).slots[1].name, "Renamed");
    // Patch 22 belongs to the old slot 2, and slot 2 below holds One. Had the second copy read the
    // work buffer, it would have found Two in slot 1 and lost One.
    EXPECT_EQ(sbk(0).slots[1].ref_patch_number, 22);
    EXPECT_EQ(sbk(0).slots[1].comment, "second");
    EXPECT_EQ(sbk(0).slots[2].name, "One");
    EXPECT_EQ(sbk(0).slots[4].name, "Three");
    // Type 0 is the Combination. The copied name stays because an assignment replaces just the
    // reference.
    EXPECT_EQ(sbk(0).slots[4].ref_type, 0);
    EXPECT_EQ(sbk(0).slots[4].ref_bank_index, 2);
    EXPECT_EQ(sbk(0).slots[4].ref_patch_number, 10);
    EXPECT_EQ(sbk(0).slots[6].name, "Fresh");
    EXPECT_EQ(sbk(0).slots[7].volume, 90);
    EXPECT_EQ(sbk(3).slots[5].name, "");
    // Clearing must leave a record that reads as unassigned, not merely one without a name.
    EXPECT_FALSE(sbk1_slot_is_assigned(sbk(3).slots[5]));
    EXPECT_EQ(sbk(4).name, "Set List 004");
    EXPECT_EQ(sbk(1).name, "Nine");
    // The layout of the original also fits the changed bytes, because edits are made in place and
    // no chunk moves. The size comparison at the end guards this.
    ListLayout layout(original);
    EXPECT_EQ(Bytes(data.begin() + layout.trailer_at(1), data.begin() + layout.trailer_at(1) + 16),
              Bytes(original.begin() + layout.trailer_at(9), original.begin() + layout.trailer_at(9) + 16));
    EXPECT_EQ(Bytes(data.begin() + layout.trailer_at(4), data.begin() + layout.trailer_at(4) + 16), Bytes(16, 0));
    // The slot style sits in the low two bits of trailer byte 12, hence the mask.
    EXPECT_EQ(data[static_cast<std::size_t>(layout.trailer_at(2)) + 12] & 3, 2);
    // SDB1 names and references follow; lists and slots the SDB1 store lacks are skipped.
    const PcgSetListMap& sdb0 = inventory.set_list_maps.at(0);
    EXPECT_EQ(sdb0.name, "Show");
    EXPECT_EQ(sdb0.slots[1].name, "Renamed");
    EXPECT_EQ(sdb0.slots[4].name, "Three");
    EXPECT_EQ(inventory.set_list_maps.at(1).name, "Nine");
    EXPECT_EQ(inventory.set_list_maps.at(2).name, sbk(2).name);
    // The SDB1 entry carries the record's four reference bytes too, so both copies name one sound.
    const std::int64_t record4 = layout.slot_at(0, 4);
    EXPECT_EQ(Bytes(data.begin() + sdb0.slots[4].offset, data.begin() + sdb0.slots[4].name_offset),
              Bytes(data.begin() + record4 + 24, data.begin() + record4 + 28));
    // Shows that the four bytes really changed. Without this, the match above could also come from
    // two copies that had agreed from the start.
    EXPECT_NE(Bytes(data.begin() + sdb0.slots[4].offset, data.begin() + sdb0.slots[4].name_offset),
              Bytes(original.begin() + sdb0.slots[4].offset, original.begin() + sdb0.slots[4].name_offset));
    EXPECT_EQ(data.size(), original.size());
}

TEST(ApplySetList, RefusalsAreTidyErrors) {
    const Bytes original = set_with_lists();
    struct Case {
        const char* name;
        Json change;
        std::string refused;
        bool unchanged;
    };
    // Places, kinds and number ranges of assignments are checked before any write: the missing
    // list 50 stops even the valid slot copy listed with it. A setting's value is checked when it
    // is written, so volume 200 is refused after the copy from slot 2 has been made, and that case
    // expects changed bytes.
    const Case cases[] = {
        {"twice", {{"slots", {{0, 1, 0, 2}, {0, 1, 0, 3}}}}, "A slot would be written twice by the same change.", true},
        {"three items", {{"slots", {{0, 1, 0}}}}, "The Set List change could not be read: ", true},
        {"missing source", {{"slots", {{0, 1, 44, 0}}}}, "There is no slot 000 in Set List 044 of this set.", true},
        {"missing list", {{"slots", {{0, 1, 0, 2}}}, {"lists", {{50, 0}}}}, "There is no Set List 050 in this set.", true},
        {"lower-case kind", {{"assign", {{0, 0, "program", 2, 10}}}}, "A Set List slot plays a Program or a Combination.", true},
        {"bank 32", {{"assign", {{0, 0, "Program", 32, 10}}}},
         "The Set List change could not be read: bank must be 0..31 (a Set List cannot reach a bank above 31), got 32", true},
        {"patch 128", {{"assign", {{0, 0, "Program", 1, 128}}}}, "The Set List change could not be read: patch must be 0..127, got 128",
         true},
        {"slot 130", {{"slotNames", {{0, 130, "X"}}}}, "There is no slot 130 in Set List 000 of this set.", true},
        {"settings after writes", {{"slots", {{0, 1, 0, 2}}}, {"settings", {{1, 2, {{"volume", 200}}}}}},
         "volume must be 0 to 127.", false},
        {"companion not there", {{"file", "companion"}}, "This set's Set List file is not there any more.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBuffers before{{"primary", original}};
        FileBuffers work = before;
        std::string message = tidy_refusal(work, c.change, before).what();
        // An expected text ending in a space is just the beginning of the message, and what
        // follows it is not compared. The other messages must match in full.
        EXPECT_EQ(message.substr(0, c.refused.size()), c.refused);
        if (c.refused.back() != ' ') {
            EXPECT_EQ(message, c.refused);
        }
        EXPECT_EQ(work["primary"] == original, c.unchanged);
    }
    FileBuffers no_lists{{"primary", PcgFixture(PcgModel::Nautilus).bytes()}};
    FileBuffers work = no_lists;
    // Even an empty change is refused here, because the lists are located before the change is
    // looked at.
    EXPECT_STREQ(tidy_refusal(work, Json::object(), no_lists).what(), "This set's file holds no Set Lists.");
    FileBuffers lacking;
    FileBuffers primary{{"primary", original}};
    // The work buffers do hold the file, but the before buffers must hold it too, as sources are
    // read from there.
    EXPECT_STREQ(tidy_refusal(primary, Json::object(), lacking).what(), "This set's Set List file is not there any more.");
    // The cause stays attached.
    try {
        FileBuffers before{{"primary", original}};
        FileBuffers target = before;
        apply_set_list(target, {{"listNames", {{77, "X"}}}}, before);
        FAIL();
    } catch (const TidyError& error) {
        // rethrow_if_nested does nothing when no cause is attached, so this fails if the TidyError
        // was thrown without its SetListError inside.
        EXPECT_THROW(std::rethrow_if_nested(error), SetListError);
    }
}

}  // namespace
}  // namespace quorvex::list_editing
