// set_adding: the user's own saved set when the new sounds are added into it.
//
// In "add" mode the new set is the user's own saved set (the imported set whose package id the
// output names) and new sounds may go into one of its own Set Lists. This module answers which of
// those lists was chosen and reads its name from the set's Set List file (its Set List companion,
// else its primary .PCG), through the shared inventory cache. It also tells which sets of placed
// sounds load several User Sample Banks, which the export's sample-number check leaves to itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "models/project_schema.hpp"

namespace quorvex {

// One taken slot of one of the user's Set Lists.
struct LockedSlot {
    std::int64_t slot = 0;  // 0..127
    std::string name;       // the name the user sees for the sound there
    std::string kind;       // "Program", "Combination" or "Song"

    // {"slot", "name", "kind"}.
    Json to_dict() const;
    bool operator==(const LockedSlot&) const = default;
};

// One of the user's own Set Lists.
struct MySetList {
    std::int64_t index = 0;  // 0..127
    std::string name;        // white space around it removed; may be empty
    std::map<std::int64_t, LockedSlot> used;  // every taken slot by position

    std::int64_t free() const { return 128 - static_cast<std::int64_t>(used.size()); }
    bool full() const { return free() <= 0; }
    std::string label() const;
    // {"index": "005", "name", "used": count, "free", "full"}.
    Json to_dict() const;
    bool operator==(const MySetList&) const = default;
};

// Refusals of adding into one of the user's Set Lists; {index:03d}-style placeholders.
inline constexpr std::string_view INTO_MISSING =
    "Your Set List {index:03d} is not in your set any more. Choose another of your Set Lists, or \"A new empty Set List\".";
inline constexpr std::string_view INTO_EMPTY =
    "Your Set List {index:03d} is empty in your saved set. Choose \"A new empty Set List\", or another of your Set Lists.";
inline constexpr std::string_view INTO_LOCKED_PLACED =
    "Slot {slot:03d} of your {label} holds your sound {sound}, and your new sound {new} is placed there. Your own "
    "sounds are never replaced: move {new} to an empty slot.";
inline constexpr std::string_view INTO_SHAPE =
    "The Set Lists of your saved set could not be read as the keyboard saved them, so the new sounds cannot go into "
    "one of them. Choose \"A new empty Set List\".";
// INTO_MISSING or INTO_EMPTY with the Set List's number filled in.
std::string into_text(std::string_view text, std::int64_t index);

// "Set List 005", followed by a space and the name when the trimmed name is neither empty nor
// that very text.
std::string set_list_label(std::int64_t index, std::string_view name);

// True when the output's build mode, trimmed and lower-cased, is "add".
bool is_add_mode(const Project& project);
// The imported set the new sounds are added to: the donor set whose set_layout
// "provenance_package_id" equals the output's add_to_package_id; null outside add mode.
const DonorRecord* add_base_donor(const Project& project);
// The absolute path of the file holding the set's Set Lists as saved (its companion, else its
// primary .PCG); "" when there is none or it is not an existing file.
std::string base_set_list_pcg(const DonorRecord& donor);

// The reason the base choice gives for the user's own set in add mode.
inline constexpr std::string_view ADD_BASE_REASON = "your own set, as it is (Zuz od ov ado)";
// The .PCG an add-mode build starts from: the added-to set's own .PCG (no tidied copy of it is
// kept yet); "" when the project names no set to add to.
std::string add_base_pcg(const Project& project);
// The tidy recipe the project keeps for the set being added to ({"ops": [...]}), when it has
// operations; none outside add mode or without one.
std::optional<Json> add_base_recipe(const Project& project);
// The added-to set's own .PCG, absolute with links resolved; "" when there is none or it is not
// an existing file.
std::string add_base_original_pcg(const Project& project);
// Where a tidy recipe puts one object of the set as saved; none when the recipe sets it to Init.
using TidyPlacement = std::function<std::optional<ref_index::Coord>(const ref_index::Coord&)>;
// Where the tidy recipe in force for the added-to set puts each of its objects; none when no
// recipe is in force. The build starts from add_base_pcg, the set as saved (no tidied copy is
// made yet), so nothing in it has moved: none.
std::optional<TidyPlacement> add_base_placement(const Project& project);
// (lists PCG, sounds PCG) of a set: the file holding its Set Lists as saved, and its primary
// .PCG as the scanner names it (empty when none).
std::pair<std::string, std::string> lists_pcg_for(const Project& project, const DonorRecord& donor);
// The same pair for the set being added to; two empty texts when there is none.
std::pair<std::string, std::string> add_base_lists_pcg(const Project& project);

// The user's Set Lists stored in `lists_pcg` (its SBK1 Set Lists), the taken slots named from
// `sounds_pcg` (the same file when empty). Empty for an empty path or a file that cannot be
// read; never throws a file error. The last result is kept while both files are unchanged.
std::map<std::int64_t, MySetList> read_my_set_lists(const std::string& lists_pcg, const std::string& sounds_pcg = {});
// read_my_set_lists of add_base_lists_pcg; empty outside add mode.
std::map<std::int64_t, MySetList> my_set_lists(const Project& project);

// The selected placements that land on that Set List (bank "SETLIST" or empty, slot 0..127), in
// project order.
std::vector<const PatchSelection*> placements_on(const Project& project, std::int64_t index);
// One INTO_LOCKED_PLACED text for every placement on a taken slot of the list, in slot order.
// Without a list or number, the chosen one is taken; none -> empty.
std::vector<std::string> into_list_conflicts(const Project& project, const MySetList* my_list = nullptr,
                                             std::optional<std::int64_t> index = std::nullopt);

// The chosen own Set List's index: in add mode, add_into_set_list trimmed when it is digits only
// naming 0..127; none otherwise.
std::optional<std::int64_t> into_set_list_index(const Project& project);
// That Set List of the user's own set; none when no list is chosen or the set has no such list.
std::optional<MySetList> into_set_list(const Project& project);

// The distinct User Sample Bank ids (lower case) that the set's UserBank .KSC files load, in the
// order of their lower-cased paths; a script that cannot be read or names no id adds none.
std::vector<std::string> library_bank_ids(const DonorRecord& donor);
// True when the set loads two or more User Sample Banks.
bool is_multi_library(const DonorRecord& donor);
// The sets of the placed sounds (selected, on a target slot) that load several User Sample Banks,
// each once, in the order their first sound comes.
std::vector<const DonorRecord*> multi_library_sources(const Project& project);

}  // namespace quorvex
