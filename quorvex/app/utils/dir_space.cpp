/*
 * Multiplies the blocks open to ordinary users by the fragment size they are counted in: 1000 of
 * 4096 bytes give 4096000.
 */
#include "utils/dir_space.hpp"

#include <sys/statvfs.h>

namespace quorvex {

std::optional<std::uint64_t> free_bytes_below(const Dir& folder) noexcept {
    struct statvfs info {};
    if (!folder.valid() || ::fstatvfs(folder.fd(), &info) != 0 || info.f_blocks == 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace quorvex
