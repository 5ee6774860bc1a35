// parse_records: the reports of the Korg file scanners.
//
// The .KSC, .KMP and .PCG scanners report what they found in one file as a ParseReport: the
// readable text, warnings, facts of the scanner's choosing, and one ReferenceResult per file name
// the file refers to (the text as found, its normalised form, and, once resolved, the file on
// disk with a confidence and a reason). The map forms are part of the contract with the callers
// that pass them on as JSON. Rename matching (rename_copying) changes references in place.
// Beside the records: the options the scanners of a donor set's files share, and the path form
// their reports carry. No checks, no I/O.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/json_value.hpp"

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

// The result of scanning one file.
struct ParseReport {
    std::string parser;                         // the scanner's short name: "ksc", "kmp", "pcg"
    std::string file_path;                      // the scanned file's path
    std::vector<ReferenceResult> references;    // in the scanner's order
    std::vector<std::string> readable_strings;
    std::vector<std::string> warnings;
    Json metadata = Json::object();             // further facts, keys in the order added

    bool operator==(const ParseReport&) const = default;
    // {"parser", "file_path", "references", "readable_strings", "warnings", "metadata"}
    Json to_json() const;
};

class FileCatalog;

// Where a scanned .KSC or .KMP lies: its donor set's root, id and file catalog (all three are
// needed to resolve names; without any of them names stay unresolved).
struct DonorScanOptions {
    std::optional<std::filesystem::path> donor_root;
    std::optional<std::string> donor_record_id;
    const FileCatalog* file_catalog = nullptr;
    std::int64_t min_string_length = 4;
    // The parsed file's name below the set's folder, as the set's record names it: its references
    // are then looked for from its folder by that name, beneath the folder held for the set.
    std::optional<std::filesystem::path> name_in_set;

    bool resolving() const noexcept;
};

// The path text a scanner's report carries: repeated separators and "." parts dropped, no
// trailing separator, "." for an empty path.
std::string report_path_text(const std::filesystem::path& path);
// The folder that holds `path` ("." for a bare name).
std::filesystem::path parent_folder(const std::filesystem::path& path);

}  // namespace quorvex
