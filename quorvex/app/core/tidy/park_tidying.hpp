// park_tidying: the "parkTimbres" tidy operation.
//
// Points the switched-off parts of a set's Combinations at one Program, so that Programs only
// switched-off parts named become free. Only parts that are Off both in the index and in the
// file's own status bits are rewritten, two bytes each; the planned writes are checked before the
// resolution is handed back, and any write that could touch a playing part refuses the whole park.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::park_tidying {

// (device bank id, slot) of a Program, as a Combination part names it.
using ProgramTarget = std::pair<std::int64_t, std::int64_t>;

inline constexpr std::string_view OP_TYPE = "parkTimbres";
inline constexpr ProgramTarget FALLBACK_TARGET{0, 0};
inline constexpr std::int64_t DUDERU_MAX_PROGRAM_BANK = 30;
inline constexpr std::size_t MAX_CHANGE_LINES = 2000;
inline constexpr std::string_view TRADE_OFF =
    "If you switch one of these parts back on later, it plays {where}: choose its Program again.";
inline constexpr std::string_view NOT_IN_SET =
    "{what} is not in this set's file. Choose a Program in a bank this set holds, or KORG's own choice for an empty "
    "part.";
inline constexpr std::string_view PARK_REFUSED =
    "We could not point the switched-off parts at one Program without changing a part that plays.";

// The first untouched Init Combination record of the set ("Init Combination" before "Init Combi").
std::optional<Bytes> untouched_init_combination(ByteView primary, const PcgInventory& inventory,
                                                const slot_occupancy::KnownInits& known);
// The Program most of that Combination's parts 2 to 16 play; FALLBACK_TARGET when the set does not tell.
ProgramTarget default_target(ByteView primary, const PcgInventory* inventory = nullptr,
                             const slot_occupancy::KnownInits* known = nullptr);
// The built-in Init records and the set's own Program and Combination Init copies.
slot_occupancy::KnownInits park_known_inits(ByteView primary);

// "INT-A 000" (DUDERU) or "a 012" (NAUTILUS) among the given bank ids; none when it does not read.
std::optional<ProgramTarget> parse_program_text(const Json& text, std::string_view platform,
                                                const std::vector<std::int64_t>& banks);

struct TargetChoice {
    std::optional<ProgramTarget> target;
    bool is_default = false;
    std::string refusal;  // "" when a target is given
};
TargetChoice target_from_params(const set_tidying::ResolveContext& ctx, const Json& raw,
                                const slot_occupancy::KnownInits* known = nullptr);
// The Combination banks to look at; none for every bank. TidyError for a "banks" that is not a
// non-empty list of whole numbers.
std::optional<std::set<std::int64_t>> park_scope(const Json& params);
// "part 3", "parts 4 and 9", "parts 1, 2 and 5" of 0-based timbre indices.
std::string parts_words(const std::vector<std::int64_t>& indices);

// TidyError PARK_REFUSED unless every write rewrites a switched-off part of the primary file once,
// finds the bytes it replaces and stays within `allowed`.
void verify_only_off_entries(const set_tidying::ResolveContext& ctx, const Json& writes,
                             const std::set<std::int64_t>& allowed);
// The Programs the park leaves without users, by bank then slot; none on a blind set.
std::vector<ref_index::Coord> freed_programs(const set_tidying::ResolveContext& ctx,
                                             const std::map<ProgramTarget, std::int64_t>& named_before,
                                             const std::set<ref_index::Identity>& parked,
                                             const ref_index::Coord& target);

set_tidying::Resolution resolve_park(set_tidying::ResolveContext& ctx, const Json& params);
// "Pointed 3 switched-off parts at INT-B 000".
std::string label_park(const Json& params, const set_tidying::Resolution& resolution);

void register_operations();

}  // namespace quorvex::park_tidying
