// held_set_files: a set's file reached by its whole path beneath the folder the request holds for
// the set (set_folder_scope), opened or looked at there; a file of no set, beneath the engine's
// own folder it lies in, else as the user's way there leads (every link but the user's and root's
// refused), and told once in the engine's log unless the user named it (UserNamedFiles).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "files/held/unique_fd.hpp"

namespace quorvex {

// A set as a request names it: its record's id, by which the folder the request holds for it is
// found, and its folder as the record keeps it (for words, and for a set no request holds). A
// reader given one reaches the set's file beneath that folder by its name below it, never by how
// a whole path is spelt. A set with no folder (a .PCG the user named by itself), and a SetRef that
// names no set at all (the engine's own copies), have no place to hold: their files are read
// beneath the engine's own folder they lie in, told by its identity, else where the user named
// them; never beneath a held set folder matched by their spelling.
struct SetRef {
    std::string set_id;
    std::filesystem::path root;
};

// `file` of `set` as a whole path: its name below the set's folder joined to the folder, a whole
// path with "." and ".." folded; for a set with no folder, `file` as it is spelt. Nothing is looked at.
std::filesystem::path whole_in_set(const SetRef& set, const std::filesystem::path& file);

// The name below `set`'s folder that `file` stands at, the one its readers reach beneath the
// folder held for the set: `file` as it is when it is a name already; for a whole path, the name
// below the folder its way reaches (set_folder_way's, told by the identities of the folders on the
// way: through a link of the user's, in other letters on a drive that compares names without case,
// below the set's folder renamed since the scope held it), else the name spelt below the folder as
// the set spells it (while a scope holds the set, the pair its record composed, read beneath the
// folder held; with none, the folder opened at that very spelling, so walked only where the path
// spells none). Empty for the folder itself; none where the way reaches no folder of the set.
std::optional<std::filesystem::path> name_below_set_folder(const SetRef& set, const std::filesystem::path& file);

// The one opener of a set's file. `file` (its name below the set's folder, or a whole path, which
// names it in words), by the name name_below_set_folder gives, is opened within `cap` from
// beneath the folder the scope in force holds for the set (opened once for the request), else
// beneath the set's recorded folder opened for this open (one of the engine's own told by its
// identity), never a held folder matched by its spelling, and no link leading out of that folder
// is followed. A set with no folder: the file of no set's folder at `file` (a .PCG the user named
// by itself, the engine's own copy of one), beneath the engine's own folder it lies in, else the
// place the user named there. A folder is IsADirectoryError; a device, pipe, socket, a link leading
// out or a file over `cap` is a FileRefusal (Dir::open_set_member's); other faults are FileError /
// FilePermissionError. `own`, when given, is told whether the folder it was opened from beneath is
// one of the engine's own or lies below one (in_private_folder of the folder held, never a look at
// the path's spelling): a copy made of the engine's own file takes its mode from elsewhere.
// The held file is the readers' (files/held/file_reads.hpp reads it, held_status measures it).
UniqueFd open_set_file(const SetRef& set, const std::filesystem::path& file, std::uint64_t cap, bool* own = nullptr);
// The one look at a set's file or folder, nothing opened for reading. What stands at `file` of
// `set` (by the name name_below_set_folder gives), looked at from beneath its folder as
// held_set_folder holds it:
// the entry itself, or (`follow`) what a link there leads to, its status only, followed only
// beneath the set's folder (one leading out is given as the link itself), never as nothing there.
// None with errno set when nothing can be looked at: ENOENT for a folder the scope refused, EXDEV
// for a path whose way reaches no folder of the set. A set with no folder: the place the user named at `file`,
// walked as every named place is.
std::optional<struct stat> look_at_set_file(const SetRef& set, const std::filesystem::path& file, bool follow);

}  // namespace quorvex
