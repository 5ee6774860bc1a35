/*
 * Checks how a slot is judged free, an edited Init or a sound from its name, its record bytes and
 * a KnownInits table of content keys. A content key joins the record size to a hash of the bytes
 * with the name and what precedes it cleared, so renaming a record keeps its key. The tests start
 * with the compiled table and the key rules, go on to slot_condition, then to in_file_known, which
 * learns keys from repeated Init-named records, and to the walks that cut a file into records.
 * Many of them change one byte and watch whether the key or verdict moves.
 */
#include "core/objects/slot_condition.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/init_variant_table.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace slot_condition_test {

using namespace slot_occupancy;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// An entry of the table must carry its group's record size, because lookups go by kind, tag and
// size together. The 46 memberships hold 45 distinct entries, so exactly one entry is listed
// twice, and KnownInits::size() still counts 46. Adding or dropping a variant means changing these
// totals.
TEST(InitVariantTable, CountsAndEntries) {
    std::size_t memberships = 0;
    std::set<std::string_view> distinct;
    std::size_t hd1 = 0;
    for (const InitVariantGroup& group : INIT_VARIANTS) {
        for (std::string_view entry : group.entries) {
            ++memberships;
            distinct.insert(entry);
            EXPECT_TRUE(entry.starts_with(std::to_string(group.size) + ":")) << entry;
            // The length is size digits, a colon, an optional "hd1:" and 40 hash digits. For a
            // 4960-byte record that is 4 + 1 + 40 = 45, or 49 with the HD-1 part.
            EXPECT_EQ(entry.size(), std::to_string(group.size).size() + 1 + (entry.find(":hd1:") != std::string_view::npos ? 4 : 0) + 40);
            if (entry.find(":hd1:") != std::string_view::npos) {
                ++hd1;
                EXPECT_EQ(group.tag, "PBK1");
            }
        }
    }
    EXPECT_EQ(INIT_VARIANTS.size(), 10u);
    EXPECT_EQ(memberships, 46u);
    EXPECT_EQ(distinct.size(), 45u);
    EXPECT_EQ(hd1, 10u);

    const KnownInits known = compiled_known();
    EXPECT_EQ(known.size(), 46u);
    const std::set<std::string> kits = known.keys_for("DrumKit", "DBK1", 38424);
    EXPECT_EQ(kits.size(), 3u);
    EXPECT_TRUE(kits.contains("38424:57fd0f5dd370446003004c478bde4b9e6d7a47c1"));
    EXPECT_EQ(known.keys_for("Program", "PBK1", 4954).size(), 18u);
    EXPECT_EQ(known.keys_for("Program", "MBK1", 4960), std::set<std::string>{"4960:f26e15383d97ba2f030fb4c19e6c0a8c80c82a8f"});
    // One byte more than a known size finds nothing, and neither does a kind paired with another
    // kind's tag: keys_for answers with an empty set.
    EXPECT_TRUE(known.keys_for("Program", "PBK1", 4955).empty());
    EXPECT_TRUE(known.keys_for("WaveSequence", "PBK1", 2216).empty());
}

// kind_of ignores case and outer spaces and falls back to PROGRAM. That fallback also takes
// "CBK1", although "DBK1" and "WBK1" are recognised, so a Combination has to be named by its label
// and not by its tag.
TEST(SlotCondition, KindsAndNames) {
    struct Case {
        std::string label;
        std::string_view kind;
    };
    const Case cases[] = {{"", PROGRAM},          {"CBK1", PROGRAM},        {"Set List", PROGRAM},
                          {"Combination", COMBINATION}, {" COMB ", COMBINATION}, {"Drum Kit", DRUM_KIT},
                          {"KIT", DRUM_KIT},      {"DBK1", DRUM_KIT},       {"Wave Sequence", WAVE_SEQUENCE},
                          {"Wsq", WAVE_SEQUENCE}, {"WBK1", WAVE_SEQUENCE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kind_of(c.label), c.kind);
    }
    // Init names are matched per kind, after trimming and without regard to case. "Init" alone
    // will do for a Wave Sequence, and the inner space may be missing, but two inner spaces do not
    // match. An empty name is no Init name; is_placeholder_name is the test that also accepts
    // blanks.
    EXPECT_TRUE(is_init_name(PROGRAM, "  INIT PROGRAM "));
    EXPECT_FALSE(is_init_name(DRUM_KIT, "Init Program"));
    EXPECT_TRUE(is_init_name(DRUM_KIT, "initprogram"));
    EXPECT_TRUE(is_init_name(WAVE_SEQUENCE, "init"));
    EXPECT_FALSE(is_init_name(PROGRAM, ""));
    EXPECT_FALSE(is_init_name(PROGRAM, "Init  Program"));
    EXPECT_TRUE(is_placeholder_name("   "));
    EXPECT_TRUE(is_placeholder_name(" init exi program "));
    EXPECT_FALSE(is_placeholder_name("Init 2"));
    // The platform follows from kind and size together: 4960 bytes name one for a Program and none
    // for a Drum Kit.
    EXPECT_EQ(platform_of("Combi", 5640), "nautilus");
    EXPECT_EQ(platform_of(PROGRAM, 4960), "duderu");
    EXPECT_EQ(platform_of(DRUM_KIT, 4960), "");
}

// Fixes the exact border of the bytes a key ignores. For a Program that is bytes 0 to 27, four
// lead bytes and a 24-byte name, and byte 28 is the first that counts.
TEST(SlotCondition, ContentKeys) {
    Bytes a = testkit::pcg_program_record(PcgModel::Duderu, {.name = "One", .fill_seed = 3});
    Bytes b = a;
    b[0] = 9;
    b[27] = 'x';
    EXPECT_EQ(record_key(PROGRAM, a), record_key(PROGRAM, b));
    b[28] ^= 1;
    EXPECT_NE(record_key(PROGRAM, a), record_key(PROGRAM, b));
    EXPECT_NE(*hd1_key(a), *hd1_key(b));  // byte 28 lies in the HD-1 part too
    b = a;
    // Byte 3710 lies behind the HD-1 part, so the HD-1 key stays while the key of the whole record
    // changes.
    b[3710] ^= 1;
    EXPECT_EQ(*hd1_key(a), *hd1_key(b));
    EXPECT_NE(record_key(PROGRAM, a), record_key(PROGRAM, b));
    EXPECT_TRUE(hd1_key(a)->starts_with("4960:hd1:"));
    // A size that belongs to no Program record gives no HD-1 key instead of a key over the wrong
    // range.
    EXPECT_FALSE(hd1_key(Bytes(4955, 0)));

    // The cleared range is cut off at the end of the record. With the name at 4, a 10-byte record
    // is wholly cleared and equals ten zeros, and a 3-byte record that ends before its name is
    // cleared as well. An offset of -1 must not clear everything.
    EXPECT_EQ(content_key(Bytes(10, 7), 4), content_key(Bytes(10, 0), std::nullopt));
    EXPECT_EQ(content_key(Bytes{}, std::nullopt), "0:da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(content_key(Bytes(3, 1), 4), content_key(Bytes(3, 0), std::nullopt));
    EXPECT_NE(content_key(Bytes(10, 7), -1), content_key(Bytes(10, 0), std::nullopt));

    // A Drum Kit's name starts at byte 0, without lead bytes, so the border moves to 24: byte 23
    // is ignored and byte 24 counts.
    Bytes kit(40, 5);
    Bytes other_name = kit;
    other_name[23] = 1;
    EXPECT_EQ(record_key(DRUM_KIT, kit), record_key(DRUM_KIT, other_name));
    other_name[24] = 1;
    EXPECT_NE(record_key(DRUM_KIT, kit), record_key(DRUM_KIT, other_name));

    // The same Init Wave Sequence in two banks under two names has one key.
    Bytes w1 = testkit::pcg_wave_sequence_record("Init Wave Sequence", 3, {});
    Bytes w2 = testkit::pcg_wave_sequence_record("Other", 3, {});
    w1[3] = 1;
    w2[3] = 2;
    EXPECT_EQ(record_key(WAVE_SEQUENCE, w1), record_key(WAVE_SEQUENCE, w2));

    // Two keys, whole record and HD-1 part, need a Program, the tag in capitals and a known
    // Program size. Missing any one of the three leaves the whole-record key alone.
    EXPECT_EQ(init_keys(PROGRAM, "PBK1", Bytes(4954, 0)).size(), 2u);
    EXPECT_EQ(init_keys(PROGRAM, "pbk1", Bytes(4954, 0)).size(), 1u);
    EXPECT_EQ(init_keys(COMBINATION, "PBK1", Bytes(4954, 0)).size(), 1u);
    EXPECT_EQ(init_keys(PROGRAM, "PBK1", Bytes(5000, 0)).size(), 1u);
}

// Runs slot_condition through the name cases and the record cases. The edited zone's key is put
// into the table on purpose, so nothing but the HD-1 guard can keep that record from being free.
TEST(SlotCondition, Verdicts) {
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu, 5);
    Bytes edited_zone = init;
    edited_zone[2779 + 15] = 3;  // oscillator 1 zone 0 names the Sampling stereo bank
    KnownInits known;
    // The first argument stays empty here: the lookup behind slot_condition goes by kind, tag and
    // size and finds the keys all the same.
    known.add("", PROGRAM, "PBK1", 4960, {record_key(PROGRAM, init), record_key(PROGRAM, edited_zone)});
    KnownInits unguarded = known;
    unguarded.hd1_guard = false;
    Bytes lead_only(4960, 0);
    lead_only[1] = 7;
    struct Case {
        std::string name;
        std::string tag;
        std::string label;
        // Tells a slot with no record (nullopt) from one whose record has no bytes.
        std::optional<Bytes> record;
        const KnownInits* known;
        std::string_view expected;
    };
    // A blank name is free if the bytes from the name onward are empty or the content is known.
    // Bytes{1, 2} passes because both bytes are lead bytes, yet a record of no bytes proves
    // nothing and stays a sound. With an Init name the doubtful cases become EDITED_INIT instead,
    // so they are not handed out as free. A sound's own name wins even over known Init content.
    const Case cases[] = {
        {"blank name, lead only", "PBK1", "", lead_only, &known, FREE},
        {"blank name, tiny record", "PBK1", "", Bytes{1, 2}, &known, FREE},
        {"blank name, no bytes", "PBK1", "", Bytes{}, &known, SOUND},
        {"blank name, known content", "PBK1", " ", init, &known, FREE},
        {"blank name, unknown content", "PBK1", "", init, nullptr, SOUND},
        {"a sound's name", "PBK1", "Init Program 2", init, &known, SOUND},
        {"Init without bytes", "PBK1", "Init Program", std::nullopt, &known, EDITED_INIT},
        {"Init, short record", "PBK1", "Init Program", Bytes(init.begin(), init.end() - 1), &known, EDITED_INIT},
        {"Init, unknown key", "PBK1", "Init Program", init, nullptr, EDITED_INIT},
        {"known Init", "PBK1", "Init Program", init, &known, FREE},
        {"known Init with a zone", "PBK1", "Init Program", edited_zone, &known, EDITED_INIT},
        {"guard off", "PBK1", "Init Program", edited_zone, &unguarded, FREE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ByteView> record;
        if (c.record) record = ByteView(*c.record);
        EXPECT_EQ(slot_condition("Program", c.tag, 4960, c.label, record, c.known), c.expected);
    }
    EXPECT_TRUE(hd1_init_zones(init));
    EXPECT_FALSE(hd1_init_zones(edited_zone));
    // Clearing the one byte at 3244 also fails the zone test, though the zones themselves are
    // untouched.
    Bytes kind_zero = init;
    kind_zero[3245 - 1] = 0;
    EXPECT_FALSE(hd1_init_zones(kind_zero));
    EXPECT_FALSE(hd1_init_zones(Bytes(4955, 0)));
}

TEST(SlotCondition, ARecordOneByteOffARunOfInitsIsToldApart) {
    // An emptied bank is one Init record over and over; a record that differs from the run in one
    // byte is judged by its own bytes, and the run after it by theirs.
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu, 5);
    Bytes changed = init;
    changed[100] ^= 0x01;
    KnownInits known;
    known.add("", PROGRAM, "PBK1", 4960, {record_key(PROGRAM, init)});
    // The order matters: after two equal records comes a changed pair and then the first record
    // again, so a result carried over from the previous record would show up in either direction.
    const std::pair<const Bytes*, std::string_view> run[] = {
        {&init, FREE}, {&init, FREE}, {&changed, EDITED_INIT}, {&changed, EDITED_INIT}, {&init, FREE}};
    for (const auto& [record, expected] : run)
        EXPECT_EQ(slot_condition("Program", "PBK1", 4960, "Init Program", ByteView(*record), &known), expected);
    EXPECT_NE(init_keys(PROGRAM, "PBK1", init), init_keys(PROGRAM, "PBK1", changed));
    // The kind has to be compared as well as the bytes: as a Combination the same record gets no
    // HD-1 key.
    EXPECT_NE(init_keys(PROGRAM, "PBK1", changed), init_keys(COMBINATION, "PBK1", changed));
}

// in_file_known takes a record as an Init once enough Init-named copies share one tag. Seven
// copies give nothing, eight give the whole-record key and the HD-1 key, and four in each of two
// tags do not add up to eight.
TEST(SlotCondition, InitCopiesInAFile) {
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Nautilus, 8);
    auto file_with = [&](std::size_t pbk1_copies, std::size_t mbk1_copies) {
        PcgFixture set(PcgModel::Nautilus);
        auto& pbk1 = set.program_bank(PcgIdentity::internal(0)).count(std::max<std::size_t>(pbk1_copies, 1));
        for (std::size_t i = 0; i < pbk1_copies; ++i) pbk1.object(i, init);
        if (mbk1_copies > 0) {
            auto& mbk1 = set.exi_program_bank(PcgIdentity::internal(1)).count(mbk1_copies);
            for (std::size_t i = 0; i < mbk1_copies; ++i) mbk1.object(i, init);
        }
        set.wave_sequence_bank(PcgIdentity::internal(0)).count(8).names(std::vector<std::string>(8, "Init Wave Sequence"));
        return set.bytes();
    };
    struct Case {
        std::string name;
        std::size_t pbk1, mbk1;
        std::size_t keys;
    };
    const Case cases[] = {{"seven", 7, 0, 0}, {"eight", 8, 0, 2}, {"spread over two tags", 4, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = file_with(c.pbk1, c.mbk1);
        const PcgInventory inventory = parse_pcg_inventory_bytes(data);
        // The last argument leaves set objects out, so the eight Init Wave Sequences that
        // file_with adds to each file do not disturb the Program counts.
        const KnownInits known = in_file_known(inventory, data, "", MIN_COPIES, false);
        EXPECT_EQ(known.size(), c.keys);
        if (c.keys == 2) {
            EXPECT_TRUE(known.table.contains(InitGroup{"nautilus", "Program", "PBK1", 4954}));
            EXPECT_EQ(known.keys_for(PROGRAM, "PBK1", 4954),
                      (std::set<std::string>{record_key(PROGRAM, init), *hd1_key(init)}));
            // With set objects, the eight Init Wave Sequences count too.
            EXPECT_EQ(in_file_known(inventory, data).size(), 3u);
            // Without the file's bytes there are no records to compare, so an inventory alone
            // teaches no key.
            EXPECT_EQ(in_file_known(inventory, {}).size(), 0u);
        }
    }
    KnownInits merged = compiled_known();
    // update returns the object itself, which lets calls be chained.
    EXPECT_EQ(&merged.update(KnownInits{}), &merged);
}

// The number of copies is not enough: the name must be an Init name too. Otherwise these eight
// slots would turn their own content into a known Init and be judged free.
TEST(SlotCondition, UnnamedCopiesAreNeverInits) {
    // Eight equal unnamed sounds are a bank of one copied sound: the user's, not free slots.
    Bytes sound = testkit::pcg_program_record(PcgModel::Nautilus, {.name = "", .fill_seed = 9});
    PcgFixture set(PcgModel::Nautilus);
    auto& bank = set.program_bank(PcgIdentity::internal(0)).count(8);
    for (std::size_t i = 0; i < 8; ++i) bank.object(i, sound);
    const Bytes data = set.bytes();
    const PcgInventory inventory = parse_pcg_inventory_bytes(data);
    const KnownInits known = in_file_known(inventory, data);
    EXPECT_EQ(known.size(), 0u);
    EXPECT_EQ(slot_condition(PROGRAM, "PBK1", 4954, "", ByteView(sound), &known), SOUND);
}

TEST(SlotCondition, InitSetObjectRecordsAreInTheTable) {
    const KnownInits known = compiled_known();
    const Bytes kit = testkit::pcg_init_drum_kit_record();
    ASSERT_EQ(kit.size(), 38424u);
    // The key leaves the name out, so the count of non-zero bytes and the name check below cover
    // what the key cannot see.
    EXPECT_EQ(std::count_if(kit.begin(), kit.end(), [](std::uint8_t b) { return b != 0; }), 7437);
    EXPECT_EQ(record_key(DRUM_KIT, kit), "38424:b28bee3b43d8083770e31c8d2c8231385653b2be");
    EXPECT_TRUE(known.holds(DRUM_KIT, KIT_TAG, 38424, record_key(DRUM_KIT, kit)));
    EXPECT_EQ(record_name(kit, 0), "Init Drum Kit");

    const Bytes wave = testkit::pcg_init_wave_sequence_record();
    ASSERT_EQ(wave.size(), 2216u);
    EXPECT_EQ(record_key(WAVE_SEQUENCE, wave), "2216:710ba98ba18daee8d44302883678c2c675676ac9");
    EXPECT_TRUE(known.holds(WAVE_SEQUENCE, WAVE_SEQUENCE_TAG, 2216, record_key(WAVE_SEQUENCE, wave)));
    EXPECT_EQ(record_name(wave, 4), "Init Wave Sequence");
    // A key is held under its own tag: the same Wave Sequence key asked for under the Drum Kit tag
    // is not found.
    EXPECT_FALSE(known.holds(WAVE_SEQUENCE, KIT_TAG, 2216, record_key(WAVE_SEQUENCE, wave)));
}

// Walks one file twice: bank_records gives the 3 + 2 Program and Combination slots,
// set_object_records the 2 + 1 Drum Kits and the one Wave Sequence. Programs come first, so index
// 3 is the first Combination.
TEST(SlotCondition, RecordWalks) {
    const Bytes program = testkit::pcg_program_record(PcgModel::Nautilus, {.name = "Grand", .fill_seed = 4});
    Bytes wave = testkit::pcg_wave_sequence_record("Sweep", 2, {});
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::internal(0)).count(3).object(1, program);
    set.combination_bank(PcgIdentity::internal(0)).count(2).name(0, "Split");
    set.drum_kit_bank(PcgIdentity::internal(0)).count(2).shifted_record(1, testkit::pcg_init_drum_kit_record());
    set.drum_kit_bank(PcgIdentity::user(0)).count(1).shifted_record(0, testkit::pcg_init_drum_kit_record());
    set.wave_sequence_bank(PcgIdentity::internal(0)).count(1).object(0, wave);
    const Bytes bytes = set.bytes();
    const ByteView data(bytes);
    PcgInventory inventory = parse_pcg_inventory_bytes(data);

    std::vector<BankRecord> slots = bank_records(inventory, data);
    ASSERT_EQ(slots.size(), 5u);
    EXPECT_EQ(slots[1].kind, PROGRAM);
    EXPECT_EQ(slots[1].tag, "PBK1");
    EXPECT_EQ(slots[1].size, 4954);
    EXPECT_EQ(slots[1].index, 1);
    EXPECT_EQ(slots[1].name, "Grand");
    EXPECT_EQ(slots[1].label, inventory.bank_maps[0].label);
    EXPECT_EQ(record_key(PROGRAM, slots[1].record), record_key(PROGRAM, program));
    EXPECT_EQ(slots[3].kind, COMBINATION);
    EXPECT_EQ(slots[3].name, "Split");
    // Without data the slots are still listed from the inventory, but with empty records.
    // set_object_records differs: without data it returns nothing at all.
    for (const BankRecord& slot : bank_records(inventory, {})) EXPECT_TRUE(slot.record.empty());
    EXPECT_EQ(bank_records(inventory, {}).size(), 5u);
    // A bank without a label falls back to its device bank id, so its slots can still be told from
    // those of other banks.
    inventory.bank_maps[0].label.clear();
    EXPECT_EQ(bank_records(inventory, data)[0].label, std::to_string(inventory.bank_maps[0].device_bank_id));

    // Drum Kit numbers: the internal bank from 0, the first user bank from 40; gaps keep their number.
    std::vector<SetObjectRecord> objects = set_object_records(inventory, data);
    ASSERT_EQ(objects.size(), 4u);
    const std::vector<std::pair<std::string_view, std::int64_t>> places{
        {DRUM_KIT, 0}, {DRUM_KIT, 1}, {DRUM_KIT, 40}, {WAVE_SEQUENCE, 0}};
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(objects[i].kind, places[i].first);
        EXPECT_EQ(objects[i].position, places[i].second);
    }
    EXPECT_EQ(objects[1].name, "Init Drum Kit");
    EXPECT_EQ(objects[1].record, ByteView(testkit::pcg_init_drum_kit_record()));
    // A slot without a name is still part of the walk.
    EXPECT_EQ(objects[0].name, "");
    EXPECT_EQ(objects[3].tag, WAVE_SEQUENCE_TAG);
    EXPECT_EQ(objects[3].name, "Sweep");
    EXPECT_EQ(objects[3].record.size(), 2216u);
    EXPECT_TRUE(set_object_records(inventory, {}).empty());
    EXPECT_TRUE(set_object_records(PcgInventory{}, data).empty());

    // A name ends at the first zero byte, so 'x' and 'y' are dropped, and a record shorter than a
    // full name field is read only to its end.
    const Bytes named{'A', 'B', 'C', 'D', 'E', 0, 'x', 'y'};
    EXPECT_EQ(record_name(named, 0), "ABCDE");
    // A byte outside ASCII is left out, not replaced, and outer spaces are trimmed.
    const Bytes high{' ', 'K', 0xE9, 'y', ' '};
    EXPECT_EQ(record_name(high, 0), "Ky");
}

TEST(SlotCondition, CountsAndEditedInitNote) {
    // The three verdicts are present even at zero and in a fixed order, which comparing whole
    // VerdictCounts relies on.
    EXPECT_EQ(counts(BankOccupancy{}), (VerdictCounts{{{FREE, 0}, {EDITED_INIT, 0}, {SOUND, 0}}}));
    SetObjectOccupancy states;
    states.put({"DrumKit", 0}, SOUND);
    states.put({"DrumKit", 2}, FREE);
    states.put({"DrumKit", 0}, EDITED_INIT);  // a key met again keeps its place
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(states.entries().front().second, EDITED_INIT);
    EXPECT_EQ(states.find({"DrumKit", 2}), FREE);
    EXPECT_FALSE(states.find({"DrumKit", 1}));
    EXPECT_EQ(counts(states), (VerdictCounts{{{FREE, 1}, {EDITED_INIT, 1}, {SOUND, 0}}}));

    struct Case {
        std::vector<std::string> places;
        std::string note;
    };
    // Places are made distinct before counting, so A001 given twice is one slot and takes the
    // singular wording. At most six places are listed: with seven the text still says 7 and the
    // list ends in an ellipsis. No places give no note.
    const Case cases[] = {
        {{}, ""},
        {{"A001", "A001"},
         "1 slot of your set is named Init but holds edited settings. We kept it as a sound: A001."},
        {{"A", "B", "C", "D", "E", "F", "G"},
         "7 slots of your set are named Init but hold edited settings. We kept them as sounds: A, B, C, D, E, F\u2026."},
        {{"A", "B"}, "2 slots of your set are named Init but hold edited settings. We kept them as sounds: A, B."},
    };
    for (const Case& c : cases) EXPECT_EQ(edited_inits_note(c.places), c.note);
}

}  // namespace slot_condition_test
}  // namespace quorvex
