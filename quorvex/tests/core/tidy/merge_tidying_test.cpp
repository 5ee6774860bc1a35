/*
 * Exercises the marking of unused sounds as replaceable and the merging of duplicate sounds, over
 * JSON recipes and over small sets built byte by byte. The replaceable tests feed hand-written ops
 * to the recipe readers and follow where a mark ends up. The marking and merging tests build a
 * set, turn its bytes into a ResolveContext, call a resolver and compare the Resolution it
 * returns. Several merge tests then apply that Resolution through a recipe, index the resulting
 * bytes again and check who plays what. Expected texts, counts and list orders are compared
 * exactly, so a change of wording or sorting in the resolvers shows up here.
 */
#include <gtest/gtest.h>

#include "core/tidy/merge_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"

namespace quorvex::merge_tidying {
namespace {

using ref_index::Coord;

// Coordinates in a recipe are lists of kind, bank and index. The kind is fixed to Program here, so
// cases that need another kind or a list of the wrong length write their own array.
Json slot(std::int64_t bank, std::int64_t index) { return Json::array({"Program", bank, index}); }
Json mark(std::vector<Json> marks) { return Json{{"resolved", Json{{"marks", marks}}}}; }
// The pairs of one call form one op and take effect together, which is what a swap needs. Moves
// that should follow one another go in separate calls: 2/5 to 3/9 in one op and 3/9 to 4/1 in the
// next carry a mark from 2/5 to 4/1.
Json moves(std::vector<std::pair<Json, Json>> pairs) {
    Json list = Json::array();
    for (auto& [from, to] : pairs) list.push_back(Json::array({from, to}));
    return Json{{"resolved", Json{{"moves", list}}}};
}
Json init(Json at) { return Json{{"resolved", Json{{"initialise", Json::array({at})}}}}; }
Json recipe(std::vector<Json> ops) { return Json{{"ops", ops}}; }

// A mark belongs to the sound, not to the slot: later ops move it along with the sound, and it is
// lost when another sound lands on its slot or the slot is set to Init.
TEST(MergeTidyingReplaceable, MarksFollowLaterChanges) {
    const Coord b2s5{"Program", 2, 5};
    const Coord b3s9{"Program", 3, 9};
    struct Case {
        const char* name;
        Json recipe;
        std::vector<Coord> expected;
    };
    // In "swapped" the mark starts on 2/5 and both pairs read the state before the op, so it ends
    // on 3/9; applied one after the other they would bring it back to 2/5. In "swapped then marked
    // again" the result lists 3/9 before 2/5, so the order is that of the marks, not of the banks.
    // Marks and moves within one op do not meet: the mark given there counts after the moves, and
    // 2/5 stays marked.
    const std::vector<Case> cases{
        {"null", Json(), {}},
        {"no ops", Json::object(), {}},
        {"empty ops", recipe({}), {}},
        {"a mark stays", recipe({mark({slot(2, 5)})}), {b2s5}},
        {"moved on", recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}})}), {b3s9}},
        {"another lands on it", recipe({mark({slot(2, 5)}), moves({{slot(3, 9), slot(2, 5)}})}), {}},
        {"set to Init", recipe({mark({slot(2, 5)}), init(slot(2, 5))}), {}},
        {"swapped", recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}, {slot(3, 9), slot(2, 5)}})}), {b3s9}},
        {"moved twice",
         recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}}), moves({{slot(3, 9), slot(4, 1)}})}),
         {Coord{"Program", 4, 1}}},
        {"swapped then marked again",
         recipe({mark({slot(2, 5)}), moves({{slot(2, 5), slot(3, 9)}, {slot(3, 9), slot(2, 5)}}), mark({slot(2, 5)})}),
         {b3s9, b2s5}},
        {"own moves do not carry the mark",
         recipe({Json{{"resolved", Json{{"marks", Json::array({slot(2, 5)})},
                                        {"moves", Json::array({Json::array({slot(2, 5), slot(3, 9)})})}}}}}),
         {b2s5}},
        {"unreadable mark skipped", recipe({mark({Json::array({"Song", 1, 2}), Json::array({1}), slot(2, 5)})}), {b2s5}},
        {"marked twice listed once", recipe({mark({slot(2, 5)}), mark({slot(2, 5)})}), {b2s5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replaceable_slots(&c.recipe), c.expected) << c.name;
        // marked_in answers the same slots as a set, so the expected list is turned into one here
        // and its order is checked by the line above alone.
        EXPECT_EQ(marked_in(&c.recipe), std::set<Coord>(c.expected.begin(), c.expected.end())) << c.name;
    }
    // No recipe at all is a null pointer, a different input from the "null" case, where the
    // pointer leads to a JSON null.
    EXPECT_TRUE(replaceable_slots(nullptr).empty());
}

// A mark that cannot be read is skipped, but a move that cannot be read throws: without its source
// or target nobody can say where the earlier marks now are, and a wrong answer would offer a slot
// still in use.
TEST(MergeTidyingReplaceable, UnreadableLaterMoveFailsTheCall) {
    const Json bad = recipe({mark({slot(2, 5)}), moves({{Json::array({"Song", 1, 1}), slot(3, 9)}})});
    EXPECT_THROW(replaceable_slots(&bad), ValueError);
}

// ---------------------------------------------------------------------------------------------
// Marking unused sounds

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Bank 17 is USER-A for Programs, both in coordinates and in the bank_id of a Combination part.
// Combinations number their banks differently: there USER-A is 7, as the expected marks below
// show.
constexpr std::uint8_t USER_A = 17;
// Value 3 from bit 5 up, so the mode is 0x60. A part with this mode names a Program without
// counting as a user of it.
constexpr std::uint8_t EXT_MODE = 3 << 5;

// A DUDERU set: INT-A 001 "Factory Pad"; USER-A Programs 000 "Zero", 001 "Lonely", 002 "Played"
// (a Combination part plays it), 003 "Listed" (a Set List slot plays it), 004 "Outboard" (only a
// part sent to an external instrument names it), 005 empty, 006 "Placed", 007 an Init with edited
// settings, 008 "Twice"; USER-A Combinations 001 "Duo" and 002 "Spare Combi".
Bytes mark_set() {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(0)).name(1, "Factory Pad");
    auto& user = set.program_bank(PcgIdentity::user(0));
    user.names({"Zero", "Lonely", "Played", "Listed", "Outboard"});
    user.name(6, "Placed").name(8, "Twice");
    Bytes edited(200, 0x5a);  // an Init name over settings no Init record has
    const Bytes init_name = testkit::pcg_name_field("Init Program");
    // The name field starts after the first four bytes of the record, so it is copied to offset 4.
    // The other bytes stay 0x5a, which is why slot 007 has an Init's name but is neither free nor
    // an ordinary sound.
    std::copy(init_name.begin(), init_name.end(), edited.begin() + 4);
    user.object(7, edited);
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    // The first entry gives no mode and counts as playing "Played"; the second has EXT_MODE and
    // leaves "Outboard" free to be marked. Part indexes start at 0 here.
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 2, .bank_id = USER_A},
                                          {.index = 1, .program_slot = 4, .bank_id = USER_A, .mode = EXT_MODE}});
    set.combination_bank(PcgIdentity::user(0)).object(1, duo).name(1, "Duo").name(2, "Spare Combi");
    set.sbk1(1).slot(0, 0, {.name = "Listed", .type = 1, .bank = USER_A, .patch = 3});
    return set.bytes();
}

// The fields are Json rather than typed values so that a test can pass a bank as text, a fraction
// or a word that is no number.
Json item(Json kind, Json bank, Json slot) { return Json{{"kind", kind}, {"bank", bank}, {"slot", slot}}; }
Json refusal(const std::string& item_text, const std::string& reason) { return Json{{"item", item_text}, {"reason", reason}}; }

TEST(MergeTidyingMarkUnused, EachItemIsMarkedOrRefusedWithItsReason) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", mark_set()}});
    // The two sets act differently: an item in placed is refused with a reason, while an item
    // already in marked is passed over in silence, with neither a new mark nor a refusal.
    ctx.placed = {Coord{"Program", USER_A, 6}};
    ctx.marked = {Coord{"Program", USER_A, 8}};
    // Of these 18 items 3 are marked and 12 refused. The other 3 leave no trace: Program 17/1
    // comes up again as a plain repeat and as 17.9 and "1", which are read as 17 and 1, and 17/8
    // is marked already. Kinds are read whatever their case, and "comb" is enough for a
    // Combination, but the plural "Programs" is refused.
    const Json items = Json::array({
        item("PROGRAM", USER_A, 1), item("comb", "7", 2), item("Program", USER_A, 1),  // the same slot twice
        item("Programs", USER_A, 1), item("DrumKit", 0, 1), item("Program", "x", 1), "just text",
        item("Program", 20, 1), item("Program", 0, 1), item("Program", USER_A, 0), item("Program", USER_A, 5),
        item("Program", USER_A, 7), item("Program", USER_A, 6), item("Program", USER_A, 2), item("Program", USER_A, 3),
        item("Program", USER_A, 4), item("Program", USER_A, 8), item("program", 17.9, "1")});
    const set_tidying::Resolution out = resolve_mark_unused(ctx, Json{{"items", items}});

    // Marks come out sorted by kind, bank and slot, not in the order asked for: Combination 7/2
    // was the second item and stands first. The change lines follow the same order.
    EXPECT_EQ(out.marks, Json::array({Json::array({"Combination", 7, 2}), Json::array({"Program", 17, 1}),
                                      Json::array({"Program", 17, 4})}));
    EXPECT_EQ(out.changes, Json::array({"Combination USER-A 002 'Spare Combi' may be replaced by a sound you add.",
                                        "Program USER-A 001 'Lonely' may be replaced by a sound you add.",
                                        "Program USER-A 004 'Outboard' may be replaced by a sound you add."}));
    // Refusals keep the order of the items. Where a coordinate could be read the item is named by
    // its place and stored name, with empty quotes for the nameless slot 005; an unreadable object
    // is quoted as its JSON text. Slot 000 is refused although it holds a named sound.
    const Json expected_refusals = Json::array({
        refusal("Programs", "Only Programs and Combinations can be marked here."),
        refusal("Drum Kit", "Only Programs and Combinations can be marked here."),
        refusal(R"({"kind":"Program","bank":"x","slot":1})", "We could not read this item."),
        refusal("just text", "We could not read this item."),
        refusal("Program USER-D 001", "It is not in this set's file."),
        refusal("Program INT-A 001 'Factory Pad'", std::string(set_tidying::FACTORY_BANK_REASON)),
        refusal("Program USER-A 000 'Zero'", "Slot 000 of a bank keeps the bank's own data, so we never place a sound there."),
        refusal("Program USER-A 005 ''", "It is already empty, so new sounds can go there anyway."),
        refusal("Program USER-A 007 'Init Program'", std::string(EDITED_INIT_MARK_REASON)),
        refusal("Program USER-A 006 'Placed'", "It is placed in your Plexa."),
        refusal("Program USER-A 002 'Played'", "1 Combination part in this set uses it."),
        refusal("Program USER-A 003 'Listed'", "1 Set List slot in this set uses it."),
    });
    EXPECT_EQ(out.refused, expected_refusals);
    EXPECT_EQ(out.counts, (Json{{"marked", 3}, {"refused", expected_refusals.size()}}));
    // A mark lives in the recipe alone, so this resolution must not count as one that changes the
    // set's file.
    EXPECT_FALSE(out.writes_bytes());
    EXPECT_EQ(label_mark_unused(Json::object(), out), "Marked 3 unused sounds as may be replaced");

    // The factory bank may be marked when the parameters include it.
    const set_tidying::Resolution included =
        resolve_mark_unused(ctx, Json{{"items", Json::array({item("Program", 0, 1)})}, {"includeFactoryBanks", true}});
    EXPECT_EQ(included.marks, Json::array({Json::array({"Program", 0, 1})}));
    EXPECT_EQ(label_mark_unused(Json::object(), included), "Marked 1 unused sound as may be replaced");

    // Missing, null and empty items mean the same: nothing to do. Both counts are still present as
    // 0, and the label uses the plural for 0.
    for (const Json& params : {Json::object(), Json{{"items", nullptr}}, Json{{"items", Json::array()}}}) {
        const set_tidying::Resolution none = resolve_mark_unused(ctx, params);
        EXPECT_FALSE(none.does_something());
        EXPECT_EQ(none.counts, (Json{{"marked", 0}, {"refused", 0}}));
        EXPECT_EQ(label_mark_unused(params, none), "Marked 0 unused sounds as may be replaced");
    }
}

TEST(MergeTidyingMarkUnused, OnASetWithAnUnreadableCombinationOnlyCombinationsGoOn) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::user(0)).names({"Zero", "Lonely"});
    set.combination_bank(PcgIdentity::user(0)).names({"Zero", "Spare Combi"});
    // An object size of 1000 makes this bank's records unreadable as Combinations, which sets the
    // index to blind. The bank needs some content for that, hence the two names.
    set.combination_bank(PcgIdentity::user(1)).object_size(1000).names({"Odd", "Odd Too"});
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    ASSERT_TRUE(ctx.index.blind);
    const set_tidying::Resolution out = resolve_mark_unused(
        ctx, Json{{"items", Json::array({item("DrumKit", 0, 3), Json::object(), item("Program", 17, 1),
                                         item("Combination", 7, 1)})}});
    // On a blind set this reason comes before the checks of kind and readability: the drum kit and
    // the empty object get it too, named by their raw numbers as "Program 0/3" and "Program
    // None/None". The Combination still goes through, since the doubt is about what plays a
    // Program.
    const std::string blind = "A Combination of this set could not be read, so we cannot tell whether it plays this Program.";
    EXPECT_EQ(out.refused, Json::array({refusal("Program 0/3", blind), refusal("Program None/None", blind),
                                        refusal("Program 17/1", blind)}));
    EXPECT_EQ(out.marks, Json::array({Json::array({"Combination", 7, 1})}));
}

TEST(MergeTidyingMarkUnused, SlotStatesAreKeptWhileTheBytesStayTheSame) {
    auto share = std::make_shared<set_tidying::ContextShare>();
    // The share is handed to three contexts in turn. Each context also keeps its own states_memo,
    // a pair of buffer key and states, which is filled by the first call of object_states.
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", mark_set()}}, std::nullopt, share);
    const auto& first = object_states(ctx);
    EXPECT_EQ(first.at(Coord{"Program", USER_A, 1}), "sound");
    EXPECT_EQ(first.at(Coord{"Program", USER_A, 5}), "free");
    EXPECT_EQ(first.at(Coord{"Program", USER_A, 7}), "editedInit");
    // Comparing addresses proves that the second call returned the kept map; an equal map worked
    // out anew would fail here.
    EXPECT_EQ(&object_states(ctx), &first);
    const std::string before = ctx.states_memo->first;
    // The key depends on the bytes alone, so a second call of mark_set, which builds the same
    // bytes in another buffer, gives the same key.
    EXPECT_EQ(before, set_tidying::buffer_key(ByteView(mark_set())));

    // Another context over changed bytes judges them again, even with the states of the first shared.
    Bytes changed = mark_set();
    // One flipped bit in the last byte keeps the length and changes the key, so a memo compared by
    // size alone would be caught.
    changed.back() ^= 1;
    set_tidying::ResolveContext other = set_tidying::context_for({{"primary", changed}}, std::nullopt, share);
    // The call is needed for its effect: states_memo holds nothing to read before it. Afterwards
    // the share carries the key of these bytes, no longer that of the first.
    object_states(other);
    EXPECT_NE(other.states_memo->first, before);
    EXPECT_EQ(share->states->key, other.states_memo->first);

    // A context over the first bytes again is judged as the first was.
    set_tidying::ResolveContext again = set_tidying::context_for({{"primary", mark_set()}}, std::nullopt, share);
    // Compared by value, not by address, because the share has meanwhile been taken over by other
    // bytes. The reference held in first must still be valid at this point.
    EXPECT_EQ(object_states(again), first);
    EXPECT_EQ(again.states_memo->first, before);
}

}  // namespace
}  // namespace quorvex::merge_tidying

namespace quorvex::merge_tidying {
namespace {

TEST(DuplicateGroups, ChoicesAndWords) {
    // No "kinds" means all four, an empty list means none, and a single word works like a list of
    // one. Singular and plural name the same kind, repeats collapse, and an entry that is not text
    // is dropped.
    EXPECT_EQ(merge_kinds_of(Json::object()), (std::vector<std::string>{"Program", "Combination", "DrumKit", "WaveSequence"}));
    EXPECT_TRUE(merge_kinds_of(Json{{"kinds", Json::array()}}).empty());
    EXPECT_EQ(merge_kinds_of(Json{{"kinds", "drumKits"}}), (std::vector<std::string>{"DrumKit"}));
    EXPECT_EQ(merge_kinds_of(Json{{"kinds", Json::array({"programs", "Program", "Programs", 7})}}),
              (std::vector<std::string>{"Program"}));
    EXPECT_EQ(chosen_keeps(Json::object()), std::nullopt);
    // Keeps are read more strictly than kinds: the null group, the lower-case plural and the
    // two-element list are skipped without an error, and the last one alone counts.
    const Json groups = Json::array({nullptr, Json{{"keep", Json::array({"programs", 0, 1})}},
                                     Json{{"keep", Json::array({"Program", 0})}},
                                     Json{{"keep", Json::array({"Program", 2, 5})}}});
    EXPECT_EQ(chosen_keeps(Json{{"groups", groups}}), (std::vector<Coord>{Coord{"Program", 2, 5}}));
    EXPECT_EQ(uses_words(2, 1, 0, 3), "2 Combination parts, 1 Set List slot and 3 Programs");
    EXPECT_EQ(uses_words(0, 0, 0, 0), "");
    EXPECT_EQ(uses_words(1, 0, 0, 2), "1 Combination part and 2 Programs");
    set_tidying::Resolution merged;
    // With two kinds in the counts, 4 Programs and 3 Drum Kits, the label says "sounds"; with one
    // kind it names that kind. The number after "into" is the count of groups, since one sound per
    // group is kept.
    merged.counts = Json{{"merged", 7}, {"groups", 3}, {"programs", 4}, {"drumKits", 3}};
    EXPECT_EQ(label_merge(Json::object(), merged), "Merged 7 duplicate sounds into 3");
    merged.counts = Json{{"merged", 2}, {"groups", 1}, {"combinations", 2}};
    EXPECT_EQ(label_merge(Json::object(), merged), "Merged 2 duplicate Combinations into 1");
}

TEST(MergeDuplicates, CopiesAreRepointedAndEmptied) {
    PcgFixture set(PcgModel::Duderu);
    Bytes pad(200, 0x33);
    auto& user = set.program_bank(PcgIdentity::user(0));
    // Each object is written before its name, as the name goes into the same record. The two
    // records then differ in their names alone, which do not count when sounds are compared.
    user.object(1, pad).name(1, "Pad").object(2, pad).name(2, "Pad Copy");
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    const std::vector<Group> groups = duplicate_groups(ctx, {"Program"});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].keep, (Coord{"Program", USER_A, 1}));
    const set_tidying::Resolution out = resolve_merge(ctx, Json::object());
    // Each pair holds the copy first and the kept sound second. The copy is listed although no
    // part or slot of this set names it.
    EXPECT_EQ(out.repoints, Json::array({Json::array({Json::array({"Program", 17, 2}), Json::array({"Program", 17, 1})})}));
    // No Init record of that size is known: the copy is repointed but kept.
    EXPECT_TRUE(out.initialise.empty());
    // The kept sound is included in this count: one original and one copy make 2 merged.
    EXPECT_EQ(out.counts["merged"], 2);
    EXPECT_EQ(label_merge(Json::object(), out), "Merged 2 duplicate Programs into 1");
    EXPECT_EQ(duplicates_report(ctx).size(), 1u);
}

}  // namespace
}  // namespace quorvex::merge_tidying

// ---------------------------------------------------------------------------------------------
// Merging over sets the fixture writes

namespace quorvex::merge_tidying {
namespace {

// The mode of a part that is meant to play. A part left at status 0 is switched off, and the
// checks after a merge leave such parts out.
constexpr std::uint8_t MERGE_PLAYS = 0x30;

// Record bytes with a name, as the keyboard stores it after the record's first four bytes.
Bytes merge_named(Bytes raw, std::string_view name) {
    const Bytes field = testkit::pcg_name_field(name);
    // Records shorter than the name field's end are filled with zeros first, or the copy below
    // would write past the buffer. The bytes are taken by value, so one pad can be named several
    // times.
    if (raw.size() < 4 + field.size()) raw.resize(4 + field.size(), 0);
    std::copy(field.begin(), field.end(), raw.begin() + 4);
    return raw;
}

// USER-A 001 "Pad" and 003 "Pad Copy" store the same sound; Combination USER-A 001 "Duo" plays
// "Pad" on parts 1 and 2 and "Other" on part 3, Set List slots play "Pad" and "Pad Copy". INT-A
// 002 "Factory Pad" holds the same bytes; its last four, which lie in INT-A 003, are those of the
// USER-A copies. USER-A 120..127 hold Init Programs.
Bytes merge_set() {
    PcgFixture set(PcgModel::Duderu);
    const Bytes pad(300, 0x33);
    // The record call writes from the very start of slot 003, where the tail of the Program in 002
    // lies. Those four bytes must match the tails of the USER-A copies, or the factory Program
    // would not join their group.
    set.program_bank(PcgIdentity::internal(0)).object(2, merge_named(pad, "Factory Pad")).record(3, Bytes{0, 2, 0, 0});
    auto& user = set.program_bank(PcgIdentity::user(0));
    user.object(0, merge_named(Bytes(300, 0x10), "Zero")).object(1, merge_named(pad, "Pad")).object(3, merge_named(pad, "Pad Copy"));
    user.object(5, merge_named(Bytes(300, 0x15), "Other"));
    // Eight equal Init Programs, yet the tests expect no group of them: empty sounds are not
    // duplicates. Slot 120 also supplies the record that merge_context hands out.
    for (std::size_t slot = 120; slot < 128; ++slot) user.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 1, .bank_id = USER_A, .mode = MERGE_PLAYS},
                                          {.index = 1, .program_slot = 1, .bank_id = USER_A, .mode = MERGE_PLAYS},
                                          {.index = 2, .program_slot = 5, .bank_id = USER_A, .mode = MERGE_PLAYS}});
    set.combination_bank(PcgIdentity::user(0)).object(1, duo);
    set.sbk1(128)
        .slot(0, 0, {.name = "Pad", .type = 1, .bank = USER_A, .patch = 1})
        .slot(0, 1, {.name = "Pad Copy", .type = 1, .bank = USER_A, .patch = 3});
    return set.bytes();
}

// The context with an Init lookup that answers the set's own Init Program, as the tidy service
// does: the object as it lies in USER-A 120.
set_tidying::ResolveContext merge_context(Bytes bytes) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", std::move(bytes)}});
    // The result is dereferenced without a check, so a set passed to this helper must hold an
    // object at USER-A 120.
    const ref_index::ObjectEntry* init = ctx.index.objects.find(Coord{"Program", USER_A, 120});
    const std::optional<Bytes> record = set_tidying::object_record(ctx.buffers.at("primary"), *init);
    // The record is captured by value because the lookup outlives this function inside the
    // returned context. It gives the same record whatever bank type and size are asked for, and
    // nothing for kinds other than Program.
    ctx.find_init = [record](std::string_view kind, std::string_view, std::int64_t) -> std::optional<Bytes> {
        if (kind != "Program") return std::nullopt;
        return record;
    };
    return ctx;
}

Json merge_list(const Coord& coord) { return coord.to_list(); }

// The set's file as a recipe holding this one change leaves it, bank checksums repaired.
set_tidying::FileBuffers merge_applied(const set_tidying::ResolveContext& ctx, const set_tidying::Resolution& out) {
    Json recipe = set_tidying::new_recipe("MINE.PCG", "");
    // The resolution passes through to_json, so these tests also cover the form in which a recipe
    // stores it. The params stay empty: what is applied is the resolved part.
    recipe["ops"].push_back(Json{{"type", MERGE_DUPLICATES}, {"params", Json::object()}, {"resolved", out.to_json()}, {"label", ""}});
    return {{"primary", set_tidying::apply_recipe_files(ctx.buffers.at("primary"), std::nullopt, recipe, false).primary}};
}

const std::string MERGE_PARTIAL =
    "This set's file does not hold every bank of the keyboard, or has no Set Lists. A sound that stays on your "
    "keyboard and names a merged copy by its number does not follow: it plays the Init sound the copy becomes. To "
    "keep such sounds, merge without setting the copies to Init.";

// Follows one merge from the resolution to the bytes. "Pad" has 3 users (parts 1 and 2 and a Set
// List slot) and "Pad Copy" 1, so "Pad" is kept, the slot playing the copy is pointed at it, and
// the copy becomes an Init.
TEST(MergeDuplicates, ACopyWithAFoundInitIsEmptiedWithItsUsersRepointedInTheSameChange) {
    set_tidying::ResolveContext ctx = merge_context(merge_set());
    const Coord pad{"Program", USER_A, 1}, copy{"Program", USER_A, 3}, factory{"Program", 0, 2};
    const set_tidying::Resolution out = resolve_merge(ctx, Json::object());
    EXPECT_EQ(out.repoints, Json::array({Json::array({merge_list(copy), merge_list(pad)})}));
    EXPECT_EQ(out.initialise, Json::array({merge_list(copy)}));
    EXPECT_EQ(out.refused, Json::array({refusal("Program INT-A 002 'Factory Pad'", std::string(set_tidying::FACTORY_BANK_REASON))}));
    EXPECT_EQ(out.warnings, Json::array({MERGE_PARTIAL}));
    // One summary line for the group comes first, then a line for the repointed users and one for
    // the emptied copy. The factory Program takes no part, so the group of three is told as 2
    // becoming 1.
    EXPECT_EQ(out.changes,
              Json::array({"2 duplicate Programs become 1: 1 Set List slot now plays the one kept; the copy becomes an Init Program.",
                           "Program USER-A 003 'Pad Copy' is the same sound as USER-A 001 'Pad': 1 Set List slot now plays USER-A 001.",
                           "Program USER-A 003 'Pad Copy' becomes an Init Program."}));
    // merged is 2 for the kept sound and one copy, copies is 1 without the kept one. parts is 0
    // because both Combination parts already play "Pad".
    EXPECT_EQ(out.counts, (Json{{"groups", 1}, {"merged", 2}, {"copies", 1}, {"initialised", 1}, {"parts", 0},
                                {"setListSlots", 1}, {"drumTracks", 0}, {"refused", 1}, {"programs", 2}}));
    EXPECT_EQ(label_merge(Json::object(), out), "Merged 2 duplicate Programs into 1");
    // The Init bytes travel with the resolution as base64 under a key built by pool, so applying
    // the recipe needs no lookup of its own.
    const std::string key = set_tidying::pool("Program", "PBK1", 4960);
    ASSERT_EQ(out.inits.size(), 1u);
    const Bytes handed = base64_bytes(out.inits.at(key).get<std::string>());
    EXPECT_EQ(handed, *set_tidying::object_record(ctx.buffers.at("primary"), *ctx.index.objects.find(Coord{"Program", USER_A, 120})));
    EXPECT_EQ(resolve_merge(ctx, Json::object()).to_json(), out.to_json());

    // Applied: every user plays the kept one, the copy's slot is free, the factory copy is as it
    // was, and the set reads back whole.
    const set_tidying::FileBuffers buffers = merge_applied(ctx, out);
    const testkit::PcgCheck checked = testkit::check_pcg(buffers.at("primary"));
    EXPECT_TRUE(checked.problems.empty()) << testing::PrintToString(checked.problems);
    const set_tidying::ResolveContext after = set_tidying::context_for(buffers);
    std::map<std::string, std::vector<Coord>> named;
    // Switched-off parts have status 0 and still name some Program, so they are left out. What
    // remains is grouped by the field the reference comes from.
    for (const ref_index::Reference& reference : after.index.references)
        if (reference.target.kind == "Program" && reference.target.bank == USER_A && reference.status != 0)
            named[reference.field].push_back(reference.target);
    EXPECT_EQ(named["setList"], (std::vector<Coord>{pad, pad}));
    EXPECT_EQ(named["timbre"], (std::vector<Coord>{pad, pad, Coord{"Program", USER_A, 5}}));
    const slot_occupancy::KnownInits known = set_tidying::tidy_known(buffers.at("primary"));
    EXPECT_EQ(set_tidying::slot_condition_at(after.index, buffers.at("primary"), copy, known), "free");
    // Each record is found through the index of its own file, then the bytes are compared, so the
    // check covers the whole factory sound.
    EXPECT_EQ(set_tidying::object_record(buffers.at("primary"), *after.index.objects.find(factory)),
              set_tidying::object_record(ctx.buffers.at("primary"), *ctx.index.objects.find(factory)));
    EXPECT_EQ(after.name(pad), "Pad");
}

TEST(MergeDuplicates, CopiesThatCannotBeEmptiedAreRepointedAndKept) {
    const Coord pad{"Program", USER_A, 1}, copy{"Program", USER_A, 3}, factory{"Program", 0, 2};
    const Json copy_to_pad = Json::array({merge_list(copy), merge_list(pad)});
    const Json factory_refusal = refusal("Program INT-A 002 'Factory Pad'", std::string(set_tidying::FACTORY_BANK_REASON));
    struct Case {
        const char* name;
        Json params;
        bool placed;
        bool find_init;
        Json repoints;
        Json initialise;
        Json refused;
    };
    // Being placed or lacking an Init stops the emptying but not the repointing. With
    // initialiseCopies false the placed copy is not refused at all, as nothing was going to be
    // emptied. The number 0 does not count as false: the copy is still set to Init. With the
    // factory banks included INT-A 002 is treated like any other copy.
    const std::vector<Case> cases{
        {"placed", Json::object(), true, true, Json::array({copy_to_pad}), Json::array(),
         Json::array({factory_refusal, refusal("Program USER-A 003 'Pad Copy'", std::string(PLACED_REASON))})},
        {"no Init of its size", Json::object(), false, false, Json::array({copy_to_pad}), Json::array(),
         Json::array({factory_refusal, refusal("Program USER-A 003 'Pad Copy'", std::string(NO_INIT_REASON))})},
        {"copies kept as they are", Json{{"initialiseCopies", false}}, true, true, Json::array({copy_to_pad}), Json::array(),
         Json::array({factory_refusal})},
        {"initialising stays on for 0", Json{{"initialiseCopies", 0}}, false, true, Json::array({copy_to_pad}),
         Json::array({merge_list(copy)}), Json::array({factory_refusal})},
        {"factory banks included", Json{{"includeFactoryBanks", true}}, false, true,
         Json::array({Json::array({merge_list(factory), merge_list(pad)}), copy_to_pad}),
         Json::array({merge_list(factory), merge_list(copy)}), Json::array()},
    };
    for (const Case& c : cases) {
        set_tidying::ResolveContext ctx = c.find_init ? merge_context(merge_set())
                                                      : set_tidying::context_for({{"primary", merge_set()}});
        if (!c.find_init) ctx.find_init = [](std::string_view, std::string_view, std::int64_t) { return std::optional<Bytes>(); };
        if (c.placed) ctx.placed = {copy};
        const set_tidying::Resolution out = resolve_merge(ctx, c.params);
        EXPECT_EQ(out.repoints, c.repoints) << c.name;
        EXPECT_EQ(out.initialise, c.initialise) << c.name;
        EXPECT_EQ(out.refused, c.refused) << c.name;
        // Init bytes are handed over exactly when some copy is to be emptied, so a resolution that
        // just repoints carries none.
        EXPECT_EQ(out.inits.empty(), c.initialise.empty()) << c.name;
        EXPECT_EQ(out.counts["initialised"], c.initialise.size()) << c.name;
        // Applied, the set reads back whole and no user names a copy any more.
        const set_tidying::FileBuffers buffers = merge_applied(ctx, out);
        EXPECT_TRUE(testkit::check_pcg(buffers.at("primary")).problems.empty()) << c.name;
        const set_tidying::ResolveContext after = set_tidying::context_for(buffers);
        for (const ref_index::Reference& reference : after.index.references) {
            // A switched-off part may go on naming anything. The skip is limited to parts, so a
            // reference from another field is checked whatever its status.
            if (reference.status == 0 && reference.field == "timbre") continue;
            EXPECT_NE(reference.target, copy) << c.name;
            // The factory Program loses its users just in the case that includes the factory
            // banks; elsewhere it stays untouched.
            if (c.params.contains("includeFactoryBanks")) { EXPECT_NE(reference.target, factory) << c.name; }
        }
    }
}

TEST(MergeDuplicates, WithoutTheFactoryBanksNoFactoryBankChanges) {
    // "Lead" in INT-A 001 and 004 (their last four bytes alike), "My Lead" in USER-A 006 with the
    // last four bytes of the factory copies; Combination USER-A 001 plays INT-A 004 and USER-A 006.
    PcgFixture set(PcgModel::Duderu);
    const Bytes lead(300, 0x55);
    set.program_bank(PcgIdentity::internal(0))
        .object(1, merge_named(lead, "Lead"))
        .object(4, merge_named(lead, "Lead Too"));
    auto& user = set.program_bank(PcgIdentity::user(0));
    // Four zero bytes at the start of slot 007 are the tail of "My Lead". They equal those after
    // the factory copies, which puts all three in one group.
    user.object(0, merge_named(Bytes(300, 0x10), "Zero")).object(6, merge_named(lead, "My Lead")).record(7, Bytes{0, 0, 0, 0});
    for (std::size_t slot = 120; slot < 128; ++slot) user.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 4, .bank_id = 0, .mode = MERGE_PLAYS},
                                          {.index = 1, .program_slot = 6, .bank_id = USER_A, .mode = MERGE_PLAYS}});
    set.combination_bank(PcgIdentity::user(0)).object(1, duo);
    set_tidying::ResolveContext ctx = merge_context(set.bytes());
    const std::vector<Group> groups = duplicate_groups(ctx, {"Program"});
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].members.size(), 3u);

    // The factory copies stay as they are; the copy outside them has its user repointed to the
    // one kept (as used as it, in the lower bank) and becomes an Init Program.
    const set_tidying::Resolution out = resolve_merge(ctx, Json::object());
    EXPECT_EQ(out.refused, Json::array({refusal("Program INT-A 001 'Lead'", std::string(set_tidying::FACTORY_BANK_REASON))}));
    // INT-A 004 and USER-A 006 have one user each, and the tie goes to the lower bank. INT-A 001
    // has no user, so it is the copy that is refused.
    EXPECT_EQ(out.repoints, Json::array({Json::array({Json::array({"Program", USER_A, 6}), Json::array({"Program", 0, 4})})}));
    EXPECT_EQ(out.initialise, Json::array({Json::array({"Program", USER_A, 6})}));
    const set_tidying::FileBuffers buffers = merge_applied(ctx, out);
    EXPECT_TRUE(testkit::check_pcg(buffers.at("primary")).problems.empty());
    const set_tidying::ResolveContext after = set_tidying::context_for(buffers);
    for (const auto& [coord, entry] : ctx.index.objects) {
        if (ctx.allowed(coord, Json::object())) continue;
        // The entry of the old index is used on both files, which works because a merge rewrites
        // records in place and moves nothing.
        EXPECT_EQ(set_tidying::object_record(buffers.at("primary"), entry), set_tidying::object_record(ctx.buffers.at("primary"), entry))
            << coord.kind << " " << coord.bank << " " << coord.slot;
    }
    for (const ref_index::Reference& reference : after.index.references)
        if (reference.field == "timbre" && reference.status != 0) { EXPECT_EQ(reference.target, (Coord{"Program", 0, 4})); }
}

TEST(DuplicateGroups, TheLastFourBytesInTheNextSlotKeepTwoCopiesApart) {
    // USER-A 001 and 003 hold the same bytes from their names on; what differs is the start of the
    // slot after each, where a Program's last four bytes lie.
    for (const bool tails_differ : {false, true}) {
        PcgFixture set(PcgModel::Duderu);
        const Bytes pad(300, 0x33);
        auto& user = set.program_bank(PcgIdentity::user(0));
        user.name(0, "Zero").object(1, pad).name(1, "Pad").object(3, pad).name(3, "Pad Copy");
        Bytes next(400, 0x21);
        // record writes 0x21 from the start of slot 004, over the tail of the Program in 003,
        // while slot 002 after "Pad" stays blank: the sounds differ. object starts where the sound
        // itself begins and leaves the tail alone, so the two remain a pair.
        if (tails_differ) user.record(4, next).name(4, "Next");
        else user.object(4, next).name(4, "Next");
        set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
        const std::vector<Group> groups = duplicate_groups(ctx, {"Program"});
        EXPECT_EQ(groups.size(), tails_differ ? 0u : 1u) << tails_differ;
    }
}

TEST(DuplicatesReport, EveryGroupAndMemberFieldByField) {
    set_tidying::ResolveContext ctx = merge_context(merge_set());
    // Placing the copy leaves the report as it is: its leftAsItIs text stays empty, since its
    // users can still be pointed elsewhere.
    ctx.placed = {Coord{"Program", USER_A, 3}};
    const Json report = duplicates_report(ctx, Json());
    const auto member = [](std::int64_t bank, std::int64_t slot, const char* where, const char* name, int uses,
                           const char* uses_text, std::string left) {
        // Read before left is moved into the result below; the flag is thus true exactly for
        // members whose reason is the factory bank.
        const bool factory = left == set_tidying::FACTORY_BANK_REASON;
        return Json{{"kind", "Program"}, {"bank", bank}, {"slot", slot}, {"where", where}, {"name", name}, {"uses", uses},
                    {"usesText", uses_text}, {"canKeep", true}, {"whyNotKeep", ""}, {"leftAsItIs", std::move(left)},
                    {"factoryBank", factory}};
    };
    // Members are listed by bank and slot, while the one to keep is the most used: "Pad" with 2
    // parts and 1 Set List slot, 3 uses in all.
    const Json expected = Json::array({Json{
        {"kind", "Program"},
        {"kindKey", "programs"},
        {"keep", Json::array({"Program", USER_A, 1})},
        {"refused", ""},
        {"members", Json::array({member(0, 2, "INT-A 002", "Factory Pad", 0, "", std::string(set_tidying::FACTORY_BANK_REASON)),
                                 member(USER_A, 1, "USER-A 001", "Pad", 3, "2 Combination parts and 1 Set List slot", ""),
                                 member(USER_A, 3, "USER-A 003", "Pad Copy", 1, "1 Set List slot", "")})}}});
    EXPECT_EQ(report, expected);
    // Null parameters, as above, and an empty object both stand for the defaults.
    EXPECT_EQ(duplicates_report(ctx, Json::object()), report);
    // With the factory banks included the copy there is in reach: no longer said to be in one.
    const Json included = duplicates_report(ctx, Json{{"includeFactoryBanks", true}});
    ASSERT_EQ(included.size(), 1u);
    EXPECT_EQ(included[0]["members"][0]["factoryBank"], false);
    EXPECT_EQ(duplicates_report(ctx, Json{{"kinds", Json::array({"drumKits"})}}), Json::array());
}

}  // namespace
}  // namespace quorvex::merge_tidying
