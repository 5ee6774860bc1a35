// merge_tidying: the slots of the user's own set that added sounds may replace.
//
// The mark-unused change stores only its marks; the slots they leave replaceable are worked out
// from the set's tidy recipe: every mark of every change, followed through the changes recorded
// after it, so that a mark stays with its object when a later change moves it and ends when a
// later change sets the slot to Init or moves another object onto it. Pure functions.
#pragma once

#include <set>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "utils/json_text.hpp"

namespace quorvex::merge_tidying {

// Each replaceable slot once, in the order first found (by change, then by mark). A null recipe,
// or one without changes, gives none. An unreadable mark is skipped; an unreadable move or Init
// entry of a later change, or a change that is not an object, is a ValueError or TypeError.
std::vector<ref_index::Coord> replaceable_slots(const Json* recipe);
// The same slots as a set.
std::set<ref_index::Coord> marked_in(const Json* recipe);

}  // namespace quorvex::merge_tidying
