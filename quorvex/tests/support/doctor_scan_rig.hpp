// doctor_scan_rig: one set's reference index, its graph and a scan input, for the doctor's tests
// and benchmarks.
//
// The graph is the engine's own (build_graph) over the set's reference index and a resource
// index that tests fill with the file references a survey of the set's samples would give
// (add_file_edge, or `resources` directly followed by build()).
#pragma once

#include <optional>
#include <string>

#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "utils/byte_view.hpp"

namespace quorvex::testkit {

class DoctorScanRig {
public:
    explicit DoctorScanRig(Bytes primary, std::optional<Bytes> companion = std::nullopt);
    DoctorScanRig(const DoctorScanRig&) = delete;
    DoctorScanRig& operator=(const DoctorScanRig&) = delete;

    // A file reference between nodes named by their ids ("Program:0:1", "Multisample:<path or
    // #number>", "Sample:<path>"); a decoded Sample or Multisample target is a file of the set.
    // The graph is built again before the next input().
    void add_file_edge(const std::string& source, const std::string& target, const std::string& field,
                       std::int64_t index, const std::string& confidence);
    // Builds the graph again from the index and `resources`.
    void build();
    // The input of one scan; known Inits from the set's own bytes unless switched off.
    doctor::ScanInput input(bool with_known_inits = true);

    Bytes primary;
    std::optional<Bytes> companion;
    ref_index::ReferenceIndex index;
    ref_index::ResourceIndex resources;
    doctor_graph::Graph graph;
    slot_occupancy::KnownInits known;

private:
    bool stale_ = false;
};

}  // namespace quorvex::testkit
