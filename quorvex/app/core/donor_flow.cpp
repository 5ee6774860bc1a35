/*
 * Gives a scan mode its text and its scanner options, builds the JSON reply for an opened donor
 * folder, and flips the open flag of a donor record. The reply reads the record through a raw
 * pointer, so that record must still be alive when the reply is built. Closing and reopening go
 * through one helper, which finds the record by id, sets the flag and then touches the project.
 */
#include "core/donor_flow.hpp"

#include "utils/faults.hpp"

namespace quorvex {

std::string_view scan_mode_text(ScanMode mode) noexcept { return mode == ScanMode::FULL ? "full" : "fast"; }

Json scan_options(ScanMode mode) {
    const bool full = mode == ScanMode::FULL;
    Json options = Json::object();
    options["parse_files"] = true;
    options["hash_samples"] = full;
    options["parse_kmp_files"] = full;
    options["parse_pcg_files"] = full;
    return options;
}

Json DonorOpenResult::to_api_payload() const {
    if (donor == nullptr) throw RuntimeError("a donor open result without its donor set");
    Json counts = Json::object();
    counts["pcg"] = donor->pcg_files.size();
    counts["ksc"] = donor->ksc_files.size();
    counts["kmp"] = donor->kmp_files.size();
    counts["ksf"] = donor->ksf_files.size();
    Json payload = Json::object();
    payload["donor_id"] = donor->id;
    payload["donor_name"] = donor->name;
    payload["root_path"] = donor->root_path;
    payload["created"] = created;
    payload["scan_mode"] = scan_mode_text(scan_mode);
    payload["scan_status"] = donor->scan_status;
    payload["file_counts"] = std::move(counts);
    return payload;
}

namespace {

DonorRecord& set_browser_open(Project& project, std::string_view donor_id, bool open) {
    DonorRecord* donor = project.get_donor_record(donor_id);
    // Thrown before the flag is written and before the touch, so an unknown id leaves the project
    // as it was.
    if (donor == nullptr) throw ValueError("Donor set not found.");
    donor->is_open = open;
    project.touch();
    return *donor;
}

}  // namespace

DonorRecord& close_donor_browser(Project& project, std::string_view donor_id) {
    return set_browser_open(project, donor_id, false);
}

DonorRecord& reopen_donor_browser(Project& project, std::string_view donor_id) {
    return set_browser_open(project, donor_id, true);
}

}  // namespace quorvex
