#include "files/drive/drive_kind.hpp"

#include <algorithm>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <map>
#include <mutex>

#include "files/drive/drive_facts.hpp"
#include "files/drive/mount_answers.hpp"

namespace quorvex {

namespace {
// The kernel's exFAT driver (linux/magic.h names it only in later kernels).
constexpr decltype(statfs::f_type) EXFAT_MAGIC = 0x2011BAB0;

}  // namespace

DriveKind drive_kind(int fd) noexcept {
    const std::optional<std::int64_t> type = drive_type_number(fd);
    if (!type) return DriveKind::Unknown;
    switch (static_cast<decltype(statfs::f_type)>(*type)) {
    case FUSE_SUPER_MAGIC: return DriveKind::Fuse;
    case MSDOS_SUPER_MAGIC: return DriveKind::KernelFat;
    case EXFAT_MAGIC: return DriveKind::KernelExfat;
    case PROC_SUPER_MAGIC: return DriveKind::Proc;
    default: return DriveKind::Other;
    }
}

std::optional<std::int64_t> drive_type_number(int fd) noexcept {
    // A mount's file system never changes: one question serves every descriptor on it.
    static MountAnswers<std::int64_t> told;
    return told.of(fd, [fd]() -> std::optional<std::int64_t> {
        struct statfs asked {};
        if (::fstatfs(fd, &asked) != 0) return std::nullopt;
        return static_cast<std::int64_t>(asked.f_type);
    });
}

}  // namespace quorvex
