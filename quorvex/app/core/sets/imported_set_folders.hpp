// imported_set_folders: the folders on disk that belong to the project's imported sets, so that
// nothing the engine writes (a package, a project file) lands in one, and no folder the engine
// replaces holds one.
//
// A set owns its recorded folder. A set copied out of a Save All folder of several sets lives in
// the data folder, but the folder it was copied from still holds the user's own files, so that
// folder counts as the set's too, known as a set's folder is: by the identity its import recorded,
// whatever it is named or wherever it is moved later.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/folder/dir.hpp"
#include "models/project_schema.hpp"

namespace quorvex {

struct ImportedSetFolder {
    std::string set_name;
    std::filesystem::path folder;  // where the request holds it, or resolved (links followed, absolute)
    std::string shown;             // the folder as recorded, for the user
    bool copied_from = false;      // the Save All folder the set was copied from, not its own folder
    // Which folder the set's is: the one the request holds for it, else the one the import took;
    // none when neither is known (then told by a look at `folder`).
    std::optional<FolderIdentity> identity;
    std::string set_id;  // the set's id (DonorRecord::id)
    // Whether `identity` is the folder the request holds (else the import's record, which on a
    // drive that numbers each spelling afresh may name another folder once it is mounted again).
    bool held = false;
    // The set's .PCG by its recorded name below `shown` (at any depth): a folder standing there
    // that holds it, reached as the set's opener reaches it, answers for the set, and the folder
    // the import took is then gone or another's.
    std::filesystem::path pcg_file;
};

// Every imported set's folder, and the folder each copied set came from, in donor order.
std::vector<ImportedSetFolder> imported_set_folders(const Project& project);

// The first imported-set folder that is one of `around` (a held folder's identities_up, the folders
// it lies in); none otherwise. The sets' folders are known by their identities, whatever their paths.
// Writers ask place_inside (core/export/write_places.hpp), which asks this.
std::optional<ImportedSetFolder> imported_set_holding(const Project& project, const std::vector<FolderIdentity>& around);

// Which imported set the held folder `place` is or lies in: the one answer to "which set is this
// place or file in?", from identities alone, never from how a path is spelt. Its identities and
// those of the folders above it (with `below`: folders under it that count as the place, a
// package's own folder to be replaced) against each set's folders (imported_set_holding); on a
// drive that numbers each spelling of a name afresh (FUSE's exFAT and FAT), also a set's folder on
// the same drive whose way there, names compared without case, is the place's own way or leads
// above it. Where the folders of two sets hold it (one set's folder within the other's), the own
// folder of the set `preferred` (an id) when it is one of them, else the first. None otherwise.
std::optional<ImportedSetFolder> imported_set_at(const Project& project, const Dir& place,
                                                 const std::vector<FolderIdentity>& below = {},
                                                 std::string_view preferred = {});

// Which imported set holds the file `file` (a whole path): imported_set_at of the deepest folder of
// its way that stands, walked as the user's way there leads (a file reached through a link of the
// user's, named in other letters on a drive that compares names without case, or below a folder
// gone since), up to the folder of the set `preferred` once met; from any set's folder it meets
// no link is followed on: a file whose way leads out through a link there is that set's (its
// readers refuse it as leading out), and nothing the link leads to is opened to tell. None for a
// way that cannot be walked (another account's link on it).
std::optional<ImportedSetFolder> imported_set_holding_file(const Project& project, const std::filesystem::path& file,
                                                           std::string_view preferred = {});

// The first imported-set folder that is the held folder `folder` or lies below it (a folder to be
// replaced whole); none otherwise. Told by identities, never by a path's spelling: those of `folder`
// and of every folder below it, walked from it, against each set's folder's (the one the request
// holds for it, else the one its import took, else a look at its place), so no set's folder is
// opened for it; on a drive that numbers each spelling afresh, also by the set's way there, names
// compared without case.
std::optional<ImportedSetFolder> imported_set_inside(const Project& project, const Dir& folder);
// The same for a caller that walked `folder` already: `within` the identities of `folder` (first)
// and of every folder below it.
std::optional<ImportedSetFolder> imported_set_among(const Project& project, const Dir& folder,
                                                    const std::vector<FolderIdentity>& within);

// For a drive that numbers each spelling of a name afresh (numbers_each_spelling), where identities
// cannot tell two ways to one folder apart: the device the set's folder lies on (its identity's,
// else a look at its place), and whether the way `inner` is the way `outer` or leads below it, names
// compared without case as such a drive compares them.
std::optional<dev_t> imported_set_device(const ImportedSetFolder& found);
bool way_within_caseless(const std::filesystem::path& inner, const std::filesystem::path& outer);
// How many names the way `inner` leads below the way `outer` (0: the same way), names compared
// without case as such a drive compares them; none when it does not lead there. The one caseless
// answer every question of where a place lies asks on such a drive.
std::optional<std::size_t> names_below_caseless(const std::filesystem::path& inner, const std::filesystem::path& outer);

// "your set 'X' (<folder>)" or "the folder your set 'X' was imported from (<folder>)".
std::string imported_set_words(const ImportedSetFolder& found);

}  // namespace quorvex
