// dir_space: what a drive tells of its room, asked through a folder held on it.
#pragma once

#include <cstdint>
#include <optional>

#include "utils/dir.hpp"

namespace quorvex {

// The bytes free to this user on the drive of the folder held, asked through its descriptor (the
// drive whatever stands at the folder's path by now); none when the drive tells no size (some FUSE
// drives answer with no blocks at all) or cannot be asked.
std::optional<std::uint64_t> free_bytes_below(const Dir& folder) noexcept;

}  // namespace quorvex
