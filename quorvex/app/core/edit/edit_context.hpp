// edit_context: what every object edit of Edit my set asks about one set, in the user's words.
//
// An EditContext wraps the set's ResolveContext and a fresh bank-space view of it, built once
// per operation: how an object is called, which bank it counts in, whether the operation may
// write that bank, whether a slot is taken, who plays an object, whether the file is whole
// enough, whether an object may land in a bank or move at all. Answers are plain values (a text
// that is empty when nothing stands against it, a truth value, a list); nothing here raises for
// a refusal. The view shows the set as it was when the context was made.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/tidy/set_tidying.hpp"
#include "core/tidy/space_tidying.hpp"
#include "utils/json_text.hpp"

namespace quorvex::bank_editing {

class EditContext {
public:
    // The context must outlive this one.
    explicit EditContext(set_tidying::ResolveContext& ctx);

    set_tidying::ResolveContext& ctx;
    space_tidying::SpaceView view;
    const ref_index::ReferenceIndex& index;

    // "Program USER-A 005 'Grand Piano'", "Drum Kit 045" (no quoted part without a name).
    std::string words(const ref_index::Coord& coord) const;
    // The bank the object counts in: a Drum Kit's or Wave Sequence's bank group, else its bank.
    std::int64_t bank_of(const ref_index::Coord& coord) const;
    // Whether an operation with these params may write the object's bank. Drum Kit and Wave
    // Sequence bank 0 only when "includeFactoryBanks" lists [kind, 0]; true does not open them.
    bool allowed(const ref_index::Coord& coord, const Json& params) const;
    // False only for a slot that holds an Init record.
    bool occupied(const ref_index::Coord& coord) const;
    // The references that really play the object: not external timbres, not held by free slots,
    // not the object's own.
    std::vector<ref_index::Reference> users(const ref_index::Coord& coord) const;
    // PARTIAL_EDIT_REASON with what the file lacks that could name objects of these kinds; "" when
    // it lacks nothing.
    std::string partial(const std::set<std::string>& kinds) const;
    // Why the object's users could not follow it into `dest`'s bank; "".
    std::string lands(const ref_index::Coord& coord, const ref_index::Coord& dest) const;
    // Why a Program must stay where it is; "" when it may move (always for other kinds).
    std::string movable(const ref_index::Coord& coord) const;
};

// Appends {"item": subject, "reason": reason} to the refusals and returns the resolution.
set_tidying::Resolution& refuse(set_tidying::Resolution& out, const Json& item, std::string_view reason);

// ("2 Combination parts and 1 Program", verb ending "s" for exactly one reference, else ""),
// for sentences "{uses} use{s} it".
std::pair<std::string, std::string> uses_words(const std::vector<ref_index::Reference>& refs);

// Whether the two slots can trade places or be copied one onto the other: both in the file,
// the same kind, record tag and size, and two different slots. Else one refusal under `label`.
bool check_pair(const EditContext& c, set_tidying::Resolution& out, const ref_index::Coord& a,
                const ref_index::Coord& b, std::string_view label);

// Sets the counts of the references that follow the moved objects: "moved", "combinationParts",
// "setListSlots", "drumTracks", "kitAndWaveSequenceReferences"; other counts stay.
void follow_counts(const EditContext& c, set_tidying::Resolution& out, const std::vector<ref_index::Coord>& moved);

// One row a reference, sorted by (file, owner as the text "('SetList', 10, 3)", field, index):
// "use"; for a Set List slot "owner" "SetList", "list", "slot", "file"; for an object "owner" (its
// kind), "item", "where", "name"; for a timbre also "part", "status" ("Off", "INT", "EXT", "EX2",
// else the code's digits) and "external".
Json where_used_rows(const EditContext& c, const std::vector<ref_index::Reference>& refs);

// Who uses the chosen objects of the set: {"objects": one row per item in order, {"item",
// "inFile", "name", "where", "empty", "users", "playedBy", "playedByKinds": playedBy by kind of use,
// {"setListSlots", "parts", "drumTracks", "programs"}} or {"item", "inFile": false, "users": []}}.
// Without items (none or an empty list) the overview {"used": [{"item", "name", "parts",
// "setListSlots", "drumTracks", "programs"}] in Coord order, "objects": the number of objects}.
// Every item is read before anything is looked up; parse_item's ValueError passes on.
Json where_used(set_tidying::ResolveContext& ctx, const std::optional<std::vector<Json>>& items = std::nullopt);

}  // namespace quorvex::bank_editing
