// boot_id: the system's id of its current start.
#pragma once

#include <filesystem>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The system's id of its current start ("/proc/sys/kernel/random/boot_id"), read once; empty
// where the system does not tell. A system crash ends a start, so a file written but never
// flushed can be lost only to a later start: within the one that wrote it, it stands.
const std::string& this_boot_id();

}  // namespace quorvex
