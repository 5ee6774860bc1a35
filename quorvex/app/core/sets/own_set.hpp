// own_set: the user's own saved set when the new sounds are added into it.
//
// In "add" mode the new set is the user's own saved set (the imported set whose package id the
// output names) and new sounds may go into one of its own Set Lists. This module answers which of
// those lists was chosen and reads its name from the set's Set List file (its Set List companion,
// else its primary .PCG), through the shared inventory cache, and gives the .PCG the build starts
// from with the user's recorded operations applied. It also tells which sets of placed sounds load
// several User Sample Banks, which the export's sample-number check leaves to itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/tidy/set_tidying.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"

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
inline constexpr std::string_view INTO_FULL =
    "Your {label} has no empty slot left. Choose another of your Set Lists, or \"A new empty Set List\".";
// Why a set whose recorded edits replace a sample cannot be built on as it is saved.
using set_tidying::EDIT_SAMPLES_MESSAGE;
// EDIT_SAMPLES_MESSAGE when the set's recorded recipe replaces a sample, else "".
std::string add_refusal(const Project& project, const DonorRecord& donor);
// INTO_FULL with the list's label filled in.
std::string into_full_text(const MySetList& list);
// INTO_MISSING or INTO_EMPTY with the Set List's number filled in.
std::string into_text(std::string_view text, std::int64_t index);

// "Set List 005", followed by a space and the name when the trimmed name is neither empty nor
// that very text.
std::string set_list_label(std::int64_t index, std::string_view name);

// How the samples of added sounds reach the keyboard: "link" leaves them in their User Sample Bank
// on the keyboard's internal drive, "carry" sends each library's own files with the .PCG. The
// export must honour it (ship the library files only for "carry"); until it does, the choice
// changes nothing that is exported.
inline constexpr std::array<std::string_view, 2> SAMPLE_MODES{"link", "carry"};
// The output's sample mode trimmed and lower-cased when it is one of SAMPLE_MODES, else "link".
std::string sample_mode(const Project& project);
// True when the output's build mode, trimmed and lower-cased, is "add".
bool is_add_mode(const Project& project);
// The imported set the new sounds are added to: the donor set whose set_layout
// "provenance_package_id" equals the output's add_to_package_id; null outside add mode.
const DonorRecord* add_base_donor(const Project& project);
// The names the user's own set is saved under, which a package added to it never takes (so that
// it is never copied over the user's Save All, nor taken for it): the set's name, its folder's
// name, and the stems of its .PCG and .KSC files and the names of its sample folders; none outside
// add mode.
std::vector<std::string> own_save_names(const Project& project);
// How a text names the set being built: "your set LIVE_2024" while sounds are added to the
// user's own set LIVE_2024, else "your new set".
std::string your_set(const Project& project);
// The same for the name of the user's own set the sounds are added to ("" for a new set), where
// the project is no longer at hand.
std::string your_set(std::string_view own_set);
// The same at the start of a sentence: "Your set LIVE_2024", "Your new set".
std::string your_set_first(const Project& project);
// What an export writes, as its refusals name it: "your new set", or "what you add to your set
// LIVE_2024" while sounds are added to the user's own set `own_set` (empty for a new set).
std::string exported_set_words(const std::string& own_set);
// The absolute path of the file holding the set's Set Lists as saved (its companion, else its
// primary .PCG); "" when there is none or it is not an existing file.
std::string base_set_list_pcg(const DonorRecord& donor);

// The reason the base choice gives for the user's own set in add mode.
inline constexpr std::string_view ADD_BASE_REASON = "your own set, as it is (Add to my set)";
// The .PCG an add-mode build starts from: the added-to set's own .PCG, or its tidied copy when the
// set's recipe changes bytes; "" when there is no such file. Refuses (TidyDrift, TidyError) a set
// changed on disk since its recipe and a recipe that replaces a sample.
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
// recipe changes the set's bytes (the build then starts from the set as saved).
std::optional<TidyPlacement> add_base_placement(const Project& project);
// (lists PCG, sounds PCG) of a set: the file holding its Set Lists as saved, and its primary
// .PCG as the scanner names it (empty when none); both the lists-only tidied copy when the set's
// recipe changes its Set Lists and the set has no Set List companion (a refused copy falls back).
std::pair<std::string, std::string> lists_pcg_for(const Project& project, const DonorRecord& donor);
// The same pair for the set being added to; two empty texts when there is none.
std::pair<std::string, std::string> add_base_lists_pcg(const Project& project);

// The user's Set Lists stored in `lists_pcg` (its SBK1 Set Lists), the taken slots named from
// `sounds_pcg` (the same file when empty). Empty for an empty path or a file that cannot be
// read; never throws a file error. The last result is kept while both files are unchanged. Those
// that are files of `set` are read beneath the folder held for it.
std::map<std::int64_t, MySetList> read_my_set_lists(const std::string& lists_pcg, const std::string& sounds_pcg = {},
                                                     const SetRef& set = {});
// read_my_set_lists of add_base_lists_pcg; empty outside add mode.
std::map<std::int64_t, MySetList> my_set_lists(const Project& project);

// The selected placements that land on that Set List (bank "SETLIST" or empty, slot 0..127), in
// project order.
std::vector<const PatchSelection*> placements_on(const Project& project, std::int64_t index);
// One INTO_LOCKED_PLACED text for every placement on a taken slot of the list, in slot order.
// Without a list or number, the chosen one is taken; none -> empty.
std::vector<std::string> into_list_conflicts(const Project& project, const MySetList* my_list = nullptr,
                                             std::optional<std::int64_t> index = std::nullopt);

// What stops a build into the chosen own Set List, first match wins: none chosen -> nothing; the
// list gone from the user's set (INTO_MISSING), empty there (INTO_EMPTY) or full (INTO_FULL) -> that
// one text; otherwise into_list_conflicts. Reads only.
std::vector<std::string> into_list_problems(const Project& project);

// The chosen own Set List's index: in add mode, add_into_set_list trimmed when it is digits only
// naming 0..127; none otherwise.
std::optional<std::int64_t> into_set_list_index(const Project& project);
// That Set List of the user's own set; none when no list is chosen or the set has no such list.
std::optional<MySetList> into_set_list(const Project& project);

// The user's own Set Lists that receive new sounds: the chosen one, and every list that received
// sounds while it was chosen and holds them still (they stay there whatever is chosen next). Only
// lists the user's set holds with a sound of theirs; empty outside add mode.
std::set<std::int64_t> own_lists_receiving(const Project& project);
// That list of the user's own set when it is one of own_lists_receiving; none otherwise.
std::optional<MySetList> own_list_receiving(const Project& project, std::int64_t index);

// Putting a new sound on a slot that holds one of the user's own sounds.
inline constexpr std::string_view INTO_LOCKED =
    "Slot {slot:03d} of your {label} holds your sound {sound}. Your own sounds are never replaced: choose an empty slot.";
// INTO_LOCKED for that slot of the list; "" when the slot is free.
std::string locked_slot_refusal(const MySetList& list, std::int64_t slot);
// Refuses (ValueError) a target slot that the user's own set does not allow: in add mode, a slot
// of an own Set List receiving sounds that holds one of the user's sounds, or any slot of the
// chosen one once that list is gone from the set (INTO_MISSING). Bank, index and slot as placements hold them (texts or
// numbers); anything that does not read as a number is allowed.
void refuse_locked_slot(const Project& project, std::string_view target_bank, const Json& set_list_index,
                        const Json& slot);

// The distinct User Sample Bank ids (lower case) that the set's UserBank .KSC files load, in the
// order of their lower-cased paths; a script that cannot be read or names no id adds none.
std::vector<std::string> library_bank_ids(const DonorRecord& donor);
// True when the set loads two or more User Sample Banks.
bool is_multi_library(const DonorRecord& donor);
// The sets of the placed sounds (selected, on a target slot) that load several User Sample Banks,
// each once, in the order their first sound comes.
std::vector<const DonorRecord*> multi_library_sources(const Project& project);

// ---- The base PCG with the user's operations (own_set_base.cpp) ------------------------------

// True when an entry of the recipe writes into the .PCG (moves, repoints, Inits, field writes,
// copies, renames, replacements, redirects or Set List writes).
bool changes_bytes(const Json& recipe);
// True when an entry of the recipe moves, repoints or redirects objects or writes Set Lists; false
// for none or an empty recipe.
bool recipe_changes_set_lists(const Json* recipe);

}  // namespace quorvex
