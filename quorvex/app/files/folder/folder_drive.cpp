#include "files/folder/folder_drive.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <sys/syscall.h>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/held/drive_kind.hpp"
#include "files/names/temp_names.hpp"

namespace quorvex {

namespace fs = std::filesystem;

std::optional<DriveIdentity> drive_identity(const Dir& folder) noexcept { return drive_identity(folder.fd()); }

std::optional<DriveIdentity> drive_identity(int fd) noexcept {
    // Not in every libc's headers yet: the 64-bit mount id that no later mount is given.
    constexpr unsigned UNIQUE_MOUNT_ID = 0x4000U;
    struct statx info {};
    for (const unsigned asked : {UNIQUE_MOUNT_ID, static_cast<unsigned>(STATX_MNT_ID)}) {
        if (::statx(fd, "", AT_EMPTY_PATH, asked, &info) != 0) return std::nullopt;
        if ((info.stx_mask & asked) != 0)
            return DriveIdentity{static_cast<std::uint64_t>(::makedev(info.stx_dev_major, info.stx_dev_minor)),
                                 static_cast<std::uint64_t>(info.stx_mnt_id), asked == UNIQUE_MOUNT_ID};
    }
    return std::nullopt;
}

bool on_fuse_drive(const Dir& dir) noexcept { return drive_kind(dir.fd()) == DriveKind::Fuse; }

namespace {

std::mutex& owner_guard() {
    static std::mutex guard;
    return guard;
}

// The drives found to show every file as one owner's: that owner. Kept by the drive's whole
// identity, since a stick put in after another may be given its device number.
std::map<DriveIdentity, uid_t>& one_owner_drives() {
    static std::map<DriveIdentity, uid_t> drives;
    return drives;
}

}  // namespace

bool owned_here(int on_drive, const struct stat& info) noexcept {
    if (info.st_uid == ::geteuid()) return true;
    const std::optional<DriveIdentity> drive = drive_identity(on_drive);
    if (!drive || drive->device != static_cast<std::uint64_t>(info.st_dev)) return false;
    std::lock_guard lock(owner_guard());
    const auto found = one_owner_drives().find(*drive);
    return found != one_owner_drives().end() && found->second == info.st_uid;
}

bool owned_here(const Dir& on_drive, const struct stat& info) noexcept { return owned_here(on_drive.fd(), info); }

void learn_drive_owner(const Dir& dir) noexcept { learn_drive_owner(dir.fd()); }

void learn_drive_owner(int dir) noexcept {
    try {
        struct stat folder {};
        if (::fstat(dir, &folder) != 0 || folder.st_uid == ::geteuid()) return;
        const std::optional<DriveIdentity> drive = drive_identity(dir);
        if (!drive) return;
        {
            std::lock_guard lock(owner_guard());
            if (one_owner_drives().contains(*drive)) return;
        }
        const std::string probe = unique_temp_sibling(std::filesystem::path("plexa-owner")).filename().string();
        const int fd = ::openat(dir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        struct stat made {};
        const bool told = ::fstat(fd, &made) == 0;
        ::close(fd);
        ::unlinkat(dir, probe.c_str(), 0);
        // A file this process just made that shows another owner: the drive keeps no owners, and
        // the one it shows is the one every file of it shows.
        if (told && made.st_uid != ::geteuid() && made.st_uid == folder.st_uid && made.st_dev == folder.st_dev) {
            std::lock_guard lock(owner_guard());
            one_owner_drives()[*drive] = made.st_uid;
        }
    } catch (...) {
    }
}

}  // namespace quorvex
