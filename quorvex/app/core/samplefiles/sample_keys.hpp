// sample_keys: the keys by which the engine names a set's sample files, and which zones play
// each sample.
//
// Every .KSF and .KMP file of a set folder is named by its sample id (its path inside the set
// folder, "/" between parts, case as on disk); multisamples find their samples in the folder
// named after the .KMP, ignoring case, through the KSF lookup built here. The zone map follows
// each zone to its sample, and alias stubs to the sample that holds their audio. Nothing here
// reads the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/kmp_zone_map.hpp"

namespace quorvex::sample_uses {

// A map that keeps its keys in the order they were first added.
template <typename K, typename V, typename Less = std::less<K>>
class InsertionMap {
public:
    // The value under `key`, made (default) at the end when missing.
    V& operator[](const K& key) {
        auto [where, added] = places_.try_emplace(key, entries_.size());
        if (added) entries_.emplace_back(key, V{});
        return entries_[where->second].second;
    }
    const V* find(const K& key) const {
        auto where = places_.find(key);
        return where == places_.end() ? nullptr : &entries_[where->second].second;
    }
    V* find(const K& key) {
        auto where = places_.find(key);
        return where == places_.end() ? nullptr : &entries_[where->second].second;
    }
    bool contains(const K& key) const { return places_.count(key) != 0; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const InsertionMap& other) const { return entries_ == other.entries_; }

private:
    std::vector<std::pair<K, V>> entries_;
    std::map<K, std::size_t, Less> places_;
};

// (folder key, lower-cased file name) -> sample id.
using KsfLookup = std::map<std::pair<std::string, std::string>, std::string>;
// lower-cased file name -> every sample id with that name, ascending.
using KsfByName = std::map<std::string, std::vector<std::string>>;

// Most hops followed from one alias stub.
inline constexpr int MAX_ALIAS_DEPTH = 4;
inline constexpr std::string_view AMBIGUOUS = "alias target is ambiguous";

// One zone of one multisample that plays a sample file.
struct ZoneUse {
    std::string kmp;                       // id of the .KMP that holds the zone
    std::optional<std::uint32_t> index;    // the multisample's number
    std::string ms_name;
    int zone = 0;
    std::optional<int> low;
    int high = 0;
    int root = 0;
    int tune = 0;
    int level = 0;
    std::optional<std::string> via_alias;  // file name of the stub the zone reaches the sample through

    // This use reached through the alias stub `stub`.
    ZoneUse through(std::string stub) const;
    auto operator<=>(const ZoneUse&) const = default;
    bool operator==(const ZoneUse&) const = default;
};

// Sample id -> the zones that play it, in the order met.
using ZoneUses = InsertionMap<std::string, std::vector<ZoneUse>>;

// A zone that names a file its multisample's folder does not hold.
struct MissingZoneFile {
    std::string kmp;  // the .KMP id
    std::string ksf;  // the file name as the zone stores it
    bool operator==(const MissingZoneFile&) const = default;
};

struct ZoneMap {
    ZoneUses uses;
    std::vector<std::string> order;          // every key of `uses` once, in order of first use
    std::vector<MissingZoneFile> missing;
    std::vector<std::string> orphans;        // sample files no zone names, ascending
};

// How one alias stub resolves.
struct Alias {
    std::optional<std::string> target_file;  // the file name the stub names
    std::optional<std::string> target;       // the sample that holds the audio; absent when unresolved
    std::vector<std::string> chain;          // every file reached, ending with the target when resolved
    bool ambiguous = false;                  // a name fitted several files
    std::optional<std::string> problem;      // why the chain cannot be resolved

    bool operator==(const Alias&) const = default;
};

// The path with every backslash turned into "/"; nothing else changes.
std::string sample_id(std::string_view relative_path);
// The lower-cased part before the last "/"; "" when there is none.
std::string folder_key(std::string_view file_id);
// The lower-cased id without its last "." and what follows.
std::string kmp_folder_key(std::string_view kmp_id);
// The part after the last "/".
std::string file_name(std::string_view file_id);
// The two maps of a set's sample ids; of ids equal but for case the last one wins in the first.
std::pair<KsfLookup, KsfByName> build_ksf_lookup(const std::vector<std::string>& ids);

// --- Zone map and alias chains ---

// A .KMP id and the multisample read from it.
using KmpEntry = std::pair<std::string, KmpInfo>;
// Sample id of each alias stub -> the file name it names (absent or empty: none).
using StubTargets = InsertionMap<std::string, std::optional<std::string>>;
using Aliases = InsertionMap<std::string, Alias>;

// Each zone's sample, sought only in its .KMP's own folder; zones naming no file are passed over.
ZoneMap zone_map(const std::vector<KmpEntry>& kmps, const KsfLookup& ksf_lookup);
// How every stub resolves, in the stubs' order.
Aliases resolve_aliases(const StubTargets& stub_targets, const KsfLookup& ksf_lookup, const KsfByName& by_name);
// One stub's chain: its own folder first, then the one file of that name in the set. A stub that
// is not among `stub_targets` is a KeyError.
Alias follow_alias(const std::string& stub, const StubTargets& stub_targets, const KsfLookup& ksf_lookup,
                   const KsfByName& by_name);
// Adds to each resolved target the zones of the stubs that reach it (marked with the stub's file
// name) and returns target -> the stubs that reach it, ascending.
std::map<std::string, std::vector<std::string>> propagate_alias_uses(ZoneUses& uses, const Aliases& aliases);

}  // namespace quorvex::sample_uses
