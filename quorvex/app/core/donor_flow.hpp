// donor_flow: registering, scanning and browsing a project's donor sets.
//
// Works on the project handed to it and keeps no state of its own.
#pragma once

#include <string>
#include <string_view>

#include "models/project_schema.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

enum class ScanMode { FAST, FULL };

// "fast" or "full".
std::string_view scan_mode_text(ScanMode mode) noexcept;

// The scanner's options for a mode: parse_files, hash_samples, parse_kmp_files, parse_pcg_files.
// Only FULL turns on the last three.
Json scan_options(ScanMode mode);

// The outcome of opening a donor folder.
struct DonorOpenResult {
    DonorRecord* donor = nullptr;  // the project's record; read when the reply is made
    bool created = false;
    ScanMode scan_mode = ScanMode::FAST;
    std::string message;

    // donor_id, donor_name, root_path, created, scan_mode, scan_status, file_counts.
    Json to_api_payload() const;
};

// Closes or opens a donor set's browser and touches the project. ValueError "Donor set not
// found." for an unknown id.
DonorRecord& close_donor_browser(Project& project, std::string_view donor_id);
DonorRecord& reopen_donor_browser(Project& project, std::string_view donor_id);

}  // namespace quorvex
