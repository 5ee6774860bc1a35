#include "core/timbres/timbre_swap.hpp"

#include <gtest/gtest.h>

#include "core/project/recipe_types.hpp"
#include "models/project_schema.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

PatchSelection companion(const std::string& id, std::vector<std::string> brought_for) {
    PatchSelection p;
    p.id = id;
    p.type = "Program";
    p.donor_record_id = "d";
    p.brought_for = std::move(brought_for);
    return p;
}

Json replacement(const std::string& companion_id) {
    return Json{{"mode", "replace"}, {"companion", companion_id}, {"replacement", Json{{"donorRecordId", "d"}}}};
}

TEST(TimbreSwap, CompanionsCarryTheSortedTagsOfTheRowsThatWantThem) {
    Project project;
    project.patches = {companion("user", {}), companion("comp_1", {"old#1"}), companion("comp_2", {"old#1"})};
    project.timbre_repoints = Json{
        {"combi", Json{{"timbres", Json{{"2", replacement("comp_1")}, {"10", replacement("comp_1")}}}}},
        {"other", Json{{"timbres", Json{{"1", Json{{"program", "repoint row"}}}, {"3", replacement("")}}}}},
    };
    std::vector<std::string> dropped = settle_companions(project);
    EXPECT_EQ(dropped, (std::vector<std::string>{"comp_2"}));
    ASSERT_EQ(project.patches.size(), 2u);
    EXPECT_EQ(project.patches[0].id, "user");
    EXPECT_EQ(project.patches[1].brought_for, (std::vector<std::string>{"combi#10", "combi#2"}));

    project.timbre_repoints["combi"]["timbres"].erase("10");
    EXPECT_TRUE(settle_companions(project).empty());
    EXPECT_EQ(project.patches[1].brought_for, (std::vector<std::string>{"combi#2"}));
    project.timbre_repoints.erase("combi");
    EXPECT_EQ(settle_companions(project), (std::vector<std::string>{"comp_1"}));
    EXPECT_EQ(project.patches.size(), 1u);
}

TEST(TimbreSwap, TagsAndReplacementRows) {
    EXPECT_EQ(companion_tag("C|1|2", 3), "C|1|2#3");
    EXPECT_EQ(companion_tag("C", " 07 "), "C#7");
    EXPECT_THROW(companion_tag("C", "x"), ValueError);
    EXPECT_TRUE(is_replacement(Json{{"mode", "replace"}}));
    EXPECT_FALSE(is_replacement(Json{{"mode", "Replace"}}));
    EXPECT_FALSE(is_replacement(Json{{"program", 1}}));
    EXPECT_FALSE(is_replacement(Json("replace")));

    Project project;
    project.timbre_repoints = Json{{"c", Json{{"timbres", Json{{"x", replacement("p")}}}}}};
    EXPECT_THROW(companions_wanted(project), ValueError);
}

TEST(RecipeTypes, TidyOnlyRecipesHoldNothingButTidyOperations) {
    struct Case {
        const char* name;
        Json recipe;
        bool expected;
    };
    auto ops = [](std::initializer_list<Json> changes) {
        Json list = Json::array();
        for (const Json& change : changes) list.push_back(change);
        return Json{{"ops", list}};
    };
    const Case cases[] = {
        {"no recipe", nullptr, true},
        {"no ops", Json::object(), true},
        {"empty ops", ops({}), true},
        {"two tidy types", ops({Json{{"type", "sortBank"}}, Json{{"type", "parkTimbres"}}}), true},
        {"one edit among them", ops({Json{{"type", "sortBank"}}, Json{{"type", "renameProgram"}}}), false},
        {"type in another case", ops({Json{{"type", "SortBank"}}}), false},
        {"change without type", ops({Json::object()}), false},
        {"origin plays no part", ops({Json{{"type", "markUnused"}, {"origin", "setInspector"}}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_tidy_only(c.recipe), c.expected);
    }
    EXPECT_THROW(is_tidy_only(Json{{"ops", 5}}), TypeError);
    EXPECT_EQ(TIDY_OP_TYPES.size(), 6u);
}

}  // namespace
}  // namespace quorvex
