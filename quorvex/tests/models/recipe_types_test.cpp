/*
 * Table-driven and literal checks of how a recipe's changes are classified, digested and read back
 * from JSON. A change is sorted into an origin by its type, and the tidy-only question for a whole
 * recipe is answered from its changes. The digest tests start from one sample recipe, edit copies
 * of it, and compare digests to show which fields count. The last test sends a resolution through
 * from_json and to_json and back.
 */
#include "models/recipe_types.hpp"

#include <gtest/gtest.h>

#include "utils/faults.hpp"

namespace quorvex {
namespace {

// Precedence under test: a tidy type wins over whatever origin is stored, then a stored
// setInspector is honoured, and everything else falls back to an edit. A stored "tidy" on
// renameObject is therefore ignored, and both type and origin compare case-sensitively.
TEST(RecipeTypes, OriginOfAChangeIsDecidedByTypeFirst) {
    struct Case {
        const char* name;
        Json change;
        std::string_view origin;
        bool tidy_panel;
    };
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
        // In these cases the panel flag is true for tidy and inspector origins and false for
        // edits, so it is not the same question as being tidy.
        EXPECT_EQ(tidy_panel_op(c.change), c.tidy_panel);
    }
}

TEST(RecipeTypes, TidyOnlyRecipes) {
    struct Case {
        const char* name;
        Json recipe;
        bool tidy_only;
    };
    // With no changes the answer is true, since nothing contradicts it. An inspector repair still
    // makes it false, although tidy_panel_op accepts that same change.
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

TEST(RecipeTypes, TheDigestCoversTypesResolutionsAndFileDigestsOnly) {
    Json recipe = Json::object(
        {{"sourceSha256", "ab"},
         {"ops", Json::array({Json::object({{"type", "moveObject"},
                                            {"params", {{"x", 1}}},
                                            {"label", "L"},
                                            {"resolved", {{"moves", Json::array({Json::array({Json::array({"Program", 0, 1}),
                                                                                              Json::array({"Program", 0, 2})})})},
                                                          {"info", {{"z", 1}, {"a", "\u00e9"}}}}}})})}});
    // The canonical form sorts keys at every level, drops whitespace and escapes non-ASCII
    // characters, so insertion order cannot affect the text: b, a comes out as a, b.
    EXPECT_EQ(canonical_json(Json::object({{"b", 1}, {"a", Json::object({{"d", 2}, {"c", "\u00e9"}})}})),
              "{\"a\":{\"c\":\"\\u00e9\",\"d\":2},\"b\":1}");
    // Literal digests pin the exact format. The comparisons further down only set the function
    // against itself and would still pass if the canonical form changed.
    EXPECT_EQ(recipe_digest(recipe), "9a7c9b37cdccb3e262f0c43b6a4547ccd0a8cbfa11a57c0d2f0756f1a44bc7f4");
    EXPECT_EQ(recipe_digest(Json()), "bb72f9deb7edec6df5e3dcbbfb0b10d627e3d82a6e4b57c0ae0fa24640b345ae");
    // An empty list of changes and a null recipe must digest alike.
    EXPECT_EQ(recipe_digest(Json::object({{"ops", Json::array()}})), recipe_digest(Json()));

    // Label, params and origin all change here while the digest must not. Edits go to a copy
    // because recipe stays the reference for the later comparisons.
    Json relabelled = recipe;
    relabelled["ops"][0]["label"] = "Other";
    relabelled["ops"][0]["params"] = Json::object();
    relabelled["ops"][0]["origin"] = "setInspector";
    EXPECT_EQ(recipe_digest(relabelled), recipe_digest(recipe));
    // sourceSha256 replaces "ab", while companionSha256 is absent from the sample and gets added;
    // both must alter the digest.
    for (const char* key : {"sourceSha256", "companionSha256"}) {
        Json other = recipe;
        other[key] = "cd";
        EXPECT_NE(recipe_digest(other), recipe_digest(recipe)) << key;
    }
    Json resolved_otherwise = recipe;
    resolved_otherwise["ops"][0]["resolved"]["moves"] = Json::array();
    EXPECT_NE(recipe_digest(resolved_otherwise), recipe_digest(recipe));
    // An ops value that is not a list is an error, not an empty recipe.
    EXPECT_THROW(recipe_digest(Json::object({{"ops", 5}})), TypeError);
}

TEST(RecipeTypes, AChangeResolutionReadsBackWhereObjectsWent) {
    const Json pair = Json::array({Json::array({"Program", 0, 1}), Json::array({"Program", 0, 2})});
    ChangeResolution empty = ChangeResolution::from_json(Json());
    EXPECT_EQ(empty, ChangeResolution{});
    // Null, 0 and an empty string all read as an empty field, just as a missing key does.
    EXPECT_EQ(ChangeResolution::from_json(Json::object({{"moves", nullptr}, {"copies", 0}, {"replaces", ""}})), empty);
    std::vector<std::string> keys;
    Json written = empty.to_json();
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    // The vector fixes key order as well as presence. copies, replaces and redirects are left out
    // of the output when empty, while these nine are written even then.
    EXPECT_EQ(keys, (std::vector<std::string>{"moves", "repoints", "initialise", "inits", "fieldWrites", "changes",
                                              "counts", "warnings", "refused"}));

    Json stored = Json::object({{"moves", Json::array({pair})},
                                {"repoints", Json::array({pair})},
                                {"initialise", Json::array({pair[0]})},
                                {"copies", Json::array({pair})},
                                {"replaces", Json::array({Json::object({{"coord", pair[1]}, {"record", "AA=="}})})},
                                {"redirects", Json::array({pair})},
                                {"fieldWrites", Json::array({Json::object({{"at", 1}})})}});
    ChangeResolution read = ChangeResolution::from_json(stored);
    EXPECT_EQ(read.moves, stored["moves"]);
    EXPECT_EQ(read.replaces, stored["replaces"]);
    // Here the optional fields are filled, so to_json has to write replaces for the second read to
    // compare equal.
    EXPECT_EQ(ChangeResolution::from_json(read.to_json()), read);
    stored["moves"].clear();
    EXPECT_EQ(read.moves.size(), 1u);  // shares nothing with what it was read from
}

}  // namespace
}  // namespace quorvex
