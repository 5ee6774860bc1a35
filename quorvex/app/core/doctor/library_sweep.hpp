// library_sweep: the records the library clean-up stands on.
//
// Objects of an imported set travel through the sweep as Items (what the user sees) with their
// record bytes, compared by the content keys of core/pcg/content_keys.hpp. Beside them: the
// placeholder-multisample test and the grouping of keyed items into duplicate groups. Reading a
// set's objects and the sweep itself build on these; nothing here reads a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::library_sweep {

// One swept object as the user sees it. Equality and hashing leave `set_name` out.
struct Item {
    std::string kind;   // "Program", "Combination", "DrumKit", "WaveSequence", "Multisample", "Sample"
    std::string where;  // where the object sits, in the user's words
    std::string name;
    std::int64_t bank = -1;  // the keyboard's bank id; -1 when none
    std::int64_t slot = -1;  // slot index or number; -1 when none
    std::string set_name;    // the imported set it comes from

    bool operator==(const Item& other) const noexcept {
        return std::tie(kind, where, name, bank, slot) == std::tie(other.kind, other.where, other.name, other.bank, other.slot);
    }
    // {"kind", "where", "name", "bank" (when >= 0), "slot" (when >= 0), "set" (when not empty)}
    Json to_json() const;
};

// One swept object with the bytes its key is computed over and where its name lies in them.
struct SweepEntry {
    Item item;
    Bytes record;
    std::optional<std::int64_t> name_at;
};

// The swept objects of one set.
struct SetObjects {
    std::string name;
    std::vector<SweepEntry> programs;
    std::vector<SweepEntry> combis;
    std::vector<SweepEntry> kits;
    std::vector<SweepEntry> wave_sequences;
    // (reference type: 1 Program, 0 Combination; bank; patch) of every Set List slot reference.
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> set_list_refs;
    bool has_set_lists = false;
};

// A multisample of a set as the sweep sees it.
struct MultisampleEntry {
    std::optional<std::int64_t> index;
    std::string name;
};

// The samples side of one set.
struct SampleSide {
    std::vector<std::pair<std::string, MultisampleEntry>> kmps;
    std::set<std::string> program_kmps;
    std::set<std::string> zone_samples;
    std::vector<std::string> all_samples;
    std::function<std::optional<std::int64_t>(const std::string&)> sample_number =
        [](const std::string&) { return std::optional<std::int64_t>(); };
    std::set<Bytes> own_fields;
};

// The keyboard's placeholder multisample: index 0 and a name that begins with "newms" in any case.
bool korg_placeholder_ms(const MultisampleEntry& info);

// The groups of items whose key occurs twice or more, in the order their keys first appear.
template <typename Key>
std::vector<std::vector<Item>> duplicate_groups(const std::vector<std::pair<Item, Key>>& keyed) {
    std::map<Key, std::size_t> group_of;
    std::vector<std::vector<Item>> groups;
    for (const auto& [item, key] : keyed) {
        auto [it, added] = group_of.emplace(key, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(item);
    }
    std::vector<std::vector<Item>> out;
    for (auto& group : groups)
        if (group.size() >= 2) out.push_back(std::move(group));
    return out;
}

// ---- Reading a set's objects and the sweep ----------------------------------------------------

// Slot states by (object type, bank label, slot index) and by (kind, number); "free" leaves a slot out.
using BankStates = std::map<std::tuple<std::string, std::string, std::int64_t>, std::string>;
using NumberStates = std::map<std::pair<std::string, std::int64_t>, std::string>;
using PlaceholderTest = std::function<bool(std::string_view name)>;

// True when a slot counts as empty: by its state when the map holds one, else by its name.
template <class Key>
bool left_out(const std::map<Key, std::string>* states, const Key& key, std::string_view name,
              const PlaceholderTest& is_placeholder) {
    if (states != nullptr && !states->empty())
        if (auto state = states->find(key); state != states->end()) return state->second == "free";
    return is_placeholder(name);
}

// The set's Programs, Combinations, Drum Kits and Wave Sequences that hold a sound (free,
// placeholder, blank and cut-short records left out) and its Set List references.
SetObjects read_set_objects(const std::string& set_name, const PcgInventory& inventory, ByteView data,
                            const PlaceholderTest& is_placeholder, const BankStates* slot_conditions = nullptr,
                            const NumberStates* set_states = nullptr);

// {"set", "counts", "hasSetLists", "duplicates", "unused", "notUsedBy"} of one set; `samples`
// null when the set has no sample files.
Json find(const SetObjects& objects, const SampleSide* samples = nullptr);

// {"programs", "combinations"}: groups of equal content taken from at least two sets.
Json across_sets(const std::vector<const SetObjects*>& sets);

}  // namespace quorvex::library_sweep

template <>
struct std::hash<quorvex::library_sweep::Item> {
    std::size_t operator()(const quorvex::library_sweep::Item& item) const noexcept;
};
