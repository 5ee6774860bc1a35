// dir_named: looking at a folder a request names by its path, before it is held.
//
// A folder the user names (the data folder, a library it links to) is judged before the engine
// holds it: whose it is, who may change the folders above it, whose links lead to it. That judging
// looks at the path as the system walks it, one entry at a time; these looks write nothing, and
// everything after them goes through the folder held (Dir).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "utils/dir.hpp"

namespace quorvex {

// What stands at `path` itself (a link as a link); none when nothing does or it cannot be looked at.
std::optional<struct stat> named_entry(const std::filesystem::path& path) noexcept;
// What `path` leads to, its links followed; none when it leads nowhere.
std::optional<struct stat> named_target(const std::filesystem::path& path) noexcept;
// Where the link at `path` points, as its text says; a FileError naming it when it is no link or
// cannot be read.
std::filesystem::path named_link_text(const std::filesystem::path& path);
// Whether `path` leads to a folder, or to a regular file, its links followed.
bool named_folder_stands(const std::filesystem::path& path) noexcept;
bool named_file_stands(const std::filesystem::path& path) noexcept;
// `path` with every link resolved (it must lead somewhere); none, errno set, when it does not.
std::optional<std::filesystem::path> named_real_path(const std::filesystem::path& path) noexcept;
// The same, a path that leads nowhere the std::filesystem::filesystem_error std::filesystem::canonical gives.
std::filesystem::path named_real_path_or_throw(const std::filesystem::path& path);
// The same, as far as the path leads; `path` itself when nothing of it can be resolved.
std::filesystem::path named_real_path_as_far(const std::filesystem::path& path) noexcept;
// The same as std::filesystem::weakly_canonical gives it, its fault in `error`.
std::filesystem::path named_real_path_as_far(const std::filesystem::path& path, std::error_code& error);

// What the entry `name` of the held folder leads to, a link in it followed (the user's link to a
// library kept elsewhere): none when it leads nowhere.
std::optional<struct stat> held_entry_target(const Dir& folder, const std::string& name) noexcept;
// Whether the process reaches the held folder through /proc/self/fd (path_through), as a library
// that opens files by path (SQLite) is then given it.
bool reached_through_proc(const Dir& folder) noexcept;

}  // namespace quorvex
