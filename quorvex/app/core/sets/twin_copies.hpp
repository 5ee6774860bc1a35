// twin_copies: changes to the chosen sounds of the new set that several requests share.
//
// A chosen sound that stands on a target slot is a placement, addressed by its target bank
// ("SETLIST" for a slot of a target Set List), its Set List key and its slot text. This module
// places sounds of imported sets on target slots, clears, moves and copies placements, looks up,
// duplicates, deletes and sorts whole target Set Lists, and moves the chosen sounds of one
// imported set to its twin copy (the DUDERU or the NAUTILUS save of the same set). Every operation
// works on the project in memory and touches it once when it changed something; refusals are
// ValueErrors meant for the user, raised before anything changes. The caller saves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "models/project_schema.hpp"

namespace quorvex {

// ---------------------------------------------------------------------------------------------
// Keys

// The three-digit key of a target Set List: the value, or "000" when it is null, empty, false or
// 0, as text padded on the left with zeros to three characters (7, "7", "007" -> "007").
std::string set_list_key(const Json& index);
std::string set_list_key(std::string_view index);
inline std::string set_list_key(const std::string& index) { return set_list_key(std::string_view(index)); }
inline std::string set_list_key(const char* index) { return set_list_key(std::string_view(index)); }

// ---------------------------------------------------------------------------------------------
// Placing

// True when the placement stands on (bank, Set List key of the index, slot); slot texts compare
// in their three-digit form, so "5" and "005" are one slot.
bool patch_matches_target(const PatchSelection& patch, std::string_view target_bank, const Json& target_set_list_index,
                          std::string_view target_slot);

// Copies where the sound comes from out of its imported set onto the placement and sets it back
// to "planned" with no required files or hashes (reasons and confidences are kept).
void snapshot_patch_source(PatchSelection& patch, const DonorRecord& donor, const std::string& pcg_file,
                           const std::string& set_list_index, const std::string& set_list_slot,
                           const std::string& reference_type, const std::string& reference_bank,
                           const std::string& reference_slot, const std::string& reference_name);

// Places a sound of an imported set on a target slot from a request payload: updates the first
// placement already there (keeping its id and place) or appends a new one. Refusals, in order:
// "The set this sound came from is no longer imported.", "Choose a Set List slot.",
// "Set List NNN is not in the set you are building: …", then the locked-slot refusal of the
// user's own Set List. A project without target Set Lists gets its list 000 first.
PatchSelection& place_patch_on_target(Project& project, const Json& payload);

// ---------------------------------------------------------------------------------------------
// Slots

// Removes the first placement on the slot and returns it; none when the slot is empty.
std::optional<PatchSelection> clear_target_slot(Project& project, const Json& target_set_list_index,
                                                std::string_view target_slot, std::string_view target_bank = "SETLIST");

// Moves the first placement of a Set List slot to another slot, removing whatever stood there.
// Null when the source slot is empty; the placement unchanged when source and destination are
// one slot. The locked-slot refusal comes before anything changes.
PatchSelection* move_target_slot(Project& project, const Json& source_set_list_index, std::string_view from_slot,
                                 const Json& target_set_list_index, std::string_view to_slot);

// As move_target_slot, but appends a copy with a new id and leaves the source where it is.
PatchSelection* copy_target_slot(Project& project, const Json& source_set_list_index, std::string_view from_slot,
                                 const Json& target_set_list_index, std::string_view to_slot);

// ---------------------------------------------------------------------------------------------
// Whole Set Lists

// The key of a target Set List the project has; "Set List NNN does not exist in this project."
std::string require_target_set_list(Project& project, const Json& index);

struct DuplicatedSetList {
    std::int64_t index = 0;
    std::string name;
    std::int64_t placements = 0;  // placements found on the source list
};

// Adds a new target Set List with the source's settings and a copy of each of its placements.
// Every refusal (no source, target number outside 0..127 or in use, no free number, a locked
// slot of the user's own Set List) comes before anything is added.
DuplicatedSetList duplicate_target_set_list(Project& project, const Json& source_index, std::string_view name = {},
                                            const Json& target_index = nullptr);

struct DeletedSetList {
    std::string name;
    std::int64_t placements = 0;  // placements removed
};

// Removes a target Set List with its placements and their dependencies; never the last list.
DeletedSetList delete_target_set_list(Project& project, const Json& index);

// ---------------------------------------------------------------------------------------------
// Sorting by name

// Natural sort key: alternating case-folded text runs and digit runs (digits compared by value
// at any length). Compares as a sequence; a shorter prefix comes first.
struct NaturalKey {
    std::vector<std::string> parts;  // text, digits, text, ..., text; digit runs without leading zeros
    bool operator<(const NaturalKey& other) const;
    bool operator==(const NaturalKey& other) const = default;
};
NaturalKey natural_key(std::string_view text);

// The keyboard name a placement sorts by: custom name, display text or name; "" when none.
std::string slot_sort_name(const PatchSelection& patch);

// The refusal to sort the user's own Set List that an "add" build goes into; "" when allowed.
std::string sort_refusal(const Project& project, std::string_view index);

struct SlotMove {
    std::string name;
    std::int64_t from = 0;
    std::int64_t to = 0;

    // {"name", "from", "to"}.
    Json to_json() const;
    bool operator==(const SlotMove&) const = default;
};

// Sorts the placements of a target Set List by name and packs them onto slots 000.. in that
// order. Returns how many changed slot and the moves in the new order.
std::pair<std::int64_t, std::vector<SlotMove>> sort_target_slots(Project& project, const Json& index,
                                                                 const Json& by = "name");

// ---------------------------------------------------------------------------------------------
// Twin copies

// (repointed, skipped). A new copy that cannot be parsed gives (0, 0) and changes nothing.
std::pair<std::int64_t, std::int64_t> repoint_to_twin(Project& project, const DonorRecord& donor,
                                                      const std::string& old_pcg, const std::string& new_pcg);

}  // namespace quorvex
