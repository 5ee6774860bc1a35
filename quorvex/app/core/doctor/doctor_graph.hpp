// doctor_graph: the uses / used-by graph of one imported set.
//
// Every Program, Combination, Drum Kit and Wave Sequence, every Set List slot that refers to
// something and every multisample and sample file is a node named by a text id; every reference
// is a directed Edge from its owner to what it names. The doctor service builds one graph per
// state of a set from its reference index (build_graph) and keeps it: the Set Inspector walks and
// summarises it, the doctor's checks read its node records, and edge_targets / changed_edges tell
// which references play something else after a change. Nothing here writes a file or changes
// the index it is given; walks and summaries leave the graph as it is.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::object_fingerprint {
class IdentityMap;
}

namespace quorvex::doctor_graph {

using ref_index::Coord;

// The node kind of a Set List slot (the index's owner kind for Set Lists is "SetList").
inline constexpr std::string_view SET_LIST_SLOT = "SetListSlot";
inline constexpr std::array<std::string_view, 7> NODE_KINDS{
    SET_LIST_SLOT,       ref_index::PROGRAM,     ref_index::COMBINATION, ref_index::DRUM_KIT,
    ref_index::WAVE_SEQUENCE, ref_index::MULTISAMPLE, ref_index::SAMPLE};

inline constexpr std::string_view USES = "uses";
inline constexpr std::string_view USED_BY = "usedBy";
inline constexpr std::string_view BOTH = "both";
inline constexpr std::array<std::string_view, 3> DIRECTIONS{USES, USED_BY, BOTH};

// Most nodes one walk reports, start included, and the deepest it goes.
inline constexpr std::size_t NODE_LIMIT = 5000;
inline constexpr std::int64_t MAX_DEPTH = 8;

// "Off", "INT", "EXT", "EX2" for a timbre status of 0, 1, 3, 4; none for any other value.
std::optional<std::string_view> status_label(std::int64_t status) noexcept;
// EXT or EX2: the timbre plays an external instrument, not the Program it names.
bool is_external_status(std::int64_t status) noexcept;

// ---------------------------------------------------------------------------------------------
// Node ids

// "Program:0:5"; Drum Kits and Wave Sequences without the bank: "DrumKit:3".
std::string object_node(const Coord& coord);
// "SetListSlot:primary:0:5".
std::string slot_node(std::string_view file, std::int64_t list_index, std::int64_t slot);
// The node of a reference's owner: a Set List slot (in `file`) or an object.
std::string owner_node(const ref_index::Owner& owner, std::string_view file = ref_index::PRIMARY);
// The node of a file reference's owner: "Multisample:<path>", "Sample:<path>", a Set List slot
// (kind "SetList", its bank the list, its slot the slot) or an object.
std::string owner_node(const ref_index::ResourceKey& owner, std::string_view file = ref_index::PRIMARY);

// ---------------------------------------------------------------------------------------------
// Edges and the graph

struct Edge {
    std::string source;
    std::string target;
    std::string field;
    std::int64_t index = -1;
    std::string confidence{ref_index::DECODED};
    bool in_file = true;
    std::int64_t status = -1;

    // {"from", "to", "use", "confidence", "inFile"}, "index" when 0 or more, and for a "timbre"
    // edge "part" (index + 1), "status" (its label, else the number as text) and "external".
    Json to_json() const;
    bool operator==(const Edge&) const = default;
};

template <typename Value>
using NodeMap = ref_index::InsertionMap<std::string, Value>;

// One node a walk reached: its id and record (none for an owner the index does not hold) and the
// fewest edges from the start.
struct WalkNode {
    std::string_view id;
    const Json* record = nullptr;
    std::int64_t distance = 0;
};

// A walk's result as views into the graph it walked: valid while that graph lives unchanged.
// Moves keep it valid; it is not copied.
// JSON is made only when asked for, so a walk to the node limit copies no record.
struct WalkResult {
    const Json* start = nullptr;
    std::unique_ptr<const std::string> start_id;  // kept apart so that moving the result keeps views
    std::string direction;
    std::int64_t depth = 0;
    std::vector<WalkNode> nodes;       // sorted by distance, then id
    std::vector<const Edge*> edges;    // met edges whose both ends were reached, in the order met
    bool truncated = false;

    // {"start", "direction", "depth", "nodes", "edges", "truncated"}; each node is a copy of its
    // record with "distance" added last.
    Json to_json() const;
    // The text dump_json gives for to_json(), written without building it.
    std::string json_text() const;
    // The same members without the braces, ", " between them, after whatever `out` holds.
    void append_members(std::string& out) const;
};

class Graph {
public:
    NodeMap<Json> nodes;                  // node id -> node record (an object with "kind")
    NodeMap<std::vector<Edge>> uses;      // source -> edges leaving it, in the order added
    NodeMap<std::vector<Edge>> used_by;   // target -> edges arriving at it
    std::string library;
    std::vector<std::string> notes;
    std::int64_t damaged = 0;

    // What the doctor service keeps beside the graph for scans of the same set state; absent
    // until it sets them, never read here.
    std::shared_ptr<const ref_index::ReferenceIndex> index;
    std::shared_ptr<const object_fingerprint::IdentityMap> identities;
    std::optional<std::vector<std::string>> unread_kmps;
    std::optional<std::vector<ref_index::ResourceKey>> damaged_programs;

    // Every edge, sources in the order first met; an edge added twice is listed twice.
    std::vector<Edge> edges() const;
    // Stores the edge under its source and its target; equal edges are stored again.
    void add_edge(const Edge& edge);
    void add_edge(Edge&& edge);

    // {"nodes", "edges", "confidence", "unresolved", "damagedPrograms", "notes"}.
    Json summary() const;
    // {"start", "direction", "depth", "nodes", "edges", "truncated"}: the nodes reached from
    // `start` within `depth` (clamped to 0..MAX_DEPTH) edges, at most NODE_LIMIT of them.
    // KeyError for a start that is not a node; ValueError for a direction not in DIRECTIONS.
    WalkResult walk(const std::string& start, std::string_view direction = BOTH, std::int64_t depth = 1,
                    bool external = false) const;
};

// ---------------------------------------------------------------------------------------------
// Building

struct BuildOptions {
    const ref_index::ResourceIndex* resources = nullptr;
    const object_fingerprint::IdentityMap* identities = nullptr;
    std::string library;
    std::string set_name;
};

// The graph of a set from its reference index (and, when given, its resource index). `primary`
// is taken for the callers' sake and not read.
Graph build_graph(const ref_index::ReferenceIndex& index, ByteView primary, const BuildOptions& options = {});

// The node id the app names: a non-blank text (trimmed), or an object with "multisample",
// "sample", "setList" (with "file" and "slot") or an item. ValueError "Choose what to look up."
// for anything else, "We could not read that Set List slot." for Set List numbers that are no
// whole numbers within range; parse_item's refusals for an item.
std::string node_id(const Json& raw);

// "Program", "Combination", "DrumKit" or "WaveSequence".
bool is_object_kind(std::string_view kind) noexcept;

// ---------------------------------------------------------------------------------------------
// Edge changes

// Who holds a reference, so that it is found again after objects moved: a Set List slot, an
// object's identity id, or (without an identity) the object's coordinate.
struct EdgeOwner {
    enum class Kind { SetList, Identity, Place };
    Kind kind = Kind::Place;
    std::string file;        // SetList
    std::int64_t list = 0;   // SetList
    std::int64_t slot = 0;   // SetList
    std::string identity;    // Identity
    Coord coord;             // Place

    static EdgeOwner set_list(std::string file, std::int64_t list, std::int64_t slot);
    static EdgeOwner of_identity(std::string id);
    static EdgeOwner at(Coord coord);
    // ('SetList', 'primary', 0, 5), 'lib|Program|0|005' or Coord(kind='Program', bank=0, slot=5).
    std::string printed() const;
    auto operator<=>(const EdgeOwner&) const = default;
    bool operator==(const EdgeOwner&) const = default;
};

// (file role, owner, field, index).
struct ReferenceKey {
    std::string file;
    EdgeOwner owner;
    std::string field;
    std::int64_t index = -1;

    // ('primary', <owner>, 'timbre', 0)
    std::string printed() const;
    auto operator<=>(const ReferenceKey&) const = default;
    bool operator==(const ReferenceKey&) const = default;
};

// What a reference really plays: its target's content key ("key"), or only the place it names
// ("at") when it leaves the file, is not decoded, or is an EXT/EX2 timbre.
struct TargetDescription {
    bool by_content = false;
    Coord at;                        // when !by_content
    std::optional<std::string> key;  // when by_content; none when the index lacks the target

    bool operator==(const TargetDescription&) const = default;
};

struct ReferenceKeyHash {
    std::size_t operator()(const ReferenceKey& key) const noexcept;
};
using TargetMap = ref_index::InsertionMap<ReferenceKey, TargetDescription, ReferenceKeyHash>;

// One entry per "timbre", "drumTrack", "setList", "kit" and "wsq" edge; a later edge with an
// equal key replaces an earlier one. KeyError for an edge whose source or target has no node
// record, or a target record without an item.
TargetMap edge_targets(const Graph& graph, const ref_index::ReferenceIndex& index, ByteView data,
                       const object_fingerprint::IdentityMap* identities = nullptr);

// The keys of `before` whose description `after` lacks or holds differently, owners in
// `dropped_owners` left out, sorted by printed form.
std::vector<ReferenceKey> changed_edges(const TargetMap& before, const TargetMap& after,
                                        const std::set<EdgeOwner>& dropped_owners = {});

// The coordinate of an object node record from its "item". KeyError without an item or its
// keys; ValueError for numbers that are no whole numbers.
Coord coord_of(const Json& node);

}  // namespace quorvex::doctor_graph
