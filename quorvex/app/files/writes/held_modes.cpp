#include "files/writes/held_modes.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "utils/faults.hpp"
#include "files/drive/drive_lacks.hpp"
#include "files/drive/lacked_features.hpp"

namespace quorvex {

int change_mode(const UniqueFd& file, mode_t mode) noexcept { return change_mode(file.raw(), mode); }

int change_mode(const Dir& folder, mode_t mode) noexcept { return change_mode(folder.fd(), mode); }

int change_mode(int fd, mode_t mode) noexcept {
    if (lacking() & LACKS_MODES) return EPERM;
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

void set_held_mode(const UniqueFd& file, mode_t mode, const std::filesystem::path& shown) {
    // A stick's file system keeps no modes: its files stand as its mount says.
    if (const int error = change_mode(file, mode); error != 0 && !lacks_feature(error)) throw_os_error(error, shown.string());
}

}  // namespace quorvex
