/*
 * Checks how a single change is sorted by origin and how a whole recipe is judged tidy. The two
 * questions use different evidence: origin reads the type first and the stored origin second,
 * while is_tidy_only goes by the types alone. An inspector repair therefore counts for
 * tidy_panel_op but still makes its recipe not tidy.
 */
#include "core/project/recipe_types.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(RecipeTypes, OriginOfAChangeIsDecidedByTypeFirst) {
    struct Case {
        const char* name;
        Json change;
        std::string_view origin;
        bool tidy_panel;
    };
    // A stored origin matters here only if it is exactly setInspector and the type is not a tidy
    // one. A stored tidy on renameObject is ignored, so the result falls back to EDIT_MY_SET, as
    // it does for an empty or null change.
    const Case cases[] = {
        {"tidy type", {{"type", "sortBank"}}, TIDY, true},
        {"tidy type marked by the inspector stays tidy", {{"type", "markUnused"}, {"origin", "setInspector"}}, TIDY, true},
        {"inspector repair", {{"type", "renameObject"}, {"origin", "setInspector"}}, SET_INSPECTOR, true},
        {"edit without origin", {{"type", "renameObject"}}, EDIT_MY_SET, false},
        {"non-tidy type stored as tidy", {{"type", "renameObject"}, {"origin", "tidy"}}, EDIT_MY_SET, false},
        {"edit with its own origin", {{"type", "renameObject"}, {"origin", "editMySet"}}, EDIT_MY_SET, false},
        {"empty change", Json::object(), EDIT_MY_SET, false},
        {"null change", Json(), EDIT_MY_SET, false},
        {"type differs in case", {{"type", "SortBank"}}, EDIT_MY_SET, false},
        {"origin differs in case", {{"type", "x"}, {"origin", "SetInspector"}}, EDIT_MY_SET, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(origin(c.change), c.origin);
        EXPECT_EQ(tidy_panel_op(c.change), c.tidy_panel);
    }
}

TEST(RecipeTypes, TidyOnlyRecipes) {
    struct Case {
        const char* name;
        Json recipe;
        bool tidy_only;
    };
    // One op of another type is what makes the answer false, so null, absent ops and an empty list
    // all give true.
    const Case cases[] = {
        {"no recipe", Json(), true},
        {"recipe without ops", Json::object(), true},
        {"empty ops", {{"ops", Json::array()}}, true},
        {"tidy changes", {{"ops", {{{"type", "sortBank"}}, {{"type", "parkTimbres"}}}}}, true},
        {"one edit makes it false", {{"ops", {{{"type", "sortBank"}}, {{"type", "renameObject"}}}}}, false},
        {"stored origins play no part",
         {{"ops", {{{"type", "renameObject"}, {"origin", "setInspector"}}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_tidy_only(c.recipe), c.tidy_only);
    }
}

}  // namespace
}  // namespace quorvex
