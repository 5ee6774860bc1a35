/*
 * Turns the scanners' records into JSON maps, with each report nesting its references, and
 * supplies the path forms and the resolving test that scanners share.
 */
#include "parsers/parse_records.hpp"

#include "parsers/chunk_reader.hpp"

namespace quorvex {

Json ReferenceResult::to_json() const {
    Json out = Json::object();
    out["raw"] = raw;
    out["normalized"] = normalized;
    out["extension"] = extension;
    out["offset"] = offset;
    out["encoding"] = encoding;
    // The key is always present, with null while the reference is unresolved.
    out["resolved_path"] = resolved_path ? Json(*resolved_path) : Json(nullptr);
    out["confidence"] = confidence;
    out["reason"] = reason;
    return out;
}

Json ParseReport::to_json() const {
    Json references_json = Json::array();
    for (const ReferenceResult& reference : references) references_json.push_back(reference.to_json());
    Json out = Json::object();
    out["parser"] = parser;
    out["file_path"] = file_path;
    out["references"] = std::move(references_json);
    out["readable_strings"] = readable_strings;
    out["warnings"] = warnings;
    // Metadata that was set to something other than an object is sent as an empty one, so readers
    // can rely on a map.
    out["metadata"] = metadata.is_object() ? metadata : Json::object();
    return out;
}

bool DonorScanOptions::resolving() const noexcept {
    // An empty root or id counts as missing, just like an unset one.
    return file_catalog != nullptr && donor_root && !donor_root->empty() && donor_record_id &&
           !donor_record_id->empty();
}

std::string report_path_text(const std::filesystem::path& path) {
    return path.empty() ? std::string(1, '.') : normalized_path_text(path.native());
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    // A bare "a.ksc" has an empty parent, which becomes ".".
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace quorvex
