#include "files/drive/drive_kind.hpp"

#include <algorithm>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace quorvex {

namespace {
// The kernel's exFAT driver (linux/magic.h names it only in later kernels).
constexpr decltype(statfs::f_type) EXFAT_MAGIC = 0x2011BAB0;
}  // namespace

DriveKind drive_kind(int fd) noexcept {
    struct statfs drive {};
    if (::fstatfs(fd, &drive) != 0) return DriveKind::Unknown;
    switch (drive.f_type) {
    case FUSE_SUPER_MAGIC: return DriveKind::Fuse;
    case MSDOS_SUPER_MAGIC: return DriveKind::KernelFat;
    case EXFAT_MAGIC: return DriveKind::KernelExfat;
    case PROC_SUPER_MAGIC: return DriveKind::Proc;
    default: return DriveKind::Other;
    }
}

std::optional<std::int64_t> drive_type_number(int fd) noexcept {
    struct statfs drive {};
    if (::fstatfs(fd, &drive) != 0) return std::nullopt;
    return static_cast<std::int64_t>(drive.f_type);
}

}  // namespace quorvex
