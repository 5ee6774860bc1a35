// validation: whether an exported package folder is complete enough for the keyboard to load.
//
// validate_export_package looks at a package folder the way the keyboard's load screen will: the
// set's .PCG must be there and hold data, the manifest must read, every file a .KSC of the folder
// names must be found (case-insensitively, as on Korg media) and the sample each zone of a shipped
// .KMP names, read from its zone record as the keyboard reads it, must lie in its folder. It reads
// only; a problem is a message, never a fault. The export's package builder calls it on its
// staging folder, and validation.run on the exported folder, each held open.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/staging/folder_listings.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

inline constexpr std::string_view MANIFEST_FILE = "manifest.json";
// What a manifest of ours says in "generator".
inline constexpr std::string_view PACKAGE_GENERATOR = "Plexa Studio";

// One finding of the package check.
struct PackageMessage {
    std::string level;  // "critical", "error", "warning" or "info"
    std::string check;
    std::string message;
    std::string detail;

    // {"level", "check", "message", "detail"}.
    Json to_json() const;
};

struct PackageReport {
    std::string status;  // "Passed", "PassedWithWarnings" or "Failed"
    std::vector<PackageMessage> messages;
    // A line for each file the package's scripts and multisamples name that is not in it ("X.KMP
    // zone 3 names MS001002, which is not in Gig/X/"); each is an error among the messages too.
    std::vector<std::string> missing;

    // {"status", "messages"}.
    Json to_json() const;
};

// Adds a finding made outside the folder check; a warning makes a "Passed" verdict
// "PassedWithWarnings", an error or critical one "Failed".
void add_package_warning(PackageReport& report, PackageMessage message);

// `out_dir` is the package folder, `set_name` the stem of its files (the package name's safe
// slug), `manifest_mode` the package mode ("standard", "set_adding", "linked_donor_banks",
// "donor_native_bank", "consolidated"). A mode that ships a set .KSC requires `set_name`.KSC
// unless the manifest says the package has none.
// Every file is read through the folder held, by names below it: a file swapped for a link since it
// was written is not followed, and a folder removed meanwhile is missing.
PackageReport validate_export_package(const Dir& out_dir, std::string_view set_name, std::string_view manifest_mode);
// The same through the listings of the package folder its caller keeps (FolderListings::root),
// each folder listed at most once there for this check and the caller's others.
PackageReport validate_export_package(FolderListings& listings, std::string_view set_name, std::string_view manifest_mode);

// The manifest of the folder held when it is a readable JSON object; null otherwise (missing,
// unreadable, malformed, too large).
Json read_package_manifest(const Dir& folder);

}  // namespace quorvex
