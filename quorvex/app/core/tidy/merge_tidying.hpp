// merge_tidying: the slots of the user's own set that added sounds may replace.
//
// The "markUnused" operation marks Programs and Combinations of the user's own set that nothing
// in the set plays, so that sounds added later may take their slots; each item it cannot mark is
// refused with its reason, never the whole operation. The change stores only its marks; the slots they leave replaceable are worked out
// from the set's tidy recipe: every mark of every change, followed through the changes recorded
// after it, so that a mark stays with its object when a later change moves it and ends when a
// later change sets the slot to Init or moves another object onto it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/json_text.hpp"

namespace quorvex::merge_tidying {

inline constexpr std::string_view MARK_UNUSED = "markUnused";
inline constexpr std::string_view EDITED_INIT_MARK_REASON =
    "It is named Init but holds edited settings, so we keep it as a sound and never offer it to be replaced.";

// Registers this module's operation types with the recipe engine (the engine does so itself
// before its registry is first read).
void register_operations();

// The slot state ("free", "sound", "editedInit") of every Program and Combination of the
// context's primary buffer, then of its Drum Kits and Wave Sequences (bank -1). Kept on the
// context while the primary bytes are unchanged.
const std::map<ref_index::Coord, std::string>& object_states(set_tidying::ResolveContext& ctx);

// The "markUnused" resolver: marks the "items" ({"kind", "bank", "slot"}) that may be replaced and
// refuses each other item with its reason. Marks come Combinations first, by bank and slot.
set_tidying::Resolution resolve_mark_unused(set_tidying::ResolveContext& ctx, const Json& params);
// "Marked 2 unused sounds as may be replaced".
std::string label_mark_unused(const Json& params, const set_tidying::Resolution& resolution);

// Each replaceable slot once, in the order first found (by change, then by mark). A null recipe,
// or one without changes, gives none. An unreadable mark is skipped; an unreadable move or Init
// entry of a later change, or a change that is not an object, is a ValueError or TypeError.
std::vector<ref_index::Coord> replaceable_slots(const Json* recipe);
// The same slots as a set.
std::set<ref_index::Coord> marked_in(const Json* recipe);

}  // namespace quorvex::merge_tidying
