// named_paths: the layer's own ways in by a whole path, beneath the public openers of
// named_places.hpp (the one opener of a named place), of the set folders' registry and of the reads
// of a set's file beneath its held folder (sets/): the walk every named place is reached by, the
// looks it is made of, a place the engine resolved and recorded, and a set's folder or file opened
// by the path its import took.
#pragma once

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The layer's openers by a whole path, beneath the public ones of named_places.hpp (the one opener of
// a named place, a recorded place's form included), and those of the set folders' registry and the
// reads of a set's file beneath its held folder (sets/set_folder_scope.hpp, sets/held_set_files.hpp).

// A set's folder at the path its import recorded, held and shown by that path: from "/" with no
// link followed when `resolved` (the import resolved it, so a link put on the way since leads
// nowhere), else the whole path given to the system with every link on it followed (a set
// recorded before its identity was kept, opened as the import took it). Not valid when it cannot
// be opened, `error` the error number (0 when opened).
Dir open_recorded_set_folder(const std::filesystem::path& root, bool resolved, int& error);

// The folder at the whole path `path` the engine resolved already (no link in it), opened from
// "/" one component at a time with no link followed: a folder on the way swapped for a link since
// is refused (-1, errno ELOOP or ENOTDIR). Mounts on the way are crossed: the path may lead onto
// another disk. The folders on the way are opened for their place alone (O_PATH), so one that may
// be entered but not listed is passed; the last is opened with `last_flags` (O_RDONLY to list it,
// O_PATH where only a file is opened from it).
UniqueFd open_resolved_folder(const std::filesystem::path& path, int last_flags) noexcept;
UniqueFd open_resolved_folder(const std::filesystem::path& path) noexcept;
// The same folder held, shown as `path`: the one descriptor every later act below it starts from. A
// missing folder, a link or a file is a FileError naming it. Outside the layer a recorded place is
// opened again by open_named_folder(path, {.recorded = true}).
Dir open_resolved(const std::filesystem::path& path);

// A set's folder `root` recorded before its identity was kept, opened as the import took it: the
// whole path given to the system and every link on it followed (named_places.hpp says why this stays
// beside open_named_folder): the descriptor every file of the set is then opened beneath, or -1
// with errno set.
UniqueFd open_folder_following_links(const std::filesystem::path& root) noexcept;

// Where a whole path a request names leads, walked as the system walks it: from "/" one entry at a
// time, each opened from the last with no link followed, each link's own entry judged (another
// account's is a ForeignLinkRefusal) and read from that very entry. The user's links and root's
// are the user's way there. `folder` is the folder the last name stands in, held for its place
// (O_PATH) and shown by its real path; `name` is that last name, its own link followed when
// `follow_last` (empty when the path names "/"). The walk stops at the first folder missing on the
// way, or at a file where a folder of the way should stand, `missing` holding the names from it
// on, `missing_error` saying which (ENOENT, ENOTDIR), and `name` empty (open_named_folder makes
// what is missing as it walks). A link the kernel makes (/proc/self/fd/...) is followed by the
// kernel: one ending the path at what is no folder leaves `kernel_link` set, `name` that link's.
// Other faults are the FileError for the path named.
struct NamedPlace {
    Dir folder;
    std::string name;
    std::vector<std::string> missing;
    int missing_error = ENOENT;
    bool kernel_link = false;
    bool stopped = false;  // the walk ended where its WayStop said, before the end of the way
    // Where the path leads: the folder's real path, the last name and what is missing added.
    std::filesystem::path real() const;
};
NamedPlace reach_named_place(const std::filesystem::path& path, bool follow_last = true);

// Refuses (ForeignLinkRefusal) a link another account made on the way to the place `path` names,
// walked one entry at a time as every named place is: a link at its last name and the way it leads
// included, or, `but_own_link`, that last link itself left to the caller to judge in its own words
// (the way it leads still walked: the data folder's judging). What cannot be walked is told by the
// opener, not here. Outside the layer: look_at_named's `refuse_foreign`.
void refuse_foreign_links_on_way(const std::filesystem::path& path, bool but_own_link = false);

// The two looks look_at_named (named_places.hpp) is made of, each on its own, their options as
// NamedHow's fields of the same names say (another account's link refused by look_at_named before
// either, whichever is asked): look_at_named_entry, what stands at the path, and
// look_at_named_place, where it leads (throwing, or in the second form with `error` set and an empty
// path; EINVAL there for a path holding a NUL).
struct NamedLook {
    bool follow = true;
    bool faults = false;
};
NamedEntry look_at_named_entry(const std::filesystem::path& path, const NamedLook& how = {});

struct RealPlace {
    bool as_far = false;
    bool or_named = false;
    bool only_own_links = false;
};
std::filesystem::path look_at_named_place(const std::filesystem::path& path, const RealPlace& how = {});
std::filesystem::path look_at_named_place(const std::filesystem::path& path, std::error_code& error,
                                       const RealPlace& how = {}) noexcept;

}  // namespace quorvex
