// slot_condition: whether a bank slot is free, holds a sound, or holds an edited Init.
//
// A slot is free when it holds an Init record: an object whose content (identity tag and name
// left out) equals a known Init record. Known Init records come from the table compiled into the
// engine and from Init-named copies that a file holds many times over. This module holds the
// content keys, the known-Init collection, the verdict of one slot, the walks over a .PCG's
// records, and the verdicts of whole files (Program and Combination banks, Drum Kits and Wave
// Sequences). The known Inits and the bank verdicts of a file are cached per file stamp for the
// life of the process; callers share the cached values read-only.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/pcg/init_names.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_value.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

struct PcgInventory;

namespace slot_occupancy {

inline constexpr std::string_view FREE = "free";
inline constexpr std::string_view EDITED_INIT = "editedInit";
inline constexpr std::string_view SOUND = "sound";
inline constexpr std::array<std::string_view, 3> STATES{FREE, EDITED_INIT, SOUND};

inline constexpr std::string_view PROGRAM = "Program";
inline constexpr std::string_view COMBINATION = "Combination";
inline constexpr std::string_view DRUM_KIT = "DrumKit";
inline constexpr std::string_view WAVE_SEQUENCE = "WaveSequence";

using quorvex::INIT_COMBI_NAMES;
using quorvex::INIT_PROGRAM_NAMES;

inline constexpr std::size_t LEAD_SIZE = 4;
inline constexpr std::size_t NAME_SIZE = 24;
inline constexpr std::string_view KIT_TAG = "DBK1";
inline constexpr std::string_view WAVE_SEQUENCE_TAG = "WBK1";
inline constexpr int MIN_COPIES = 8;

// The kind a label names: "comb..." Combination, "drumkit"/"kit"/"dbk1" Drum Kit,
// "wavesequence"/"wsq"/"wbk1" Wave Sequence, anything else Program (after trimming, lowering and
// removing spaces).
std::string_view kind_of(std::string_view object_type);
// The name, trimmed and case-folded, is one of the kind's Init names (or "init", "initprogram",
// "initcombi").
bool is_init_name(std::string_view kind, std::string_view name);
// Empty, or any kind's Init name.
bool is_placeholder_name(std::string_view name);
// "duderu", "nautilus" or "" for a kind and record size.
std::string_view platform_of(std::string_view kind, std::int64_t size);

// "<length>:<sha1>" of the record with its lead and (when `name_at` is inside) its name zeroed.
std::string content_key(ByteView record, std::optional<std::int64_t> name_at);
// The content key of a record of that kind (a Drum Kit's name stands at 0 and it has no lead).
std::string record_key(std::string_view kind, ByteView record);
// "<length>:hd1:<sha1>" over the HD-1 part of a 4954/4960-byte Program; absent for other sizes.
std::optional<std::string> hd1_key(ByteView record);
// The record key, then for a Program of a "PBK1" bank its HD-1 key when it has one.
std::vector<std::string> init_keys(std::string_view kind, std::string_view tag, ByteView record);
// An HD-1 Program whose first-zone kind bytes are 1 and whose 16 zone fields are all empty.
bool hd1_init_zones(ByteView record);

// (platform, kind, tag, size): a group of known Init keys.
using InitGroup = std::tuple<std::string, std::string, std::string, std::int64_t>;

// Known Init records: content keys per group, and whether the HD-1 zone test applies.
struct KnownInits {
    std::map<InitGroup, std::set<std::string>> table;
    bool hd1_guard = true;

    void add(std::string_view platform, std::string_view kind, std::string_view tag, std::int64_t size,
             const std::set<std::string>& keys);
    // Adds the other's keys (not its guard) and returns this one, so calls chain.
    KnownInits& update(const KnownInits& other);
    // The union over every platform of the keys for a kind, tag and size.
    std::set<std::string> keys_for(std::string_view kind, std::string_view tag, std::int64_t size) const;
    // Whether any platform's group of that kind, tag and size holds the key (keys_for without the copy).
    bool holds(std::string_view kind, std::string_view tag, std::int64_t size, const std::string& key) const;
    // Keys summed over all groups.
    std::size_t size() const;
    bool operator==(const KnownInits&) const = default;
};

// The Init records compiled into the engine; a new instance on each call.
KnownInits compiled_known();
// Content keys that at least `min_copies` Init-named records of the file share within one kind,
// tag and size. Only Init-named records count: many equal unnamed records are the user's sounds
// (a bank of one copied sound), and taking them for Inits would offer them to be overwritten.
KnownInits in_file_known(const PcgInventory& inventory, ByteView data, std::string_view platform = "",
                         int min_copies = MIN_COPIES, bool include_set_objects = true);

// The verdict of one slot: FREE, SOUND or EDITED_INIT. `record` absent when the bytes are not at
// hand; `known` absent for no known Inits.
std::string_view slot_condition(std::string_view kind, std::string_view tag, std::int64_t size,
                                std::string_view name, std::optional<ByteView> record, const KnownInits* known);
bool is_free(std::string_view state);

// ---------------------------------------------------------------------------------------------
// Record walks

// One Program or Combination slot with its record bytes (a view into the walked data).
struct BankRecord {
    std::string_view kind;   // the bank map's object type
    std::string_view tag;    // its chunk tag, "" when it has none
    std::int64_t size = 0;   // the bank's record size
    std::string label;       // the bank's label, else its device bank id as text
    std::int64_t index = 0;  // the slot's index
    std::string_view name;   // the slot's name as the inventory holds it
    ByteView record;         // `size` bytes from the slot's offset (fewer at the end; none without data)
};
// Every slot of the Program and Combination banks, banks in inventory order, slots in bank order.
// Views point into `inventory` and `data`.
std::vector<BankRecord> bank_records(const PcgInventory& inventory, ByteView data);

// One Drum Kit or Wave Sequence with its record bytes.
struct SetObjectRecord {
    std::string_view kind;       // DRUM_KIT or WAVE_SEQUENCE
    std::string_view tag;        // KIT_TAG or WAVE_SEQUENCE_TAG
    std::int64_t size = 0;
    std::int64_t position = 0;   // its number among the records of its kind
    std::string name;
    ByteView record;             // a Drum Kit's from 4 bytes after its place, a Wave Sequence's from its place
};
// Drum Kits in number order, then Wave Sequences; numbers without a record, and records cut short
// by the end of the data, are left out but keep their number. Nothing without data or chunks; a
// kind whose places cannot be worked out gives nothing.
std::vector<SetObjectRecord> set_object_records(const PcgInventory& inventory, ByteView data);
// The name in a record: NAME_SIZE bytes from `at`, cut at the first zero, ASCII only, trimmed.
std::string record_name(ByteView record, std::size_t at);

// ---------------------------------------------------------------------------------------------
// Verdicts of a file

// A file as the caches know it: the key of its mark (mark_key), so two stamps are one exactly when
// same_file tells the files one. A link and its file, or two spellings of one path, are one file,
// and a copy is another; a rewritten file gets a new stamp, even at the same size with its times
// put back on a drive whose times cannot show it (its bytes then tell), so nothing cached is ever
// invalidated in place.
struct FileStamp {
    std::string key;
    auto operator<=>(const FileStamp&) const = default;
};
FileStamp stamp_of(const FileMark& mark);
// Absent when the file's status cannot be read (missing, no permission). A file of `set` is looked
// at beneath the folder held for it; one of no set (SetRef{}) as the engine's own, else as named.
// Where its identity cannot show a rewrite, its bytes are read and digested.
std::optional<FileStamp> file_stamp(const SetRef& set, const std::filesystem::path& path);

// A .PCG whose verdicts are asked: the set it is a file of (none: the engine's own copy, or a file
// the user named by itself) and its path. Every reader below reads it as a file of that set.
struct SetPcg {
    SetRef set;
    std::filesystem::path path;
};

namespace detail {
inline std::string_view key_part(const std::string& text) { return text; }
inline std::string_view key_part(std::string_view text) { return text; }
template <class Number>
    requires std::is_arithmetic_v<Number>
Number key_part(Number number) {
    return number;
}
// The key with its texts as views, so keys of texts and keys of views compare alike.
template <class Key>
auto key_view(const Key& key) {
    return std::apply([](const auto&... parts) { return std::tuple(key_part(parts)...); }, key);
}
// Orders keys by their views; lookups by a key of views make no copies of its texts.
struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return key_view(a) < key_view(b);
    }
};
}  // namespace detail

// Verdicts in walk order; a key met again keeps its place and takes the later verdict.
template <class Key>
class Verdicts {
public:
    void put(Key key, std::string_view verdict) {
        auto [where, added] = places_.try_emplace(key, entries_.size());
        if (added) entries_.emplace_back(std::move(key), verdict);
        else entries_[where->second].second = verdict;
    }
    std::optional<std::string_view> find(const Key& key) const { return find_place(key); }
    // The same for a key of views (a tuple of string_view for the texts): slot scans look up
    // thousands of slots per plan, and copying the texts of each key dominated them.
    template <class View>
        requires(!std::is_same_v<View, Key>)
    std::optional<std::string_view> find(const View& key) const {
        return find_place(key);
    }
    // The keys from `low` to `high` (both included) in key order, each with the place of its
    // verdict: walking the slots of one bank takes one search instead of one per slot.
    template <class View>
    auto range(const View& low, const View& high) const {
        return std::pair(places_.lower_bound(low), places_.upper_bound(high));
    }
    std::string_view verdict_at(std::size_t place) const { return entries_[place].second; }
    const std::vector<std::pair<Key, std::string_view>>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const Verdicts& other) const { return entries_ == other.entries_; }

private:
    template <class Any>
    std::optional<std::string_view> find_place(const Any& key) const {
        auto where = places_.find(key);
        if (where == places_.end()) return std::nullopt;
        return entries_[where->second].second;
    }

    std::vector<std::pair<Key, std::string_view>> entries_;
    std::map<Key, std::size_t, detail::KeyLess> places_;
};

// (kind, bank label, slot index) of a Program or Combination slot.
using BankSlotKey = std::tuple<std::string, std::string, std::int64_t>;
// The same key viewing texts held elsewhere, for lookups.
using BankSlotView = std::tuple<std::string_view, std::string_view, std::int64_t>;
// (kind, record number) of a Drum Kit or Wave Sequence.
using SetObjectKey = std::pair<std::string, std::int64_t>;
using BankOccupancy = Verdicts<BankSlotKey>;
using SetObjectOccupancy = Verdicts<SetObjectKey>;

// The in-file count of a file, cached per stamp and flag and shared read-only. The file is read
// only on a miss and only for what `inventory` and `data` do not give (an empty `data` counts as
// not given). A file that cannot be stamped is counted and not cached; one that cannot be read or
// is refused gives an empty, uncached instance.
std::shared_ptr<const KnownInits> file_known(const SetRef& set, const std::filesystem::path& path,
                                             const PcgInventory* inventory = nullptr,
                                             std::optional<ByteView> data = std::nullopt,
                                             bool include_set_objects = false);
// The Init copies file_known found in a file as a JSON value, for keeping beside the file's
// identity in its set's record; and back (none for a value that is not one).
Json known_inits_json(const KnownInits& known);
std::optional<KnownInits> known_inits_of(const Json& value);
// Takes `known` as file_known's answer (set objects not counted) for the file `path` while it is
// the file noted when it was last read whole (same_file of the identity `identity_text` names and,
// where that identity cannot show a rewrite, the digest `digest` noted with it), so that a later
// start need not read it again. False, with nothing taken, when it is another file now.
bool seed_file_known(const SetRef& set, const std::filesystem::path& path, const std::string& identity_text,
                     const std::string& digest, const KnownInits& known);
// The compiled Inits, the file's own Init copies and those of the other sources (each read and
// cached by file_known; an empty entry or one equal to `path` is skipped). The HD-1 zone test is
// switched off for a file an early DUDERU system saved.
KnownInits known_for_pcg(const SetPcg& file, const PcgInventory* inventory = nullptr,
                         std::optional<ByteView> data = std::nullopt, const std::vector<SetPcg>& other_sources = {},
                         bool include_set_objects = false);

// The verdict of every Program and Combination slot of one file. Without `data` the file at
// `file` (else the inventory's path, as a file of `file`'s set) is read; one that cannot be read gives no verdicts. Without
// `known`, known_for_pcg of the file and the other sources.
BankOccupancy bank_slot_conditions(const PcgInventory& inventory, std::optional<ByteView> data = std::nullopt,
                                   const KnownInits* known = nullptr, const SetPcg& file = {},
                                   const std::vector<SetPcg>& other_sources = {});
// The same for a file on disk, cached per stamp of the file and of the other sources (in any
// order; sources that cannot be stamped are left out) and shared read-only. On a miss the file is
// read once; `inventory` spares parsing it again.
std::shared_ptr<const BankOccupancy> cached_bank_slot_conditions(const SetPcg& file, const PcgInventory* inventory = nullptr,
                                                                 const std::vector<SetPcg>& other_sources = {});
// The verdict of every Drum Kit and Wave Sequence of one file, from its bytes. Without `known`,
// known_for_pcg with the file's own Init Drum Kits and Wave Sequences counted too.
SetObjectOccupancy set_object_states(const PcgInventory& inventory, ByteView data, const KnownInits* known = nullptr,
                                     const SetPcg& file = {}, const std::vector<SetPcg>& other_sources = {});

// How many verdicts of each state, in the order of STATES (0 for a state that does not occur).
using VerdictCounts = std::array<std::pair<std::string_view, std::int64_t>, 3>;
template <class Key>
VerdictCounts counts(const Verdicts<Key>& states) {
    VerdictCounts out{{{FREE, 0}, {EDITED_INIT, 0}, {SOUND, 0}}};
    for (const auto& [key, state] : states)
        for (auto& [name, count] : out)
            if (name == state) ++count;
    return out;
}

// The sentence naming slots that are named Init but hold edited settings ("" for none); repeated
// places are named once, at most six are listed.
std::string edited_inits_note(const std::vector<std::string>& places);

// How many files this module has read since the process started; lets tests see a cache hit.
std::uint64_t files_read();

}  // namespace slot_occupancy

}  // namespace quorvex
