#include "files/own/private_modes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

void make_held_folder_private(const Dir& folder) {
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0) throw_os_error(errno, folder.shown().string());
    if ((info.st_mode & 0077) != 0 && ::fchmod(folder.fd(), info.st_mode & 0700) != 0)
        throw_os_error(errno, folder.shown().string());
}

void make_entry_private(const Dir& folder, const fs::path& relative) {
    const std::optional<struct stat> entry = folder.entry(relative);
    if (!entry || (!S_ISREG(entry->st_mode) && !S_ISDIR(entry->st_mode)) || entry->st_uid != ::geteuid() ||
        (entry->st_mode & 0077) == 0)
        return;
    const UniqueFd fd = folder.open(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd.raw() < 0) throw_os_error(errno, folder.shown_for(relative).string());
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, folder.shown_for(relative).string());
    if ((S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && info.st_uid == ::geteuid() &&
        ::fchmod(fd.raw(), info.st_mode & 0700) != 0)
        throw_os_error(errno, folder.shown_for(relative).string());
}

}  // namespace quorvex
