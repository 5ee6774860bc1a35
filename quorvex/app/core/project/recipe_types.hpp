// recipe_types: the kinds of changes that an imported set's recipe can hold.
//
// A recipe is a JSON object whose "ops" list holds changes, each naming its operation "type".
// Three places add changes: the tidy panels, Set Inspector repairs and the Edit my set window.
// TIDY_OP_TYPES are the types that only the tidy panels create; origin tells where a change came
// from (the type decides first, then a stored "origin" of "setInspector"), tidy_panel_op whether
// it belongs to the tidy panels or the Set Inspector, and is_tidy_only tells a recipe of tidy
// changes alone (which the project document files under "tidy") from one that edits the set.
// Pure functions, no state.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "utils/json_text.hpp"

namespace quorvex {

// Where a change was made.
inline constexpr std::string_view EDIT_MY_SET = "editMySet";
inline constexpr std::string_view SET_INSPECTOR = "setInspector";
inline constexpr std::string_view TIDY = "tidy";

// The six operation types that only the tidy panels create.
inline constexpr std::array<std::string_view, 6> TIDY_OP_TYPES = {
    "initialiseUnused", "markUnused", "mergeDuplicates", "optimiseSpace", "parkTimbres", "sortBank"};

// True when `type` is one of TIDY_OP_TYPES (exact comparison, case included).
bool is_tidy_op_type(std::string_view type);

// The type of one change as text: empty for a missing change, a missing "type" and any value that
// counts as empty or false; the text form of any other value.
std::string change_type(const Json& change);

// TIDY for a change of a tidy type (whatever its stored "origin" says); else SET_INSPECTOR when
// its "origin" is exactly "setInspector"; else EDIT_MY_SET. A null change counts as empty.
std::string_view origin(const Json& change);

// True when the change's origin is TIDY or SET_INSPECTOR.
bool tidy_panel_op(const Json& change);

// True when every change in the recipe's "ops" has a tidy type. A null recipe, and a missing,
// null or empty "ops", give true. Throws TypeError when "ops" is a value that is not a list.
bool is_tidy_only(const Json& recipe);

}  // namespace quorvex
