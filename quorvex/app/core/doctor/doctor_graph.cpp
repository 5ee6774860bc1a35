/*
 * Holds the uses / used-by graph in memory and answers walks over it. Each edge is stored twice,
 * under its source and under its target, so a walk can follow references either way by looking up
 * one list per node. A walk runs breadth first over small numbers instead of texts, then returns
 * views into the graph, which must therefore stay unchanged while the result is in use. The result
 * becomes JSON in two ways, as a value tree or as text written directly, and both must keep the
 * same members in the same order.
 */
#include "core/doctor/doctor_graph.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex::doctor_graph {

namespace {

// The node ids and use words one walk meets, numbered in the order met, so that the walk's sets
// and maps are indexed by number and each edge hashes one text (the node it leads to) at most.
// Open addressing over one array: a walk meets thousands of names and allocates for none.
class WalkNames {
public:
    // The slot count must stay a power of two, since probing uses size - 1 as a bit mask; grow()
    // keeps this by doubling.
    WalkNames() : slots_(1024, EMPTY) {}

    // Returns the number of the id and gives it the next free one when it is new. The table is
    // kept at most half full, so probing always ends at an empty slot or at the id: 1024 slots
    // take 512 names, and the call after that grows to 2048 first. Only the view is stored, so the
    // text behind it must outlive this object.
    std::uint32_t node(std::string_view id) {
        if ((names_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(id) & mask;; at = (at + 1) & mask) {
            const std::uint32_t number = slots_[at];
            if (number == EMPTY) {
                slots_[at] = static_cast<std::uint32_t>(names_.size());
                names_.push_back(id);
                return slots_[at];
            }
            if (names_[number] == id) return number;
        }
    }
    std::string_view name(std::uint32_t number) const { return names_[number]; }
    std::size_t size() const noexcept { return names_.size(); }
    // Uses are few ("timbre", "setList", "kit", ...): a short list beats a hash.
    std::uint32_t field(std::string_view word) {
        // Use words are numbered apart from node ids, so number 0 can stand for a node and for a
        // word at once.
        for (std::size_t at = 0; at < fields_.size(); ++at)
            if (fields_[at] == word) return static_cast<std::uint32_t>(at);
        fields_.push_back(word);
        return static_cast<std::uint32_t>(fields_.size() - 1);
    }

private:
    // Marks a free slot, and so can never be the number of a name.
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

    // Places every number again, because a name's slot depends on the mask. The names are known to
    // differ, so the first free slot is taken without comparing texts, and the numbers already
    // handed out stay as they are.
    void grow() {
        std::vector<std::uint32_t> wider(slots_.size() * 2, EMPTY);
        const std::size_t mask = wider.size() - 1;
        for (std::uint32_t number = 0; number < names_.size(); ++number) {
            std::size_t at = std::hash<std::string_view>{}(names_[number]) & mask;
            while (wider[at] != EMPTY) at = (at + 1) & mask;
            wider[at] = number;
        }
        slots_ = std::move(wider);
    }

    std::vector<std::uint32_t> slots_;
    // A name's number is its position here; names are only appended, so a number stays valid for
    // the whole walk.
    std::vector<std::string_view> names_;
    std::vector<std::string_view> fields_;
};

// (source, target, use, index) of an edge, by number.
struct WalkEdgeKey {
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    std::uint32_t field = 0;
    std::int64_t index = -1;
    bool operator==(const WalkEdgeKey&) const = default;
};

// Mixes all four fields into one word. The index is made unsigned before the multiplication, so -1
// wraps around in a defined way. The shifts at the end bring the high bits down, since the table
// uses only the low bits of the result. Equal hashes do no harm: the set compares whole keys.
std::size_t walk_edge_hash(const WalkEdgeKey& key) noexcept {
    std::uint64_t seed = (static_cast<std::uint64_t>(key.source) << 32) ^ key.target;
    seed ^= (static_cast<std::uint64_t>(key.field) << 48) ^ static_cast<std::uint64_t>(key.index) * 0x9e3779b97f4a7c15ULL;
    seed ^= seed >> 29;
    seed *= 0xbf58476d1ce4e5b9ULL;
    seed ^= seed >> 32;
    return static_cast<std::size_t>(seed);
}

// The edges a walk met, as a set of keys in one open-addressed array.
class WalkEdgeSet {
public:
    // Room for 4096 edges before the first growth; as with the names, the size must be a power of
    // two.
    WalkEdgeSet() : slots_(8192) {}

    // True when the key was not in the set.
    bool insert(const WalkEdgeKey& key) {
        // Growing comes before placing, so that place() always has a free slot at which its search
        // can end.
        if ((size_ + 1) * 2 > slots_.size()) grow();
        if (place(slots_, key)) {
            ++size_;
            return true;
        }
        return false;
    }

private:
    struct Slot {
        WalkEdgeKey key;
        // Needed because every key value, the default one included, could be a real edge: no key
        // can stand for an empty slot.
        bool used = false;
    };

    static bool place(std::vector<Slot>& slots, const WalkEdgeKey& key) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = walk_edge_hash(key) & mask;; at = (at + 1) & mask) {
            if (!slots[at].used) {
                slots[at] = Slot{key, true};
                return true;
            }
            if (slots[at].key == key) return false;
        }
    }

    void grow() {
        std::vector<Slot> wider(slots_.size() * 2);
        // The keys are already distinct, so the result of place() does not matter and size_ stays
        // the same.
        for (const Slot& slot : slots_)
            if (slot.used) place(wider, slot.key);
        slots_ = std::move(wider);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// An edge with the numbers of its ends, kept so that the final filter can look up both distances
// without hashing the ids again.
struct WalkMetEdge {
    const Edge* edge = nullptr;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
};

// Adds one to the count of `key`, keeping keys in the order first met.
void count_walk_key(Json& counts, const std::string& key) {
    auto found = counts.find(key);
    if (found == counts.end()) counts[key] = 1;
    else *found = found->get<std::int64_t>() + 1;
}

// Appends a member the object is known not to hold yet: objects of many members are built
// thousands of times per walk, and the checked insert searches the members before it.
template <typename Value>
void put_walk_member(Json::object_t& object, const char* key, Value&& value) {
    object.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Value>(value)));
}

// Writes the text of Edge::to_json() directly. Member order, the ", " and ": " separators and the
// conditions for "index" and the timbre members have to change in both places together.
void write_walk_edge(std::string& out, const Edge& edge) {
    out += "{\"from\": ";
    append_json_string(out, edge.source);
    out += ", \"to\": ";
    append_json_string(out, edge.target);
    out += ", \"use\": ";
    append_json_string(out, edge.field);
    out += ", \"confidence\": ";
    append_json_string(out, edge.confidence);
    out += edge.in_file ? ", \"inFile\": true" : ", \"inFile\": false";
    if (edge.index >= 0) {
        out += ", \"index\": ";
        out += std::to_string(edge.index);
    }
    if (edge.field == "timbre") {
        out += ", \"part\": ";
        out += std::to_string(edge.index + 1);
        out += ", \"status\": ";
        std::optional<std::string_view> label = status_label(edge.status);
        // A status without a label is written as its number in quotes, so 2 gives "2" and 1 gives
        // "INT".
        append_json_string(out, label ? std::string(*label) : std::to_string(edge.status));
        out += edge.status == 3 || edge.status == 4 ? ", \"external\": true}" : ", \"external\": false}";
    } else {
        out += '}';
    }
}

// A record's own text with "distance" added last; the rare record that holds "distance" itself
// (never one of the builder's) goes the slow way so that the key is not written twice.
void write_walk_node(std::string& out, const WalkNode& node) {
    if (node.record == nullptr) {
        out += "{\"id\": ";
        append_json_string(out, node.id);
    } else if (node.record->contains("distance")) {
        Json copy = Json::object();
        for (const auto& [key, value] : node.record->items())
            if (key != "distance") copy[key] = value;
        copy["distance"] = node.distance;
        append_json(out, copy);
        return;
    } else {
        // Remembers where the record starts, to tell an empty one apart: without its closing brace
        // it is a single character long, and a comma after it would break the JSON.
        const std::size_t opened = out.size();
        append_json(out, *node.record);
        out.pop_back();  // the closing brace
        if (out.size() > opened + 1) out += ", ";
    }
    if (node.record == nullptr) out += ", ";
    out += "\"distance\": ";
    out += std::to_string(node.distance);
    out += '}';
}

}  // namespace

// Callers must handle the empty result; those here fall back to the number as text.
std::optional<std::string_view> status_label(std::int64_t status) noexcept {
    switch (status) {
    case 0: return "Off";
    case 1: return "INT";
    case 3: return "EXT";
    case 4: return "EX2";
    default: return std::nullopt;
    }
}

bool is_external_status(std::int64_t status) noexcept { return status == 3 || status == 4; }

// Drum Kits and Wave Sequences are named by slot alone, so two coordinates of such a kind that
// differ only in bank give the same id.
std::string object_node(const Coord& coord) {
    if (coord.kind == ref_index::DRUM_KIT || coord.kind == ref_index::WAVE_SEQUENCE)
        return coord.kind + ":" + std::to_string(coord.slot);
    return coord.kind + ":" + std::to_string(coord.bank) + ":" + std::to_string(coord.slot);
}

std::string slot_node(std::string_view file, std::int64_t list_index, std::int64_t slot) {
    std::string out(SET_LIST_SLOT);
    out += ':';
    out += file;
    out += ':';
    out += std::to_string(list_index);
    out += ':';
    out += std::to_string(slot);
    return out;
}

std::string owner_node(const ref_index::Owner& owner, std::string_view file) {
    // The two numbers mean list and slot for a Set List owner, bank and slot for any other.
    const auto& [kind, first, second] = owner;
    if (kind == ref_index::SET_LIST) return slot_node(file, first, second);
    return object_node(Coord{kind, first, second});
}

std::string owner_node(const ref_index::ResourceKey& owner, std::string_view file) {
    if (owner.kind == ref_index::SET_LIST) return slot_node(file, owner.bank, owner.slot);
    // Multisamples and samples have no bank and slot to be named by; the key's text takes their
    // place.
    if (owner.kind == ref_index::MULTISAMPLE || owner.kind == ref_index::SAMPLE) return owner.kind + ":" + owner.text;
    return object_node(Coord{owner.kind, owner.bank, owner.slot});
}

Json Edge::to_json() const {
    Json out = Json::object();
    Json::object_t& members = out.get_ref<Json::object_t&>();
    // Nine is the most an edge can have: five fixed members, "index", and three more for a timbre.
    members.reserve(9);
    put_walk_member(members, "from", source);
    put_walk_member(members, "to", target);
    put_walk_member(members, "use", field);
    put_walk_member(members, "confidence", confidence);
    put_walk_member(members, "inFile", in_file);
    if (index >= 0) put_walk_member(members, "index", index);
    if (field == "timbre") {
        // Parts count from 1, so index 0 becomes part 1.
        put_walk_member(members, "part", index + 1);
        std::optional<std::string_view> label = status_label(status);
        put_walk_member(members, "status", label ? std::string(*label) : std::to_string(status));
        put_walk_member(members, "external", is_external_status(status));
    }
    return out;
}

std::vector<Edge> Graph::edges() const {
    std::vector<Edge> out;
    // Reads only the lists by source, because used_by holds the same edges a second time.
    for (const auto& [source, list] : uses) out.insert(out.end(), list.begin(), list.end());
    return out;
}

void Graph::add_edge(const Edge& edge) {
    uses.at_or_insert(edge.source).push_back(edge);
    used_by.at_or_insert(edge.target).push_back(edge);
}

void Graph::add_edge(Edge&& edge) {
    // The copy for used_by has to come first: after the move the edge's texts can no longer be
    // relied on.
    used_by.at_or_insert(edge.target).push_back(edge);
    std::vector<Edge>& leaving = uses.at_or_insert(edge.source);
    leaving.push_back(std::move(edge));
}

Json Graph::summary() const {
    Json kinds = Json::object();
    for (const auto& [id, record] : nodes) {
        auto kind = record.find("kind");
        // A record without a text "kind" is still counted, under the empty word, so the counts add
        // up to the number of nodes.
        count_walk_key(kinds, kind != record.end() && kind->is_string() ? kind->get<std::string>() : std::string());
    }
    Json fields = Json::object();
    Json confidence = Json::object();
    for (const auto& [source, list] : uses)
        for (const Edge& edge : list) {
            count_walk_key(fields, edge.field);
            count_walk_key(confidence, edge.confidence);
        }
    std::int64_t unresolved = 0;
    // Every confidence word other than these two counts as unresolved, a word not known here
    // included. This runs before the counts are moved into the result.
    for (const auto& [word, count] : confidence.items())
        if (word != ref_index::DECODED && word != "unverified") unresolved += count.get<std::int64_t>();
    Json out = Json::object();
    out["nodes"] = std::move(kinds);
    out["edges"] = std::move(fields);
    out["confidence"] = std::move(confidence);
    out["unresolved"] = unresolved;
    out["damagedPrograms"] = damaged;
    out["notes"] = notes;
    return out;
}

// Walks breadth first, once per direction. For "both" the two passes each begin at the start and
// never mix: what a used node is used by is not followed, only what it uses in turn. Distances,
// found nodes and met edges are shared by the passes, while the visited marks are kept per pass.
WalkResult Graph::walk(const std::string& start, std::string_view direction, std::int64_t depth, bool external) const {
    const Json* start_record = nodes.find(start);
    if (start_record == nullptr) throw KeyError::missing(start);
    if (std::find(DIRECTIONS.begin(), DIRECTIONS.end(), direction) == DIRECTIONS.end())
        throw ValueError("direction must be one of uses, usedBy, both");
    // Out-of-range depths are corrected, not refused: 20 becomes 8 and -5 becomes 0, and the
    // result reports the corrected value.
    depth = std::clamp<std::int64_t>(depth, 0, MAX_DEPTH);

    // Views into the graph's own texts: the graph is not changed while the walk runs.
    WalkNames names;
    constexpr std::int64_t UNSEEN = -1;
    std::vector<std::int64_t> distance;  // by node number; UNSEEN when not found
    std::vector<std::uint32_t> visit_pass;  // by node number: the last pass that visited it
    std::vector<std::uint32_t> found_order;
    const std::uint32_t start_number = names.node(start);
    distance.push_back(0);
    visit_pass.push_back(0);
    found_order.push_back(start_number);
    std::vector<WalkMetEdge> met;
    WalkEdgeSet seen_edges;
    bool truncated = false;

    std::vector<std::string_view> passes;
    if (direction == BOTH) passes = {USES, USED_BY};
    else passes = {direction};
    // Passes count from 1, so that a mark of 0 means no pass has visited the node.
    std::uint32_t pass = 0;
    for (std::string_view way : passes) {
        ++pass;
        const bool forward = way == USES;
        const NodeMap<std::vector<Edge>>& lists = forward ? uses : used_by;
        std::deque<std::pair<std::uint32_t, std::int64_t>> queue;
        queue.emplace_back(start_number, 0);
        visit_pass[start_number] = pass;
        // One string reused for all lookups, so that not every node needs a new allocation.
        std::string lookup;
        while (!queue.empty()) {
            auto [node, level] = queue.front();
            queue.pop_front();
            // A node at the last level is reported but its edges are not read, so depth 0 gives
            // the start alone and no edges.
            if (level >= depth) continue;
            lookup.assign(names.name(node));
            const std::vector<Edge>* list = lists.find(lookup);
            if (list == nullptr) continue;
            for (const Edge& edge : *list) {
                // Skipped before its node gets a number, so an external timbre adds neither an
                // edge nor a node.
                if (!external && edge.field == "timbre" && is_external_status(edge.status)) continue;
                const std::uint32_t other = names.node(forward ? edge.target : edge.source);
                // Numbers are handed out one after another, so only a name met for the first time
                // lies beyond the end.
                if (other >= distance.size()) {
                    distance.resize(other + 1, UNSEEN);
                    visit_pass.resize(other + 1, 0);
                }
                // Ends are put back in the edge's own direction, so that an edge met in both
                // passes, as on a cycle through the start, gives the same key and is listed once.
                const std::uint32_t source = forward ? node : other;
                const std::uint32_t target = forward ? other : node;
                if (seen_edges.insert(WalkEdgeKey{source, target, names.field(edge.field), edge.index}))
                    met.push_back(WalkMetEdge{&edge, source, target});
                if (visit_pass[other] == pass) continue;
                // The limit stops only nodes not found before. One found in the first pass can
                // still be visited in the second, and the walk goes on to meet edges between the
                // nodes it has.
                if (distance[other] == UNSEEN && found_order.size() >= NODE_LIMIT) {
                    truncated = true;
                    continue;
                }
                visit_pass[other] = pass;
                if (distance[other] == UNSEEN) {
                    distance[other] = level + 1;
                    found_order.push_back(other);
                } else {
                    // Only the second pass gets here: a node 3 edges away by "uses" and 1 by
                    // "usedBy" ends with distance 1.
                    distance[other] = std::min(distance[other], level + 1);
                }
                queue.emplace_back(other, level + 1);
            }
        }
    }

    WalkResult out;
    out.start = start_record;
    // Every other node is named by an edge's text, which the graph holds; the start by the caller.
    out.start_id = std::make_unique<const std::string>(start);
    out.direction = std::string(direction);
    out.depth = depth;
    out.truncated = truncated;
    out.nodes.reserve(found_order.size());
    std::string lookup;
    for (std::uint32_t number : found_order) {
        std::string_view id = number == start_number ? std::string_view(*out.start_id) : names.name(number);
        lookup.assign(id);
        const Json* record = number == start_number ? start_record : nodes.find(lookup);
        // A record that is no object is treated as absent, because the JSON writers read its
        // members.
        out.nodes.push_back(WalkNode{id, record != nullptr && record->is_object() ? record : nullptr, distance[number]});
    }
    // Ids differ between nodes, so the order is fully determined and does not depend on the order
    // of the walk.
    std::sort(out.nodes.begin(), out.nodes.end(), [](const WalkNode& left, const WalkNode& right) {
        return left.distance != right.distance ? left.distance < right.distance : left.id < right.id;
    });
    out.edges.reserve(met.size());
    // An edge is noted before the node limit is checked, so edges to nodes that were turned away
    // are dropped here; no edge in the result names a node that is not listed.
    for (const WalkMetEdge& edge : met)
        if (distance[edge.source] != UNSEEN && distance[edge.target] != UNSEEN) out.edges.push_back(edge.edge);
    return out;
}

Json WalkResult::to_json() const {
    Json listed = Json::array();
    listed.get_ref<Json::array_t&>().reserve(nodes.size());
    for (const WalkNode& node : nodes) {
        Json copy = Json::object();
        Json::object_t& members = copy.get_ref<Json::object_t&>();
        if (node.record != nullptr) {
            const Json::object_t& own = node.record->get_ref<const Json::object_t&>();
            members.reserve(own.size() + 1);
            // A record's own "distance" is left out, so that the walk's value is the only one and
            // stands last.
            for (const auto& member : own)
                if (member.first != "distance") members.emplace_back(member);
        } else {
            // An owner the index does not hold has edges but no record: it is named by its id alone.
            put_walk_member(members, "id", std::string(node.id));
        }
        put_walk_member(members, "distance", node.distance);
        listed.push_back(std::move(copy));
    }
    Json kept = Json::array();
    kept.get_ref<Json::array_t&>().reserve(edges.size());
    for (const Edge* edge : edges) kept.push_back(edge->to_json());
    Json out = Json::object();
    out["start"] = start != nullptr ? *start : Json();
    out["direction"] = direction;
    out["depth"] = depth;
    out["nodes"] = std::move(listed);
    out["edges"] = std::move(kept);
    out["truncated"] = truncated;
    return out;
}

std::string WalkResult::json_text() const {
    std::string out;
    // A rough guess of 256 bytes per node and edge that saves repeated growth; longer texts still
    // fit, as the string grows when needed.
    out.reserve(256 * (nodes.size() + edges.size()) + 256);
    out += '{';
    append_members(out);
    out += '}';
    return out;
}

// Must write the members in the order to_json() adds them, or the two forms would no longer give
// the same text. Leaving out the braces lets a caller put members of its own into the same object.
void WalkResult::append_members(std::string& out) const {
    out += "\"start\": ";
    if (start != nullptr) append_json(out, *start);
    else out += "null";
    out += ", \"direction\": ";
    append_json_string(out, direction);
    out += ", \"depth\": ";
    out += std::to_string(depth);
    out += ", \"nodes\": [";
    bool first = true;
    for (const WalkNode& node : nodes) {
        if (!first) out += ", ";
        first = false;
        write_walk_node(out, node);
    }
    out += "], \"edges\": [";
    first = true;
    for (const Edge* edge : edges) {
        if (!first) out += ", ";
        first = false;
        write_walk_edge(out, *edge);
    }
    out += "], \"truncated\": ";
    out += truncated ? "true" : "false";
}

}  // namespace quorvex::doctor_graph
