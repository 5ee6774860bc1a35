// way_up: the folders above a held folder, walked up through ".." from its descriptor, never by
// a path's spelling.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Hands the status of the open folder `folder`, then of each folder above it up to "/", to
// `reached` until it says yes: its way up walked through ".." from its descriptor, never a path's
// spelling. 1 when it said yes, 0 at the top, -1 with errno set where a folder on the way could not
// be opened or looked at.
int walk_up(int folder, const std::function<bool(const struct stat&)>& reached) noexcept;
// Whether `reached` says yes of the open folder `folder` or of a folder above it (walk_up's).
bool climbs_to(int folder, const std::function<bool(const struct stat&)>& reached) noexcept;

}  // namespace quorvex
