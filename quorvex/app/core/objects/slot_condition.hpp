// slot_condition: whether a bank slot is free, holds a sound, or holds an edited Init.
//
// A slot is free when it holds an Init record: an object whose content (identity tag and name
// left out) equals a known Init record. Known Init records come from the table compiled into the
// engine and from Init copies that a file holds many times over. This module holds the content
// keys, the known-Init collection and the verdict of one slot; the Program writer asks it which
// Init Program slots are free. The per-file caches and bank-wide verdicts are not here yet.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "utils/byte_view.hpp"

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
    // Keys summed over all groups.
    std::size_t size() const;
    bool operator==(const KnownInits&) const = default;
};

// The Init records compiled into the engine; a new instance on each call.
KnownInits compiled_known();
// Content keys that at least `min_copies` records of the file share within one kind, tag and
// size: Init-named records, and blank-named Programs and Combinations that hold something.
KnownInits in_file_known(const PcgInventory& inventory, ByteView data, std::string_view platform = "",
                         int min_copies = MIN_COPIES, bool include_set_objects = true);

// The verdict of one slot: FREE, SOUND or EDITED_INIT. `record` absent when the bytes are not at
// hand; `known` absent for no known Inits.
std::string_view slot_condition(std::string_view kind, std::string_view tag, std::int64_t size,
                                std::string_view name, std::optional<ByteView> record, const KnownInits* known);
bool is_free(std::string_view state);

}  // namespace slot_occupancy

}  // namespace quorvex
