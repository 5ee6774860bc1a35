#include "files/drive/drive_kind.hpp"

#include <algorithm>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace quorvex {

DriveKind drive_kind(int fd) noexcept {
    struct statfs drive {};
    if (::fstatfs(fd, &drive) != 0) return DriveKind::Unknown;
    switch (drive.f_type) {
    case FUSE_SUPER_MAGIC: return DriveKind::Fuse;
    case MSDOS_SUPER_MAGIC: return DriveKind::KernelFat;
    case PROC_SUPER_MAGIC: return DriveKind::Proc;
    default: return DriveKind::Other;
    }
}

}  // namespace quorvex
