// duplicates: what one imported set holds twice and what it shares with the user's other sets.
//
// Each set enters as a SetSide: its primary .PCG bytes, their reference index and its sample
// files. Objects are identical when their records match apart from name and bank tag (content
// key), equivalent when they also match through what they point at (deep key). Multisamples are
// compared by their .KMP parameters, zone layout and zone audio; samples by an audio key that the
// caller supplies, asked only for samples whose sizes meet. Objects that play their set's own
// user samples never count as shared across sets. Nothing here writes anything.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex::object_fingerprint {
class IdentityMap;
}

namespace quorvex::duplicates {

using ref_index::Coord;

inline constexpr std::string_view IDENTICAL = "identical";
inline constexpr std::string_view EQUIVALENT = "equivalent";

// Sample id -> file path, in the order first set (a later path of one id replaces it in place).
class PathMap {
public:
    void set(const std::string& id, std::string path);
    const std::string* find(const std::string& id) const;
    const std::vector<std::pair<std::string, std::string>>& items() const noexcept { return items_; }
    std::vector<std::string> ids() const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
    std::unordered_map<std::string, std::size_t> at_;
};

class SetSide {
public:
    std::string name;   // the set's package id
    std::shared_ptr<const ref_index::ReferenceIndex> index;
    std::shared_ptr<const Bytes> data;  // the bytes `index` was built from
    std::string library;
    std::string label;  // the set's display name
    std::shared_ptr<const object_fingerprint::IdentityMap> identities;
    std::set<ref_index::Owner> free;
    std::vector<std::pair<std::string, KmpInfo>> kmps;
    PathMap ksf_paths;
    PathMap kmp_paths;
    SetRef set;            // the set its files are read from (none: by their paths)
    std::string platform;  // "duderu", "nautilus" or ""
    std::optional<std::string> userbank;

    // Content key; none when the index holds no object there. Kept once asked.
    std::optional<std::string> content(const Coord& coord);
    // Semantic key, "|", the digest of the object's sorted references; none without a semantic key.
    std::optional<std::string> deep(const Coord& coord);
    // Whether the object, or a Program it reaches through retargetable references, plays this
    // set's own user samples by its zones. The answer does not depend on the order of questions;
    // a fault while working it out keeps nothing.
    bool plays_own_samples(const Coord& coord);
    // The objects worth comparing, ascending: not free, named, not blank. Worked out once: a side's
    // index, bytes and free slots do not change after it is built.
    const std::vector<Coord>& objects() const;

private:
    bool plays_by_zones(const Coord& coord);
    std::map<Coord, std::optional<std::string>> content_;
    std::map<Coord, std::optional<std::string>> deep_;
    std::map<Coord, bool> own_;
    std::map<Coord, bool> by_zones_;
    mutable std::optional<std::vector<Coord>> objects_;
};

// The set's free (Init) slots as (kind, bank, slot).
std::set<ref_index::Owner> free_slots(const ref_index::ReferenceIndex& index, ByteView data,
                                      const slot_occupancy::KnownInits& known);

// The members of every key held twice or more, keys ascending, members in arrival order; an
// empty key groups nothing.
template <typename Member>
std::vector<std::vector<Member>> group(const std::vector<std::pair<Member, std::optional<std::string>>>& items) {
    std::unordered_map<std::string, std::vector<Member>> by_key;
    std::vector<std::string> keys;
    for (const auto& [member, key] : items) {
        if (!key || key->empty()) continue;
        auto [it, added] = by_key.try_emplace(*key);
        if (added) keys.push_back(*key);
        it->second.push_back(member);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::vector<Member>> out;
    for (const std::string& key : keys) {
        auto& members = by_key[key];
        if (members.size() >= 2) out.push_back(std::move(members));
    }
    return out;
}

struct KindTiers {
    std::string kind;
    std::vector<std::vector<Coord>> identical;
    std::vector<std::vector<Coord>> equivalent;
};
// One entry per object kind, in the index's kind order.
std::vector<KindTiers> object_tiers(SetSide& side);

// MSP1 byte 17, the first 6 bytes of each 18-byte RLP1 record, RLP2 and RLP3, in hex, joined by
// "|"; none for no path, a file that cannot be read, or no usable MSP1 / RLP1. The file is read as a
// file of `set` (none: by its path).
std::optional<std::string> kmp_parameters(const std::optional<std::string>& path, const SetRef& set = {});

using Payload = std::function<std::optional<std::string>(const std::string& sample_id)>;
// Multisample ids stored twice: same parameters and zone layout, then the same audio zone by zone.
std::vector<std::vector<std::string>> multisample_groups(SetSide& side, const Payload& payload);

using Member = std::pair<std::string, std::string>;  // set id, sample id
using PayloadOf = std::function<std::optional<std::string>(const std::string& set, const std::string& sample)>;
using SizeOf = std::function<std::int64_t(const std::string& set, const std::string& sample)>;
// Samples with the same audio key, asked only for sizes that the first side holds with another.
std::vector<std::vector<Member>> sample_groups(const std::vector<SetSide*>& sides, const PayloadOf& payload_of,
                                               const SizeOf& size_of);

using ObjectMember = std::pair<std::string, Coord>;  // set id, object
// Per object kind, the objects of the first side that another side holds with the same platform,
// content and deep keys; objects playing their own samples left out.
std::vector<std::pair<std::string, std::vector<std::vector<ObjectMember>>>> across_sets(
    const std::vector<SetSide*>& sides);

using Describe = std::function<Json(SetSide& side, const Coord& coord)>;
// {"objects", "counts", "multisamples", "samples", "acrossSets"} of the first side.
Json report(const std::vector<SetSide*>& sides, const PayloadOf& payload_of, const SizeOf& size_of,
            const Describe& describe);

// "duderu" for byte 4 = 104, "nautilus" for 221, else "".
std::string platform_of(ByteView data);

}  // namespace quorvex::duplicates
