// The inventory as a whole: generated DUDERU and NAUTILUS sets compared field by field in both
// JSON forms, the warnings and their order, reading from a path, and the Set List presence cache.
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "support/fixtures/byte_text.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::operator+;

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Pads to at least three digits, as slot numbers appear in the JSON: 7 gives "007" and 127 gives
// "127". A wider number keeps its digits, so 1234 would stay "1234".
std::string three(std::int64_t n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03lld", static_cast<long long>(n));
    return buffer;
}

// Builds the expected JSON of one chunk from its offset and declared length; the tag and length
// field take the first 8 bytes. For DIV1 at 28 with length 44 this gives dataOffset 36 and
// endOffset 80. The next chunk starts at 84, not 80: in these layouts a sibling begins 4 bytes
// past endOffset.
Json chunk(std::string tag, std::int64_t offset, std::int64_t length, int depth, std::vector<Json> children,
           bool with_children) {
    Json out = Json::object();
    out["tag"] = tag;
    out["offset"] = offset;
    out["length"] = length;
    out["dataOffset"] = offset + 8;
    out["endOffset"] = offset + 8 + length;
    out["depth"] = depth;
    out["childCount"] = children.size();
    // childCount is written in both forms, but the children key exists only in the full one. A
    // leaf there still carries an empty list, so a missing key and a key with no entries are
    // different results.
    if (with_children) out["children"] = children;
    return out;
}

// The defaults describe a text found outside a leaf chunk, such as "KORGh" at offset 0: no parent
// tag and parent offset 0.
Json candidate(std::string text, std::int64_t offset, std::string tag = "", std::int64_t parent = 0) {
    return Json{{"text", text}, {"offset", offset}, {"parent_tag", tag}, {"parent_offset", parent}};
}

// An object's name starts 4 bytes into its record. The first object of the PBK1 at 96 begins at
// 116, so its name is expected at 120, the same offset the name candidates list for it.
Json object_slot(std::int64_t index, std::string name, std::int64_t offset, std::int64_t size) {
    return Json{{"index", index}, {"slot", three(index)}, {"name", name}, {"offset", offset}, {"size", size},
                {"name_offset", offset + 4}};
}

// What a Set List slot is expected to point at. The defaults stand for a slot whose name leads
// nowhere; confidence "unknown" differs from "low", which is expected for a name that matches more
// than one object.
struct Target {
    std::string type = "Unknown";
    std::string bank;
    std::string slot;
    std::string name;
    std::string confidence = "unknown";
};

// The decoded part of one Set List slot. The tests fill it by position, so reordering the members
// would silently shift the numbers in the expected rows.
struct SlotValues {
    std::string name;
    std::string reference_hex;
    Target target;
    // A value of -1 means the storage yields no such number. SDB1 slots keep -1 throughout and
    // show their reference as hex alone, while SBK1 slots carry real values.
    std::int64_t ref_type = -1, ref_bank_index = -1, ref_patch_number = -1, color = -1, volume = -1;
    std::string comment;
};

// Joins a slot's position with its values. The name offset is passed in because the storages
// differ: SDB1 puts the reference bytes before the name, SBK1 starts the record with the name.
Json set_list_slot(std::int64_t k, std::int64_t offset, std::int64_t name_offset, const SlotValues& v) {
    return Json{{"index", k},
                {"slot", three(k)},
                {"page", k / 16 + 1},
                {"page_slot", k % 16 + 1},
                {"name", v.name},
                {"offset", offset},
                {"name_offset", name_offset},
                {"reference_hex", v.reference_hex},
                {"inferred_type", v.target.type},
                {"inferred_bank", v.target.bank},
                {"inferred_slot", v.target.slot},
                {"inferred_name", v.target.name},
                {"confidence", v.target.confidence},
                {"ref_type", v.ref_type},
                {"ref_bank_index", v.ref_bank_index},
                {"ref_patch_number", v.ref_patch_number},
                {"color", v.color},
                {"volume", v.volume},
                {"comment", v.comment}};
}

// SDB1 slots: reference bytes then name, 28 bytes each from the list's offset + 28.
Json sdb1_slots(std::int64_t list_offset, const std::map<int, SlotValues>& named) {
    Json slots = Json::array();
    for (int k = 0; k < 128; ++k) {
        SlotValues v;
        v.reference_hex = "00 00 00 00";
        // A named entry replaces the whole default, including the reference hex, so each row in
        // the map has to state its own bytes.
        if (auto it = named.find(k); it != named.end()) v = it->second;
        // For the list at 496, slot 0 is at 524 with its name at 528, and slot 127 is at 496 + 28
        // + 3556 = 4080 with its name at 4084, where the candidates expect "Split".
        const std::int64_t at = list_offset + 28 + 28 * k;
        slots.push_back(set_list_slot(k, at, at + 4, v));
    }
    return slots;
}

// SBK1 slots: name first, record_size bytes each from the list's offset + 24; empty slots read
// as a Program at bank 0, patch 0, colour 0, volume 127.
Json sbk1_slots(std::int64_t list_offset, std::int64_t record_size, const std::map<int, SlotValues>& named) {
    Json slots = Json::array();
    for (int k = 0; k < 128; ++k) {
        SlotValues v;
        v.reference_hex = "01 00 00 06";
        // These numbers agree with the default hex: the first byte holds the type in its low two
        // bits and the colour above them, so 01 is type 1, colour 0. In the same way 14 is type 0,
        // colour 5, and 09 is type 1, colour 2.
        v.ref_type = 1, v.ref_bank_index = 0, v.ref_patch_number = 0, v.color = 0, v.volume = 127;
        // The row replaces the defaults as a whole. One that left out volume would expect -1, not
        // 127.
        if (auto it = named.find(k); it != named.end()) v = it->second;
        // With 542-byte records and the list at 4136, slot 5 is at 4136 + 24 + 2710 = 6870. That
        // is not a multiple of 4, which matters for how its name is found as a candidate.
        const std::int64_t at = list_offset + 24 + record_size * k;
        slots.push_back(set_list_slot(k, at, at, v));
    }
    return slots;
}

// Builds one expected Set List for either storage. The object size is checked against the record
// size by the numbers passed in: SDB1 has 28 + 128 x 28 = 3612, SBK1 has 24 + 128 x 542 + 16 =
// 69416, the last 16 bytes being the list's own settings.
Json set_list_map(std::int64_t index, std::string name, std::int64_t offset, std::int64_t name_offset,
                  std::int64_t object_size, std::string storage, std::int64_t record_size, std::string confidence,
                  std::string reason, Json slots, bool full) {
    Json out = Json::object();
    out["index"] = index;
    out["name"] = name;
    out["offset"] = offset;
    out["nameOffset"] = name_offset;
    out["slotCount"] = 128;
    out["objectSize"] = object_size;
    out["storage"] = storage;
    out["slotRecordSize"] = record_size;
    out["confidence"] = confidence;
    out["reason"] = reason;
    // Only the key changes between the forms. Set List slots are not shortened, so "slotExamples"
    // still holds all 128, unlike the examples of a bank.
    out[full ? "slots" : "slotExamples"] = slots;
    return out;
}

// Builds one expected bank. bankIndex counts banks of the same type in file order, while
// deviceBankId is the number that slot references use. The two can differ: the first combination
// bank of the DUDERU set has index 0 and device id 7.
Json bank_map(std::string type, std::string tag, std::int64_t bank_index, std::int64_t device_id, std::int64_t group,
              std::int64_t identity_index, std::int64_t offset, std::int64_t length, std::int64_t count,
              std::int64_t size, std::string confidence, std::vector<Json> slots, bool full) {
    Json out = Json::object();
    out["objectType"] = type;
    out["sourceTag"] = tag;
    out["bankIndex"] = bank_index;
    out["deviceBankId"] = device_id;
    out["identityGroup"] = group;
    out["identityIndex"] = identity_index;
    // The label counts from 1 with two digits, by dropping the first of three: index 0 becomes
    // "001" and then "01", giving "Program Bank 01 (PBK1)".
    out["label"] = (type == "Program" ? "Program Bank " : "Combination Bank ") + three(bank_index + 1).substr(1) + " (" +
                   tag + ")";
    out["offset"] = offset;
    out["dataOffset"] = offset + 8;
    out["length"] = length;
    out["headerCount"] = count;
    out["objectSize"] = size;
    out["headerSize"] = 12;
    out["confidence"] = confidence;
    // The sentence is rebuilt from the same numbers as the fields, which must agree: 3 slots of 40
    // bytes plus the 12-byte bank header make a length of 132.
    out["reason"] = tag + " header declares " + std::to_string(count) + " slots of " + std::to_string(size) +
                    " bytes; chunk length is " + std::to_string(length) + " bytes.";
    // The count has to be taken before the list is cut. A full bank reports slotCount 128 in the
    // compact form although it shows only 16 examples.
    out["slotCount"] = slots.size();
    if (!full && slots.size() > 16) slots.resize(16);
    out[full ? "slots" : "slotExamples"] = slots;
    return out;
}

// Reports the differences from expected to actual, cut to 6000 characters because a full inventory
// is very long. The failure is not fatal, so a caller that checks both JSON forms still gets to
// the second one.
void expect_same_json(const Json& actual, const Json& expected) {
    if (actual == expected) return;
    ADD_FAILURE() << "inventory differs:\n" << Json::diff(expected, actual).dump(1).substr(0, 6000);
}

// --------------------------------------------------------------------------------------------
// A DUDERU set with both Set List storages. Layout (offsets as the writer places them):
//   16 PCG1; 28 DIV1 (44); 84 PRG1 { 96 PBK1 (3 x 40), 240 MBK1 (2 x 40) }; 344 CMB1 { 356 CBK1
//   (2 x 48) }; 476 SDB1 (1 list at 496); 4112 SBK1 (1 list of 542-byte records at 4136).
PcgFixture& duderu_set(PcgFixture& set) {
    // "Pad" stands in this bank and in the next one on purpose of the matching cases: a Set List
    // slot called "pad" then has two possible targets. The other object names occur once, so they
    // resolve to a single object.
    set.program_bank(PcgIdentity::internal(0)).count(3).object_size(40).names({"Grand Piano", "Strings", "Pad"});
    set.exi_program_bank(PcgIdentity::none()).count(2).object_size(40).names({"Organ", "Pad"});
    set.combination_bank(PcgIdentity::user(0)).count(2).object_size(48).names({"Big Combi", "Split"});
    // Four kinds of slot: a name that differs from its program only in case, one that fits two
    // programs, one that fits no object, and one in the last slot, where an error in the record
    // size would add up to the largest shift.
    set.sdb1(1)
        .list_name(0, "Gig")
        .slot(0, 0, {"grand piano", {1, 0, 0, 0}})
        .slot(0, 1, {"pad", {1, 1, 1, 0}})
        .slot(0, 2, {"Nothing", {0, 0, 0, 0}})
        .slot(0, 127, {"Split", {0, 7, 1, 0}});
    // Slot 5 sets a name only, so its reference keeps the defaults, bank 0 and patch 0, which is
    // "Grand Piano". The expected target is still "Strings", so the name decides. Slot 16 has
    // settings but no name and is expected to stay without a target.
    set.sbk1(1)
        .slot(0, 0, {.name = "Big Combi", .type = 0, .color = 5, .bank = 7, .volume = 100, .comment = "Start soft"})
        .slot(0, 5, {.name = "Strings"})
        .slot(0, 16, {.type = 1, .color = 2, .font = 4, .bank = 1, .transpose = -24, .patch = 200, .hold_time = 10,
                      .volume = 90, .keyboard_track = 3})
        .trailer(0, Bytes{0x20, 0x00, 0x7F, 0x80, 0xFF, 0xDC, 0, 0, 0, 0, 3, 1, 3});
    return set;
}

// The expected inventory, written out by hand from the layout above and not computed by the
// parser. Changing a name, count or size in duderu_set moves the later offsets, and the figures
// here must follow.
Json duderu_expected(bool full) {
    Json out = Json::object();
    out["path"] = "sets/Live.PCG";
    // The file is the 16-byte header, the PCG1 content of 73524 bytes and 12 more that its length
    // does not count.
    out["size"] = 73552;
    out["magic"] = "KORG";
    out["validKorgHeader"] = true;
    out["chunkCount"] = 9;
    // Container lengths follow from these leaves, 12 uncounted bytes per child: PRG1 is (132 + 12)
    // + (92 + 12) = 248 and CMB1 is 108 + 12 = 120.
    const Json pbk1 = chunk("PBK1", 96, 132, 2, {}, full);
    const Json mbk1 = chunk("MBK1", 240, 92, 2, {}, full);
    const Json cbk1 = chunk("CBK1", 356, 108, 2, {}, full);
    const Json pcg1 = chunk("PCG1", 16, 73524, 0,
                            {chunk("DIV1", 28, 44, 1, {}, full), chunk("PRG1", 84, 248, 1, {pbk1, mbk1}, full),
                             chunk("CMB1", 344, 120, 1, {cbk1}, full), chunk("SDB1", 476, 3624, 1, {}, full),
                             chunk("SBK1", 4112, 69428, 1, {}, full)},
                            full);
    out["chunks"] = Json::array({pcg1});
    // Counts per tag over the whole tree, nested chunks included, so they add up to the chunkCount
    // of 9.
    out["chunkTags"] = Json{{"CBK1", 1}, {"CMB1", 1}, {"DIV1", 1}, {"MBK1", 1}, {"PBK1", 1},
                            {"PCG1", 1}, {"PRG1", 1}, {"SBK1", 1}, {"SDB1", 1}};
    // Fixed-slot names every 4 bytes of each leaf, then printable runs ending in a zero byte
    // anywhere ("KORGh": the DUDERU model byte is 'h'; the tag MBK1 before its zero length
    // byte; the comment "Start soft"; "Strings" at an SBK1 record start off the 4-byte steps).
    const std::vector<Json> candidates{
        candidate("KORGh", 0),
        candidate("Grand Piano", 120, "PBK1", 96), candidate("d Piano", 124, "PBK1", 96), candidate("ano", 128, "PBK1", 96),
        candidate("Strings", 160, "PBK1", 96), candidate("ngs", 164, "PBK1", 96), candidate("Pad", 200, "PBK1", 96),
        candidate("MBK1", 240, "PRG1", 84),  // a tag, but not one of the control names
        candidate("Organ", 264, "MBK1", 240), candidate("Pad", 304, "MBK1", 240),
        candidate("Big Combi", 380, "CBK1", 356), candidate("Combi", 384, "CBK1", 356), candidate("Split", 428, "CBK1", 356),
        candidate("Gig", 500, "SDB1", 476), candidate("grand piano", 528, "SDB1", 476), candidate("d piano", 532, "SDB1", 476),
        candidate("ano", 536, "SDB1", 476), candidate("pad", 556, "SDB1", 476), candidate("Nothing", 584, "SDB1", 476),
        candidate("ing", 588, "SDB1", 476), candidate("Split", 4084, "SDB1", 476),
        candidate("Big Combi", 4160, "SBK1", 4112), candidate("Combi", 4164, "SBK1", 4112),
        candidate("Start soft", 4190, "SBK1", 4112), candidate("art soft", 4192, "SBK1", 4112),
        candidate("soft", 4196, "SBK1", 4112), candidate("Strings", 6870, "SBK1", 4112), candidate("rings", 6872, "SBK1", 4112),
    };
    out["nameCandidateCount"] = candidates.size();
    out["nameCandidates"] = candidates;
    // The list's own name fits the slot pattern: "Gig" at 500, then names at 528, 556 and 584,
    // each 28 further. "Split" at 4084 is on the same stride but after a long run of empty slots,
    // so the count stays 4.
    out["nameTables"] = Json::array({Json{{"parent_tag", "SDB1"}, {"parent_offset", 476}, {"stride", 28}, {"count", 4},
                                          {"first_offset", 500}, {"examples", {"Gig", "grand piano", "pad", "Nothing"}}}});
    out["bankMapCount"] = 3;
    // MBK1 has no identity, hence group and index -1, yet it still gets device id 1. The short
    // banks of this set are expected at "medium" confidence, the 128-slot banks of the NAUTILUS
    // set at "high".
    out["bankMaps"] = Json::array({
        bank_map("Program", "PBK1", 0, 0, 0, 0, 96, 132, 3, 40, "medium",
                 {object_slot(0, "Grand Piano", 116, 40), object_slot(1, "Strings", 156, 40), object_slot(2, "Pad", 196, 40)},
                 full),
        bank_map("Program", "MBK1", 1, 1, -1, -1, 240, 92, 2, 40, "medium",
                 {object_slot(0, "Organ", 260, 40), object_slot(1, "Pad", 300, 40)}, full),
        bank_map("Combination", "CBK1", 0, 7, 2, 0, 356, 108, 2, 48, "medium",
                 {object_slot(0, "Big Combi", 376, 48), object_slot(1, "Split", 424, 48)}, full),
    });
    // The target carries the bank's spelling, "Grand Piano", although the slot says "grand piano".
    const Target grand{"Program", "Program Bank 01 (PBK1)", "000", "Grand Piano", "medium"};
    const Target split{"Combination", "Combination Bank 01 (CBK1)", "001", "Split", "medium"};
    // Expected for "pad", which fits slot 2 of PBK1 and slot 1 of MBK1. No target is named, but
    // "low" keeps the case apart from "Nothing", which fits no object and stays "unknown".
    const Target low{"Unknown", "", "", "", "low"};
    // These two counts cover the SDB1 lists alone; lists decoded from SBK1 have their own count
    // further down.
    out["setListMapCount"] = 1;
    out["setListSlotCount"] = 128;
    // The SDB1 list is taken to start at 496, 4 bytes before its name at 500. For SBK1 the list
    // offset and the name offset are the same.
    out["setListMaps"] = Json::array({set_list_map(
        0, "Gig", 496, 500, 3612, "SDB1", 28, "medium",
        "SDB1 header declares 1 Set Lists of 3612 bytes. Each Set List has a 24-byte name plus 128 slot records.",
        sdb1_slots(496, {{0, {"grand piano", "01 00 00 00", grand, -1, -1, -1, -1, -1, ""}},
                         {1, {"pad", "01 01 01 00", low, -1, -1, -1, -1, -1, ""}},
                         {2, {"Nothing", "00 00 00 00", {}, -1, -1, -1, -1, -1, ""}},
                         {127, {"Split", "00 07 01 00", split, -1, -1, -1, -1, -1, ""}}}),
        full)});
    const Target big{"Combination", "Combination Bank 01 (CBK1)", "000", "Big Combi", "medium"};
    const Target strings{"Program", "Program Bank 01 (PBK1)", "001", "Strings", "medium"};
    out["setListBankMapCount"] = 1;
    // No list name was written, so the expected name is made from the list's index: "Set List
    // 000". Such a made-up name does not appear among the name candidates, which come from the
    // bytes.
    out["setListBankMaps"] = Json::array({set_list_map(
        0, "Set List 000", 4136, 4136, 69416, "SBK1", 542, "medium",
        "SBK1 header declares 1 Set Lists of 69416 bytes. Each Set List has a 24-byte name plus 128 slot records of "
        "542 bytes.",
        sbk1_slots(4136, 542,
                   {{0, {"Big Combi", "14 07 00 06", big, 0, 7, 0, 5, 100, "Start soft"}},
                    {5, {"Strings", "01 00 00 06", strings, 1, 0, 0, 0, 127, ""}},
                    {16, {"", "09 A1 C8 0A", {}, 1, 1, 200, 2, 90, ""}}}),
        full)});
    out["warnings"] = Json::array();
    return out;
}

// Parses one set once and compares it in both JSON forms, then uses offsets from the inventory to
// decode further settings out of the same bytes. The path goes in with a doubled slash and a "."
// part and is expected back as "sets/Live.PCG".
TEST(PcgInventory, DuderuSetWithBothStoragesWholeInventory) {
    PcgFixture set(PcgModel::Duderu);
    const Bytes bytes = duderu_set(set).bytes();
    // Checked first and fatally, since the expected offsets mean nothing if the fixture lays the
    // file out differently.
    ASSERT_EQ(bytes.size(), 73552u);
    const PcgInventory inventory = parse_pcg_inventory_bytes(bytes, "sets//./Live.PCG");
    expect_same_json(inventory.to_json(), duderu_expected(false));
    expect_same_json(inventory.to_json(true), duderu_expected(true));

    // Slot and Set List settings read from the bytes the inventory points at.
    const PcgSetListMap& list = inventory.set_list_bank_maps.at(0);
    const PcgSetListSlot& slot = list.slots.at(16);
    // The slot record is cut out by its offset and the list's record size, so a wrong value in
    // either shows up here. The expected values are those written for slot 16; its 542-byte record
    // leaves dynamics at 0 and off.
    const Sbk1SlotSettings settings =
        sbk1_slot_settings(ByteView(bytes).sub(static_cast<std::size_t>(slot.offset),
                                               static_cast<std::size_t>(list.slot_record_size)));
    EXPECT_EQ(settings, (Sbk1SlotSettings{4, -24, 10, 90, 3, 0, false}));
    const auto trailer_at = sbk1_set_list_settings_offset(list.offset, list.slot_record_size);
    // The list settings start at 4136 + 24 + 128 x 542 = 73536. As this list is the last thing in
    // the file, their 16 bytes must end exactly at 73552.
    EXPECT_EQ(trailer_at + 16, static_cast<std::int64_t>(bytes.size()));
    const Sbk1SetListSettings list_settings =
        sbk1_set_list_settings(ByteView(bytes).sub(static_cast<std::size_t>(trailer_at), 16));
    // The nine bands are signed bytes: the trailer's 7F, 80, FF and DC read as 127, -128, -1 and
    // -36. Values on both sides of the sign change would expose an unsigned read.
    EXPECT_EQ(dump_json(list_settings.to_json()),
              R"({"eqBypass": false, "eqTrim": 83, "eqBands": [0, 127, -128, -1, -36, 0, 0, 0, 0], "controlMode": 3, )"
              R"("controlFromSlot": true, "slotStyle": 2})");
    // Slot 16 has no name but does have a reference and settings, and it counts as assigned. Slot
    // 17 was left as the fixture makes it and does not.
    EXPECT_TRUE(sbk1_slot_is_assigned(slot));
    EXPECT_FALSE(sbk1_slot_is_assigned(list.slots.at(17)));
}

// --------------------------------------------------------------------------------------------
// A NAUTILUS set that keeps its Set Lists in SBK1 only: full 128-record banks (16 slots in the
// compact form), 543-byte records with a dynamics byte and the comment at 31.
//   16 PCG1; 28 DIV1 (60); 100 PRG1 { 112 PBK1 (128 x 4954, user bank 1) }; CMB1 { CBK1
//   (128 x 5640, internal 0) }; SBK1 (2 lists).
TEST(PcgInventory, NautilusSetWithSbk1OnlyWholeInventory) {
    PcgFixture set(PcgModel::Nautilus);
    // The last record gets a name as well because it lies far into the bank, about 629 KB into the
    // file, where the search for names works differently.
    set.program_bank(PcgIdentity::user(1)).names({"Velvet Keys", "Brass Section"}).name(127, "Last One");
    set.combination_bank();
    set.sbk1(2)
        .list_name(0, "Live")
        .slot(0, 0, {.name = "velvet keys", .bank = 18, .dynamics = 100, .dynamics_on = true, .comment = "Soft"})
        .slot(1, 127, {.name = "LAST ONE", .type = 1, .color = 1, .bank = 18, .patch = 127});
    const testkit::PcgImage image = set.build();
    const PcgInventory inventory = parse_pcg_inventory_bytes(image.bytes, "/sets/N.PCG");

    const std::int64_t pbk1 = 112;
    // From here the offsets are worked out from sizes: a chunk's successor starts 12 bytes plus
    // its length after it. PBK1 has 12 + 128 x 4954 = 634124 bytes, so CMB1 starts at 112 + 12 +
    // 634124 = 634248.
    const std::int64_t pbk1_length = 12 + 128 * 4954;
    const std::int64_t cmb1 = pbk1 + 12 + pbk1_length;
    const std::int64_t cbk1 = cmb1 + 12;
    const std::int64_t cbk1_length = 12 + 128 * 5640;
    const std::int64_t sbk1 = cbk1 + 12 + cbk1_length;
    const std::int64_t sbk1_length = 12 + 2 * 69544;
    const std::int64_t size = sbk1 + 12 + sbk1_length;
    ASSERT_EQ(static_cast<std::int64_t>(image.bytes.size()), size);
    // Compares the arithmetic above with the place the fixture recorded. The size check alone
    // could pass with two errors that cancel out.
    ASSERT_EQ(image.find("SBK1").offset, static_cast<std::size_t>(sbk1));

    // One parse serves both forms. The trace names the form in a failure message, which otherwise
    // would look the same for either.
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "compact");
        Json out = Json::object();
        out["path"] = "/sets/N.PCG";
        out["size"] = size;
        out["magic"] = "KORG";
        out["validKorgHeader"] = true;
        out["chunkCount"] = 7;
        out["chunks"] = Json::array({chunk(
            "PCG1", 16, size - 28, 0,
            {chunk("DIV1", 28, 60, 1, {}, full), chunk("PRG1", 100, pbk1_length + 12, 1, {chunk("PBK1", pbk1, pbk1_length, 2, {}, full)}, full),
             chunk("CMB1", cmb1, cbk1_length + 12, 1, {chunk("CBK1", cbk1, cbk1_length, 2, {}, full)}, full),
             chunk("SBK1", sbk1, sbk1_length, 1, {}, full)},
            full)});
        out["chunkTags"] = Json{{"CBK1", 1}, {"CMB1", 1}, {"DIV1", 1}, {"PBK1", 1}, {"PCG1", 1}, {"PRG1", 1}, {"SBK1", 1}};
        // The first record follows the 8 bytes of tag and length and the 12-byte bank header.
        const std::int64_t r0 = pbk1 + 20;
        const std::int64_t list0 = sbk1 + 24;
        const std::int64_t list1 = list0 + 69544;
        const std::int64_t last = r0 + 127 * 4954;
        // Record 1 starts off the 4-byte steps (4954 is not a multiple of 4), and record 127
        // lies past the 512 KiB that the fixed-slot pass reads of a leaf: the pattern pass finds
        // them whole. So too "Soft" (comment at 31) and "LAST ONE" in the second Set List.
        const std::int64_t r1 = r0 + 4954;
        // This record starts one byte past a 4-byte step, since 127 x 543 = 68961 leaves a
        // remainder of 1. The next step is therefore 3 bytes in, which is why "LAST ONE" is joined
        // by "T ONE".
        const std::int64_t p127 = list1 + 24 + 127 * 543;
        const std::vector<Json> candidates{
            candidate("Velvet Keys", r0 + 4, "PBK1", pbk1), candidate("et Keys", r0 + 8, "PBK1", pbk1),
            candidate("eys", r0 + 12, "PBK1", pbk1),
            candidate("Brass Section", r1 + 4, "PBK1", pbk1), candidate("ass Section", r1 + 6, "PBK1", pbk1),
            candidate("Section", r1 + 10, "PBK1", pbk1), candidate("ion", r1 + 14, "PBK1", pbk1),
            candidate("Last One", last + 4, "PBK1", pbk1),
            candidate("Live", list0, "SBK1", sbk1), candidate("velvet keys", list0 + 24, "SBK1", sbk1),
            candidate("et keys", list0 + 28, "SBK1", sbk1), candidate("eys", list0 + 32, "SBK1", sbk1),
            candidate("Soft", list0 + 24 + 31, "SBK1", sbk1), candidate("oft", list0 + 24 + 32, "SBK1", sbk1),
            candidate("LAST ONE", p127, "SBK1", sbk1), candidate("T ONE", p127 + 3, "SBK1", sbk1),
        };
        out["nameCandidateCount"] = candidates.size();
        out["nameCandidates"] = candidates;
        // Named records are too few and too far apart here for a table; the DUDERU set had four
        // names at one stride.
        out["nameTables"] = Json::array();
        std::vector<Json> programs;
        std::vector<Json> combinations;
        // Builds all 128 slots in either form; bank_map does the cutting. Unnamed records stay in
        // the list with an empty name, so index and offset keep running without gaps.
        for (int i = 0; i < 128; ++i) {
            std::string name = i == 0 ? "Velvet Keys" : i == 1 ? "Brass Section" : i == 127 ? "Last One" : "";
            programs.push_back(object_slot(i, name, r0 + 4954 * i, 4954));
            combinations.push_back(object_slot(i, "", cbk1 + 20 + 5640 * i, 5640));
        }
        out["bankMapCount"] = 2;
        out["bankMaps"] = Json::array({
            bank_map("Program", "PBK1", 0, 18, 2, 1, pbk1, pbk1_length, 128, 4954, "high", programs, full),
            bank_map("Combination", "CBK1", 0, 0, 0, 0, cbk1, cbk1_length, 128, 5640, "high", combinations, full),
        });
        // Both Set Lists of this file sit in SBK1, so the SDB1 figures are zero and the warning
        // about missing Set List maps is still expected, although the lists themselves decode.
        out["setListMapCount"] = 0;
        out["setListSlotCount"] = 0;
        out["setListMaps"] = Json::array();
        const std::string reason =
            "SBK1 header declares 2 Set Lists of 69544 bytes. Each Set List has a 24-byte name plus 128 slot records of "
            "543 bytes.";
        // The label counts banks and says 01, while the slots refer to the same bank by device id
        // 18, hex 12.
        const Target velvet{"Program", "Program Bank 01 (PBK1)", "000", "Velvet Keys", "medium"};
        const Target last_one{"Program", "Program Bank 01 (PBK1)", "127", "Last One", "medium"};
        out["setListBankMapCount"] = 2;
        out["setListBankMaps"] = Json::array({
            set_list_map(0, "Live", list0, list0, 69544, "SBK1", 543, "medium", reason,
                         sbk1_slots(list0, 543, {{0, {"velvet keys", "01 12 00 06", velvet, 1, 18, 0, 0, 127, "Soft"}}}), full),
            set_list_map(1, "Set List 001", list1, list1, 69544, "SBK1", 543, "medium", reason,
                         sbk1_slots(list1, 543, {{127, {"LAST ONE", "05 12 7F 06", last_one, 1, 18, 127, 1, 127, ""}}}), full),
        });
        out["warnings"] = Json::array({std::string(PCG_WARNING_NO_SET_LIST_MAPS)});
        expect_same_json(inventory.to_json(full), out);
    }

    const PcgSetListMap& list = inventory.set_list_bank_maps.at(0);
    const Sbk1SlotSettings settings = sbk1_slot_settings(
        ByteView(image.bytes).sub(static_cast<std::size_t>(list.slots[0].offset), static_cast<std::size_t>(list.slot_record_size)));
    EXPECT_EQ(settings.dynamics, 100);
    EXPECT_TRUE(settings.dynamics_on);
    // The search takes the type along with the id and returns a pointer into the inventory's own
    // bank list. Comparing addresses shows that it found this very entry, and the pointer lasts no
    // longer than the inventory.
    EXPECT_EQ(find_bank_by_device_id(inventory, "Program", 18), &inventory.bank_maps[0]);
    EXPECT_EQ(find_bank_by_device_id(inventory, "Combination", 0), &inventory.bank_maps[1]);
}

// Compares whole warning lists, so an extra warning or a changed order fails as much as a missing
// one.
TEST(PcgInventory, WarningsInOrder) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<std::string_view> warnings;
        std::string magic;
    };
    PcgFixture sbk1_broken(PcgModel::Nautilus);
    sbk1_broken.program_bank().count(1).object_size(40).name(0, "Piano");
    sbk1_broken.sdb1(1);
    // The declared list size of 41 fits no Set List, so SBK1 is present but yields no maps. The
    // SDB1 list beside it keeps the missing-maps warning away and leaves a single warning to
    // check.
    sbk1_broken.sbk1(1).declared_list_size(41);
    PcgFixture two_top(PcgModel::Duderu);
    // The FF after the letters ends the printable run with something other than a zero byte, so
    // "XORG" does not become a name candidate and the warning about missing names still applies.
    Bytes odd_header = Bytes{'X', 'O', 'R', 'G', 0xFF, 0, 0, 0} + Bytes(8, 0);
    two_top.header(odd_header);
    const Bytes not_korg = two_top.bytes();
    const Case cases[] = {
        {"empty data", {}, {PCG_WARNING_NO_KORG_SIGNATURE, PCG_WARNING_NO_CHUNKS, PCG_WARNING_NO_NAMES,
                            PCG_WARNING_NO_BANK_MAPS, PCG_WARNING_NO_SET_LIST_MAPS}, ""},
        {"three bytes", {'K', 'O', 'R'}, {PCG_WARNING_NO_KORG_SIGNATURE, PCG_WARNING_NO_CHUNKS, PCG_WARNING_NO_NAMES,
                                          PCG_WARNING_NO_BANK_MAPS, PCG_WARNING_NO_SET_LIST_MAPS}, "KOR"},
        {"SBK1 present, not decodable", sbk1_broken.bytes(), {PCG_WARNING_SBK1_UNDECODED}, "KORG"},
        {"foreign signature", not_korg, {PCG_WARNING_NO_KORG_SIGNATURE, PCG_WARNING_NO_NAMES, PCG_WARNING_NO_BANK_MAPS,
                                         PCG_WARNING_NO_SET_LIST_MAPS}, "XORG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcgInventory inventory = parse_pcg_inventory_bytes(c.data);
        EXPECT_EQ(inventory.warnings, std::vector<std::string>(c.warnings.begin(), c.warnings.end()));
        // The signature text is kept even when it is short or foreign: three bytes give "KOR", and
        // empty data gives an empty text.
        EXPECT_EQ(inventory.magic, c.magic);
        EXPECT_EQ(inventory.path, "");
        EXPECT_EQ(inventory.size, static_cast<std::int64_t>(c.data.size()));
    }
    // Four bytes are enough for a valid signature. A byte that is not valid text is shown as the
    // replacement character, which takes three bytes in UTF-8, so the JSON stays valid.
    EXPECT_TRUE(parse_pcg_inventory_bytes(Bytes{'K', 'O', 'R', 'G'}).valid_korg_header);
    EXPECT_FALSE(parse_pcg_inventory_bytes(Bytes{0x80, 'O', 'R', 'G'}).valid_korg_header);
    EXPECT_EQ(parse_pcg_inventory_bytes(Bytes{0x80, 'O', 'R', 'G'}).magic, "\xEF\xBF\xBDORG");

    // A second top-level chunk: the tag at 16 is no PCG1, so KORG at 0 (length 0) is found too.
    Bytes two = Bytes{'K', 'O', 'R', 'G', 0, 0, 0, 0} + Bytes(8, 0);
    two = two + Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 0};
    const PcgInventory multiple = parse_pcg_inventory_bytes(two);
    EXPECT_EQ(multiple.chunks.size(), 2u);
    // The signature is present here, so the warning about several top-level chunks comes first in
    // the list.
    EXPECT_EQ(multiple.warnings.front(), PCG_WARNING_MULTIPLE_TOP_LEVEL);
}

// Depth 0 keeps PCG1 but does not look inside it. Banks and Set Lists lie one or two levels
// further down, so the decoders find none, though the file holds both.
TEST(PcgInventory, MaxDepthZeroLeavesTheDecodersOnlyTopLevelChunks) {
    PcgFixture set(PcgModel::Duderu);
    duderu_set(set);
    const PcgInventory inventory = parse_pcg_inventory_bytes(set.bytes(), "", 0);
    ASSERT_EQ(inventory.chunks.size(), 1u);
    EXPECT_TRUE(inventory.chunks[0].children.empty());
    EXPECT_TRUE(inventory.bank_maps.empty());
    EXPECT_TRUE(inventory.set_list_maps.empty());
    EXPECT_EQ(inventory.to_json()["chunkCount"], 1);
}

TEST(PcgInventory, CompactFormLimitsListsButCountsEverything) {
    PcgInventory inventory;
    // The tags repeat after ten so that they stay four characters long. With 25 top-level chunks
    // the list passes the compact form's limit of 20.
    for (int i = 0; i < 25; ++i) inventory.chunks.push_back(PcgChunk{"TOP" + std::to_string(i % 10), i * 8, 0, i * 8 + 8, i * 8 + 8, 0, {}});
    inventory.chunks[0].children.push_back(PcgChunk{"KID1", 0, 0, 8, 8, 1, {}});
    for (int i = 0; i < 600; ++i) inventory.name_candidates.push_back({"Name", i, "", 0});
    for (int i = 0; i < 120; ++i) inventory.name_tables.push_back({"", 0, 16, 4, i, {}});
    PcgSetListMap odd;
    // The declared count and the number of entries differ on purpose, so the checks below can tell
    // which of them a JSON field reports.
    odd.slot_count = 128;
    odd.slots.resize(3);
    inventory.set_list_maps.push_back(odd);
    inventory.set_list_bank_maps.push_back(odd);
    // Filled out of alphabetical order; the JSON is expected to list the tags sorted.
    inventory.chunk_tags = {{"PRG1", 1}, {"KORG", 2}, {"CBK1", 3}};
    const Json compact = inventory.to_json();
    // Nested chunks count too: 25 at the top and one child make 26, although the compact list
    // shows only 20.
    EXPECT_EQ(compact["chunkCount"], 26);
    EXPECT_EQ(compact["chunks"].size(), 20u);
    EXPECT_FALSE(compact["chunks"][0].contains("children"));
    EXPECT_EQ(compact["nameCandidateCount"], 600);
    EXPECT_EQ(compact["nameCandidates"].size(), 500u);
    EXPECT_EQ(compact["nameTables"].size(), 100u);
    EXPECT_EQ(compact["setListSlotCount"], 3);  // list entries, SDB1 maps only
    EXPECT_EQ(compact["setListMaps"][0]["slotCount"], 128);
    EXPECT_EQ(dump_json(compact["chunkTags"]), R"({"CBK1": 3, "KORG": 2, "PRG1": 1})");
    const Json full = inventory.to_json(true);
    EXPECT_EQ(full["chunks"].size(), 25u);
    EXPECT_EQ(full["chunks"][0]["children"].size(), 1u);
    // The full form lifts the limit on chunks but not those on names and tables, which remain at
    // 500 and 100.
    EXPECT_EQ(full["nameCandidates"].size(), 500u);
    EXPECT_EQ(full["nameTables"].size(), 100u);
}

// The same parse reached through a path instead of bytes, and what comes back when the file cannot
// be read: an inventory with the path and one warning, not an exception.
TEST(PcgInventory, ReadsAFileOnceAndReportsReadFailures) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    duderu_set(set);
    const auto path = set.write(dir / "sets" / "Live.PCG");
    Bytes read;
    const PcgInventory inventory = parse_pcg_inventory(path, 6, 3000, &read);
    // The fourth argument hands the caller the bytes that were parsed, so it need not read the
    // file again and risk a newer version.
    EXPECT_EQ(read, set.bytes());
    EXPECT_EQ(inventory.path, path.string());
    EXPECT_EQ(inventory, parse_pcg_inventory_bytes(read, path.string()));

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string path_text;
        std::string warning;
    };
    const std::string missing = (dir.path() / "missing.PCG").string();
    const Case cases[] = {
        {"missing file", dir / "missing.PCG", missing,
         "Could not read PCG file: [Errno 2] No such file or directory: '" + missing + "'"},
        {"a folder", dir.path(), dir.path().string(),
         "Could not read PCG file: [Errno 21] Is a directory: '" + dir.path().string() + "'"},
        {"empty path names the current folder", "", ".", "Could not read PCG file: [Errno 21] Is a directory: '.'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PcgInventory failed = parse_pcg_inventory(c.path);
        EXPECT_EQ(failed.path, c.path_text);
        EXPECT_EQ(failed.size, 0);
        EXPECT_EQ(failed.magic, "");
        EXPECT_FALSE(failed.valid_korg_header);
        EXPECT_TRUE(failed.chunks.empty());
        EXPECT_TRUE(failed.chunk_tags.empty());
        EXPECT_EQ(failed.warnings, std::vector<std::string>{c.warning});
    }
    // Root can read a file whatever its permissions say, so the case would not fail as expected
    // there and is skipped.
    if (::geteuid() != 0) {
        const auto locked = set.write(dir / "locked.PCG");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_EQ(parse_pcg_inventory(locked).warnings,
                  std::vector<std::string>{"Could not read PCG file: [Errno 13] Permission denied: '" + locked.string() + "'"});
    }
}

// Repeated slashes and "." parts go, but ".." stays, since behind a symbolic link "a/../b" may be
// a different place from "b". Exactly two leading slashes are kept, while three become one.
TEST(PcgInventory, PathText) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},           {"a//b", "a/b"},       {"./a/./b/", "a/b"},  {"a/../b", "a/../b"},
        {".", "."},         {"./", "."},           {"/", "/"},           {"///x", "/x"},
        {"//x", "//x"},     {"/sets/Live.PCG", "/sets/Live.PCG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalized_path_text(c.input), c.expected);
    }
}

TEST(PcgInventory, AScopeAnswersTheSameBytesFromMemoryAndChangedBytesAfresh) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::user(1)).names({"Velvet Keys"});
    const Bytes first = set.bytes();
    Bytes renamed = first;
    // Parsed before the scope exists, so this answer cannot come from its memory and can serve as
    // the measure for the later ones.
    const PcgInventory before = parse_pcg_inventory_bytes(first, "/sets/N.PCG");
    const auto velvet = std::find_if(before.name_candidates.begin(), before.name_candidates.end(),
                                     [](const PcgNameCandidate& name) { return name.text == "Velvet Keys"; });
    // Fatal, because the next line uses the iterator to pick the byte to change.
    ASSERT_NE(velvet, before.name_candidates.end());
    renamed[static_cast<std::size_t>(velvet->offset)] = 'W';

    PcgInventoryScope scope;
    // The first call inside the scope has to parse, the second may answer from memory; both must
    // equal the result from outside.
    EXPECT_EQ(parse_pcg_inventory_bytes(first, "/sets/N.PCG"), before);
    EXPECT_EQ(parse_pcg_inventory_bytes(first, "/sets/N.PCG"), before);
    // Same path and size, other bytes: a working copy rewritten between two steps.
    const PcgInventory after = parse_pcg_inventory_bytes(renamed, "/sets/N.PCG");
    // Changing one letter neither adds nor removes a candidate, so the renamed entry is found at
    // the same index.
    EXPECT_EQ(after.name_candidates.at(static_cast<std::size_t>(velvet - before.name_candidates.begin())).text,
              "Welvet Keys");
    // The path is part of the answer, so the same bytes under another path must not return the
    // remembered inventory with the old one.
    EXPECT_EQ(parse_pcg_inventory_bytes(first, "/other/N.PCG").path, "/other/N.PCG");
    EXPECT_EQ(parse_pcg_inventory_bytes(first, "/sets/N.PCG"), before);
}

TEST(PcgInventory, AScopeKnowsHeldBytesAgainAndLeavesUnrememberedParsesOut) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::user(1)).names({"Velvet Keys"});
    const auto held = std::make_shared<const Bytes>(set.bytes());
    const PcgInventory plain = parse_pcg_inventory_bytes(*held, "/sets/N.PCG");
    ASSERT_FALSE(plain.name_candidates.empty());

    PcgInventoryScope scope;
    // The checks on pointers below ask whether the very same inventory comes back; the checks on
    // values ask only whether it is equal.
    const auto first = shared_pcg_inventory_bytes(held, "/sets/N.PCG");
    EXPECT_EQ(*first, plain);
    EXPECT_EQ(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), first);
    const Bytes copy = *held;
    // This copy lies at another address and shares no owner with the held bytes. Within a scope,
    // equal content is enough to be recognised.
    EXPECT_EQ(shared_pcg_inventory_bytes(copy, "/sets/N.PCG"), first);
    // The same bytes asked another way: their own answer.
    const auto bare = shared_pcg_inventory_bytes(copy, "/sets/N.PCG", DEFAULT_PCG_MAX_DEPTH, 0);
    // A name limit of 0 empties the candidates but leaves the banks alone. The limits therefore
    // belong to the request, and this answer must not replace the one remembered as first.
    EXPECT_TRUE(bare->name_candidates.empty());
    EXPECT_EQ(bare->bank_maps, plain.bank_maps);
    EXPECT_EQ(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), first);
    {
        const PcgInventoryUnremembered once;
        const auto a = shared_pcg_inventory_bytes(held, "/sets/N.PCG", DEFAULT_PCG_MAX_DEPTH, 7);
        const auto b = shared_pcg_inventory_bytes(held, "/sets/N.PCG", DEFAULT_PCG_MAX_DEPTH, 7);
        // Both results are still held here, so different pointers do mean two parses; a freed one
        // could have had its address used again.
        EXPECT_NE(a, b);
        EXPECT_EQ(*a, *b);
        EXPECT_NE(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), first);
    }
    // Asked again once the block has ended, the same request is remembered as usual, and an equal
    // copy of the bytes then finds it.
    const auto remembered = shared_pcg_inventory_bytes(held, "/sets/N.PCG", DEFAULT_PCG_MAX_DEPTH, 7);
    EXPECT_EQ(shared_pcg_inventory_bytes(copy, "/sets/N.PCG", DEFAULT_PCG_MAX_DEPTH, 7), remembered);
    EXPECT_EQ(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), first);
}

// Work a thread of its own would do, done on the thread that would wait for it: parsed and held
// as there, the scope's memory neither asked nor filled, and the scope itself back afterwards.
TEST(PcgInventory, AScopeSetAsideParsesAsAThreadWithoutOneAndIsBackAfter) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::user(1)).names({"Velvet Keys"});
    const auto held = std::make_shared<const Bytes>(set.bytes());
    const Bytes copy = *held;

    PcgInventoryScope scope;
    const std::uint64_t ours = PcgInventoryScope::current();
    ASSERT_NE(ours, 0u);
    // Asked with the copy and not with the held bytes, so the scope remembers the content while no
    // inventory is yet kept with the held bytes themselves.
    const auto remembered = shared_pcg_inventory_bytes(copy, "/sets/N.PCG");
    // Declared outside the block so that the inventory outlives it; the last check needs it still
    // alive.
    std::shared_ptr<const PcgInventory> parsed_aside;
    {
        const PcgInventoryScopeSetAside aside;
        // An id of 0 means that no scope is in force on this thread.
        EXPECT_EQ(PcgInventoryScope::current(), 0u);
        parsed_aside = shared_pcg_inventory_bytes(held, "/sets/N.PCG");
        EXPECT_NE(parsed_aside, remembered);
        EXPECT_EQ(*parsed_aside, *remembered);
        // Held with its bytes, as a thread's parse is; bytes held by no one are parsed each time.
        EXPECT_EQ(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), parsed_aside);
        EXPECT_NE(shared_pcg_inventory_bytes(copy, "/sets/N.PCG"), remembered);
    }
    EXPECT_EQ(PcgInventoryScope::current(), ours);
    EXPECT_EQ(shared_pcg_inventory_bytes(copy, "/sets/N.PCG"), remembered);
    // Kept by its bytes past the scope set aside: a later step asking for them outside any scope.
    {
        const PcgInventoryScopeSetAside aside;
        EXPECT_EQ(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), parsed_aside);
    }
}

TEST(PcgInventory, BytesHeldInCommonAreParsedOnceWhileTheirInventoryIsKept) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::user(1)).names({"Velvet Keys"});
    const auto held = std::make_shared<const Bytes>(set.bytes());
    // Watches the inventory without keeping it alive, which lets the test see when the last owner
    // is gone.
    std::weak_ptr<const PcgInventory> gone;
    {
        // Kept by a cache outside any scope (a loaded donor), then asked for by a request's scope.
        const auto kept = shared_pcg_inventory_bytes(held, "/sets/N.PCG");
        {
            PcgInventoryScope scope;
            EXPECT_EQ(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), kept);
            // Another path, or other limits, make an inventory of their own.
            const auto elsewhere = shared_pcg_inventory_bytes(held, "/other/N.PCG");
            EXPECT_NE(elsewhere, kept);
            EXPECT_EQ(elsewhere->path, "/other/N.PCG");
            EXPECT_NE(shared_pcg_inventory_bytes(held, "/sets/N.PCG", DEFAULT_PCG_MAX_DEPTH, 0), kept);
        }
        // The scope has ended, yet the same inventory is returned, because kept still owns it.
        EXPECT_EQ(shared_pcg_inventory_bytes(held, "/sets/N.PCG"), kept);
        // Equal bytes held elsewhere are other bytes: they may change with their file.
        const auto twin = std::make_shared<const Bytes>(*held);
        EXPECT_NE(shared_pcg_inventory_bytes(twin, "/sets/N.PCG"), kept);
        gone = kept;
    }
    // Once nobody keeps it, it is parsed anew.
    EXPECT_TRUE(gone.expired());
    const auto again = shared_pcg_inventory_bytes(held, "/sets/N.PCG");
    EXPECT_EQ(*again, parse_pcg_inventory_bytes(*held, "/sets/N.PCG"));
}

// A set file parsed within a scope: its bytes are the ones held in common (the file's other
// readers take them, no copy is kept beside them), and only its newest version is remembered.
TEST(PcgInventory, AScopeParsesFilesFromTheirSharedBytesAndKeepsOnlyTheNewestVersion) {
    testkit::TempDir dir;
    const auto path = dir / "W.PCG";
    PcgFixture first(PcgModel::Nautilus);
    first.program_bank(PcgIdentity::user(1)).names({"Velvet Keys"});
    PcgFixture second(PcgModel::Nautilus);
    second.program_bank(PcgIdentity::user(1)).names({"Glass Pad"});
    // The two fixtures differ only in a program name, so the later rewrite leaves the file's size
    // as it was and cannot be noticed by size.
    first.write(path);

    PcgInventoryScope scope;
    const auto read = shared_pcg_inventory(path);
    EXPECT_EQ(*read, parse_pcg_inventory_bytes(first.bytes(), path.string()));
    std::shared_ptr<const Bytes> held = read_shared_set_file(SetRef{}, path, SetFileKind::Pcg);
    EXPECT_EQ(*held, first.bytes());
    // The same pointer shows that the other readers of the file take the bytes already in memory
    // and do not read a second copy.
    EXPECT_EQ(read_shared_set_file(SetRef{}, path, SetFileKind::Pcg), held) << "the scope holds the bytes it parsed";
    Bytes own;
    EXPECT_EQ(parse_pcg_inventory(path, DEFAULT_PCG_MAX_DEPTH, 3, &own),
              parse_pcg_inventory_bytes(first.bytes(), path.string(), DEFAULT_PCG_MAX_DEPTH, 3));
    EXPECT_EQ(own, first.bytes());
    const std::weak_ptr<const Bytes> older = held;
    // The test gives up its own hold, so only the scope could still keep the old version alive
    // when that is checked further down.
    held.reset();

    // Rewritten: asked either way, the new version is parsed; the old one is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    second.write(path);
    const PcgInventory now = parse_pcg_inventory_bytes(second.bytes(), path.string());
    EXPECT_EQ(*shared_pcg_inventory(path), now);
    EXPECT_EQ(parse_pcg_inventory(path, DEFAULT_PCG_MAX_DEPTH, 3),
              parse_pcg_inventory_bytes(second.bytes(), path.string(), DEFAULT_PCG_MAX_DEPTH, 3));
    // The name limit of 3 does not touch the banks, so they can be compared with those of the
    // unlimited parse.
    EXPECT_EQ(parse_pcg_inventory(path, DEFAULT_PCG_MAX_DEPTH, 3, &own).bank_maps, now.bank_maps);
    EXPECT_EQ(own, second.bytes());
    EXPECT_TRUE(older.expired()) << "the older version is not kept";
    EXPECT_EQ(*read_shared_set_file(SetRef{}, path, SetFileKind::Pcg), second.bytes());

    // A file that cannot be read: the warning, as outside a scope.
    const auto missing = shared_pcg_inventory(dir / "none.PCG");
    ASSERT_EQ(missing->warnings.size(), 1u);
    EXPECT_TRUE(missing->warnings[0].starts_with(PCG_WARNING_READ_FAILED));
    // Inside the scope a failed read gives the same result through the shared and the plain call,
    // path and warning included.
    EXPECT_EQ(*missing, parse_pcg_inventory(dir / "none.PCG"));
}

TEST(PcgInventory, SetListPresenceIsRememberedPerFileIdentity) {
    testkit::TempDir dir;
    PcgFixture with_sdb1(PcgModel::Nautilus);
    with_sdb1.sdb1(1);
    PcgFixture sbk1_only(PcgModel::Nautilus);
    sbk1_only.sbk1(1);

    const auto path = dir / "Set.PCG";
    // The path is asked before the file exists. Had this answer been remembered for the path, the
    // check after writing the file would fail.
    EXPECT_FALSE(pcg_has_set_list_maps(path));  // missing: false, and not remembered
    with_sdb1.write(path);
    EXPECT_TRUE(pcg_has_set_list_maps(path));

    // Same size and time, the SDB1 tag renamed: the rewrite gave the file another status-change
    // time, so it is read again, through a link as well (one key for the link and its target).
    const auto stamp = std::filesystem::last_write_time(path);
    Bytes renamed = with_sdb1.bytes();
    // The offset comes from the fixture's own record of its chunks, so the changed byte is the
    // tag's last one: "SDB1" becomes "SDBX" and the size stays the same.
    const std::size_t tag = with_sdb1.build().find("SDB1").offset;
    renamed[tag + 3] = 'X';
    testkit::write_file(path, std::string(renamed.begin(), renamed.end()));
    // Putting the old modification time back leaves only the status-change time to tell the
    // versions apart; that one cannot be set by this call.
    std::filesystem::last_write_time(path, stamp);
    const auto link = dir / "Link.PCG";
    std::filesystem::create_symlink(path, link);
    EXPECT_FALSE(pcg_has_set_list_maps(link));

    // A new time (or size) is a new key: the file is read again.
    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(5));
    EXPECT_FALSE(pcg_has_set_list_maps(link));
    sbk1_only.write(path);
    EXPECT_FALSE(pcg_has_set_list_maps(path));  // SBK1 alone does not count
    testkit::write_file(dir / "notes.txt", "no chunks here");
    EXPECT_FALSE(pcg_has_set_list_maps(dir / "notes.txt"));
    // A folder, like a file without chunks, is answered with false and not with an error.
    EXPECT_FALSE(pcg_has_set_list_maps(dir.path()));
}

}  // namespace
}  // namespace quorvex
