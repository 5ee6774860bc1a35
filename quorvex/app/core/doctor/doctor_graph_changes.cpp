// What each reference of a graph really plays, and which references play something else after a
// change: a decoded in-file reference by the content of its target, any other by its place.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/doctor/doctor_graph.hpp"
#include "core/objects/object_fingerprint.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::doctor_graph {

namespace {

// edge_targets skips an edge whose field is not listed here, so changed_edges never reports one. A
// new kind of reference has to be added here to be followed.
inline constexpr std::array<std::string_view, 5> CHANGE_FIELDS{"timbre", "drumTrack", "setList", "kit", "wsq"};

std::string change_quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Part of the text that ReferenceKey prints, which is both hashed and sorted by. Bank 0 and slot 5
// end it as "bank=0, slot=5)".
std::string change_coord_printed(const Coord& coord) {
    return "Coord(kind='" + coord.kind + "', bank=" + std::to_string(coord.bank) + ", slot=" + std::to_string(coord.slot) +
           ")";
}

// A record that is no object is reported like one that lacks the member. The result points into
// the record and must not outlive it.
const Json& change_member(const Json& record, std::string_view key) {
    if (!record.is_object()) throw KeyError::missing(key);
    auto found = record.find(key);
    if (found == record.end()) throw KeyError::missing(key);
    return *found;
}

// A node record's number as a whole number; ValueError for anything that is none.
std::int64_t change_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Unsigned first: is_number_integer holds for unsigned numbers too.
    if (value.is_number_unsigned()) {
        // An unsigned number above the signed range matches none of the later branches and ends at
        // the throw, instead of wrapping to a negative one.
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // NaN, infinities and values outside 64 bits fall through to the throw; others lose their
        // fraction, so 4.7 becomes 4.
        if (std::isfinite(number) && number < 9223372036854775808.0 && number >= -9223372036854775808.0)
            return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        const std::string text = strip_unicode(value.get<std::string>());
        std::string_view digits = text;
        const bool minus = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // With at most 18 digits the sum below stays under 10^18 and cannot overflow. Longer texts
        // are refused, even those whose value would fit.
        if (all_ascii_digits(digits) && digits.size() <= 18) {
            std::int64_t number = 0;
            // "-12" comes here as "12": 1, then 1 * 10 + 2 = 12, and the sign is put back on
            // return.
            for (char c : digits) number = number * 10 + (c - '0');
            return minus ? -number : number;
        }
    }
    throw ValueError("invalid literal for int() with base 10: " + dump_json(value));
}

}  // namespace

// Names a Set List slot by file and numbers. As in the two functions below, only the members of
// the chosen kind are filled and the rest keep their defaults.
EdgeOwner EdgeOwner::set_list(std::string file, std::int64_t list, std::int64_t slot) {
    EdgeOwner owner;
    owner.kind = Kind::SetList;
    owner.file = std::move(file);
    owner.list = list;
    owner.slot = slot;
    return owner;
}

// Names an object by its identity and not by its place, so its references keep their key if it
// moves to another bank or slot with the same identity.
EdgeOwner EdgeOwner::of_identity(std::string id) {
    EdgeOwner owner;
    owner.kind = Kind::Identity;
    owner.identity = std::move(id);
    return owner;
}

// Used by edge_targets when there is no identity map or it has no identity for the object. Such an
// owner gets another key as soon as it moves.
EdgeOwner EdgeOwner::at(Coord coord) {
    EdgeOwner owner;
    owner.kind = Kind::Place;
    owner.coord = std::move(coord);
    return owner;
}

// Each kind prints in its own shape: a bracketed list for a Set List slot, a quoted id for an
// identity, a Coord text for a place.
std::string EdgeOwner::printed() const {
    switch (kind) {
    case Kind::SetList:
        return "(" + change_quoted(ref_index::SET_LIST) + ", " + change_quoted(file) + ", " + std::to_string(list) + ", " +
               std::to_string(slot) + ")";
    case Kind::Identity: return change_quoted(identity);
    case Kind::Place: break;
    }
    return change_coord_printed(coord);
}

// This text feeds ReferenceKeyHash and sets the order of changed_edges, so a new format also
// changes the order in which changes are reported.
std::string ReferenceKey::printed() const {
    return "(" + change_quoted(file) + ", " + owner.printed() + ", " + change_quoted(field) + ", " + std::to_string(index) +
           ")";
}

std::size_t ReferenceKeyHash::operator()(const ReferenceKey& key) const noexcept {
    try {
        return std::hash<std::string>{}(key.printed());
    } catch (...) {
        // Printing allocates and may throw, which a noexcept function must not let out. A hash of
        // 0 is valid and costs no more than a collision.
        return 0;
    }
}

// Reads a node's item back into a place. Throws KeyError if a member is absent and ValueError if a
// number cannot be read, so it must not be called with a Set List slot's record, which has no
// item.
Coord coord_of(const Json& node) {
    const Json& item = change_member(node, "item");
    const Json& kind_value = change_member(node, "kind");
    const std::string kind = kind_value.is_string() ? kind_value.get<std::string>() : dump_json(kind_value);
    // Drum kits and wave sequences have a single position and no bank: position 12 gives bank -1
    // and slot 12.
    if (kind == ref_index::DRUM_KIT || kind == ref_index::WAVE_SEQUENCE)
        return Coord{kind, -1, change_number(change_member(item, "position"))};
    return Coord{kind, change_number(change_member(item, "bank")), change_number(change_member(item, "slot"))};
}

// For each followed edge this works out who refers (the key) and what is played (the description).
// Two maps made before and after a change can then be compared by changed_edges. An edge whose
// source or target has no node throws KeyError.
TargetMap edge_targets(const Graph& graph, const ref_index::ReferenceIndex& index, ByteView data,
                       const object_fingerprint::IdentityMap* identities) {
    TargetMap out;
    // Many edges may share a target, so its key is worked out once per call. A target without a
    // key is kept as well and is not asked for again.
    std::map<Coord, std::optional<std::string>> keys;
    for (const auto& [source_id, list] : graph.uses)
        for (const Edge& edge : list) {
            if (std::find(CHANGE_FIELDS.begin(), CHANGE_FIELDS.end(), edge.field) == CHANGE_FIELDS.end()) continue;
            const Json* source = graph.nodes.find(edge.source);
            if (source == nullptr) throw KeyError::missing(edge.source);
            ReferenceKey key;
            key.file = std::string(ref_index::PRIMARY);
            key.field = edge.field;
            key.index = edge.index;
            const Json& source_kind = change_member(*source, "kind");
            if (source_kind.is_string() && source_kind.get<std::string>() == SET_LIST_SLOT) {
                auto file = source->find("file");
                // A slot's own file replaces the primary one in the key, so equal list and slot
                // numbers in two files stay apart.
                if (file != source->end() && file->is_string()) key.file = file->get<std::string>();
                key.owner = EdgeOwner::set_list(key.file, change_number(change_member(*source, "list")),
                                                change_number(change_member(*source, "slot")));
            } else {
                Coord owner = coord_of(*source);
                std::optional<object_fingerprint::ObjectFingerprint> identity;
                if (identities != nullptr) identity = identities->at(owner);
                key.owner = identity ? EdgeOwner::of_identity(identity->id) : EdgeOwner::at(std::move(owner));
            }
            const Json* target_record = graph.nodes.find(edge.target);
            if (target_record == nullptr) throw KeyError::missing(edge.target);
            Coord target = coord_of(*target_record);
            TargetDescription description;
            // Content is compared only for a decoded target inside the file. The rest, including a
            // timbre whose status is external, keep their place as the description.
            if (!edge.in_file || edge.confidence != ref_index::DECODED ||
                (edge.field == "timbre" && is_external_status(edge.status))) {
                description.at = std::move(target);
            } else {
                description.by_content = true;
                auto cached = keys.find(target);
                if (cached == keys.end()) cached = keys.emplace(target, index.semantic_key(data, target)).first;
                description.key = cached->second;
            }
            out.set(key, std::move(description));
        }
    return out;
}

// Walks the references of before: one that is gone or described differently in after is reported,
// one found only in after is not. References of dropped owners are passed over, since their loss
// is expected by the caller.
std::vector<ReferenceKey> changed_edges(const TargetMap& before, const TargetMap& after,
                                        const std::set<EdgeOwner>& dropped_owners) {
    std::vector<std::pair<std::string, ReferenceKey>> changed;
    for (const auto& [key, description] : before) {
        if (dropped_owners.count(key.owner) > 0) continue;
        const TargetDescription* now = after.find(key);
        if (now == nullptr || !(*now == description)) changed.emplace_back(key.printed(), key);
    }
    // Sorts by printed text, which gives the same order on every run. Numbers compare as text, so
    // index 10 comes ahead of index 2 for the same owner and field.
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ReferenceKey> out;
    out.reserve(changed.size());
    for (auto& [printed, key] : changed) out.push_back(std::move(key));
    return out;
}

}  // namespace quorvex::doctor_graph
