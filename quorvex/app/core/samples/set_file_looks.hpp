// set_file_looks: what stands at a set's file, looked at as the set's files are read.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace quorvex {

// The status of the regular file `path` of a set, opened as a set's file is (beneath its set
// folder held for the request, no link followed, without waiting on a pipe): none when no
// regular file can be opened there. One descriptor, no look by the path's spelling. Another
// folder standing at the set folder's name since the import is refused as a read would be (a
// FileRefusal naming it), so the words tell the user why the set's files are not read.
std::optional<struct stat> set_file_status(const std::filesystem::path& path);

// Whether such a file stands at `path`.
inline bool set_file_stands(const std::filesystem::path& path) { return set_file_status(path).has_value(); }

// Whether anything stands at `path` as a set's file is reached (a pipe, a folder, a link leading
// out or a file of another account included), so that reading it tells the user what it is;
// false when nothing does.
bool set_entry_stands(const std::filesystem::path& path);

}  // namespace quorvex
