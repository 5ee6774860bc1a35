// merge_tidying: the slots of the user's own set that added sounds may replace.
//
// The "markUnused" operation marks Programs and Combinations of the user's own set that nothing
// in the set plays, so that sounds added later may take their slots; each item it cannot mark is
// refused with its reason, never the whole operation. The change stores only its marks; the slots they leave replaceable are worked out
// from the set's tidy recipe: every mark of every change, followed through the changes recorded
// after it, so that a mark stays with its object when a later change moves it and ends when a
// later change sets the slot to Init or moves another object onto it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/json_text.hpp"

namespace quorvex::merge_tidying {

inline constexpr std::string_view MARK_UNUSED = "markUnused";
inline constexpr std::string_view MERGE_DUPLICATES = "mergeDuplicates";

// The key each kind has in the merge's parameters, counts and reports, in walking order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> MERGE_KINDS{{
    {"programs", ref_index::PROGRAM},
    {"combinations", ref_index::COMBINATION},
    {"drumKits", ref_index::DRUM_KIT},
    {"waveSequences", ref_index::WAVE_SEQUENCE},
}};
// "programs" for PROGRAM and so on; "" for a kind that is not an object kind.
std::string_view kind_key(std::string_view kind);
// "Programs", "Combinations", "Drum Kits", "Wave Sequences".
std::string_view plural_words(std::string_view kind);
// "an Init Program", "an Init Combination", "an Init Drum Kit", "an Init Wave Sequence".
std::string_view init_words(std::string_view kind);

inline constexpr std::string_view PLACED_REASON = "It is placed in your Plexa, so it stays as it is.";
inline constexpr std::string_view COMPANION_REASON =
    "The set's separate Set List file names it, and Add to my set keeps that file as it is, so it stays as it is.";
inline constexpr std::string_view NO_INIT_REASON =
    "We found no empty sound of this kind in your sets to copy, so it stays as it is.";
inline constexpr std::string_view DUDERU_KIT_INIT_REASON =
    "On a DUDERU we do not set Drum Kits and Wave Sequences to Init yet, so it stays as it is (nothing in this set "
    "plays it now).";
inline constexpr std::string_view EDITED_INIT_MARK_REASON =
    "It is named Init but holds edited settings, so we keep it as a sound and never offer it to be replaced.";

// Registers this module's operation types with the recipe engine (the engine does so itself
// before its registry is first read).
void register_operations();

// The slot state ("free", "sound", "editedInit") of every Program and Combination of the
// context's primary buffer, then of its Drum Kits and Wave Sequences (bank -1). Kept on the
// context while the primary bytes are unchanged.
const std::map<ref_index::Coord, std::string>& object_states(set_tidying::ResolveContext& ctx);

// ---------------------------------------------------------------------------------------------
// Duplicates

// One stored copy of a sound.
struct Member {
    ref_index::Coord coord;
    std::vector<ref_index::Reference> uses;  // what plays it, in index order
    std::string pinned;                      // why a merge leaves it and its users alone
    std::optional<std::int64_t> keep_limit;  // the highest bank all its Set List slots and Drum Tracks reach
    std::string cannot_keep;                 // why it cannot be the one kept
    bool companion_use = false;              // the separate Set List file names it
    bool factory_pinned = false;             // left alone for a factory bank left out (its own, or a user's)
    bool operator==(const Member&) const = default;
};

// All stored copies of one sound: members by bank, then slot; either `keep` or `refused` is set.
struct Group {
    std::string kind;
    std::vector<Member> members;
    std::optional<ref_index::Coord> keep;
    std::string refused;

    const Member* member(const ref_index::Coord& coord) const;
    bool operator==(const Group&) const = default;
};

// The objects of the given kinds that the primary buffer stores more than once. Names never count;
// every other byte of the object does, its last four (which lie in the next slot) included. Free
// slots and all-zero records never take part. Groups come in order of their first member.
std::vector<Group> duplicate_groups(set_tidying::ResolveContext& ctx, const std::vector<std::string>& kinds,
                                    const Json& params = Json::object());

// The kinds "kinds" names (kind keys or kind words), each once; all four when absent or null.
std::vector<std::string> merge_kinds_of(const Json& params);
// The readable "groups"[].keep coordinates; none when "groups" is absent or null.
std::optional<std::vector<ref_index::Coord>> chosen_keeps(const Json& params);
// "2 Combination parts, 1 Set List slot and 3 Programs"; "" when all are 0.
std::string uses_words(std::int64_t parts, std::int64_t slots, std::int64_t tracks, std::int64_t programs);
// The warning that users outside this file do not follow a merge; "" when the file is whole for the kinds.
std::string partial_file_warning(const set_tidying::ResolveContext& ctx, const std::vector<std::string>& kinds);
// "Program USER-A 005 'Pad'"; a Drum Kit or Wave Sequence by the number the keyboard shows.
std::string object_words(const set_tidying::ResolveContext& ctx, const ref_index::Coord& coord);
// The slot words alone: "USER-A 005", "Drum Kit 161".
std::string slot_words(const set_tidying::ResolveContext& ctx, const ref_index::Coord& coord);

// The "mergeDuplicates" resolver: users of every copy point at the one kept; copies become Init
// records where that is safe, and each copy or group that cannot be merged is refused.
set_tidying::Resolution resolve_merge(set_tidying::ResolveContext& ctx, const Json& params);
// "Merged 5 duplicate Programs into 2".
std::string label_merge(const Json& params, const set_tidying::Resolution& resolution);
// The duplicate groups as the duplicates request answers them.
Json duplicates_report(set_tidying::ResolveContext& ctx, const Json& params = Json::object());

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
