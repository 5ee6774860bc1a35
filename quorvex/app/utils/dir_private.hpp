// dir_private: the engine's own folders (its data folder, its private temporary folder) held
// open, and their entries closed to others through those descriptors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "utils/dir.hpp"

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

// The engine's private temporary folder (private_temp_dir), held open (open_private_temp_dir):
// made 0700 where missing, judged through its descriptor (a folder of this user, tightened to
// 0700), opened afresh at each call (a reboot's sweep of the temporary folder makes it again). A
// PermissionError when it is not this user's folder.
Dir private_temp_folder();
// The PermissionError for `folder`, the private temporary folder or one in it, when it is not a
// folder of this user.
[[noreturn]] void refuse_foreign_temp(const std::filesystem::path& folder);
// The folder `name` in the private temporary folder, made 0700 when missing and opened from its
// descriptor with no link followed; a PermissionError when what stands there is not a folder of
// this user.
Dir private_temp_subfolder(const std::string& name);

}  // namespace quorvex
