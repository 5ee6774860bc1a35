// dir_held: the held folder a path of the engine's own folders stands in, as a `Dir`.
//
// The data folder and the folders linked from it are held open since the engine started; a path
// below one of them is reached through that descriptor, each folder on the way with no link
// followed. A path below none of them is opened from "/" one component at a time, no link
// followed. Code that still names such a folder by its path gets the folder here once, and acts
// below it through the `Dir` alone.
#pragma once

#include <filesystem>
#include <string>

#include "utils/dir.hpp"

namespace quorvex {

// The folder `path` itself, held. A FileError naming it when it is missing, a link or a file.
Dir held_folder_at(const std::filesystem::path& path);

// The folder `path`'s last name stands in, held, and that name.
struct HeldName {
    Dir dir;
    std::string name;
};
HeldName held_name_of(const std::filesystem::path& path);

}  // namespace quorvex
