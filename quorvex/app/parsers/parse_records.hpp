// parse_records: the record of one file reference that a Korg file scanner found.
//
// The .KSC and .KMP scanners report each file name a scanned file refers to as a ReferenceResult:
// the text as found, its normalised form, and, once resolved, the file on disk with a confidence
// and a reason. Its map form is part of the contract with the callers that pass it on as JSON.
// Rename matching (core/rename_copying) changes these records in place. No checks, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/json_text.hpp"

namespace quorvex {

struct ReferenceResult {
    std::string raw;         // the reference as found in the file
    std::string normalized;  // in the scanner's normal form
    std::string extension;
    std::int64_t offset = 0;  // where in the scanned file it was found
    std::string encoding;     // "ascii" or "utf-16-le"
    std::optional<std::string> resolved_path;
    std::string confidence = "unknown";
    std::string reason = "Unresolved reference";

    bool operator==(const ReferenceResult&) const = default;
    // {"raw", "normalized", "extension", "offset", "encoding", "resolved_path", "confidence", "reason"}
    Json to_json() const;
};

}  // namespace quorvex
