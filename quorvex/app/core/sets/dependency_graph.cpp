/*
 * Builds an in-memory graph that links chosen sounds to their donor sets and to files. Nodes and
 * edges sit in plain vectors and refer to each other by position, while a private index finds a
 * node's position from its kind and key. The rebuild adds sets and their files first, because the
 * sounds added afterwards look them up to tell a known set or file from an absent one.
 */
#include "core/sets/dependency_graph.hpp"

#include <unordered_set>

#include "files/names/name_parts.hpp"

namespace quorvex {

namespace {

// The leading digit keeps equal keys of different kinds apart: "a" is "1a" as a donor set and "2a"
// as a file.
std::string index_key(GraphNodeKind kind, std::string_view key) {
    std::string out(1, static_cast<char>('0' + static_cast<int>(kind)));
    out += key;
    return out;
}

}  // namespace

std::optional<std::size_t> DependencyGraph::find(GraphNodeKind kind, std::string_view key) const {
    auto found = index_.find(index_key(kind, key));
    if (found == index_.end()) return std::nullopt;
    return found->second;
}

// Goes through all edges, so keys come in the order the edges were added, and a repeated edge
// would repeat its key.
std::vector<std::string> DependencyGraph::targets(std::size_t from, GraphEdgeKind kind) const {
    std::vector<std::string> keys;
    for (const GraphEdge& edge : edges)
        if (edge.from == from && edge.kind == kind) keys.push_back(nodes[edge.to].key);
    return keys;
}

std::size_t DependencyGraph::add_node(GraphNode node) {
    // The index key is built before the node is moved. An existing node keeps its first label and
    // held mark.
    auto [slot, added] = index_.try_emplace(index_key(node.kind, node.key), nodes.size());
    if (added) nodes.push_back(std::move(node));
    return slot->second;
}

void DependencyGraph::add_edge(std::size_t from, std::size_t to, GraphEdgeKind kind) {
    edges.push_back({from, to, kind});
}

DependencyGraph DependencyGraphBuilder::rebuild() const {
    DependencyGraph graph;
    for (const DonorRecord& donor : project_.donor_records) {
        // A path listed by two sets becomes one node with a Holds edge from each.
        const std::size_t set = graph.add_node({GraphNodeKind::Donor, donor.id, donor.name, true});
        for (const FileRecord* file : donor.all_records()) {
            const std::size_t node = graph.add_node({GraphNodeKind::File, file->path, file->name, true});
            graph.add_edge(set, node, GraphEdgeKind::Holds);
        }
    }

    // A sound needs the files it records and those of the project's dependency records; each once.
    std::unordered_map<std::string, std::vector<const std::string*>> recorded;
    for (const Dependency& dependency : project_.dependencies)
        recorded[dependency.source_patch_id].push_back(&dependency.path);

    for (const PatchSelection* patch : project_.selected_patches()) {
        const std::size_t sound = graph.add_node({GraphNodeKind::Patch, patch->id, patch->name, true});
        if (auto set = graph.find(GraphNodeKind::Donor, patch->donor_record_id))
            graph.add_edge(sound, *set, GraphEdgeKind::ComesFrom);
        else
            graph.orphan_patches.push_back(patch->id);

        std::unordered_set<std::string_view> needed;
        auto need = [&](const std::string& path) {
            // A path both required and recorded gives this sound one Needs edge.
            if (path.empty() || !needed.insert(path).second) return;
            std::optional<std::size_t> node = graph.find(GraphNodeKind::File, path);
            if (!node) {
                // The node added here is found by later sounds, so the path is listed as unheld
                // once.
                node = graph.add_node({GraphNodeKind::File, path, file_name_of(path), false});
                graph.unheld_files.push_back(path);
            }
            graph.add_edge(sound, *node, GraphEdgeKind::Needs);
        };
        for (const std::string& path : patch->required_file_paths) need(path);
        if (auto found = recorded.find(patch->id); found != recorded.end())
            for (const std::string* path : found->second) need(*path);
    }
    return graph;
}

}  // namespace quorvex
