// donor_flow: registering, scanning and browsing a project's donor sets.
//
// A folder the user names becomes a donor set of the project once (found again by its path key
// on later calls), is filled by the set scanner, and after every scan the chosen sounds' sample
// files are resolved again and one scan-log line per set is written. Works on the project handed
// to it and keeps no state of its own; faults are not caught here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sets/scanner.hpp"
#include "models/project_schema.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// Registration -----------------------------------------------------------------------------------

// The folder a user named, checked and made canonical: blanks around it removed, absolute, every
// symbolic link followed. ValueError "Folder path is required." (empty), "Folder does not exist. …"
// or "Path is not a folder. …", neither quoting the text given; other file-system faults met on the
// way pass on.
std::filesystem::path normalize_donor_path(std::string_view folder_path);

// The first donor set whose root folder has the literal key of `resolved_path`; nullptr when none.
DonorRecord* find_donor_by_resolved_path(Project& project, const std::filesystem::path& resolved_path);
// The same for a folder the user named (normalize_donor_path first; its faults pass on).
DonorRecord* find_donor_by_path(Project& project, std::string_view folder_path);

struct RegisterOptions {
    bool open_browser = true;                             // open the set's browser (again)
    std::optional<std::filesystem::path> resolved_path;  // when given: used as it is, folder_path unread
};

struct DonorRegistration {
    DonorRecord* donor = nullptr;  // the project's record
    bool created = false;          // added by this call
};

// The donor set standing for the folder, added when there is none; writes "Added donor set: " or
// "Reopened existing donor set: " with name and root path to the scan log and touches the project.
// A refused folder changes nothing. Never scans.
DonorRegistration register_donor(Project& project, std::string_view folder_path, const RegisterOptions& options = {});

// The resolved path as a key: absolute, links followed, case kept (Linux tells case apart).
std::string folder_path_key(const std::filesystem::path& path);
// The key of a path without touching the disk: separators and "." dropped, ".." taken back with
// the part before it, a trailing separator dropped; case kept (Linux tells case apart).
std::string path_key_literal(const std::filesystem::path& path);

// Scanning -----------------------------------------------------------------------------------------

enum class ScanMode { FAST, FULL };

// "fast" or "full".
std::string_view scan_mode_text(ScanMode mode) noexcept;

// The scanner's options for a mode: parse_files, hash_samples, parse_kmp_files, parse_pcg_files.
// Only FULL turns on the last three.
Json scan_options(ScanMode mode);

// Donor lists may hold nullptr entries; every operation below passes over them.
using DonorList = std::vector<DonorRecord*>;

// Scans each set of the list with the scanner in `mode`; the sets are filled in place. Returns the
// number scanned. A scanner fault ends the loop: the sets before it stay scanned.
std::int64_t scan_donors(Project& project, const DonorList& donors, ScanMode mode = ScanMode::FAST,
                         const ScanProgress& on_progress = {});
// Reads each set's .PCG files through the scanner; returns the number of sets read.
std::int64_t analyze_donor_pcgs(const DonorList& donors, const ScanProgress& on_progress = {});
// After a scan: the chosen sounds' sample files resolved again, the dependency graph rebuilt, one
// "Scanned <name>: N PCG, N KSC, N KMP, N KSF" scan-log line per set, the project touched. A fault
// of the first two steps leaves the log and the project's time alone.
void finalize_donor_scan(Project& project, const DonorList& donors);
// The donor sets to rescan: the one with `donor_id` (none when unknown), else the open ones, or all
// with `open_only` false; in project order, as a new list.
DonorList resolve_donors_for_rescan(Project& project, std::string_view donor_id = {}, bool open_only = true);
// Scans the list again and finishes the scan; a list of nothing but nullptr does nothing and
// returns 0.
std::int64_t rescan_donors(Project& project, const DonorList& donors, ScanMode mode = ScanMode::FAST);

// Opening a folder ---------------------------------------------------------------------------------

// The outcome of opening a donor folder.
struct DonorOpenResult {
    DonorRecord* donor = nullptr;  // the project's record; read when the reply is made
    bool created = false;
    ScanMode scan_mode = ScanMode::FAST;
    std::string message;

    // donor_id, donor_name, root_path, created, scan_mode, scan_status, file_counts.
    Json to_api_payload() const;

    bool operator==(const DonorOpenResult&) const = default;
};

struct OpenDonorOptions {
    ScanMode mode = ScanMode::FAST;
    bool open_browser = true;
};

// Registers the folder, scans that one set and finishes the scan: two scan-log lines. The message
// is "Added and scanned <name>" or "Rescanned <name>". Registration refusals change nothing; a
// later fault leaves the set registered.
DonorOpenResult open_donor_folder(Project& project, std::string_view folder_path, const OpenDonorOptions& options = {});

// Closes or opens a donor set's browser and touches the project. ValueError "Donor set not
// found." for an unknown id.
DonorRecord& close_donor_browser(Project& project, std::string_view donor_id);
DonorRecord& reopen_donor_browser(Project& project, std::string_view donor_id);

}  // namespace quorvex
