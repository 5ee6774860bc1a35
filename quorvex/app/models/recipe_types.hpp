// recipe_types: the kinds of changes that an imported set's recipe can hold.
//
// A recipe is a JSON object whose "ops" list holds changes, each naming its operation "type".
// Three places add changes: the tidy panels, Set Inspector repairs and the Edit my set window.
// TIDY_OP_TYPES are the types that only the tidy panels create; origin tells where a change came
// from (the type decides first, then a stored "origin" of "setInspector"), tidy_panel_op whether
// it belongs to the tidy panels or the Set Inspector, and is_tidy_only tells a recipe of tidy
// changes alone (which the project document files under "tidy") from one that edits the set.
// Each change keeps what it did under "resolved"; ChangeResolution reads back the parts that say
// where objects went, and recipe_digest names a recipe's changes so that whatever was derived
// from them (the identity blocks) can tell when it is out of date. Pure functions, no state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/json_value.hpp"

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

// True when some change of the recipe's "ops" replaces a sample (its "resolved" holds under
// "samples" a non-empty "replaces"); false for a null recipe or one without changes. Never throws.
bool replaces_a_sample(const Json& recipe) noexcept;

// The recipe format version; it enters every recipe digest.
inline constexpr std::int64_t TIDY_VERSION = 1;

// What one change did to where objects stand, read back from its stored "resolved" form. Only
// the parts that move, copy, empty or replace records are held here; descriptions, counts, byte
// writes and Set List edits are read by whoever applies them. Members are kept as stored (JSON
// lists), unchecked: whoever reads the addresses refuses a malformed one.
struct ChangeResolution {
    Json moves = Json::array();       // [[from, to], ...] of [kind, bank, slot]
    Json repoints = Json::array();    // [[from, to], ...]: users of `from` now reach `to`
    Json initialise = Json::array();  // [[kind, bank, slot], ...] set to Init
    Json copies = Json::array();      // [[from, to], ...]
    Json replaces = Json::array();    // [{"coord": [...], "record": base64, "expect": {...}}, ...]
    Json redirects = Json::array();   // [[from, to], ...]: users of an emptied `from` sent to `to`

    // A null or empty object, and a missing or empty member, give empty lists; lists are copied.
    static ChangeResolution from_json(const Json& data);
    // The stored form of a change that only does these things: the nine members every stored
    // change carries (the ones not held here empty), then "copies", "replaces" and "redirects"
    // when not empty.
    Json to_json() const;

    bool operator==(const ChangeResolution&) const = default;
};

// A value written compactly with the members of every object, at every depth, sorted by key
// (code-point order): no blanks, pure ASCII, the text that digests are taken of.
std::string canonical_json(const Json& value);

// 64 lower-case hex digits: the SHA-256 of the canonical text of {"v": TIDY_VERSION, "src": the
// recipe's "sourceSha256", "comp": its "companionSha256" (each "" when missing), "ops": [{"type",
// "resolved"} of each change]}. Labels, params and origins do not enter it. A null recipe reads
// as an empty one; an "ops" that is not a list is a TypeError.
std::string recipe_digest(const Json& recipe);

}  // namespace quorvex
