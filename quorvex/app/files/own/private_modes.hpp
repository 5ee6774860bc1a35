// private_modes: the engine's own folders and the entries in them closed to others as they are
// held, their modes tightened to their user's alone through the descriptors held (the layer's
// own: the data folder's judging, own_folder and the private temporary folder and cache use it).
#pragma once

#include <filesystem>

#include "files/folder/dir.hpp"

namespace quorvex {

// Takes group and other permissions off the held folder itself (its owner's bits kept): the
// tightening of the engine's own folders as they are held (own_folders.hpp).
void make_held_folder_private(const Dir& folder);
// Takes group and other permissions off `relative` below the held folder, a regular file or a
// folder of this user's, opened beneath it with no link followed, so the mode changed is that of
// the entry just judged. Nothing when it is absent, another's, or neither.
void make_entry_private(const Dir& folder, const std::filesystem::path& relative);

}  // namespace quorvex
