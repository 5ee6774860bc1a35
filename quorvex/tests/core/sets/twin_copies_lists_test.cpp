/*
 * Checks the Set List operations on a Project built in memory: looking a list up, duplicating it,
 * deleting it and sorting its slots, plus the name order behind the sort. The operations change
 * the project in place, so the tests fill target_set_lists and patches, make a call and read both
 * vectors back. List numbers go in as numbers, text or null and are compared as three-digit text.
 * A refused call throws ValueError, and its exact wording is part of what is checked.
 */
#include "core/sets/twin_copies.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex {
namespace twin_copies_lists_test {

// Stores list and slot exactly as given, without padding or checks, so a test can plant "3" or
// "x1" as easily as "003".
PatchSelection on_slot(std::string id, std::string list, std::string slot, std::string name = "Sound") {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    patch.donor_record_id = "donor_1";
    patch.name = std::move(name);
    patch.target_bank = "SETLIST";
    patch.target_set_list_index = std::move(list);
    patch.target_slot = std::move(slot);
    return patch;
}

Project with_lists(std::vector<TargetSetList> lists) {
    Project project;
    project.target_set_lists = std::move(lists);
    return project;
}

// Catches ValueError alone, so any other exception still fails the test. The fixed text for a call
// that did not throw makes a missing refusal show up as a plain string mismatch.
template <typename F>
std::string refusal(F&& action) {
    try {
        action();
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(no refusal)";
}

TEST(PlexaLists, LookupRefusesListsTheProjectDoesNotHave) {
    Project project = with_lists({{0, "A", std::nullopt}, {5, "Five", std::nullopt}});
    // The number 5, "5" and "005" all name one list and come back as the padded form.
    for (const Json& index : {Json(5), Json("5"), Json("005")}) EXPECT_EQ(require_target_set_list(project, index), "005");
    EXPECT_EQ(require_target_set_list(project, nullptr), "000");
    EXPECT_EQ(refusal([&] { require_target_set_list(project, 7); }), "Set List 007 does not exist in this project.");
    // With no lists defined at all, a blank index still resolves to "000" instead of being
    // refused.
    Project bare;
    bare.target_set_lists.clear();
    EXPECT_EQ(require_target_set_list(bare, ""), "000");
}

TEST(PlexaLists, DuplicateCopiesSettingsAndPlacements) {
    Project project = with_lists({{0, "Gig", Json{{"eqTrim", 80}}}, {1, "One", std::nullopt}});
    // a and b share slot 003, so only a is copied; the last patch is moved to another bank below
    // and must not be copied at all.
    project.patches = {on_slot("a", "000", "003", "A"), on_slot("b", "000", "003", "B"), on_slot("c", "000", "010", "C"),
                       on_slot("bank", "000", "004")};
    project.patches[3].target_bank = "BANK";

    // No number is given, so the copy takes 2, since 0 and 1 are in use. The spaces around the
    // name are trimmed.
    DuplicatedSetList made = duplicate_target_set_list(project, "0", "  Encore  ");
    EXPECT_EQ(made.index, 2);
    EXPECT_EQ(made.name, "Encore");
    EXPECT_EQ(made.placements, 3);
    ASSERT_EQ(project.target_set_lists.size(), 3u);
    TargetSetList& copy = project.target_set_lists.back();
    // The copy must own its settings: changing eqTrim to 10 in the copy has to leave the source at
    // 80.
    EXPECT_EQ(copy.settings, (Json{{"eqTrim", 80}}));
    (*copy.settings)["eqTrim"] = 10;
    EXPECT_EQ((*project.target_set_lists[0].settings)["eqTrim"], 80);
    // One copy per slot, of the first placement there, after the source's own placements.
    ASSERT_EQ(project.patches.size(), 6u);
    EXPECT_EQ(project.patches[4].name, "A");
    EXPECT_EQ(project.patches[4].target_label, "Encore 003");
    EXPECT_EQ(project.patches[4].target_set_list_index, "002");
    EXPECT_EQ(project.patches[5].name, "C");
    EXPECT_NE(project.patches[5].id, "c");

    struct Case {
        const char* name;
        std::string source_name;
        std::string name_given;
        std::string expected;
    };
    // Names are cut to 24 characters after the suffix is added: 20 characters plus " copy" makes
    // 25, so the final "y" is lost.
    const Case names[] = {
        {"blank name", "Gig", "   ", "Gig copy"},
        {"source of 20 characters", std::string(20, 's'), "", std::string(20, 's') + " cop"},
        {"name of 30 characters", "Gig", std::string(30, 'n'), std::string(24, 'n')},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        Project p = with_lists({{0, c.source_name, std::nullopt}});
        // An explicit number may leave a gap: 40 is accepted while only list 0 exists.
        EXPECT_EQ(duplicate_target_set_list(p, 0, c.name_given, 40).name, c.expected);
        EXPECT_EQ(p.target_set_lists.back().index, 40);
        EXPECT_EQ(p.target_set_lists.back().settings, std::nullopt);
    }
}

TEST(PlexaLists, DuplicateRefusalsLeaveTheProjectAsItWas) {
    Project project = with_lists({{0, "Gig", std::nullopt}, {7, "Seven", std::nullopt}});
    project.patches = {on_slot("a", "000", "001")};
    // A full snapshot, so the comparison after the refusals also catches a half-made list or a
    // stray placement.
    const Project before = project;
    EXPECT_EQ(refusal([&] { duplicate_target_set_list(project, 3); }), "Set List 003 does not exist in this project.");
    // 128 is the first number past the range. Out-of-range numbers are refused by range, not as
    // lists in use or missing.
    EXPECT_EQ(refusal([&] { duplicate_target_set_list(project, 0, "", 128); }),
              "There is no Set List 128: a keyboard has Set Lists 000 to 127.");
    EXPECT_EQ(refusal([&] { duplicate_target_set_list(project, 0, "", -1); }),
              "There is no Set List -1: a keyboard has Set Lists 000 to 127.");
    EXPECT_EQ(refusal([&] { duplicate_target_set_list(project, 0, "", "7"); }),
              "Set List 007 is in use: delete it first, or write to another number.");
    EXPECT_EQ(project, before);

    Project full;
    // Fills 0 to 127, which leaves no free number to pick automatically.
    for (std::int64_t i = 0; i < 128; ++i) full.target_set_lists.push_back({i, "L", std::nullopt});
    EXPECT_EQ(refusal([&] { duplicate_target_set_list(full, 0); }), "All 128 target Set Lists are already defined in this project.");
}

TEST(PlexaLists, DeleteRemovesTheListItsPlacementsAndTheirFiles) {
    Project project = with_lists({{0, "Gig", std::nullopt}, {3, "Three", std::nullopt}});
    // c stores its list as "3" and must still go with list 003, because stored indexes are matched
    // by number and not by spelling.
    project.patches = {on_slot("a", "003", "001"), on_slot("b", "000", "001"), on_slot("c", "3", "002"),
                       on_slot("bank", "003", "004")};
    project.patches[3].target_bank = "BANK";
    // A dependency belongs to a placement through source_patch_id, so deleting a must take of_a
    // along and keep of_b.
    Dependency of_a;
    of_a.source_patch_id = "a";
    Dependency of_b;
    of_b.source_patch_id = "b";
    project.dependencies = {of_a, of_b};

    DeletedSetList deleted = delete_target_set_list(project, 3);
    EXPECT_EQ(deleted.name, "Three");
    EXPECT_EQ(deleted.placements, 2);
    ASSERT_EQ(project.patches.size(), 2u);
    EXPECT_EQ(project.patches[0].id, "b");
    EXPECT_EQ(project.patches[1].id, "bank");
    ASSERT_EQ(project.dependencies.size(), 1u);
    EXPECT_EQ(project.dependencies[0].source_patch_id, "b");
    ASSERT_EQ(project.target_set_lists.size(), 1u);

    // Only list 0 is left here, yet 5 is reported as missing: existence is checked before the rule
    // that one list must remain.
    EXPECT_EQ(refusal([&] { delete_target_set_list(project, 5); }), "Set List 005 does not exist in this project.");
    EXPECT_EQ(refusal([&] { delete_target_set_list(project, 0); }),
              "This is the only Set List in the project \u2014 a project must keep one. Rename it, or add another before "
              "deleting this one.");
}

TEST(PlexaSort, NaturalKeyOrder) {
    // Each pair is strictly ascending. Digit runs compare by value, so 2 comes before 10, and a
    // number sorts before other text, so "A1" precedes "A 1". The runs of 23 and 24 nines do not
    // fit in 64 bits and must still compare correctly.
    const std::vector<std::pair<std::string, std::string>> before = {
        {"", "1 Piano"},       {"2 Piano", "10 Piano"}, {"Piano 9", "Piano 10"}, {"A", "A1"},
        {"A1", "A 1"},         {"!", "a"},              {"_", "a"},              {"z", "{"},
        {std::string(23, '9') + "x", std::string(24, '9')}, {"take 7", "Take 8"},
    };
    for (const auto& [first, second] : before) {
        SCOPED_TRACE(first + " < " + second);
        EXPECT_TRUE(natural_key(first) < natural_key(second));
        EXPECT_FALSE(natural_key(second) < natural_key(first));
    }
    // Keys ignore case and leading zeros, so these names tie and the sort needs another rule to
    // order them.
    EXPECT_EQ(natural_key("Brass"), natural_key("brass"));
    EXPECT_EQ(natural_key("Take 7"), natural_key("Take 007"));
    EXPECT_FALSE(natural_key(std::string(24, '9')) < natural_key(std::string(23, '9')));
}

TEST(PlexaSort, SortsByNameAndPacksFromSlotZero) {
    Project project = with_lists({{0, "Gig", std::nullopt}, {5, "Five", std::nullopt}});
    project.patches = {on_slot("b", "005", "003", "B"), on_slot("a", "005", "010", "A"), on_slot("c", "005", "050", "C"),
                       on_slot("odd", "005", "x1", "0 first"), on_slot("other", "000", "000", "0")};
    // An empty bank counts as SETLIST: B is sorted with the others, and its bank field stays
    // empty.
    project.patches[0].target_bank = "";
    project.patches[1].source_set_list_index = "012";
    // A blank custom name is passed over, so this sound sorts and is reported as "Cello", not as
    // "C".
    project.patches[2].custom_name = "   ";
    project.patches[2].slot_display_text = "Cello";
    // Slots 10, 3 and 50 become 0, 1 and 2 in name order. "x1" is not a slot number, so that
    // placement stays put and is not counted, although its name would sort first.
    auto [moved, slots] = sort_target_slots(project, "5");
    EXPECT_EQ(moved, 3);
    EXPECT_EQ(slots, (std::vector<SlotMove>{{"A", 10, 0}, {"B", 3, 1}, {"Cello", 50, 2}}));
    EXPECT_EQ(slots[0].to_json().dump(), R"({"name":"A","from":10,"to":0})");
    EXPECT_EQ(project.patches[0].target_slot, "001");
    EXPECT_EQ(project.patches[0].target_bank, "");
    EXPECT_EQ(project.patches[1].target_slot, "000");
    EXPECT_EQ(project.patches[1].target_label, "Five 000");
    // A names a source list, so its old slot 010 is recorded as the source slot; B names none and
    // stays blank.
    EXPECT_EQ(project.patches[1].source_set_list_slot, "010");
    EXPECT_EQ(project.patches[0].source_set_list_slot, "");
    EXPECT_EQ(project.patches[3].target_slot, "x1");
    EXPECT_EQ(project.patches[4].target_slot, "000");

    // A list already in order still returns its three records, but nothing moves and the timestamp
    // must not change.
    project.updated_at = "then";
    auto [again, records] = sort_target_slots(project, 5, "name");
    EXPECT_EQ(again, 0);
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(project.updated_at, "then");

    // "Piano 9" and "piano 9" have equal keys, so they keep their slot order, 1 before 2.
    project.patches = {on_slot("p10", "000", "000", "Piano 10"), on_slot("p9", "000", "001", "Piano 9"),
                       on_slot("lower", "000", "002", "piano 9")};
    EXPECT_EQ(sort_target_slots(project, 0).second,
              (std::vector<SlotMove>{{"Piano 9", 1, 0}, {"piano 9", 2, 1}, {"Piano 10", 0, 2}}));
}

TEST(PlexaSort, Refusals) {
    Project project = with_lists({{0, "Gig", std::nullopt}, {5, "Five", std::nullopt}, {6, "Six", std::nullopt}});
    // List 99 does not exist either, so these cases also show that the sort key is checked first.
    // It is case-sensitive.
    for (const Json& by : {Json("Name"), Json("slot"), Json("")})
        EXPECT_EQ(refusal([&] { sort_target_slots(project, 99, by); }), "We cannot sort by '" + by.get<std::string>() + "'.");
    EXPECT_EQ(refusal([&] { sort_target_slots(project, 99); }), "Set List 099 does not exist in this project.");
    // The sort is blocked only when build_mode is "add" and add_into_set_list names this very
    // list. List 6 stays sortable, and a blank list or another mode lifts the block.
    project.output.build_mode = "add";
    project.output.add_into_set_list = "5";
    EXPECT_EQ(refusal([&] { sort_target_slots(project, 5); }),
              "Set List 005 is your own Set List: your sounds keep their slots there, so we do not sort it.");
    EXPECT_EQ(sort_target_slots(project, 6).first, 0);
    project.output.add_into_set_list = "  ";
    EXPECT_EQ(sort_refusal(project, "005"), "");
    project.output.add_into_set_list = "5";
    project.output.build_mode = "new";
    EXPECT_EQ(sort_refusal(project, "005"), "");
}

}  // namespace twin_copies_lists_test
}  // namespace quorvex
