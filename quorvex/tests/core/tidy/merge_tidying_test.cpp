#include <gtest/gtest.h>

#include "core/tidy/merge_tidying.hpp"
#include "support/pcg_fixture.hpp"
#include "utils/faults.hpp"
#include "utils/hashing.hpp"

namespace quorvex::merge_tidying {
namespace {

using ref_index::Coord;

Json slot(std::int64_t bank, std::int64_t index) { return Json::array({"Program", bank, index}); }
Json mark(std::vector<Json> marks) { return Json{{"resolved", Json{{"marks", marks}}}}; }
Json moves(std::vector<std::pair<Json, Json>> pairs) {
    Json list = Json::array();
    for (auto& [from, to] : pairs) list.push_back(Json::array({from, to}));
    return Json{{"resolved", Json{{"moves", list}}}};
}
Json init(Json at) { return Json{{"resolved", Json{{"initialise", Json::array({at})}}}}; }
Json recipe(std::vector<Json> ops) { return Json{{"ops", ops}}; }

TEST(MergeTidyingReplaceable, MarksFollowLaterChanges) {
    const Coord b2s5{"Program", 2, 5};
    const Coord b3s9{"Program", 3, 9};
    struct Case {
        const char* name;
        Json recipe;
        std::vector<Coord> expected;
    };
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
        EXPECT_EQ(marked_in(&c.recipe), std::set<Coord>(c.expected.begin(), c.expected.end())) << c.name;
    }
    EXPECT_TRUE(replaceable_slots(nullptr).empty());
}

TEST(MergeTidyingReplaceable, UnreadableLaterMoveFailsTheCall) {
    const Json bad = recipe({mark({slot(2, 5)}), moves({{Json::array({"Song", 1, 1}), slot(3, 9)}})});
    EXPECT_THROW(replaceable_slots(&bad), ValueError);
}

// ---------------------------------------------------------------------------------------------
// Marking unused sounds

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::uint8_t USER_A = 17;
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
    std::copy(init_name.begin(), init_name.end(), edited.begin() + 4);
    user.object(7, edited);
    Bytes duo = testkit::pcg_combination_record(PcgModel::Duderu, "Duo", {});
    testkit::pcg_put_timbre_entries(duo, {{.index = 0, .program_slot = 2, .bank_id = USER_A},
                                          {.index = 1, .program_slot = 4, .bank_id = USER_A, .mode = EXT_MODE}});
    set.combination_bank(PcgIdentity::user(0)).object(1, duo).name(1, "Duo").name(2, "Spare Combi");
    set.sbk1(1).slot(0, 0, {.name = "Listed", .type = 1, .bank = USER_A, .patch = 3});
    return set.bytes();
}

Json item(Json kind, Json bank, Json slot) { return Json{{"kind", kind}, {"bank", bank}, {"slot", slot}}; }
Json refusal(const std::string& item_text, const std::string& reason) { return Json{{"item", item_text}, {"reason", reason}}; }

TEST(MergeTidyingMarkUnused, EachItemIsMarkedOrRefusedWithItsReason) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", mark_set()}});
    ctx.placed = {Coord{"Program", USER_A, 6}};
    ctx.marked = {Coord{"Program", USER_A, 8}};
    const Json items = Json::array({
        item("PROGRAM", USER_A, 1), item("comb", "7", 2), item("Program", USER_A, 1),  // the same slot twice
        item("Programs", USER_A, 1), item("DrumKit", 0, 1), item("Program", "x", 1), "just text",
        item("Program", 20, 1), item("Program", 0, 1), item("Program", USER_A, 0), item("Program", USER_A, 5),
        item("Program", USER_A, 7), item("Program", USER_A, 6), item("Program", USER_A, 2), item("Program", USER_A, 3),
        item("Program", USER_A, 4), item("Program", USER_A, 8), item("program", 17.9, "1")});
    const set_tidying::Resolution out = resolve_mark_unused(ctx, Json{{"items", items}});

    EXPECT_EQ(out.marks, Json::array({Json::array({"Combination", 7, 2}), Json::array({"Program", 17, 1}),
                                      Json::array({"Program", 17, 4})}));
    EXPECT_EQ(out.changes, Json::array({"Combination USER-A 002 'Spare Combi' may be replaced by a sound you add.",
                                        "Program USER-A 001 'Lonely' may be replaced by a sound you add.",
                                        "Program USER-A 004 'Outboard' may be replaced by a sound you add."}));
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
    EXPECT_FALSE(out.writes_bytes());
    EXPECT_EQ(label_mark_unused(Json::object(), out), "Marked 3 unused sounds as may be replaced");

    // The factory bank may be marked when the parameters include it.
    const set_tidying::Resolution included =
        resolve_mark_unused(ctx, Json{{"items", Json::array({item("Program", 0, 1)})}, {"includeFactoryBanks", true}});
    EXPECT_EQ(included.marks, Json::array({Json::array({"Program", 0, 1})}));
    EXPECT_EQ(label_mark_unused(Json::object(), included), "Marked 1 unused sound as may be replaced");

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
    set.combination_bank(PcgIdentity::user(1)).object_size(1000).names({"Odd", "Odd Too"});
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    ASSERT_TRUE(ctx.index.blind);
    const set_tidying::Resolution out = resolve_mark_unused(
        ctx, Json{{"items", Json::array({item("DrumKit", 0, 3), Json::object(), item("Program", 17, 1),
                                         item("Combination", 7, 1)})}});
    const std::string blind = "A Combination of this set could not be read, so we cannot tell whether it plays this Program.";
    EXPECT_EQ(out.refused, Json::array({refusal("Program 0/3", blind), refusal("Program None/None", blind),
                                        refusal("Program 17/1", blind)}));
    EXPECT_EQ(out.marks, Json::array({Json::array({"Combination", 7, 1})}));
}

TEST(MergeTidyingMarkUnused, SlotStatesAreKeptWhileTheBytesStayTheSame) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", mark_set()}});
    const auto& first = object_states(ctx);
    EXPECT_EQ(first.at(Coord{"Program", USER_A, 1}), "sound");
    EXPECT_EQ(first.at(Coord{"Program", USER_A, 5}), "free");
    EXPECT_EQ(first.at(Coord{"Program", USER_A, 7}), "editedInit");
    EXPECT_EQ(&object_states(ctx), &first);
    const std::string before = ctx.states_memo->first;
    ctx.buffers["primary"].back() ^= 1;  // changed bytes are judged again
    object_states(ctx);
    EXPECT_NE(ctx.states_memo->first, before);
    ctx.buffers["primary"].back() ^= 1;
    object_states(ctx);
    EXPECT_EQ(ctx.states_memo->first, before);
}

}  // namespace
}  // namespace quorvex::merge_tidying

namespace quorvex::merge_tidying {
namespace {

TEST(DuplicateGroups, ChoicesAndWords) {
    EXPECT_EQ(merge_kinds_of(Json::object()), (std::vector<std::string>{"Program", "Combination", "DrumKit", "WaveSequence"}));
    EXPECT_TRUE(merge_kinds_of(Json{{"kinds", Json::array()}}).empty());
    EXPECT_EQ(merge_kinds_of(Json{{"kinds", "drumKits"}}), (std::vector<std::string>{"DrumKit"}));
    EXPECT_EQ(merge_kinds_of(Json{{"kinds", Json::array({"programs", "Program", "Programs", 7})}}),
              (std::vector<std::string>{"Program"}));
    EXPECT_EQ(chosen_keeps(Json::object()), std::nullopt);
    const Json groups = Json::array({nullptr, Json{{"keep", Json::array({"programs", 0, 1})}},
                                     Json{{"keep", Json::array({"Program", 0})}},
                                     Json{{"keep", Json::array({"Program", 2, 5})}}});
    EXPECT_EQ(chosen_keeps(Json{{"groups", groups}}), (std::vector<Coord>{Coord{"Program", 2, 5}}));
    EXPECT_EQ(uses_words(2, 1, 0, 3), "2 Combination parts, 1 Set List slot and 3 Programs");
    EXPECT_EQ(uses_words(0, 0, 0, 0), "");
    EXPECT_EQ(uses_words(1, 0, 0, 2), "1 Combination part and 2 Programs");
    set_tidying::Resolution merged;
    merged.counts = Json{{"merged", 7}, {"groups", 3}, {"programs", 4}, {"drumKits", 3}};
    EXPECT_EQ(label_merge(Json::object(), merged), "Merged 7 duplicate sounds into 3");
    merged.counts = Json{{"merged", 2}, {"groups", 1}, {"combinations", 2}};
    EXPECT_EQ(label_merge(Json::object(), merged), "Merged 2 duplicate Combinations into 1");
}

TEST(MergeDuplicates, CopiesAreRepointedAndEmptied) {
    PcgFixture set(PcgModel::Duderu);
    Bytes pad(200, 0x33);
    auto& user = set.program_bank(PcgIdentity::user(0));
    user.object(1, pad).name(1, "Pad").object(2, pad).name(2, "Pad Copy");
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", set.bytes()}});
    const std::vector<Group> groups = duplicate_groups(ctx, {"Program"});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].keep, (Coord{"Program", USER_A, 1}));
    const set_tidying::Resolution out = resolve_merge(ctx, Json::object());
    EXPECT_EQ(out.repoints, Json::array({Json::array({Json::array({"Program", 17, 2}), Json::array({"Program", 17, 1})})}));
    // No Init record of that size is known: the copy is repointed but kept.
    EXPECT_TRUE(out.initialise.empty());
    EXPECT_EQ(out.counts["merged"], 2);
    EXPECT_EQ(label_merge(Json::object(), out), "Merged 2 duplicate Programs into 1");
    EXPECT_EQ(duplicates_report(ctx).size(), 1u);
}

}  // namespace
}  // namespace quorvex::merge_tidying
