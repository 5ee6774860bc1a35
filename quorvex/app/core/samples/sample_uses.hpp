// sample_uses: the keys by which the engine names a set's sample files, which zones play each
// sample, and which Programs and Combinations play each multisample.
//
// Every .KSF and .KMP file of a set folder is named by its sample id (its path inside the set
// folder, "/" between parts, case as on disk); multisamples find their samples in the folder
// named after the .KMP, ignoring case, through the KSF lookup built here. The zone map follows
// each zone to its sample, alias stubs to the sample that holds their audio, and the Program and
// Combination walks tie the set's sounds to its .KMP files. The reference index, the doctor, the
// sample audition and the sample inventory all key files this way, so a file has one key
// everywhere. Nothing here reads the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/slot_condition.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {
struct PcgInventory;
}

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

// --- Program and Combination sample uses ---

// One Program or Combination of a set; equal by .PCG file name, device bank id and slot.
struct ProgramRef {
    std::string pcg;  // file name of the set's .PCG
    std::int64_t device_bank_id = 0;
    std::int64_t slot = 0;
    std::string bank_label;
    std::string name;  // trimmed

    // "<bank label> <slot, at least three digits>".
    std::string where() const;
    bool operator==(const ProgramRef& other) const {
        return pcg == other.pcg && device_bank_id == other.device_bank_id && slot == other.slot;
    }
};
// Orders references by their identity (pcg, device bank id, slot) for map keys.
struct ProgramRefLess {
    bool operator()(const ProgramRef& a, const ProgramRef& b) const;
};

// One object met by a walk: its reference and its record (a view into the .PCG's bytes).
struct ObjectBlob {
    ProgramRef ref;
    ByteView record;
};

using PlaceholderTest = std::function<bool(std::string_view name)>;
// Receives each object in walk order; false stops the walk.
using ObjectVisitor = std::function<bool(const ProgramRef&, ByteView)>;

// Walks the occupied slots of one kind ("Program" or "Combination") in bank and slot order,
// handing each to `visit` as it is reached. A slot with an empty name is never produced; with
// slot states the "free" ones are passed over, otherwise `is_placeholder` decides.
void iter_objects(std::string_view object_type, const std::string& pcg_path, const PcgInventory& inventory,
                  ByteView data, const PlaceholderTest& is_placeholder,
                  const slot_occupancy::BankOccupancy* slot_conditions, const ObjectVisitor& visit);
void iter_program_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                        const PlaceholderTest& is_placeholder, const slot_occupancy::BankOccupancy* slot_conditions,
                        const ObjectVisitor& visit);
void iter_combi_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                      const PlaceholderTest& is_placeholder, const slot_occupancy::BankOccupancy* slot_conditions,
                      const ObjectVisitor& visit);
// The whole walk collected (records stay views into `data`).
std::vector<ObjectBlob> program_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                                      const PlaceholderTest& is_placeholder,
                                      const slot_occupancy::BankOccupancy* slot_conditions = nullptr);
std::vector<ObjectBlob> combi_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                                    const PlaceholderTest& is_placeholder,
                                    const slot_occupancy::BankOccupancy* slot_conditions = nullptr);

// Multisample number -> the .KMP ids that hold it, visited in their order.
using KmpByIndex = std::map<int, std::vector<std::string>>;

// Which Programs play which .KMP files.
struct ProgramUses {
    // .KMP id -> Program -> true when the Program reaches the file only through sub-bank 2.
    InsertionMap<std::string, InsertionMap<ProgramRef, bool, ProgramRefLess>> by_kmp;
    // Program -> the .KMP ids it plays.
    InsertionMap<ProgramRef, std::set<std::string>, ProgramRefLess> kmps_of;
    std::int64_t read = 0;       // Programs walked
    std::int64_t damaged = 0;    // Programs with a dangling sub-bank-2 zone
    std::int64_t unmatched = 0;  // (Program, number) pairs without a known .KMP
    std::set<int> exs_banks;     // expansion banks played
};

// (Program, true when a timbre with status INT points at it).
using ProgramVia = std::pair<ProgramRef, bool>;

// Which Combinations reach which .KMP files, through which Programs.
struct CombiUses {
    InsertionMap<std::string, InsertionMap<ProgramRef, std::vector<ProgramVia>, ProgramRefLess>> by_kmp;
    std::int64_t read = 0;
};

ProgramUses program_uses(std::span<const ObjectBlob> programs, const std::optional<std::string>& userbank_uuid,
                         const KmpByIndex& kmp_by_index);
// Needs the `programs` of the same set (program_uses first).
CombiUses combi_uses(std::span<const ObjectBlob> combis, const ProgramUses& programs);

// --- Users of samples ---

struct ProgramUserRow {
    std::vector<std::string> via;  // the given .KMP ids the Program plays, in the order given
    bool sub_bank2 = true;         // "subBank2": every one of them only through sub-bank 2
    bool operator==(const ProgramUserRow&) const = default;
};
struct CombiUserRow {
    std::vector<ProgramRef> via;  // the Programs it reaches them through, each once
    bool plays = false;           // "plays": one of them is played by an INT timbre
    bool operator==(const CombiUserRow&) const = default;
};
using ProgramUser = std::pair<ProgramRef, ProgramUserRow>;
using CombiUser = std::pair<ProgramRef, CombiUserRow>;

// The key texts under which callers pass the rows on in their replies.
inline constexpr std::string_view VIA_KEY = "via";
inline constexpr std::string_view SUB_BANK2_KEY = "subBank2";
inline constexpr std::string_view PLAYS_KEY = "plays";

// The sort key of users_of: (device bank id, slot).
std::pair<std::int64_t, std::int64_t> order(const ProgramRef& ref);

// The Programs and Combinations that use any of the given .KMP files, each list sorted by bank
// and slot (stable).
std::pair<std::vector<ProgramUser>, std::vector<CombiUser>> users_of(const std::vector<std::string>& kmp_ids,
                                                                     const ProgramUses& programs,
                                                                     const CombiUses& combis);

}  // namespace quorvex::sample_uses
