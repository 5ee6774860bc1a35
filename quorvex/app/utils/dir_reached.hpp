// dir_reached: a name below a held folder spelt as a path that leads through the folder's
// descriptor, for a library that opens its files by path itself (SQLite).
#pragma once

#include <filesystem>
#include <string_view>

#include "utils/dir.hpp"

namespace quorvex {

// "/proc/self/fd/<fd>/<name>": the entry `name` of the held folder, reached through its descriptor,
// so that whatever stands at the folder's own path by then (a folder renamed away and replaced, a
// link) is never where the file is opened or made. Valid while `folder` stays open; the path is
// for handing to a library, never for the words of a message (Dir::shown_for).
std::filesystem::path path_through(const Dir& folder, const std::filesystem::path& name);
// Whether `path` is one path_through gives (it starts with "/proc/self/fd/").
bool is_path_through(std::string_view path) noexcept;

// Takes group and other permissions off the engine's own regular file `name` in its held data
// folder, opened beneath it with no link followed; nothing when it is absent or another's. A link
// at the name is a FileRefusal naming it (the engine opens only its own files there).
void make_own_file_private(const Dir& folder, const std::filesystem::path& name);

}  // namespace quorvex
