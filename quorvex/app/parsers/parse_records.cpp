#include "parsers/parse_records.hpp"

namespace quorvex {

Json ReferenceResult::to_json() const {
    Json out = Json::object();
    out["raw"] = raw;
    out["normalized"] = normalized;
    out["extension"] = extension;
    out["offset"] = offset;
    out["encoding"] = encoding;
    out["resolved_path"] = resolved_path ? Json(*resolved_path) : Json(nullptr);
    out["confidence"] = confidence;
    out["reason"] = reason;
    return out;
}

}  // namespace quorvex
