// dependency_graph: what the project's chosen sounds hang on, as one graph held in memory.
//
// Nodes are the chosen sounds, the donor sets and the sets' files; edges say which set a sound
// comes from, which files a set holds and which files a sound needs. The graph is built from the
// project as it stands after a scan and is never written back: building it changes nothing, so a
// caller that only wants it checked after a scan may drop it. Sounds whose set is gone and needed
// files that no set holds are kept in the graph and listed, not refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/project_schema.hpp"

namespace quorvex {

enum class GraphNodeKind { Patch, Donor, File };
enum class GraphEdgeKind {
    ComesFrom,  // chosen sound -> its donor set
    Holds,      // donor set -> one of its files
    Needs,      // chosen sound -> a file it needs
};

struct GraphNode {
    GraphNodeKind kind = GraphNodeKind::File;
    std::string key;    // sound id, donor set id, or the file's path
    std::string label;  // sound name, set name, or file name
    bool held = true;   // a file: some donor set of the project holds it

    bool operator==(const GraphNode&) const = default;
};

struct GraphEdge {
    std::size_t from = 0;  // node indexes
    std::size_t to = 0;
    GraphEdgeKind kind = GraphEdgeKind::Holds;

    bool operator==(const GraphEdge&) const = default;
};

struct DependencyGraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
    std::vector<std::string> orphan_patches;  // chosen sounds whose donor set is not in the project
    std::vector<std::string> unheld_files;    // needed files that no donor set holds

    // The node of that kind and key.
    std::optional<std::size_t> find(GraphNodeKind kind, std::string_view key) const;
    // The keys of the nodes that edges of `kind` lead to from the node.
    std::vector<std::string> targets(std::size_t from, GraphEdgeKind kind) const;

    // Adds the node unless one of that kind and key exists; its index either way.
    std::size_t add_node(GraphNode node);
    void add_edge(std::size_t from, std::size_t to, GraphEdgeKind kind);

private:
    std::unordered_map<std::string, std::size_t> index_;
};

// Builds the graph of a project: one pass over the donor sets' files, one over the chosen sounds.
class DependencyGraphBuilder {
public:
    explicit DependencyGraphBuilder(const Project& project) : project_(project) {}

    // The graph of the project as it is now; reads only the project.
    DependencyGraph rebuild() const;

private:
    const Project& project_;
};

}  // namespace quorvex
