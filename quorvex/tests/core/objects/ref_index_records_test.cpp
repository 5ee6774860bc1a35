// The reference index's records, queries, keys and the check after moves, on indexes built by
// hand so each rule is seen alone. Building, rewriting and the round trip over generated sets are
// in ref_index_test.cpp.
#include "core/objects/ref_index.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex::ref_index {
namespace {

Coord program(std::int64_t bank, std::int64_t slot) { return Coord{"Program", bank, slot}; }
Coord combination(std::int64_t bank, std::int64_t slot) { return Coord{"Combination", bank, slot}; }

// The target counts as held in the file, and status 1 makes the timbre retargetable; tests pass 3
// or 4 to get a part that moves must leave alone.
Reference timbre(const Coord& combi, int index, std::int64_t at, const Coord& target, int status = 1) {
    return Reference{"primary", owner_of(combi), "timbre", index, at, target, true, status};
}

// from_list is lenient about number types but not about shape: "3" and 12.0 become 3 and 12, while
// a wrong item count, an unknown kind or text that is no number throws ValueError. SetList can own
// references, yet it is refused as the kind of a coordinate.
TEST(RefIndexCoord, ListForms) {
    Coord coord = Coord::from_list(Json::array({"Program", 3, 12}));
    EXPECT_EQ(coord, program(3, 12));
    EXPECT_EQ(dump_json(coord.to_list()), R"(["Program", 3, 12])");
    EXPECT_EQ(Coord::from_list(Json::array({"Program", "3", 12.0})), program(3, 12));
    struct Case {
        const char* name;
        Json value;
        std::string message;
    };
    const std::vector<Case> refusals = {
        {"two items", Json::array({"Program", 3}), "a coordinate must hold three items: kind, bank and slot"},
        {"four items", Json::array({"Program", 3, 1, 1}), "a coordinate must hold three items: kind, bank and slot"},
        {"Set List", Json::array({"SetList", 0, 0}), "not an object kind: 'SetList'"},
        {"Song", Json::array({"Song", 0, 0}), "not an object kind: 'Song'"},
        {"a number", Json::array({5, 0, 0}), "not an object kind: 5"},
        {"a bank that is no number", Json::array({"Program", "x", 0}), "invalid literal for int() with base 10: 'x'"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        try {
            Coord::from_list(c.value);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(RefIndexCoord, OrderAndHashing) {
    // Kinds compare first, so Combination bank 5 sorts before DrumKit bank -1 although 5 is the
    // larger bank. Within a kind the bank decides before the slot, which puts 2/127 before 3/000.
    EXPECT_LT(combination(5, 0), (Coord{"DrumKit", -1, 0}));
    EXPECT_LT((Coord{"DrumKit", -1, 0}), program(0, 0));
    EXPECT_LT(program(2, 127), program(3, 0));
    std::unordered_map<Coord, int> map{{program(1, 2), 7}};
    EXPECT_EQ(map.at(program(1, 2)), 7);
    // A DBK1 entry's offset lies four bytes in front of its record, so 1000 gives 1004; for PBK1
    // the offset and the record start are the same.
    EXPECT_EQ((ObjectEntry{Coord{"DrumKit", -1, 1}, 1000, 600, "DBK1", ""}.record_start()), 1004);
    EXPECT_EQ((ObjectEntry{program(0, 0), 1000, 600, "PBK1", ""}.record_start()), 1000);
}

TEST(RefIndexReference, RetargetableAndIdentity) {
    Reference plays = timbre(combination(0, 1), 3, 100, program(0, 5), 1);
    EXPECT_TRUE(plays.retargetable());
    for (int status : {3, 4}) EXPECT_FALSE(timbre(combination(0, 1), 3, 100, program(0, 5), status).retargetable());
    // The last argument marks the reference as unverified, and that alone rules out retargeting,
    // since in_file is still true. The two -1 values stand for no status and no number.
    Reference drum{"primary", owner_of(program(0, 1)), "drumTrack", 0, 10, program(40, 1), true, -1, -1, false};
    EXPECT_FALSE(drum.retargetable());
    Reference kit{"primary", owner_of(program(0, 1)), "kit", 0, 10, Coord{"DrumKit", -1, 3}, true};
    EXPECT_TRUE(kit.retargetable());
    kit.in_file = false;
    EXPECT_FALSE(kit.retargetable());
    // The identity leaves the target out, so a reference can be paired with its counterpart after
    // a move has repointed it; full equality still sees the new target.
    Reference moved = plays;
    moved.target = program(1, 1);
    EXPECT_EQ(moved.identity(), plays.identity());
    EXPECT_NE(moved, plays);
}

// A primary file of two Programs (records of 40 bytes) and a Drum Kit (record of 30 bytes).
struct SmallIndex {
    // The Programs occupy bytes 0 to 39 and 40 to 79, and Combination 2/005 is laid at 150 to 209.
    // The Drum Kit's entry starts at 100, so its record starts at 104. Tests add the references
    // they need.
    SmallIndex() {
        bytes.assign(300, 0);
        index.objects.set(program(0, 0), ObjectEntry{program(0, 0), 0, 40, "PBK1", ""});
        index.objects.set(program(0, 1), ObjectEntry{program(0, 1), 40, 40, "PBK1", ""});
        index.objects.set(Coord{"DrumKit", -1, 0}, ObjectEntry{Coord{"DrumKit", -1, 0}, 100, 30, "DBK1", ""});
        index.objects.set(combination(2, 5), ObjectEntry{combination(2, 5), 150, 60, "CBK1", ""});
    }
    Bytes bytes;
    ReferenceIndex index;
};

TEST(RefIndexQueries, RecordsAndKeys) {
    SmallIndex small;
    for (int i = 0; i < 40; ++i) small.bytes[i] = small.bytes[40 + i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(small.index.record(small.bytes, program(0, 0))->size(), 40u);
    EXPECT_EQ(small.index.record(small.bytes, Coord{"DrumKit", -1, 0})->at(0), small.bytes[104]);
    EXPECT_FALSE(small.index.record(small.bytes, program(9, 9)));
    EXPECT_FALSE(small.index.content_key(small.bytes, program(9, 9)));
    EXPECT_EQ(small.index.content_key(small.bytes, program(0, 0)), small.index.content_key(small.bytes, program(0, 1)));
    small.bytes[45] = 'X';  // in the name
    small.bytes[40] = 9;    // in front of the name
    EXPECT_EQ(small.index.content_key(small.bytes, program(0, 0)), small.index.content_key(small.bytes, program(0, 1)));
    // This is byte 30 of Program 0/001's record. The changes at its bytes 0 and 5 left the keys
    // equal, so the content key skips the name and what precedes it but reacts here.
    small.bytes[70] = 0xEE;  // after the name
    EXPECT_NE(small.index.content_key(small.bytes, program(0, 0)), small.index.content_key(small.bytes, program(0, 1)));
    // Bytes that end inside a record key what is there.
    Bytes cut(small.bytes.begin(), small.bytes.begin() + 10);
    // The key begins with the number of bytes it could read, 10 of the record's 40. Those ten
    // reach no further than the name, so the values 1 to 10 and ten zeros give the same key.
    EXPECT_EQ(small.index.content_key(cut, program(0, 0))->rfind("10:", 0), 0u);
    EXPECT_EQ(small.index.content_key(cut, program(0, 0)), small.index.content_key(Bytes(10, 0), program(0, 0)));
}

TEST(RefIndexQueries, SemanticKeysIgnoreWhatReferencesPoint) {
    SmallIndex small;
    // Timbre 0's entry at record byte 40, kit word at Program 0's byte 30.
    small.index.references.push_back(timbre(combination(2, 5), 0, 190, program(0, 0)));
    small.index.references.push_back(Reference{"primary", owner_of(program(0, 0)), "kit", 0, 30, Coord{"DrumKit", -1, 5}, true, -1, 5});
    Bytes other = small.bytes;
    // File bytes 190 and 191 are the first two of the timbre's entry. The content key sees them
    // change, the semantic key does not count them, so Combinations that differ only in what they
    // point at compare equal.
    other[190] = 1;
    other[191] = 7;
    EXPECT_NE(small.index.content_key(small.bytes, combination(2, 5)), small.index.content_key(other, combination(2, 5)));
    EXPECT_EQ(small.index.semantic_key(small.bytes, combination(2, 5)), small.index.semantic_key(other, combination(2, 5)));
    Bytes a = small.bytes;
    Bytes b = small.bytes;
    // The words are little-endian, 0x8005 and 0x8009: only the number differs, and the semantic
    // key ignores it. With 0x40 as the high byte the top bits differ too; those belong to the
    // Program's own content, so the keys part.
    a[30] = 0x05;
    a[31] = 0x80;
    b[30] = 0x09;
    b[31] = 0x80;
    EXPECT_EQ(small.index.semantic_key(a, program(0, 0)), small.index.semantic_key(b, program(0, 0)));
    b[31] = 0x40;
    EXPECT_NE(small.index.semantic_key(a, program(0, 0)), small.index.semantic_key(b, program(0, 0)));
    // No references: the semantic key is the content key.
    EXPECT_EQ(small.index.semantic_key(a, program(0, 1)), small.index.content_key(a, program(0, 1)));
}

TEST(RefIndexQueries, OwnedIsBuiltOnce) {
    SmallIndex small;
    small.index.references.push_back(timbre(combination(2, 5), 0, 170, program(0, 0)));
    small.index.references.push_back(timbre(combination(2, 6), 0, 400, program(0, 0)));
    small.index.references.push_back(timbre(combination(2, 5), 1, 358, program(0, 1)));
    // The first call groups the references by owner and keeps the result. The reference pushed
    // afterwards for Combination 2/007 leaves the size at 2, so an index has to be complete before
    // anything asks for owned().
    const OwnedReferences& owned = small.index.owned();
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_EQ(owned.begin()->first, owner_of(combination(2, 5)));
    EXPECT_EQ(owned.begin()->second.size(), 2u);
    EXPECT_EQ(small.index.refs_to(program(0, 0)).size(), 2u);
    EXPECT_EQ(small.index.refs_from(owner_of(combination(2, 5))).size(), 2u);
    EXPECT_TRUE(small.index.refs_from(owner_of(program(7, 7))).empty());
    small.index.references.push_back(timbre(combination(2, 7), 0, 500, program(0, 0)));
    EXPECT_EQ(small.index.owned().size(), 2u);
}

// A name stops at the first NUL, loses the spaces around it and drops bytes outside ASCII: the
// single byte E9 vanishes rather than being converted to another letter.
TEST(RefIndexQueries, Names) {
    std::string field = "Grand Piano";
    field.push_back('\0');
    field += "other text";
    EXPECT_EQ(name_at(ByteView(std::string_view(field)), 0), "Grand Piano");
    EXPECT_EQ(name_at(ByteView(std::string_view("  Pad                   ")), 0), "Pad");
    EXPECT_EQ(name_at(ByteView(std::string_view("Caf\xE9 au lait")), 0), "Caf au lait");
}

TEST(RefIndexCodec, DecodesThroughWhatTheSlotsTaught) {
    SetListBankCodec none;
    EXPECT_EQ(none.decode("Program", 17), std::vector<std::int64_t>{17});
    EXPECT_EQ(none.encode("Program", 17), 17);
    SetListBankCodec learnt;
    // taught holds the bytes seen for a bank, chosen the one byte used to write it. Once bank 17
    // has chosen 7, byte 17 stands for no Program bank, whereas Combinations, taught nothing,
    // still read 7 as bank 7.
    learnt.taught[{"Program", 17}] = {7};
    learnt.chosen[{"Program", 17}] = 7;
    EXPECT_EQ(learnt.decode("Program", 7), std::vector<std::int64_t>{17});
    EXPECT_TRUE(learnt.decode("Program", 17).empty());  // bank 17's slots say 7
    EXPECT_EQ(learnt.decode("Combination", 7), std::vector<std::int64_t>{7});
    EXPECT_EQ(learnt.encode("Program", 17), 7);
    // A byte two banks chose: the bank more slots taught it keeps it; as many, it tells neither.
    learnt.taught[{"Program", 18}] = {7};
    learnt.chosen[{"Program", 18}] = 7;
    EXPECT_EQ(learnt.decode("Program", 7), (std::vector<std::int64_t>{17, 18}));
    learnt.votes[{"Program", 17}] = 5;
    learnt.votes[{"Program", 18}] = 1;
    EXPECT_EQ(learnt.decode("Program", 7), std::vector<std::int64_t>{17});
    // A byte only a minority of a bank's slots taught names nothing through them.
    learnt.taught[{"Program", 18}] = {7, 4};
    // Bank 18 now has 4 among its taught bytes but still chose 7, so 4 falls back to its plain
    // meaning, bank 4.
    EXPECT_EQ(learnt.decode("Program", 4), std::vector<std::int64_t>{4});
    learnt.taught[{"Program", 17}] = {7, 17};
    EXPECT_EQ(learnt.decode("Program", 17), std::vector<std::int64_t>{17});  // its own slots wrote its id too
}

// --- The check after moves --------------------------------------------------------------------

struct CheckSet {
    CheckSet() {
        bytes.assign(400, 0);
        // The ramps 50 to 89 and 90 to 129 differ at every record byte, also past the name.
        // Content keys skip the name, so records that differed only there would look alike and a
        // swap would go unnoticed.
        for (int i = 0; i < 40; ++i) bytes[i] = static_cast<std::uint8_t>(50 + i);  // Program 0/000
        for (int i = 0; i < 40; ++i) bytes[40 + i] = static_cast<std::uint8_t>(90 + i);  // Program 0/001
        index.objects.set(program(0, 0), ObjectEntry{program(0, 0), 0, 40, "PBK1", ""});
        index.objects.set(program(0, 1), ObjectEntry{program(0, 1), 40, 40, "PBK1", ""});
        index.objects.set(combination(2, 5), ObjectEntry{combination(2, 5), 150, 60, "CBK1", ""});
        index.references.push_back(timbre(combination(2, 5), 3, 170, program(0, 0)));
        index.references.push_back(Reference{"primary", Owner{"SetList", 3, 17}, "setList", 0, 300, program(0, 1), true});
        data["primary"] = bytes;
    }
    Bytes bytes;
    ReferenceIndex index;
    FileBuffers data;
};

TEST(RefIndexCheck, SameIndexAndDataGiveNothing) {
    CheckSet set;
    EXPECT_TRUE(check_references(set.index, set.data, set.index, set.data, {}, {}).empty());
}

TEST(RefIndexCheck, SwappedContentIsFound) {
    CheckSet set;
    FileBuffers swapped = set.data;
    std::swap_ranges(swapped["primary"].begin(), swapped["primary"].begin() + 40, swapped["primary"].begin() + 40);
    EXPECT_EQ(check_references(set.index, set.data, set.index, swapped, {}, {}),
              (std::vector<std::string>{"Combination 2/005 timbre 3: reaches other content than before",
                                        "Set List 003 slot 017 (primary): reaches other content than before"}));
    // Dropped owners and exempt identities are not checked; Set Lists are, whatever is dropped.
    std::set<Identity> exempt{set.index.references[1].identity()};
    // Dropping Combination 2/005 silences its timbre, and the exemption silences the slot. Without
    // the exemption one problem is left, the Set List slot, even though its target 0/001 is among
    // the dropped.
    EXPECT_TRUE(check_references(set.index, set.data, set.index, swapped, {}, {combination(2, 5), program(0, 1)}, exempt).empty());
    EXPECT_EQ(check_references(set.index, set.data, set.index, swapped, {}, {combination(2, 5), program(0, 1)}).size(), 1u);
}

TEST(RefIndexCheck, MovedOwnersAndTargets) {
    CheckSet set;
    // Program 0/000 moves to 0/001's place and back: targets repointed, content follows.
    ReferenceIndex after = set.index;
    after.references[0].target = program(0, 1);
    after.references[1].target = program(0, 0);
    FileBuffers swapped = set.data;
    std::swap_ranges(swapped["primary"].begin(), swapped["primary"].begin() + 40, swapped["primary"].begin() + 40);
    std::map<Coord, Coord> moved{{program(0, 0), program(0, 1)}, {program(0, 1), program(0, 0)}};
    EXPECT_TRUE(check_references(set.index, set.data, after, swapped, moved, {}).empty());
    // The Combination itself moved: its timbre is found under the new owner.
    ReferenceIndex moved_combi = set.index;
    moved_combi.references[0].owner = owner_of(combination(4, 0));
    moved_combi.objects.set(combination(4, 0), ObjectEntry{combination(4, 0), 150, 60, "CBK1", ""});
    // Without a map entry the check looks for the timbre under its old owner 2/005, finds none and
    // reports it by the old name; with 2/005 mapped to 4/000 the same index passes.
    EXPECT_EQ(check_references(set.index, set.data, moved_combi, set.data, {}, {}),
              std::vector<std::string>{"Combination 2/005 timbre 3: no longer readable"});
    EXPECT_TRUE(check_references(set.index, set.data, moved_combi, set.data, {{combination(2, 5), combination(4, 0)}}, {}).empty());
}

TEST(RefIndexCheck, KeyboardMemoryAndExternalParts) {
    CheckSet set;
    set.index.references[0].status = 3;
    // The copy is taken after the status change, so both sides see the timbre as external. Its
    // target is then guarded by coordinate instead of content: changed bytes there pass, a new
    // target does not.
    ReferenceIndex after = set.index;
    FileBuffers changed = set.data;
    changed["primary"][5] ^= 0xFF;  // content at the EXT timbre's target changes
    EXPECT_TRUE(check_references(set.index, set.data, after, changed, {}, {}).empty());
    after.references[0].target = program(0, 1);
    EXPECT_EQ(check_references(set.index, set.data, after, set.data, {}, {}),
              std::vector<std::string>{"Combination 2/005 timbre 3: an EXT/EX2 part was changed"});

    CheckSet memory;
    memory.index.references[1].in_file = false;
    // A target in keyboard memory has no record to compare, so its position must stay. The kind
    // may change alone, as 0/001 does here from Program to Combination, but slot 1 becoming 2 is
    // reported.
    ReferenceIndex kind_changed = memory.index;
    kind_changed.references[1].target.kind = "Combination";
    EXPECT_TRUE(check_references(memory.index, memory.data, kind_changed, memory.data, {}, {}).empty());
    kind_changed.references[1].target.slot = 2;
    EXPECT_EQ(check_references(memory.index, memory.data, kind_changed, memory.data, {}, {}),
              std::vector<std::string>{"Set List 003 slot 017 (primary): a reference into keyboard memory was changed"});
}

TEST(RefIndexCheck, LaterCounterpartWinsAndGoneSlotsAreNamed) {
    CheckSet set;
    ReferenceIndex after = set.index;
    after.references.erase(after.references.begin() + 1);
    EXPECT_EQ(check_references(set.index, set.data, after, set.data, {}, {}),
              std::vector<std::string>{"Set List 003 slot 017 (primary): no longer readable"});
    ReferenceIndex twice = set.index;
    // The appended reference has the same identity as the first. The first alone would still
    // match, so the single problem shows that the later one is what the check pairs with.
    Reference later = twice.references[0];
    later.target = program(0, 1);
    twice.references.push_back(later);
    EXPECT_EQ(check_references(set.index, set.data, twice, set.data, {}, {}).size(), 1u);
    // A missing primary buffer is only needed once a content comparison is reached.
    EXPECT_THROW(check_references(set.index, {}, set.index, {}, {}, {}), KeyError);
    // Here the timbre's owner is dropped and the slot's identity is exempt, so no content is
    // compared and the empty buffers cause no KeyError.
    EXPECT_TRUE(check_references(set.index, {}, set.index, {}, {}, {combination(2, 5)}, {set.index.references[1].identity()}).empty());
}

}  // namespace
}  // namespace quorvex::ref_index
