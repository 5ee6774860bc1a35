// drive_kind: the kind of drive a held descriptor is on, as the system tells it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The kind of drive the descriptor `fd` is on, as the system tells it (fstatfs): the one reading of
// a drive's kind that every way of writing asks, told once for each mount. A FUSE drive's own file
// system is told only by the driver its mount names; Unknown when the system cannot be asked.
enum class DriveKind { Unknown, Fuse, KernelFat, KernelExfat, Proc, Other };
DriveKind drive_kind(int fd) noexcept;
// The system's own number for the file system of the drive `fd` is on (fstatfs's type), which a
// record of work keeps to tell that drive from another mounted at the same folder since (a stick's
// empty mount point); none when the system cannot be asked. Kept by the mount's unique id once
// told: every question about one mount is answered by one request.
std::optional<std::int64_t> drive_type_number(int fd) noexcept;

}  // namespace quorvex
