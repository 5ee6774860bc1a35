// way_up: the folders above a held folder, walked up through ".." from its descriptor, never by
// a path's spelling.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Hands the status of the open folder `folder`, then of each folder above it up to "/", to
// `reached` until it says yes: its way up walked through ".." from its descriptor, never a path's
// spelling. 1 when it said yes, 0 at the top, -1 with errno set where a folder on the way could not
// be opened or looked at.
int walk_up(int folder, const std::function<bool(const struct stat&)>& reached) noexcept;
// walk_up's walk, `reached` also handed each folder on the way held for its place alone (O_PATH),
// valid only during the call.
int walk_up_held(int folder, const std::function<bool(int, const struct stat&)>& reached) noexcept;
// Whether `reached` says yes of the open folder `folder` or of a folder above it (walk_up's).
bool climbs_to(int folder, const std::function<bool(const struct stat&)>& reached) noexcept;

// Where the open folder `folder` is the root of a mount showing a folder below its file system's
// root (a bind mount of a folder), that very folder as each other mount of the file system shows
// it, held for its place alone (O_PATH) and seen to be the same folder by its identity: ".." from
// a mount's root leads to the folder it is mounted on, never to the bound folder's own. For
// telling what a held folder lies in, never to act by. None for any other folder, or where the
// mounts cannot be read.
std::vector<UniqueFd> mounted_from(int folder) noexcept;

}  // namespace quorvex
