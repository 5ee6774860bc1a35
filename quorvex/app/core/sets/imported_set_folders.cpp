#include "core/sets/imported_set_folders.hpp"

#include <algorithm>

#include "files/named/named_places.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/folder/looks_below.hpp"
#include "files/names/path_spellings.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// A folder no set holds (the one a set was copied from): its place as the user's way there leads.
fs::path resolved(const std::string& text) {
    try {
        return look_at_named(text, PLACE_OR_NAMED).place;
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

// The folder the request holds for the set (and true), else the one its import took.
std::pair<std::optional<FolderIdentity>, bool> set_folder_identity(const DonorRecord& donor) {
    std::optional<SetFolderScope::Identity> known = SetFolderScope::held_identity(donor.id);
    const bool held = known.has_value();
    if (!known) known = imported_folder_of(donor.set_layout);
    if (!known) return {std::nullopt, false};
    return {FolderIdentity{static_cast<dev_t>(known->device), static_cast<ino_t>(known->inode)}, held};
}

// The set's first .PCG by its recorded name below the set's folder; empty when it records none there.
fs::path pcg_below_folder(const DonorRecord& donor) {
    if (donor.pcg_files.empty()) return {};
    const fs::path named = name_in_set(donor, donor.pcg_files.front()).lexically_normal();
    const fs::path below = named.is_relative() ? named : named.lexically_relative(fs::path(donor.root_path).lexically_normal());
    if (below.empty() || below == "." || *below.begin() == "..") return {};
    return below;
}

bool met(const FolderIdentity& identity, const std::vector<FolderIdentity>& around) {
    return std::find(around.begin(), around.end(), identity) != around.end();
}

// Whether `found` is one of `around` by what stands now: the folder the request holds for it
// (by its identity, wherever it was moved since), else by a look at it, and the folder standing at
// its recorded place now (a copy restored from a backup there, an empty folder made at its name once
// it was moved away): either is the set's. That place is opened as recorded, no link followed on
// the way: a link put there since leads to no folder of the set's, and nothing it leads to is looked at.
bool is_among_now(const ImportedSetFolder& found, const std::vector<FolderIdentity>& around) {
    if (found.identity) {
        if (found.held && met(*found.identity, around)) return true;
    } else if (const std::optional<struct stat> folder = look_at_named(found.folder);
               folder && S_ISDIR(folder->st_mode) && met(folder_identity(*folder), around)) {
        return true;
    }
    const fs::path recorded(found.shown);
    if (!recorded.is_absolute()) return false;
    try {
        const Dir now = open_named_folder(recorded, NamedFolder{.recorded = true});
        const std::optional<struct stat> info = now.entry(".");
        return info && met(folder_identity(*info), around);
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return false;  // nothing stands there, or not as recorded
    }
}

// The identities `found` is known by now: the folder the request holds for it or its import took
// (else a look at it), and the folder standing at its recorded place.
std::vector<FolderIdentity> marks_now(const ImportedSetFolder& found) {
    std::vector<FolderIdentity> out;
    if (found.identity) {
        out.push_back(*found.identity);
    } else if (const std::optional<struct stat> folder = look_at_named(found.folder); folder && S_ISDIR(folder->st_mode)) {
        out.push_back(folder_identity(*folder));
    }
    const fs::path recorded(found.shown);
    if (!recorded.is_absolute()) return out;
    try {
        const Dir now = open_named_folder(recorded, NamedFolder{.recorded = true});
        if (const std::optional<struct stat> info = now.entry(".")) out.push_back(folder_identity(*info));
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
    }
    return out;
}

// Whether `found` is one of `around` by the folder its import took, where the request holds none:
// the set's folder moved away since. Asked only once no set's folder answers by what stands now:
// that folder may have been removed since and its number given to a folder made later.
bool is_among_as_imported(const ImportedSetFolder& found, const std::vector<FolderIdentity>& around) {
    if (!found.identity || found.held || !met(*found.identity, around)) return false;
    // The set's files standing at its recorded place (restored from a backup there): the folder the
    // import took was removed, and a folder made since may carry its number.
    const fs::path recorded(found.shown);
    if (found.pcg_file.empty() || !recorded.is_absolute()) return true;
    try {
        const Dir now = open_named_folder(recorded, NamedFolder{.recorded = true});
        // A link on the way is followed only within that folder, as the set's files are opened.
        bool outside = false;
        const std::optional<struct stat> pcg = status_within(now, found.pcg_file, true, outside);
        return !(pcg && !outside && S_ISREG(pcg->st_mode));
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return true;  // nothing stands there: the set's folder was moved away
    }
}

}  // namespace

std::vector<ImportedSetFolder> imported_set_folders(const Project& project) {
    std::vector<ImportedSetFolder> out;
    for (const DonorRecord& donor : project.donor_records) {
        if (!donor.root_path.empty())
            if (fs::path root = set_place(donor); !root.empty()) {
                auto [identity, held] = set_folder_identity(donor);
                out.push_back({donor.name, root, donor.root_path, false, identity, donor.id, held, pcg_below_folder(donor)});
            }
        auto origin = donor.set_layout.is_object() ? donor.set_layout.find("copied_from") : donor.set_layout.end();
        if (origin == donor.set_layout.end() || !origin->is_string()) continue;
        const std::string pcg = origin->get<std::string>();
        if (pcg.empty()) continue;
        const std::string shown = fs::path(pcg).parent_path().string();
        // The folder the import found the set in, by its identity: the user's under any name or place.
        std::optional<FolderIdentity> identity;
        if (const auto kept = imported_folder_of(donor.set_layout, COPIED_FROM_FOLDER_KEY))
            identity = FolderIdentity{static_cast<dev_t>(kept->device), static_cast<ino_t>(kept->inode)};
        fs::path folder = resolved(shown);
        if (folder.empty() && identity) folder = shown;
        if (!folder.empty() && folder != "/") out.push_back({donor.name, folder, shown, true, identity, donor.id});
    }
    return out;
}

namespace {

// Every set's folder, the own folder of the set `preferred` (an id) first: where two sets' folders
// hold a place (one within the other), the one the caller names wins.
std::vector<ImportedSetFolder> folders_preferring(const Project& project, std::string_view preferred) {
    std::vector<ImportedSetFolder> folders = imported_set_folders(project);
    if (!preferred.empty())
        std::stable_partition(folders.begin(), folders.end(),
                              [&](const ImportedSetFolder& found) { return found.set_id == preferred && !found.copied_from; });
    return folders;
}

std::optional<ImportedSetFolder> holding_among(std::vector<ImportedSetFolder> folders, const std::vector<FolderIdentity>& around) {
    for (ImportedSetFolder& found : folders)
        if (is_among_now(found, around)) return std::move(found);
    for (ImportedSetFolder& found : folders)
        if (is_among_as_imported(found, around)) return std::move(found);
    return std::nullopt;
}

}  // namespace

std::optional<ImportedSetFolder> imported_set_holding(const Project& project, const std::vector<FolderIdentity>& around) {
    return holding_among(imported_set_folders(project), around);
}

std::optional<ImportedSetFolder> imported_set_at(const Project& project, const Dir& place,
                                                 const std::vector<FolderIdentity>& below, std::string_view preferred) {
    const std::vector<FolderIdentity> own = place.identities_up();
    std::vector<FolderIdentity> around(below);
    around.insert(around.end(), own.begin(), own.end());
    std::vector<ImportedSetFolder> folders = folders_preferring(project, preferred);
    if (std::optional<ImportedSetFolder> found = holding_among(folders, around)) return found;
    if (own.empty() || !numbers_each_spelling(place)) return std::nullopt;
    const std::string real = place.real_place();
    if (real.empty()) return std::nullopt;
    for (ImportedSetFolder& found : folders)
        if (imported_set_device(found) == own.front().device && way_within_caseless(real, found.folder))
            return std::move(found);
    return std::nullopt;
}

std::optional<ImportedSetFolder> imported_set_holding_file(const Project& project, const fs::path& file,
                                                           std::string_view preferred) {
    if (!file.is_absolute()) return std::nullopt;
    try {
        // The walk ends in the preferred set's folder, and follows no link on from any set's folder
        // it reaches: nothing a link in a set's folder leads to outside it is opened to tell.
        std::vector<std::pair<FolderIdentity, bool>> marks;  // a set's folder, and whether the preferred one's
        for (const ImportedSetFolder& found : folders_preferring(project, preferred)) {
            const bool mine = !preferred.empty() && found.set_id == preferred && !found.copied_from;
            for (const FolderIdentity& mark : marks_now(found)) marks.emplace_back(mark, mine);
        }
        const NamedWay way = open_deepest_standing_folder(file.lexically_normal().parent_path(), [&](const struct stat& info) {
            WayAt at = WayAt::On;
            for (const auto& [mark, mine] : marks)
                if (mark == folder_identity(info)) {
                    if (mine) return WayAt::Stop;
                    at = WayAt::NoLinkOn;
                }
            return at;
        });
        return imported_set_at(project, way.standing, {}, preferred);
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return std::nullopt;
    }
}

std::optional<dev_t> imported_set_device(const ImportedSetFolder& found) {
    // Asked for a drive that numbers each spelling afresh, where only a folder held or looked at
    // now is known to be on the drive it names.
    if (found.identity && found.held) return found.identity->device;
    if (const NamedEntry look = look_at_named(found.folder); look.folder()) return look->st_dev;
    if (found.identity) return found.identity->device;
    return std::nullopt;
}

std::optional<std::size_t> names_below_caseless(const fs::path& inner, const fs::path& outer) {
    const fs::path folded_inner(fold_each_letter(folder_spelling(inner).string()));
    const fs::path folded_outer(fold_each_letter(folder_spelling(outer).string()));
    const fs::path below = folded_inner.lexically_relative(folded_outer);
    if (below.empty() || *below.begin() == "..") return std::nullopt;
    if (below == ".") return 0;
    return static_cast<std::size_t>(std::distance(below.begin(), below.end()));
}

bool way_within_caseless(const fs::path& inner, const fs::path& outer) { return names_below_caseless(inner, outer).has_value(); }

std::optional<ImportedSetFolder> imported_set_inside(const Project& project, const Dir& folder) {
    if (!folder.valid()) return std::nullopt;
    // The folder and every folder below it, walked from the folder held (no link followed, no mount
    // crossed): no set's folder is opened or looked into for it, whatever stands on its way now.
    std::vector<FolderIdentity> within;
    HeldWalk walk(folder, folder.shown().string());
    while (HeldWalkStep* step = walk.next())
        if (const std::optional<struct stat> info = step->folder.entry(".")) within.push_back(folder_identity(*info));
    return imported_set_among(project, folder, within);
}

std::optional<ImportedSetFolder> imported_set_among(const Project& project, const Dir& folder,
                                                    const std::vector<FolderIdentity>& within) {
    if (within.empty()) return std::nullopt;
    // Asked of the drive once, and only for a set it can tell: a set's folder held on another drive
    // is told by its identity alone.
    std::optional<std::string> way;
    const auto way_there = [&]() -> const std::string& {
        if (!way) way = numbers_each_spelling(folder) ? folder.real_place() : std::string();
        return *way;
    };
    for (ImportedSetFolder& found : imported_set_folders(project)) {
        // On a drive that numbers each spelling afresh the import's record of a folder no request
        // holds may name another folder since the drive was mounted again: it is looked at now.
        ImportedSetFolder now = found;
        if (!found.held && !way_there().empty()) now.identity.reset();
        if (is_among_now(now, within) || is_among_as_imported(now, within)) return std::move(found);
        const bool held_elsewhere = found.held && found.identity && found.identity->device != within.front().device;
        if (!held_elsewhere && !way_there().empty() && imported_set_device(found) == within.front().device &&
            way_within_caseless(found.folder, way_there()))
            return std::move(found);
    }
    return std::nullopt;
}

std::string imported_set_words(const ImportedSetFolder& found) {
    if (found.copied_from)
        return "the folder your set '" + found.set_name + "' was imported from (" + found.shown + ")";
    return "your set '" + found.set_name + "' (" + found.shown + ")";
}

}  // namespace quorvex
