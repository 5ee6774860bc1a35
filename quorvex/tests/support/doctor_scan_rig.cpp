/*
 * Prepares what a doctor scan takes in from the bytes of a set, and lets a test add references by
 * hand. The constructor builds the index and then the graph from it. add_file_edge only records
 * into resources and marks the graph stale; input rebuilds it when needed, so several edges cost
 * one rebuild.
 */
#include "support/doctor_scan_rig.hpp"

#include <string>
#include <utility>

#include "core/tidy/set_tidying.hpp"
#include "utils/faults.hpp"

namespace quorvex::testkit {

namespace {

// "Program:0:1" -> (Program, 0, 1); "Multisample:<text>" and "Sample:<text>" -> (kind, text).
ref_index::ResourceKey doctor_rig_key(const std::string& id) {
    // Only the first colon splits kind from text, so "Sample:a:b" keeps "a:b" as its text.
    const std::size_t colon = id.find(':');
    if (colon == std::string::npos) throw ValueError("not a node id: " + id);
    const std::string kind = id.substr(0, colon);
    const std::string rest = id.substr(colon + 1);
    if (kind == ref_index::PROGRAM) {
        const std::size_t second = rest.find(':');
        if (second == std::string::npos) throw ValueError("not a Program node id: " + id);
        return ref_index::ResourceKey::program(std::stoll(rest.substr(0, second)), std::stoll(rest.substr(second + 1)));
    }
    return ref_index::ResourceKey::file(kind, rest);
}

}  // namespace

DoctorScanRig::DoctorScanRig(Bytes primary_bytes, std::optional<Bytes> companion_bytes)
    : primary(std::move(primary_bytes)), companion(std::move(companion_bytes)) {
    index = companion ? ref_index::build_index(primary, ByteView(*companion)) : ref_index::build_index(primary);
    known = set_tidying::tidy_known(primary);
    build();
}

void DoctorScanRig::add_file_edge(const std::string& source, const std::string& target, const std::string& field,
                                  std::int64_t edge_index, const std::string& confidence) {
    ref_index::ResourceKey to = doctor_rig_key(target);
    // A decoded edge also enters its target among the resources; with any other confidence only
    // the reference is recorded. A multisample already entered keeps what it holds.
    if (confidence == ref_index::DECODED) {
        if (to.kind == ref_index::SAMPLE) resources.samples.insert(to.text);
        if (to.kind == ref_index::MULTISAMPLE && !resources.multisamples.contains(to.text))
            resources.multisamples.set(to.text, {});
    }
    // `to` is moved from here, so the lookups by its kind and text have to come first.
    resources.references.push_back(ref_index::ResourceReference{doctor_rig_key(source), field, std::move(to), edge_index, confidence});
    stale_ = true;
}

void DoctorScanRig::build() {
    doctor_graph::BuildOptions options;
    options.resources = &resources;
    options.library = "lib";
    options.set_name = "Set";
    graph = doctor_graph::build_graph(index, ByteView(primary), options);
    stale_ = false;
}

// A graph read straight from the member after add_file_edge lacks the new edge until this call.
// known_inits points into the rig, so the rig must outlive the input.
doctor::ScanInput DoctorScanRig::input(bool with_known_inits) {
    if (stale_) build();
    doctor::ScanInput inp{graph, index, ByteView(primary)};
    if (with_known_inits) inp.known_inits = &known;
    return inp;
}

}  // namespace quorvex::testkit
