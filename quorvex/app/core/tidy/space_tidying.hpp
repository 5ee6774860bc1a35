// space_tidying: the bank space of a set, and the tidy operations that rearrange it.
//
// SpaceView tells, for every bank and slot of a set, what the slot holds, who names it, whether
// its object may move and how high, which banks an operation may touch and how banks and slots
// are named. On it rest "sortBank" (sort chosen banks A→Z or close their gaps) and "optimiseSpace"
// (empty as many ticked banks of one record format as fit into the free slots of the others),
// and the bank overview the tidy panels and Edit my set show. The resolvers plan moves only: a
// move goes into a free slot nothing names, or into a slot whose object moves away in the same
// plan; every slot a plan empties gets the Init record of its own record format; the recipe
// engine applies the plan and repoints everything naming a moved object.
//
// Drum Kits and Wave Sequences are addressed by (bank -1, position); the tidy groups their
// positions into banks (set_object_bank) and texts show the keyboard's number
// (set_object_number), never the position.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::space_tidying {

using ref_index::Coord;
using ref_index::Reference;
using set_tidying::ResolveContext;
using set_tidying::Resolution;
// (kind, bank): a device bank id for Programs and Combinations, a set_object_bank group for
// Drum Kits and Wave Sequences.
using BankKey = std::pair<std::string, std::int64_t>;

inline constexpr std::string_view SORT_BANK = "sortBank";
inline constexpr std::string_view OPTIMISE_SPACE = "optimiseSpace";
inline constexpr std::array<std::string_view, 2> MODES{"az", "compact"};
inline constexpr std::string_view FREE = "free";
inline constexpr std::int64_t SET_LIST_COUNT = 128;
inline constexpr std::array<std::string_view, 2> SET_OBJECT_KINDS{ref_index::DRUM_KIT, ref_index::WAVE_SEQUENCE};
inline constexpr std::int64_t COMBINATION_TRIES = 500;
inline constexpr std::int64_t SET_LIST_BANK_REACH = 31;
// The bank number that stands for no limit.
inline constexpr std::int64_t NO_BANK_LIMIT = std::int64_t{1} << 30;

// (positions in bank 0, positions in each later bank) of a set-object kind.
struct SetObjectBanks {
    std::int64_t first = 0;
    std::int64_t size = 0;
};
inline constexpr SetObjectBanks DRUM_KIT_BANKS{40, 16};
inline constexpr SetObjectBanks WAVE_SEQUENCE_BANKS{150, 32};

inline constexpr std::string_view PARTIAL_REASON =
    "This file does not hold everything of your keyboard that can name these sounds: {missing}. What stays in the "
    "keyboard's memory names sounds by number, so it would play other sounds after the move. Tick Move anyway only if "
    "you load this whole file and nothing else names these sounds.";
inline constexpr std::string_view PARTIAL_WARNING =
    "You chose Move anyway, although this file does not hold {missing}. What stays in the keyboard's memory and names "
    "these sounds by number will play other sounds.";
inline constexpr std::string_view UNREAD_DRUM_TRACK_REASON =
    "Drum Tracks in this set name Programs in banks a-t, which we cannot read safely yet, so the Programs in banks a-t "
    "stay where they are.";
inline constexpr std::string_view BLIND_REASON =
    "A Combination of this set could not be read, so we cannot tell which Programs it plays: Programs stay where they "
    "are.";
inline constexpr std::string_view NO_INIT_REASON =
    "We found no empty {kind} of this kind in your sets to fill the slots it leaves.";
inline constexpr std::string_view COMPANION_NOTE =
    "Your set keeps its Set Lists in a separate file. Save tidied copy writes a tidied copy of it too: load both. Add "
    "to my set cannot build on this tidy, because it writes only the main file.";
inline constexpr std::string_view FOLLOW_NOTE =
    "Other files that name these sounds by number, such as Songs or another set's Set Lists, do not follow.";

// Registers "sortBank" and "optimiseSpace" with the recipe engine.
void register_operations();

// ---------------------------------------------------------------------------------------------
// Addressing and bank choice

bool is_set_object_kind(std::string_view kind) noexcept;
// The kind a loose word names ("Combi", "prog", "Drum Kits", "WBK1"); none for any other word.
std::optional<std::string> kind_from(const Json& value);
// The bank group of a Drum Kit or Wave Sequence position; KeyError for another kind.
std::int64_t set_object_bank(std::string_view kind, std::int64_t position);
// The number the keyboard shows for a Drum Kit or Wave Sequence position.
std::int64_t set_object_number(std::string_view kind, std::int64_t position);
// The Program and Combination banks of a whole keyboard's memory, ascending ("duderu" or
// "nautilus"; any other platform has none).
const std::vector<std::int64_t>& platform_banks(std::string_view platform, std::string_view kind);

// Orders names as people read them: text pieces and digit runs alternate, runs compared by value.
struct NaturalKey {
    std::vector<std::string> pieces;  // even places text, odd places digit runs without leading zeros
    std::strong_ordering operator<=>(const NaturalKey& other) const;
    bool operator==(const NaturalKey& other) const = default;
};
NaturalKey natural_key(std::string_view name);

struct ChosenBanks {
    std::vector<BankKey> chosen;    // first appearance kept
    Json unread = Json::array();    // [{"item", "reason"}, ...]
};
// The banks an operation's parameters choose ("banks", else "bank", with "kind" as the default
// kind). TypeError for a "banks" value that is no list.
ChosenBanks chosen_banks(const Json& params);

// The set's known Init records, as the slot verdicts are judged by: the context's, else those of
// the recipe engine's tidy_known over the primary file.
std::shared_ptr<const slot_occupancy::KnownInits> space_known(const ResolveContext& ctx);

// ---------------------------------------------------------------------------------------------
// Space view

class SpaceView {
public:
    // A fresh view of the context's primary file; the context must outlive it.
    static SpaceView of(ResolveContext& ctx);

    ResolveContext* ctx = nullptr;
    std::shared_ptr<const slot_occupancy::KnownInits> known;
    std::map<Coord, std::string> states;
    std::map<Coord, std::vector<Reference>> refs_to;
    std::map<BankKey, std::vector<Coord>> banks;                       // coordinates ascending
    std::map<BankKey, std::pair<std::string, std::int64_t>> tags;      // (chunk tag, record size)
    bool unverified = false;
    std::map<std::string, Bytes> inits;                                // pool key -> Init record

    // The reference comes from a free Program or Combination.
    bool free_owner(const Reference& reference) const;
    // True unless the slot is free; an unknown slot counts as occupied.
    bool occupied(const Coord& coord) const;
    // A free slot that something still names.
    bool pinned(const Coord& coord) const;
    // Why the object must stay where it is; "" when it may move.
    std::string why_not_movable(const Coord& coord) const;
    // The highest bank the object may land in (NO_BANK_LIMIT for none).
    std::int64_t highest_bank(const Coord& coord) const;
    // Whether an operation with these parameters may touch the bank.
    bool allowed(std::string_view kind, std::int64_t bank, const Json& params) const;
    bool is_protected(std::string_view kind, std::int64_t bank) const;
    // "INT-A", "bank 57", "Drum Kits 016-031", "Wave Sequences bank 3".
    std::string bank_name(std::string_view kind, std::int64_t bank) const;
    // "Program bank INT-A"; for Drum Kits and Wave Sequences the bank name.
    std::string bank_label(std::string_view kind, std::int64_t bank) const;
    // "INT-A 005"; for Drum Kits and Wave Sequences the keyboard's number ("007").
    std::string where(const Coord& coord) const;
    std::string name(const Coord& coord) const;
    // The bank's coordinates (none for a bank the view does not hold).
    const std::vector<Coord>& bank_slots(const BankKey& bank) const;
};

// ---------------------------------------------------------------------------------------------
// Move plans

struct Plan {
    std::vector<std::pair<Coord, Coord>> moves;  // source -> destination, in the order planned
    std::set<Coord> vacated;
    std::map<std::string, Bytes> inits;          // pool key -> Init record
};

// What the set's file lacks of the keyboard's memory that can name objects of these kinds by
// number: "Combination banks INT-B to USER-G (12 banks)", "Program bank USER-A", "the Set Lists".
std::vector<std::string> missing_for(const ResolveContext& ctx, const std::set<std::string>& kinds);
// Bank labels given as runs of banks next to each other in the keyboard's order. Six or fewer are
// joined by ", "; more read run by run, a run of three or more as "first to last", with the count:
// "INT-C to INT-F, USER-B to USER-GG (17 banks)". A run never reaches over a bank not listed.
std::string span(const std::vector<std::vector<std::string>>& runs);
// Refuses the operation on a partial file unless "moveAnyway" is exactly true (then warns).
bool refuse_partial(const ResolveContext& ctx, const Json& params, const std::set<std::string>& kinds,
                    Resolution& out);
// The Init record that slots of this record format get when a plan empties them; none when
// none is known.
std::optional<Bytes> init_for(const ResolveContext& ctx, const SpaceView& view, std::string_view kind,
                              std::string_view tag, std::int64_t size);
// Writes the plan into the resolution: moves, Inits, change lines, counts and notes.
void finish(const ResolveContext& ctx, const SpaceView& view, const Plan& plan, Resolution& out);
// "3 Combination parts, 1 Set List slot and 2 Program oscillators naming a Drum Kit or Wave
// Sequence"; "" when every count is 0.
std::string followers_in_words(const std::map<std::string, std::int64_t>& follow);
// "a", "a and b", "a, b and c".
std::string join_and(const std::vector<std::string>& items);

// ---------------------------------------------------------------------------------------------
// The operations

// The common start of the bank tidies: the view and the kept banks, or none when the operation
// stops (its refusals are then in `out`).
std::optional<std::pair<SpaceView, std::vector<BankKey>>> start(ResolveContext& ctx, const Json& params,
                                                                Resolution& out);
// The bank's slots; Program and Combination banks without slot 000 unless asked.
std::vector<Coord> slots(const SpaceView& view, std::string_view kind, std::int64_t bank, bool with_slot_zero);
// The banks named by the resolution's "bankNames" count in words; "" for none.
std::string bank_words(const Resolution& resolution);

Resolution resolve_sort(ResolveContext& ctx, const Json& params);
std::string label_sort(const Json& params, const Resolution& resolution);

// Fits the objects of `sources` into `free` (both ascending): in slot order, else the most
// limited first; none when they do not fit.
std::optional<std::map<Coord, Coord>> assign(const SpaceView& view, const std::vector<Coord>& sources,
                                             const std::vector<Coord>& free);
Resolution resolve_optimise(ResolveContext& ctx, const Json& params);
std::string label_optimise(const Json& params, const Resolution& resolution);

// {"platform", "banks", "missing"}: the occupancy of every bank the set's file holds.
Json bank_overview(ResolveContext& ctx);

}  // namespace quorvex::space_tidying
