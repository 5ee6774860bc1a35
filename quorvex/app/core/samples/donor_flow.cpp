/*
 * Takes a donor set from a folder path to a scanned record the project can use. The path is
 * checked and resolved, matched against the known sets by a textual key or added as a new one,
 * then scanned, after which the chosen sounds' file lists and the dependency graph are brought up
 * to date. open_donor_folder goes the whole way, and rescan_donors does the part after
 * registration for sets already known. Scanning must come before finalize_donor_scan, which works
 * from the scanned records. The record pointers handed around belong to the project and are not
 * owned here.
 */
#include "core/samples/donor_flow.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "core/samples/dep_resolution.hpp"
#include "core/sets/dependency_graph.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// The parts of a "/"-separated text without empty and "." parts, and its root: "", "/" or "//"
// (exactly two leading separators are kept, as POSIX leaves their meaning open).
struct PathParts {
    std::string root;
    std::vector<std::string> parts;
};

PathParts split_path(std::string_view text) {
    PathParts out;
    std::size_t leading = 0;
    while (leading < text.size() && text[leading] == '/') ++leading;
    // "//a" keeps the root "//", while "/a" and "///a" both get "/", and "a" gets none.
    if (leading > 0) out.root.assign(leading == 2 ? 2 : 1, '/');
    out.parts = reference_parts(text);
    return out;
}

std::string join_path(const PathParts& path) {
    std::string out = path.root;
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        if (i) out += '/';
        out += path.parts[i];
    }
    // A relative path whose parts cancel out, such as "a/..", becomes "." and not an empty text.
    return out.empty() ? std::string(".") : out;
}

// ".." takes back the part before it; directly under the root it is dropped.
std::string lexically_normal_text(std::string_view text) {
    PathParts path = split_path(text);
    std::vector<std::string> kept;
    // In "a/../../b" the first ".." takes back "a" and the second has nothing to take back, so it
    // stays and the result is "../b". With a root, "/../b" becomes "/b".
    for (auto& part : path.parts) {
        if (part != "..") {
            kept.push_back(std::move(part));
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (path.root.empty()) {
            kept.push_back(std::move(part));
        }
    }
    path.parts = std::move(kept);
    return join_path(path);
}

// Paths compare as the platform compares them: Linux tells letter case apart, so nothing is folded.
std::string platform_case(std::string text) { return text; }

ScanOptions scanner_options(ScanMode mode, const ScanProgress& on_progress) {
    // The flags come from scan_options so that each mode is defined in one place. at() throws when
    // a key is absent, so a key renamed there must be renamed here too.
    const Json flags = scan_options(mode);
    ScanOptions options;
    options.on_progress = on_progress;
    options.parse_files = flags.at("parse_files").get<bool>();
    options.hash_samples = flags.at("hash_samples").get<bool>();
    options.parse_kmp_files = flags.at("parse_kmp_files").get<bool>();
    options.parse_pcg_files = flags.at("parse_pcg_files").get<bool>();
    return options;
}

}  // namespace

// Registration -----------------------------------------------------------------------------------

std::filesystem::path normalize_donor_path(std::string_view folder_path) {
    // Trimmed first, so a text of blanks counts as empty. Each refusal below is a ValueError, and
    // a path that is returned was a folder when it was looked at.
    const std::string text = strip_unicode(folder_path);
    if (text.empty()) throw ValueError("Folder path is required.");
    // The system would read the path only up to a NUL: refuse it rather than test another path.
    if (text.find('\0') != std::string::npos) throw ValueError("embedded null byte");
    const std::filesystem::path path(text);
    // A folder the user names, no set's yet: its place as the user's way there leads, in one look.
    NamedSight info = look_at_named(path, {.faults = true, .place = true, .as_far = true, .or_named = true});
    // The words never quote what was typed: a password pasted there by mistake would come back.
    if (!info) throw ValueError("Folder does not exist. Choose the folder that holds the set.");
    if (!info.folder()) throw ValueError("Path is not a folder. Choose the folder that holds the set.");
    return std::move(info.place);
}

// Compares text only and asks nothing of the disk, so a set whose folder is gone can still be
// found. The caller must pass a path that is already resolved, as links are not followed here.
DonorRecord* find_donor_by_resolved_path(Project& project, const std::filesystem::path& resolved_path) {
    const std::string target = path_key_literal(resolved_path);
    for (DonorRecord& record : project.donor_records)
        if (path_key_literal(record.root_path) == target) return &record;
    return nullptr;
}

// Null means that the folder exists but is no set of the project; a folder that is absent or not a
// folder throws instead.
DonorRecord* find_donor_by_path(Project& project, std::string_view folder_path) {
    return find_donor_by_resolved_path(project, normalize_donor_path(folder_path));
}

DonorRegistration register_donor(Project& project, std::string_view folder_path, const RegisterOptions& options) {
    // A path the caller has already resolved is taken as it is, and folder_path is then neither
    // checked nor read.
    const std::filesystem::path resolved =
        options.resolved_path ? *options.resolved_path : normalize_donor_path(folder_path);
    if (DonorRecord* found = find_donor_by_resolved_path(project, resolved)) {
        // The flag is only ever switched on here: registering a set again without open_browser
        // leaves an open one open.
        if (options.open_browser) found->is_open = true;
        project.scan_log.push_back("Reopened existing donor set: " + found->name + " -> " + found->root_path);
        project.touch();
        return {found, false};
    }
    DonorRecord& added = project.add_donor_record(resolved.native());
    if (options.open_browser) added.is_open = true;
    project.scan_log.push_back("Added donor set: " + added.name + " -> " + added.root_path);
    project.touch();
    return {&added, true};
}

// A folder the user names, no set's yet: its place as the user's way there leads.
std::string folder_path_key(const std::filesystem::path& path) { return platform_case(look_at_named(path, PLACE_OR_NAMED).place.native()); }

// Unlike folder_path_key, this only rewrites the text, so one folder reached through a link and
// directly gets two different keys.
std::string path_key_literal(const std::filesystem::path& path) {
    return platform_case(lexically_normal_text(path.native()));
}

// Scanning -----------------------------------------------------------------------------------------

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

// Refreshes the records alone: the sounds' file lists and the graph follow only with
// finalize_donor_scan. Null entries are skipped and not counted.
std::int64_t scan_donors(Project& /*project*/, const DonorList& donors, ScanMode mode,
                         const ScanProgress& on_progress) {
    const ScanOptions options = scanner_options(mode, on_progress);
    std::int64_t count = 0;
    for (DonorRecord* donor : donors) {
        if (donor == nullptr) continue;
        scan_donor_record(*donor, options);
        ++count;
    }
    return count;
}

// Goes straight to the .PCG files, the step a fast scan leaves out. Like scan_donors it does not
// finalize, and it neither parses nor counts null entries.
std::int64_t analyze_donor_pcgs(const DonorList& donors, const ScanProgress& on_progress) {
    std::int64_t count = 0;
    for (DonorRecord* donor : donors) {
        if (donor == nullptr) continue;
        parse_donor_pcgs(*donor, on_progress);
        ++count;
    }
    return count;
}

void finalize_donor_scan(Project& project, const DonorList& donors) {
    // Covers the whole project, not just these sets, and comes before the graph is rebuilt so that
    // the graph can see the new lists. With the default arguments there is no overwrite and no
    // cache, so a sound that already has a list keeps it and only empty ones are searched.
    resolve_selected_patch_files(project);
    DependencyGraphBuilder(project).rebuild();
    for (const DonorRecord* donor : donors) {
        if (donor == nullptr) continue;
        project.scan_log.push_back("Scanned " + donor->name + ": " + std::to_string(donor->pcg_files.size()) +
                                   " PCG, " + std::to_string(donor->ksc_files.size()) + " KSC, " +
                                   std::to_string(donor->kmp_files.size()) + " KMP, " +
                                   std::to_string(donor->ksf_files.size()) + " KSF");
    }
    // Needed even when no sound was resolved, since the run above touches the project only when it
    // found files, while the scan log has changed.
    project.touch();
}

// An id takes precedence over open_only, so a closed set can be rescanned by name. An unknown id
// gives an empty list, not every set.
DonorList resolve_donors_for_rescan(Project& project, std::string_view donor_id, bool open_only) {
    if (!donor_id.empty()) {
        DonorRecord* donor = project.get_donor_record(donor_id);
        return donor == nullptr ? DonorList{} : DonorList{donor};
    }
    DonorList donors;
    for (DonorRecord& donor : project.donor_records)
        if (!open_only || donor.is_open) donors.push_back(&donor);
    return donors;
}

std::int64_t rescan_donors(Project& project, const DonorList& donors, ScanMode mode) {
    DonorList present;
    for (DonorRecord* donor : donors)
        if (donor != nullptr) present.push_back(donor);
    // With no set left, the project is not resolved, rebuilt or touched.
    if (present.empty()) return 0;
    const std::int64_t count = scan_donors(project, present, mode);
    finalize_donor_scan(project, present);
    return count;
}

// Opening a folder ---------------------------------------------------------------------------------

Json DonorOpenResult::to_api_payload() const {
    if (donor == nullptr) throw RuntimeError("a donor open result without its donor set");
    // Counted when the payload is made, so a scan between opening and this call shows in the
    // numbers.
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

DonorOpenResult open_donor_folder(Project& project, std::string_view folder_path, const OpenDonorOptions& options) {
    // Nothing here takes the registration back: if the scan throws, the set stays in the project,
    // and opening the folder again reports created as false.
    const DonorRegistration registration = register_donor(project, folder_path, {.open_browser = options.open_browser, .resolved_path = std::nullopt});
    const std::string donor_id = registration.donor->id;
    scan_donors(project, {registration.donor}, options.mode);
    finalize_donor_scan(project, {registration.donor});
    // Looked up again: nothing here should add or drop sets, but the result must not dangle if it did.
    DonorRecord* donor = project.get_donor_record(donor_id);
    if (donor == nullptr) throw RuntimeError("the opened donor set left the project");
    std::string message = registration.created ? "Added and scanned " : "Rescanned ";
    message += donor->name;
    return DonorOpenResult{donor, registration.created, options.mode, std::move(message)};
}

namespace {

// An unknown id throws because the result is a reference and cannot be null. The project is
// touched even when the flag already had this value.
DonorRecord& set_browser_open(Project& project, std::string_view donor_id, bool open) {
    DonorRecord* donor = project.get_donor_record(donor_id);
    if (donor == nullptr) throw ValueError("Donor set not found.");
    donor->is_open = open;
    project.touch();
    return *donor;
}

}  // namespace

// Changes the flag and nothing else: the set and its scanned files stay in the project, though a
// rescan of open sets only will pass it over.
DonorRecord& close_donor_browser(Project& project, std::string_view donor_id) {
    return set_browser_open(project, donor_id, false);
}

DonorRecord& reopen_donor_browser(Project& project, std::string_view donor_id) {
    return set_browser_open(project, donor_id, true);
}

}  // namespace quorvex
