// room_shortfall: how many of the objects a plan places found no room in the new set, by kind.
//
// A plan that runs out of free slots leaves sounds behind; what follows from it (a Combination
// whose timbre plays a Program left behind, a Set List slot left empty) is told one line per
// sound. This says the cause once, before those lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/merge_plan_records.hpp"

namespace quorvex {

// One kind of object the plan places: how many fit and how many it needed room for.
struct RoomOfKind {
    std::string object_type;  // "Program", "Combination", ...
    std::int64_t fit = 0;
    std::int64_t needed = 0;  // fit, and those that found no free slot
};

// The kinds the plan placed, Programs first, then Combinations, then the rest as first met.
std::vector<RoomOfKind> room_by_kind(const std::vector<PcgObjectAllocation>& allocations);

// "Your new set has no room for 3 of the 10 sounds placed: 5 of 8 Programs fit, and 2 of 2
// Combinations. Place fewer Set Lists, or build it on a set with more free banks." None when
// every object that needed a slot found one. `set_first` names the set at a sentence's start;
// `adding`, the sounds go into the user's own set, which only the user can make room in.
std::optional<std::string> room_shortfall_text(const std::vector<PcgObjectAllocation>& allocations,
                                               std::string_view set_first, bool adding);

}  // namespace quorvex
