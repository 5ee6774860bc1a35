// dir_private: the engine's own folders (its data folder, its private temporary folder) held
// open, and their entries closed to others through those descriptors; and a name below a held
// folder spelt as a path that leads through the folder's descriptor, for a library that opens its
// files by path itself (SQLite).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/dir.hpp"

namespace quorvex {

// Takes group and other permissions off the held folder itself (its owner's bits kept).
void make_held_folder_private(const Dir& folder);
// Takes group and other permissions off `relative` below the held folder, a regular file or a
// folder of this user's, opened beneath it with no link followed, so the mode changed is that of
// the entry just judged. Nothing when it is absent, another's, or neither.
void make_entry_private(const Dir& folder, const std::filesystem::path& relative);

// A file of the engine's own held folder (its data folder), opened beneath it for reading with no
// link followed and without waiting on a pipe: a link, a folder, a device, a pipe, a file over
// `max_bytes`, another account's file or one with a second name is a FileRefusal naming the file;
// other faults as the system gives them (a missing one: a FileError, ENOENT).
UniqueFd open_private_entry(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes);
std::string read_private_entry_text(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes);

// The engine's private temporary folder (private_temp_dir): another descriptor of the folder
// held since it was found and judged. A PermissionError when it is not this user's folder.
Dir private_temp_folder();
// The PermissionError for `folder`, the private temporary folder or one in it, when it is not a
// folder of this user.
[[noreturn]] void refuse_foreign_temp(const std::filesystem::path& folder);
// The folder `name` in the private temporary folder, made 0700 when missing and opened from its
// descriptor with no link followed; a PermissionError when what stands there is not a folder of
// this user.
Dir private_temp_subfolder(const std::string& name);
// The cache folder (private_cache_path) held open (open_private_cache_dir), and the folder `name`
// in it made and judged as private_temp_subfolder does. A cache folder that cannot be used
// (another account's, another's link on the way, one that cannot be made) never stops the work
// that caches: from then on, for the rest of the run, the caches go to a folder of the private
// temporary folder instead, and that is told once in the engine log (cache_folder_problem).
Dir private_cache_folder();
// The same when it stands, nothing made: none when it is not there.
std::optional<Dir> private_cache_folder_if_there();
[[noreturn]] void refuse_foreign_cache(const std::filesystem::path& folder);
Dir private_cache_subfolder(const std::string& name);
// The sentence that told the cache folder unusable in this run; none while it serves.
std::optional<std::string> cache_folder_problem();
// Forgets that the cache folder was found unusable, so that the next call judges it again: for
// tests that plant a case's cache and put it back after. Nothing is moved.
void choose_cache_again();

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
