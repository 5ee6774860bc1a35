#include "support/doctor_scan_rig.hpp"

#include <utility>

#include "core/tidy/set_tidying.hpp"

namespace quorvex::testkit {

namespace {

Json doctor_rig_item(const ref_index::Coord& coord) {
    Json item = Json::object();
    item["kind"] = coord.kind;
    if (coord.kind == ref_index::DRUM_KIT || coord.kind == ref_index::WAVE_SEQUENCE) {
        item["position"] = coord.slot;
    } else {
        item["bank"] = coord.bank;
        item["slot"] = coord.slot;
    }
    return item;
}

}  // namespace

DoctorScanRig::DoctorScanRig(Bytes primary_bytes, std::optional<Bytes> companion_bytes)
    : primary(std::move(primary_bytes)), companion(std::move(companion_bytes)) {
    index = companion ? ref_index::build_index(primary, ByteView(*companion)) : ref_index::build_index(primary);
    known = set_tidying::tidy_known(primary);
    auto add_object = [this](const ref_index::Coord& coord, bool in_file) {
        std::string id = doctor_graph::object_node(coord);
        if (graph.nodes.contains(id)) return id;
        const ref_index::ObjectEntry* entry = index.objects.find(coord);
        Json node = Json::object();
        node["id"] = id;
        node["kind"] = coord.kind;
        node["item"] = doctor_rig_item(coord);
        node["inFile"] = in_file;
        node["name"] = entry ? entry->name : std::string();
        graph.nodes.set(id, std::move(node));
        return id;
    };
    for (const auto& [coord, entry] : index.objects) add_object(coord, true);
    for (const ref_index::Reference& ref : index.references) {
        std::string source;
        if (std::get<0>(ref.owner) == ref_index::SET_LIST) {
            source = doctor_graph::owner_node(ref.owner, ref.file);
            if (!graph.nodes.contains(source)) {
                Json node = Json::object();
                node["id"] = source;
                node["kind"] = doctor_graph::SET_LIST_SLOT;
                node["file"] = ref.file;
                node["list"] = std::get<1>(ref.owner);
                node["slot"] = std::get<2>(ref.owner);
                node["inFile"] = true;
                graph.nodes.set(source, std::move(node));
            }
        } else {
            source = add_object(ref_index::Coord{std::get<0>(ref.owner), std::get<1>(ref.owner), std::get<2>(ref.owner)}, true);
        }
        std::string target = add_object(ref.target, ref.in_file);
        graph.add_edge(doctor_graph::Edge{source, target, ref.field, ref.index, ref.verified ? "decoded" : "unverified",
                                             ref.in_file, ref.status});
    }
}

void DoctorScanRig::add_file_edge(const std::string& source, const std::string& target, const std::string& field,
                                  std::int64_t edge_index, const std::string& confidence, const std::string& target_name) {
    if (!graph.nodes.contains(target)) {
        Json node = Json::object();
        node["id"] = target;
        node["kind"] = target.substr(0, target.find(':'));
        node["file"] = "";
        node["name"] = target_name;
        node["inFile"] = false;
        node["confidence"] = confidence;
        graph.nodes.set(target, std::move(node));
    }
    graph.add_edge(doctor_graph::Edge{source, target, field, edge_index, confidence, confidence == "decoded", -1});
}

doctor::ScanInput DoctorScanRig::input(bool with_known_inits) const {
    doctor::ScanInput inp{graph, index, ByteView(primary)};
    if (with_known_inits) inp.known_inits = &known;
    return inp;
}

}  // namespace quorvex::testkit
