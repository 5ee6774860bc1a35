#include "core/sets/imported_set_folders.hpp"

#include <algorithm>

#include "files/dir_named.hpp"
#include "files/path_tools.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// A folder no set holds (the one a set was copied from): its place as the user's way there leads.
fs::path resolved(const std::string& text) {
    try {
        return canonical_path(text);
    } catch (const std::exception&) {
        return {};  // a recorded path holding a NUL names no folder
    }
}

// A set's folder at the place the folder held for it tells; as the disk leads where none is held.
fs::path set_place(const DonorRecord& donor) {
    try {
        return set_file_place(set_ref_of(donor), donor.root_path);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<ImportedSetFolder> imported_set_folders(const Project& project) {
    std::vector<ImportedSetFolder> out;
    for (const DonorRecord& donor : project.donor_records) {
        if (!donor.root_path.empty()) {
            const fs::path root = set_place(donor);
            if (!root.empty()) out.push_back({donor.name, root, donor.root_path, false});
            // Where the recorded path leads now, when that is elsewhere (a link put on the way,
            // which makes the request refuse the set): a place the user names there is still
            // inside the set's folder. Only compared with, never read.
            if (fs::path now = resolved(donor.root_path); !now.empty() && now != "/" && now != root)
                out.push_back({donor.name, now, donor.root_path, false});
        }
        auto origin = donor.set_layout.is_object() ? donor.set_layout.find("copied_from") : donor.set_layout.end();
        if (origin == donor.set_layout.end() || !origin->is_string()) continue;
        const std::string pcg = origin->get<std::string>();
        if (pcg.empty()) continue;
        const std::string shown = fs::path(pcg).parent_path().string();
        if (fs::path folder = resolved(shown); !folder.empty() && folder != "/")
            out.push_back({donor.name, folder, shown, true});
    }
    return out;
}

std::optional<ImportedSetFolder> imported_set_around(const Project& project, const fs::path& path) {
    // A place the user names (no set's): where the user's way there leads.
    const fs::path place = canonical_path(path);
    for (ImportedSetFolder& found : imported_set_folders(project))
        if (path_is_within(place, found.folder)) return std::move(found);
    return std::nullopt;
}

std::optional<ImportedSetFolder> imported_set_holding(const Project& project, const std::vector<FolderIdentity>& around) {
    for (ImportedSetFolder& found : imported_set_folders(project)) {
        const std::optional<struct stat> folder = named_look(found.folder);
        if (folder && S_ISDIR(folder->st_mode) &&
            std::find(around.begin(), around.end(), folder_identity(*folder)) != around.end())
            return std::move(found);
    }
    return std::nullopt;
}

std::optional<ImportedSetFolder> imported_set_inside(const Project& project, const fs::path& folder) {
    // A place the user names (no set's): where the user's way there leads.
    const fs::path place = canonical_path(folder);
    for (ImportedSetFolder& found : imported_set_folders(project))
        if (lies_inside(found.folder, place)) return std::move(found);
    return std::nullopt;
}

std::string imported_set_words(const ImportedSetFolder& found) {
    if (found.copied_from)
        return "the folder your set '" + found.set_name + "' was imported from (" + found.shown + ")";
    return "your set '" + found.set_name + "' (" + found.shown + ")";
}

}  // namespace quorvex
