// object_fingerprint: stable identities of the objects of an imported set.
//
// Every Program, Combination, Drum Kit and Wave Sequence of an imported set (a "library") has an
// identity id, "<library>|<kind>|<bank>|<slot, three digits at least>", that follows its record
// through the moves, copies, merges and replacements of the set's recipe. An object a change brings
// into being gets the id of its birthplace, "+" and 12 hex digits derived from the change, so
// replaying the same recipe gives the same ids. identity_map replays a recipe into an IdentityMap,
// which holds only what differs from the set as imported. The project keeps one identity block per
// set with changes (persisted_block / from_block); refresh_project brings those blocks up to date
// and drops the ones no recipe needs. A block written under a later schema than this build's is
// left exactly as it is. Nothing is cached here; all functions run on the request thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "models/recipe_types.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_value.hpp"

namespace quorvex {
struct Project;
struct DonorRecord;
}  // namespace quorvex

namespace quorvex::object_fingerprint {

using ref_index::Coord;

inline constexpr std::int64_t IDENTITY_SCHEMA = 1;

inline constexpr std::string_view ORIGIN_IMPORT = "import";
inline constexpr std::string_view ORIGIN_COPY = "copy";
inline constexpr std::string_view ORIGIN_REPLACE = "replace";

inline constexpr std::string_view RETIRED_INIT = "init";
inline constexpr std::string_view RETIRED_MERGED = "merged";
inline constexpr std::string_view RETIRED_REDIRECTED = "redirected";
inline constexpr std::string_view RETIRED_REPLACED = "replaced";
inline constexpr std::string_view RETIRED_OVERWRITTEN = "overwritten";

// ---------------------------------------------------------------------------------------------
// Ids and records

// SHA-256 (hex) of the texts sorted by code point and joined by line feeds; duplicates count.
// ValueError for a text outside ASCII.
std::string library_fingerprint(std::vector<std::string> pcg_sha256s);

// "<library>|<kind>|<bank>|<slot>", the slot zero-padded to three digits.
std::string identity_id(std::string_view library, const Coord& coord);

struct ParsedId {
    std::string library;
    Coord coord;
    std::string born;  // what follows the first "+" of the last field; empty for an imported id
};

// ValueError "not an object fingerprint: '<text>'" for anything that is not an identity id.
ParsedId parse_identity_id(std::string_view text);

// One object's identity.
struct ObjectFingerprint {
    std::string id;
    std::string library;
    std::string kind;
    Coord source;  // where it came with the set, or where it was born
    std::string origin{ORIGIN_IMPORT};
    std::string copied_from;  // what its content came from; empty for an imported object
    std::int64_t op = -1;     // the change that brought it into being; -1 for an imported object

    // {"id", "library", "kind", "source", "origin"}, then "copiedFrom" when not empty and "op"
    // when 0 or more.
    Json to_json() const;
    // KeyError for a missing "id", "library", "kind" or "source"; Coord::from_list's ValueError;
    // TypeError/ValueError for an "op" that is no whole number (null included).
    static ObjectFingerprint from_json(const Json& data);

    bool operator==(const ObjectFingerprint&) const = default;
};

// The record of the object at `coord` as it came with the imported set.
ObjectFingerprint imported(std::string_view library, const Coord& coord);

// ---------------------------------------------------------------------------------------------
// The map of one library

// Coordinate -> identity (none: nothing stands there any more), in the order coordinates were
// first set; a replaced value keeps its place, a removed coordinate set again goes to the end.
class Overrides {
public:
    using Value = std::optional<ObjectFingerprint>;

    void set(const Coord& coord, Value value);
    void erase(const Coord& coord);
    const Value* find(const Coord& coord) const;
    bool contains(const Coord& coord) const { return find(coord) != nullptr; }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // Calls `visit(coord, value)` in insertion order; stops when it returns false.
    void each(const std::function<bool(const Coord&, const Value&)>& visit) const;
    // The entries sorted by coordinate.
    std::vector<std::pair<Coord, Value>> sorted() const;

    // Compares contents; the order does not matter.
    bool operator==(const Overrides& other) const;

private:
    struct Entry {
        std::uint64_t order = 0;
        Value value;
    };
    std::map<Coord, Entry> entries_;
    std::map<std::uint64_t, Coord> order_;
    std::uint64_t next_ = 0;
};

class IdentityMap {
public:
    std::string library;
    Overrides overrides;
    std::vector<Json> retired;                       // {"id", "op", "why"[, "into"]}, oldest first
    std::map<std::string, ObjectFingerprint> born;  // every object a change brought into being

    explicit IdentityMap(std::string library_text) : library(std::move(library_text)) {}

    // The identity at `coord`, or none.
    std::optional<ObjectFingerprint> at(const Coord& coord) const;
    // Where the identity stands now, or none (also for a malformed id).
    std::optional<Coord> where(std::string_view ident) const;
    // Imported coordinate -> present coordinate of every imported identity that moved.
    std::map<Coord, Coord> moved() const;
    // The newest retired entry of the id, or null. KeyError on an entry without "id".
    const Json* retired_entry(std::string_view ident) const;
    // The record of one of this library's ids, wherever it stands or whether it stands at all.
    std::optional<ObjectFingerprint> lookup(std::string_view ident) const;

    bool operator==(const IdentityMap&) const = default;
};

// "<identity_id(library, coord)>+<12 hex digits of SHA-256(salt|n)>" for the first n from 0 that
// gives an id not in `taken`.
std::string born_id(std::string_view library, const Coord& coord, std::string_view salt,
                    const std::set<std::string>& taken);

// ---------------------------------------------------------------------------------------------
// Replaying a recipe

// A donor package id -> that set's library fingerprint, or "" when no such set is known.
using LibraryOf = std::function<std::string(const std::string& package_id)>;

// The identities of a set after its recipe (null, or no "ops": as imported). Each change's stored
// resolution is applied in order; `known_origins` (born id -> recorded source) keeps the source
// of a replacement whose donor set `library_of` cannot name now. A malformed coordinate is the
// coordinate reader's ValueError, a replace without "coord" a KeyError.
IdentityMap identity_map(const Json& recipe, std::string_view library, const LibraryOf& library_of = {},
                         const std::map<std::string, std::string>& known_origins = {});

// Where a replacement sound was brought in from: the donor object's identity id when
// `library_of` knows the donor set, else "set:<package>|<kind>|<bank>|<slot>" ("set:<package>"
// when the item cannot be read).
std::string replace_origin(const Json& params, const LibraryOf& library_of);

// One row per coordinate (every object of the index when `coords` is none), in coordinate order:
// {"item", "inFile", "name", "identity" (with "sourceItem") [, "moved"][, "contentKey",
// "semanticKey"]}.
Json describe(const ref_index::ReferenceIndex& index, ByteView data, const IdentityMap& mapping,
              const std::optional<std::vector<Coord>>& coords = std::nullopt, bool keys = false);

// ---------------------------------------------------------------------------------------------
// The project's identity blocks

// {"schema", "library", "born", "sourceSha256", "companionSha256", "recipe", "objects",
// "retired"}: the map and the key under which it is valid.
Json persisted_block(const IdentityMap& mapping, const Json& recipe);
// ValueError "an identity block of another schema" unless the schema reads as IDENTITY_SCHEMA;
// KeyError without "library"; the record readers' faults for a malformed entry.
IdentityMap from_block(const Json& block);
// True for an object whose schema reads as a number above IDENTITY_SCHEMA; never fails.
bool is_newer(const Json& block);
// Born id -> recorded source of every replacement whose source named an identity.
std::map<std::string, std::string> known_origins(const Json& block);
// True when the recipe replaces nothing, or every replacement of the block knows its source.
bool replaces_settled(const Json& block, const Json& recipe);

// The library fingerprint of a set from its package id and its recipe, or "" when it cannot be
// named (fingerprints are never empty).
using LibraryFor = std::function<std::string(const std::string& package_id, const Json& recipe)>;

// Rebuilds the blocks of the sets whose recipe has changes and whose block is not current, and
// drops the blocks of sets without changes; blocks of a later schema are kept untouched. The
// project's "identities" is replaced in one assignment at the end, and only when something
// changed (the result); a fault leaves it exactly as it was.
bool refresh_project(Project& project, const LibraryFor& library_for, const LibraryOf& library_of = {});

// The library fingerprint of an imported set: its .PCG digests, each the one the recipe recorded
// for that file, else the file's current digest, else (when it cannot be read) the digest
// recorded at import. "" when the set has no .PCG record or a file can be neither read nor vouched
// for. `loaded` is the set's loaded record, or null to find it in the project by package id.
std::string set_library_fingerprint(const Project& project, const DonorRecord* loaded, const std::string& package_id,
                                    const Json& recipe);

// Brings the project's identity blocks up to date, naming each set by set_library_fingerprint;
// `loaded_donor` gives the loaded record of a package id (or null). Does nothing for a project
// without recipes and blocks. True when a block changed. Faults pass to the caller, with the
// blocks as they were.
bool refresh_identity_blocks(Project& project,
                             const std::function<const DonorRecord*(const std::string& package_id)>& loaded_donor);

}  // namespace quorvex::object_fingerprint
