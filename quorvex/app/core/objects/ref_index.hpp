// ref_index: every object of a .PCG and every reference between objects, for moving them safely.
//
// build_index lists a set's Programs, Combinations, Drum Kits and Wave Sequences with where their
// records lie, and every reference an object or a Set List slot holds: Combination timbres, the
// Drum Track Program, the Drum Kits and Wave Sequences a Program plays, and the Set List slots of
// the primary .PCG and of a Set-List-only companion. Set List slots are read through the bank-byte
// encoding the set's own slots teach, and an empty or opaque slot is no reference. After a tidy
// move, rewrite_references repoints every reference to a moved object (all of them or, on any
// refusal, none) and check_references proves that every part and slot still reaches the content
// it reached before. A second index links Programs to the multisample files they play, and those
// to their samples, for the doctor. The merge planner, the tidy and edit operations, the doctor,
// duplicate detection and object identities use these; an index belongs to its caller and is
// never updated in place: after a change the caller builds a new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/samplefiles/sample_keys.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::ref_index {

inline constexpr std::string_view PROGRAM = "Program";
inline constexpr std::string_view COMBINATION = "Combination";
inline constexpr std::string_view DRUM_KIT = "DrumKit";
inline constexpr std::string_view WAVE_SEQUENCE = "WaveSequence";
// The owner kind of a Set List slot's reference; not an object kind.
inline constexpr std::string_view SET_LIST = "SetList";
inline constexpr std::array<std::string_view, 4> OBJECT_KINDS{PROGRAM, COMBINATION, DRUM_KIT, WAVE_SEQUENCE};
// The set's main .PCG and its second .PCG, which only contributes Set Lists.
inline constexpr std::string_view PRIMARY = "primary";
inline constexpr std::string_view COMPANION = "companion";
inline constexpr std::size_t TAG_SIZE = 4;
inline constexpr std::size_t NAME_SIZE = 24;
inline constexpr std::int64_t NAUTILUS_MAX_PROGRAM_BANK = 50;
// The highest bank a Set List slot can reach (the bank is five bits of the slot record).
inline constexpr std::int64_t SET_LIST_MAX_BANK = 31;
// Resource keys and link confidences.
inline constexpr std::string_view MULTISAMPLE = "Multisample";
inline constexpr std::string_view SAMPLE = "Sample";
inline constexpr std::string_view DECODED = "decoded";
inline constexpr std::string_view UNMATCHED = "unmatched";
inline constexpr std::string_view MISSING = "missing";
inline constexpr std::string_view AMBIGUOUS = "ambiguous";
inline constexpr std::string_view BROKEN = "broken";

// Where a Combination record of this size holds its timbre Program table; absent for other sizes.
std::optional<std::size_t> timbre_table_offset(std::int64_t combination_size) noexcept;

// ---------------------------------------------------------------------------------------------
// Coordinates, entries, references

// The address of one object. Programs and Combinations: device bank id and slot; Drum Kits and
// Wave Sequences: bank -1 and the object's number across all banks.
struct Coord {
    std::string kind;
    std::int64_t bank = 0;
    std::int64_t slot = 0;

    // [kind, bank, slot]
    Json to_list() const;
    // ValueError for a value that is not three items ("a coordinate must hold three items: kind,
    // bank and slot") or a kind that is not an object kind ("not an object kind: 'Song'"); the
    // number conversion's own ValueError for a bank or slot that is no whole number.
    static Coord from_list(const Json& data);

    auto operator<=>(const Coord&) const = default;
    bool operator==(const Coord&) const = default;
};

// (kind, bank, slot) of the object or Set List slot that holds a reference; never a Coord.
using Owner = std::tuple<std::string, std::int64_t, std::int64_t>;
// (file, owner, field, index): the place of a reference, whatever it points at.
using Identity = std::tuple<std::string, Owner, std::string, std::int64_t>;

Owner owner_of(const Coord& coord);

// Where one object's record lies in the primary file's bytes.
struct ObjectEntry {
    Coord coord;
    std::int64_t offset = 0;  // record start; for Drum Kits and Wave Sequences 4 bytes before it
    std::int64_t size = 0;
    std::string tag;          // bank chunk tag; "DBK1" for Drum Kits, "WBK1" for Wave Sequences
    std::string name;

    std::int64_t record_start() const noexcept;
    bool operator==(const ObjectEntry&) const = default;
};

// One place in a file where an owner names a target object.
struct Reference {
    std::string file;       // PRIMARY or COMPANION
    Owner owner;
    std::string field;      // "timbre", "drumTrack", "kit", "wsq" or "setList"
    std::int64_t index = 0; // timbre number, position among the Program's kit/wsq references, or 0
    std::int64_t at = 0;    // byte offset of the stored reference (a Set List slot: its record)
    Coord target;
    bool in_file = false;   // the target is an object of the primary file
    std::int64_t status = -1;  // a timbre's status (0 Off, 1 INT, 3 EXT, 4 EX2); -1 otherwise
    std::int64_t number = -1;  // the number as stored ("kit", "wsq"); -1 otherwise
    bool verified = true;      // false where the reference's meaning is not certain

    Identity identity() const;
    // In the file, verified, and not an EXT/EX2 timbre.
    bool retargetable() const noexcept;
    bool operator==(const Reference&) const = default;
};

// A map that keeps its keys in the order they were first set.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class InsertionMap {
public:
    using Item = std::pair<Key, Value>;

    // Sets the value; a key already present keeps its place.
    void set(const Key& key, Value value) {
        auto [it, added] = positions_.emplace(key, items_.size());
        if (added)
            items_.emplace_back(key, std::move(value));
        else
            items_[it->second].second = std::move(value);
    }
    Value& at_or_insert(const Key& key) {
        auto [it, added] = positions_.emplace(key, items_.size());
        if (added) items_.emplace_back(key, Value{});
        return items_[it->second].second;
    }
    const Value* find(const Key& key) const {
        auto it = positions_.find(key);
        return it == positions_.end() ? nullptr : &items_[it->second].second;
    }
    bool contains(const Key& key) const { return positions_.count(key) > 0; }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }
    bool operator==(const InsertionMap& other) const { return items_ == other.items_; }

private:
    std::vector<Item> items_;
    std::unordered_map<Key, std::size_t, Hash> positions_;
};

struct CoordHash {
    std::size_t operator()(const Coord& coord) const noexcept;
};
struct OwnerHash {
    std::size_t operator()(const Owner& owner) const noexcept;
};
struct IdentityHash {
    std::size_t operator()(const Identity& identity) const noexcept;
};

using ObjectMap = InsertionMap<Coord, ObjectEntry, CoordHash>;
using OwnedReferences = InsertionMap<Owner, std::vector<Reference>, OwnerHash>;

// How one file's Set List slots write the banks of the Programs and Combinations they play,
// learnt from the file's own slots (sbk1_refs): every bank byte a bank was taught, and the one
// most of its slots use. A stored byte names the bank whose slots mostly use it, else the bank of
// its own id; a bank nothing taught is written as its device bank id.
struct SetListBankCodec {
    // (kind, device bank id) -> every bank byte (low five bits) taught for it, in teaching order.
    std::map<std::pair<std::string, std::int64_t>, std::vector<std::int64_t>> taught;
    // (kind, device bank id) -> the byte most of its slots use.
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> chosen;
    // (kind, device bank id) -> how many slots taught its chosen byte.
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> votes;

    // The device bank ids this stored byte can name for the kind (one when it is certain).
    std::vector<std::int64_t> decode(std::string_view kind, std::int64_t bank_byte) const;
    // The byte that names this bank for the kind.
    std::int64_t encode(std::string_view kind, std::int64_t device_bank_id) const;
    bool operator==(const SetListBankCodec&) const = default;
};
SetListBankCodec learn_set_list_bank_codec(const PcgInventory& inventory);

// The index of one set's objects and references.
class ReferenceIndex {
public:
    ObjectMap objects;
    std::vector<Reference> references;
    std::map<std::pair<std::string, std::int64_t>, std::pair<std::string, std::int64_t>> banks;  // -> (tag, size)
    std::vector<std::string> unread;
    bool blind = false;
    std::map<std::string, std::int64_t> set_list_count;
    // Per file: how its Set List slots encode banks, and where its writable Set Lists lie.
    std::map<std::string, SetListBankCodec> set_list_codecs;
    std::map<std::string, std::vector<Sbk1SetListPlace>> set_list_places;
    // Set List slots whose bank byte the set's encoding does not settle: every object they may
    // play. They are never repointed, and the check refuses a change to any of these objects.
    std::map<Identity, std::vector<Coord>> uncertain_slots;

    std::vector<Reference> refs_to(const Coord& target) const;
    std::vector<Reference> refs_from(const Owner& owner) const;
    // The references grouped by owner, owners in order of their first reference. Built at the
    // first call and kept: references added later do not appear in it.
    const OwnedReferences& owned() const;
    // The object's record from `bytes` (cut at their end); absent for an unknown coordinate.
    std::optional<Bytes> record(ByteView bytes, const Coord& coord) const;
    // The same record as a view into `bytes`, for readers that keep nothing of it.
    std::optional<ByteView> record_view(ByteView bytes, const Coord& coord) const;
    // The record key, name and tag bytes zeroed.
    std::optional<std::string> content_key(ByteView bytes, const Coord& coord) const;
    // The record key with the object's own references cleared as well.
    std::optional<std::string> semantic_key(ByteView bytes, const Coord& coord) const;

    // The first six fields, as the index's content.
    bool operator==(const ReferenceIndex& other) const;

private:
    mutable std::optional<OwnedReferences> owned_;
};

// The name field at `offset`: 24 bytes cut at the first zero, ASCII only, white space stripped.
std::string name_at(ByteView bytes, std::int64_t offset);

// ---------------------------------------------------------------------------------------------
// Building

// Every object of `primary` and every reference of its objects and Set Lists, and of the Set
// Lists of `companion`. Inventories already parsed from the same bytes may be passed.
ReferenceIndex build_index(ByteView primary, std::optional<ByteView> companion = std::nullopt,
                           const PcgInventory* primary_inventory = nullptr,
                           const PcgInventory* companion_inventory = nullptr);

// ---------------------------------------------------------------------------------------------
// Moves

using FileBuffers = std::map<std::string, Bytes>;

struct RewriteReport {
    std::int64_t timbres = 0;
    std::int64_t drum_tracks = 0;
    std::int64_t set_list_slots = 0;
    std::int64_t kits = 0;
    std::int64_t wave_sequences = 0;
    std::set<Identity> rewritten;

    std::int64_t total() const noexcept { return timbres + drum_tracks + set_list_slots + kits + wave_sequences; }
    bool operator==(const RewriteReport&) const = default;
};

// Repoints every retargetable reference to a moved object in `buffers` ("primary" and, where
// the set has one, "companion"), leaving the references of `skip_owners` alone. Every change is
// checked before any is made and made on copies: on a refusal the buffers are as they were.
// `RewriteCopies::None` writes into `buffers` themselves, for a caller whose buffers are scratch
// copies that it throws away on a refusal.
enum class RewriteCopies { Make, None };
RewriteReport rewrite_references(FileBuffers& buffers, const ReferenceIndex& index, const std::map<Coord, Coord>& remap,
                                 const std::set<Owner>& skip_owners = {}, RewriteCopies copies = RewriteCopies::Make);

// One sentence per reference of `before` that no longer reaches what it reached, in order.
std::vector<std::string> check_references(const ReferenceIndex& before, const FileBuffers& before_data,
                                          const ReferenceIndex& after, const FileBuffers& after_data,
                                          const std::map<Coord, Coord>& moved, const std::set<Coord>& dropped,
                                          const std::set<Identity>& exempt = {});

// "Set List 003 slot 017 (primary)" or "Combination 2/005 timbre 3".
std::string say(const Reference& reference);

// ---------------------------------------------------------------------------------------------
// Resource index

// (Program, bank, slot) or (Multisample | Sample, text).
struct ResourceKey {
    std::string kind;
    std::string text;        // file keys
    std::int64_t bank = -1;  // Program keys
    std::int64_t slot = -1;

    static ResourceKey program(std::int64_t bank, std::int64_t slot);
    static ResourceKey file(std::string_view kind, std::string text);
    bool is_program() const noexcept { return kind == PROGRAM; }
    // [kind, bank, slot] or [kind, text]
    Json to_json() const;
    auto operator<=>(const ResourceKey&) const = default;
    bool operator==(const ResourceKey&) const = default;
};

struct ResourceReference {
    ResourceKey owner;
    std::string field;   // "multisample", "subBank2", "zone" or "alias"
    ResourceKey target;
    std::int64_t index = -1;
    std::string confidence{DECODED};

    bool resolved() const noexcept { return confidence == DECODED; }
    bool operator==(const ResourceReference&) const = default;
};

struct MultisampleFacts {
    std::string name;
    std::optional<std::int64_t> index;
    bool operator==(const MultisampleFacts&) const = default;
};

struct ResourceIndex {
    std::vector<ResourceReference> references;
    InsertionMap<std::string, MultisampleFacts> multisamples;
    std::set<std::string> samples;
    std::map<ResourceKey, std::vector<std::int64_t>> expansions;
    std::vector<ResourceKey> damaged;
    std::vector<std::string> notes;

    std::vector<ResourceReference> refs_to(const ResourceKey& target) const;
    std::vector<ResourceReference> refs_from(const ResourceKey& owner) const;
    bool operator==(const ResourceIndex&) const = default;
};

struct ResourceInputs {
    std::vector<std::pair<std::string, KmpInfo>> kmps;  // KMP id and its contents, inventory order
    std::vector<std::string> ksf_ids;                   // repeats allowed
    std::map<std::string, sample_uses::Alias> aliases;  // alias sample id -> how it resolves
    std::optional<std::string> userbank_uuid;
    std::int64_t unreadable_kmps = 0;
};

ResourceIndex build_resource_index(ByteView primary, const ReferenceIndex& index, const ResourceInputs& inputs);

}  // namespace quorvex::ref_index

template <>
struct std::hash<quorvex::ref_index::Coord> {
    std::size_t operator()(const quorvex::ref_index::Coord& coord) const noexcept {
        return quorvex::ref_index::CoordHash{}(coord);
    }
};
