// dir_paths: holding a folder a request names by its whole path, made where it is missing.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "utils/dir.hpp"

namespace quorvex {

// The folder at the whole path `folder` (made absolute), opened once and held: the user's links on
// the way to it are resolved first (they are the user's way there), then the folder is opened from
// "/" with no link followed (Dir::open_resolved), so what is held is where the path led as it was
// opened. The folders missing below the deepest one that stands are made, each from the last
// one's descriptor (Dir::make_folders) with `mode`. File faults name the folder.
Dir open_or_make_folder(const std::filesystem::path& folder, mode_t mode = 0777);

// The folder `path` names, held as open_or_make_folder holds it but never made: a FileError naming
// it when it is missing or no folder.
Dir open_named_folder(const std::filesystem::path& path);

}  // namespace quorvex
