// held_set_files: a set's file reached by its whole path beneath the folder the request holds for
// the set (set_folder_scope), opened or looked at there; a file of no set, beneath the engine's
// own folder it lies in, else as the user's way there leads (every link but the user's and root's
// refused), and told once in the engine's log unless the user named it (UserNamedFiles).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "files/held/unique_fd.hpp"

namespace quorvex {

// The file `file` of the set whose record id is `set_id` (`file` a whole path below its recorded
// folder `recorded_root`, which names it in words), opened from beneath the folder the scope in
// force holds for that set (opened once for the request), else beneath the set's recorded folder
// opened for this read (one of the engine's own told by its identity), never a held folder
// matched by its spelling; the same faults as Dir::open_set_member's. With no recorded folder, a
// file of no set's folder (a .PCG the user named by itself, the engine's own copy of one): the
// place the user named at `file`, read as held_set_folder reaches a folder of no record.
// The held file is the readers' (files/held/file_reads.hpp reads it). `own`, when given, is told whether
// the folder it lies in is one of the engine's own or lies below one.
UniqueFd open_in_held_set_folder(std::string_view set_id, const std::filesystem::path& recorded_root,
                              const std::filesystem::path& file, std::uint64_t cap, bool* own = nullptr);
// The size of such a file, opened so within `cap`.
std::uint64_t size_in_held_set_folder(std::string_view set_id, const std::filesystem::path& recorded_root,
                                   const std::filesystem::path& file,
                                   std::uint64_t cap = std::numeric_limits<std::uint64_t>::max());
// What stands at `file` (a whole path) of that set, looked at from beneath its folder as
// held_set_folder holds it: the entry itself, or (`follow`) what a link there leads to, followed
// only beneath the set's folder (one leading out is given as the link itself). None with errno
// set when nothing can be looked at: ENOENT for a folder the scope refused, EXDEV for a path not
// below the folder. With no recorded folder, the place the user named at `file`, walked as every
// named place is.
std::optional<struct stat> look_in_held_set_folder(std::string_view set_id, const std::filesystem::path& recorded_root,
                                              const std::filesystem::path& file, bool follow);

}  // namespace quorvex
