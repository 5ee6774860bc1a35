// folder_emptying: listing a held folder through its own descriptor, and emptying and removing
// one held open, no link followed and no other mount entered.
#pragma once

#include <filesystem>
#include <sys/stat.h>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// An entry of a folder listed through its descriptor: its name and what it is itself (lstat).
struct HeldEntry {
    std::string name;
    struct stat info;
};
// The entries of the folder open as `dir`, read through a copy of that descriptor, each judged
// from it with no link followed; none when it cannot be read. A folder swapped for another after
// it was opened lists nothing of the other's.
std::optional<std::vector<HeldEntry>> list_held_folder(int dir);
// The same read through `dir` itself, from its start: for a descriptor of a folder that its holder
// alone lists (on a drive through FUSE each copy opened is two requests to its driver).
std::optional<std::vector<HeldEntry>> list_own_folder(int dir);

// Removes the folder open as `dir`, which stands as `name` in the open folder `parent`: emptied
// through `dir` (files and links unlinked where they stand, a link never followed; each folder
// below opened beneath it, one of another mount never entered, and emptied the same way), then its
// name while it still names that folder. What was put at `name` meanwhile stays. True when
// nothing is left of it.
bool remove_opened_folder(int parent, const std::string& name, int dir) noexcept;

}  // namespace quorvex
