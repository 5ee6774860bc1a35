// pcg_path_tools: whether two .PCG paths name one and the same set file, and a set file's status.
//
// Two paths count as the same .PCG when they resolve to one path, or when both files exist and
// hold exactly the same bytes (a set copied into another folder is still the same set). The cheap
// tests come first (path, existence, size); contents are looked at only when the sizes agree:
// by their remembered digests when both files have settled, else byte by byte up to the first
// difference. The merge planning and the Set List writer compare recorded source paths with it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "parsers/set_files.hpp"

namespace quorvex {

// File-system faults while opening, reading the size or hashing reach the caller; a missing
// file is no fault (false, unless both paths spell one path).
bool same_pcg_file(const std::filesystem::path& left, const std::filesystem::path& right);
// The same, each file read beneath the folder held for its set; with one `set`, each path that lies
// in it is read as its file (a path outside it as the run names it).
bool same_pcg_file(const SetRef& left_set, const std::filesystem::path& left, const SetRef& right_set,
                   const std::filesystem::path& right);
bool same_pcg_file(const SetRef& set, const std::filesystem::path& left, const std::filesystem::path& right);

// The status of the file `path` of `set` as its readers find it: opened as a set's file is opened
// (beneath the folder held for the set's id, without waiting on a pipe), none when it cannot be
// opened so (missing, no regular file, its way leaving the set's folder). Read from the file
// itself, never from whatever its path leads to. Where the computer is at fault (out of open files,
// another folder at a held set folder's name) it is thrown, as status_of_opened_set_file throws it:
// never told as a missing file.
std::optional<struct stat> set_file_status(const SetRef& set, const std::filesystem::path& path);

}  // namespace quorvex
