// doctor_scan_rig: one set's reference index, a graph of its objects and a scan input, for the
// doctor's tests and benchmarks.
//
// The graph holds a node per indexed object ("id", "kind", "item", "inFile", "name") and per Set
// List slot that refers to something, and an edge per reference, laid out as the engine's graph
// builder lays them out. File edges are added by hand (add_file_edge), as a resource index would
// give them.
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

    // A file edge; a target that is no node yet gets a node named `target_name`.
    void add_file_edge(const std::string& source, const std::string& target, const std::string& field,
                       std::int64_t index, const std::string& confidence, const std::string& target_name = "");
    // The input of one scan; known Inits from the set's own bytes unless switched off.
    doctor::ScanInput input(bool with_known_inits = true) const;

    Bytes primary;
    std::optional<Bytes> companion;
    ref_index::ReferenceIndex index;
    doctor_graph::Graph graph;
    slot_occupancy::KnownInits known;
};

}  // namespace quorvex::testkit
