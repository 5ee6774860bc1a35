/*
 * Keeps one listing per folder in a map, filled by the first `list` and reused until `written`
 * changes or drops it. `entry` answers from a listing already held and otherwise looks at the
 * drive, without listing anything itself. Both binary searches rely on each listing staying sorted
 * by name, which `written` preserves when it inserts. A caller that writes to the tree calls
 * `written` afterwards, since a held listing is not checked against the drive.
 */
#include "files/staging/folder_listings.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The reference points into the map: listing other folders leaves it valid, but `written` may
// change or erase what it refers to.
const std::vector<HeldEntry>& FolderListings::list(const fs::path& relative) {
    const std::string key = relative.generic_string();
    auto found = listed_.find(key);
    if (found == listed_.end()) {
        Listed listed;
        try {
            listed.entries = relative.empty() ? root_.list() : root_.folder(relative).list();
        } catch (...) {
            // Kept beside empty entries, so a failed folder is not mistaken for an empty one.
            listed.fault = std::current_exception();
        }
        found = listed_.emplace(key, std::move(listed)).first;
    }
    if (found->second.fault) std::rethrow_exception(found->second.fault);
    return found->second.entries;
}

std::optional<struct stat> FolderListings::entry(const fs::path& relative) {
    const auto folder = listed_.find(relative.parent_path().generic_string());
    // For a plain name such as "a.txt" the parent path is empty, which is the held folder's own
    // key.
    if (folder == listed_.end() || folder->second.fault || !relative.has_filename()) return root_.entry(relative);
    const std::string name = relative.filename().string();
    const std::vector<HeldEntry>& entries = folder->second.entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                     [](const HeldEntry& entry, const std::string& wanted) { return entry.name < wanted; });
    if (at != entries.end() && at->name == name) return at->info;
    return root_.entry(relative);
}

void FolderListings::written(const fs::path& relative) {
    fs::path at;
    // For "a/b/c.txt" this updates "a" in the listing keyed "", "b" in that of "a", then "c.txt"
    // in that of "a/b".
    for (const fs::path& part : relative) {
        const std::string folder_key = at.generic_string();
        at /= part;
        const auto folder = listed_.find(folder_key);
        if (folder == listed_.end()) continue;
        // A folder that could not be listed is listed afresh when next asked.
        if (folder->second.fault) {
            listed_.erase(folder);
            continue;
        }
        std::vector<HeldEntry>& entries = folder->second.entries;
        const std::string name = part.string();
        // Over another spelling of the name, on a drive that ignores case, the name the drive
        // keeps is its own: that folder is listed afresh.
        const std::string folded = casefold(name);
        if (std::any_of(entries.begin(), entries.end(),
                        [&](const HeldEntry& entry) { return entry.name != name && casefold(entry.name) == folded; })) {
            // `entries` refers into the erased element, so nothing below may run for this folder.
            listed_.erase(folder);
            continue;
        }
        // In the listing's order (by name), as Dir::list gives it.
        auto place = std::lower_bound(entries.begin(), entries.end(), name,
                                      [](const HeldEntry& entry, const std::string& wanted) { return entry.name < wanted; });
        const bool listed = place != entries.end() && place->name == name;
        const std::optional<struct stat> now = root_.entry(at);
        if (!now) {
            if (listed) entries.erase(place);
        } else if (listed) {
            place->info = *now;
        } else {
            entries.insert(place, HeldEntry{name, *now});
        }
    }
}

}  // namespace quorvex
