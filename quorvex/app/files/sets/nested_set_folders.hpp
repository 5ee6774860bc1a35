// nested_set_folders: which of the set folders a walk found below a held folder lies inside which,
// told by the identities of the folders on each one's way up, never by how their paths are spelt.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "files/folder/dir.hpp"

namespace quorvex {

// For each of the folders `names` below the held folder `top` (each opened beneath it with no link
// followed, each once), the index in `names` of the innermost other one it lies in: the first of
// them met on its way up to `top` (`top` itself among them), walked through ".." from its
// descriptor. None for one that lies in no other, or that cannot be opened or walked up now. Out
// of open files is thrown naming `top`'s folder.
std::vector<std::optional<std::size_t>> innermost_holders(const Dir& top, const std::vector<std::filesystem::path>& names);

}  // namespace quorvex
