// doctor_repairs: which findings can be repaired, the repair choices of one, the check after a
// repair and the token that seals a previewed choice.
//
// One class is repairable: a Set List slot that plays an empty Program or Combination. Its
// choices point the slot at another named sound of the set within Set List reach, best matches
// first, or clear it; each carries a ready Set List operation for the set's recipe. Findings and
// scans are read in their JSON form. Nothing here keeps state or changes what it is given.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/slot_condition.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/json_text.hpp"

namespace quorvex::doctor_repairs {

inline constexpr std::string_view ASSIGN = "setListAssign";
inline constexpr std::string_view CLEAR = "setListClear";
inline constexpr std::array<std::string_view, 1> REPAIRABLE{"playsEmptySlot"};
inline constexpr std::array<std::string_view, 2> KINDS{"assign", "clear"};
inline constexpr std::string_view CLEAR_LABEL = "Clear this slot (it plays nothing)";
// Set List numbers and slot numbers run from 0 to this.
inline constexpr std::int64_t SET_LIST_NUMBER_MAX = 127;

// True for a "playsEmptySlot" finding whose first object is a Set List slot of the primary file.
// Missing or malformed keys count as absent; never throws.
bool repairable(const Json& finding) noexcept;

// The assign choices, best first, then the clear choice; none for a finding that is not
// repairable or a set whose Set Lists live in a companion file. `known` are the known-Init
// collections a candidate's slot is judged against (a null entry: none known). KeyError for a
// slot without "list" or "slot"; ValueError "We could not read that Set List slot." for numbers
// that are no whole numbers from 0 to 127.
Json choices(const Json& finding, const set_tidying::ResolveContext& ctx,
             const std::vector<const slot_occupancy::KnownInits*>& known, std::string_view nickname = {});

// The choice's "op" without "type", in the op's order. KeyError without "op".
Json op_params(const Json& choice);
// The first choice with that "id"; null when none has it. KeyError for a choice without "id".
const Json* find_choice(const Json& options, std::string_view choice_id);

// {"gone": true / false / null (its class failed in `after`), "new": [{"id", "class",
// "severity", "title"}] of the findings only `after` has, by id}.
Json check(const Json& before, const Json& after, std::string_view finding_id);

// 24 hex digits sealing the recipe digest, the finding id and the choice's id, name and op.
std::string preview_token(std::string_view recipe_digest, std::string_view finding_id, const Json& choice);

}  // namespace quorvex::doctor_repairs
