// dir_library: the steps the sample library's changes, roll-backs and sweeps take below the
// folders they hold: each judges an entry through a held folder and acts on it through that same
// folder, so what is removed or set aside is what was judged.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "files/dir.hpp"

namespace quorvex {

// The folder `name` in the held folder `folder` (the engine's data folder): a plain folder opened
// beneath it, made with `mode` when missing; at a link the user made there (a library kept on a
// bigger disk), `kept`: the folder it led to when the engine started, held since then and judged
// then, which must be this user's. The folder opened then holds every later act below it. A
// FileError naming it otherwise (a link made since the start among them).
Dir folder_or_user_link(const Dir& folder, const std::string& name, std::optional<Dir> kept, mode_t mode = 0700);

// Renames the entry `name` of `folder` (a link itself, never what it leads to) to
// "<name>.untrusted-<UTC stamp>" there, never over anything: the new name's path, or none when it
// could not be moved.
std::optional<std::filesystem::path> set_aside_untrusted_in(const Dir& folder, const std::string& name) noexcept;

// Whether `info` is one of this user's regular files with one name, as a sweep takes its own.
bool own_single_file(const struct stat& info) noexcept;
// Removes the file `relative` of `folder` while it still is the file `judged` (device and inode)
// and one of this user's with one name. True when it went.
bool remove_judged_file(const Dir& folder, const std::filesystem::path& relative, const struct stat& judged) noexcept;
// Removes the folder `name` of `parent` and the folders below it that are empty, deepest first,
// each opened beneath the last with no link followed and no mount entered, each name only while it
// names the folder opened; files and anything not this user's stay. True when nothing is left at
// `name`.
bool remove_empty_folders_in(const Dir& parent, const std::string& name) noexcept;

}  // namespace quorvex
