// edit_validation: whether an applied tidy or Edit my set change did only what it declared.
//
// check_edit compares the reference index of a set before and after one applied operation, with
// the bytes of both versions: copies are the same sound and reach the same content, the users of
// a redirected sound now play the chosen one, sounds brought in from another set arrived whole
// and reach what they reached there, renamed objects carry their names, and every Set List slot
// the change touched plays what it should. Each problem is one short text in lower case, since
// the tidy engine quotes them inside its own sentence; an empty list means the change is sound.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/setlists/list_editing.hpp"
#include "utils/json_value.hpp"

namespace quorvex::edit_validation {

using ref_index::Coord;
using ref_index::Owner;
using ref_index::Reference;
using ref_index::ReferenceIndex;

// What a reference reaches: the semantic key of a retargetable reference's target ("key"), or
// the place a fixed one names ("at").
struct Reach {
    std::string how;                 // "key" or "at"
    std::string kind;
    std::optional<std::string> key;  // "key": the target's semantic key
    std::int64_t bank = 0;           // "at"
    std::int64_t slot = 0;
    bool operator==(const Reach&) const = default;
};

// A sound brought in from another set: where it landed, its record as it was there, and what
// each of its references reached there, by "field:index" -> {"key": semantic key} or
// {"coord": [bank, slot]}.
struct BroughtIn {
    Coord coord;
    Bytes record;
    Json references = Json::object();
};

// What one operation declares it did.
struct EditDeclarations {
    std::vector<std::pair<Coord, Coord>> copies;      // source before -> copy after
    std::vector<std::pair<Coord, Coord>> redirects;   // sound whose users moved -> the chosen sound
    std::vector<BroughtIn> replaces;
    std::vector<std::pair<Coord, std::string>> renames;
    list_editing::TouchedSlots touched_slots;
    std::set<Owner> free_owners;                      // owners the redirect check leaves alone
};

// The problems found, in the order copies, redirects, sounds brought in, renames, touched slots.
std::vector<std::string> check_edit(const ReferenceIndex& before, const list_editing::FileBuffers& before_data,
                                    const ReferenceIndex& after, const list_editing::FileBuffers& after_data,
                                    const EditDeclarations& declared);

// What a reference reaches in its index and bytes; none for no reference.
std::optional<Reach> reached(const ReferenceIndex& index, const list_editing::FileBuffers& data, const Reference* reference);
// "Set List 004 slot 017", with " (Set List file)" for a file other than the primary.
std::string say_slot(std::string_view file, std::int64_t list, std::int64_t slot);
// "Set List 004 slot 017" for a Set List slot's reference, else "Combination 3/042 timbre 5".
std::string owner_words(const Reference& reference);

}  // namespace quorvex::edit_validation
