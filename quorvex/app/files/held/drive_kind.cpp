/*
 * Tells which sort of file system an open descriptor lies on by matching the type number the
 * kernel reports for it, with no path looked up and no state kept.
 */
#include "files/held/drive_kind.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <optional>
#include <vector>
#include <random>
#include <set>
#include <stdio.h>
#include <system_error>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

DriveKind drive_kind(int fd) noexcept {
    struct statfs drive {};
    // A failed query, such as EBADF for a closed descriptor, gives Unknown rather than an
    // exception, so it stays distinct from Other.
    if (::fstatfs(fd, &drive) != 0) return DriveKind::Unknown;
    switch (drive.f_type) {
    // Every FUSE mount reports this one number, whatever format its user-space driver serves.
    case FUSE_SUPER_MAGIC: return DriveKind::Fuse;
    // The kernel's msdos and vfat drivers share this number; exFAT has its own and ends in Other,
    // as ext4 does.
    case MSDOS_SUPER_MAGIC: return DriveKind::KernelFat;
    case PROC_SUPER_MAGIC: return DriveKind::Proc;
    default: return DriveKind::Other;
    }
}

}  // namespace quorvex
