// drive_kind: the kind of drive a held descriptor is on, as the system tells it.
#pragma once

#include <filesystem>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The kind of drive the descriptor `fd` is on, as the system tells it (fstatfs): the one reading of
// a drive's kind that every way of writing asks. A FUSE drive's own file system is told only by the
// driver its mount names; Unknown when the system cannot be asked.
enum class DriveKind { Unknown, Fuse, KernelFat, KernelExfat, Proc, Other };
DriveKind drive_kind(int fd) noexcept;

}  // namespace quorvex
