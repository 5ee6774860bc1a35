// folder_names: the names a held folder lists, read through its descriptor: the one listing every
// room asks, a drive's facts and a folder's entries alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvex {

// The names the folder open as `dir` lists ("." and ".." left out), as the drive spells them,
// appended to `names`, read through `dir` itself from its start: a removal that runs when the
// process has no descriptor to spare (a failed step's clean-up) still lists what it removes.
// False when the folder cannot be read whole.
bool list_names_through(int dir, std::vector<std::string>& names) noexcept;
// The same names read through a copy of `dir` opened for it, so that `dir`'s own place in its
// listing is left where it was: none when it cannot be read whole.
std::optional<std::vector<std::string>> names_listed(int dir);

}  // namespace quorvex
