#include "files/drive/drive_kind.hpp"

#include <algorithm>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <map>
#include <mutex>

#include "files/drive/drive_facts.hpp"

namespace quorvex {

namespace {
// The kernel's exFAT driver (linux/magic.h names it only in later kernels).
constexpr decltype(statfs::f_type) EXFAT_MAGIC = 0x2011BAB0;

std::mutex& types_guard() {
    static std::mutex guard;
    return guard;
}

// The file system's number of each mount told so far, by the mount's unique id: a mount's file
// system never changes and no later mount is given its id, so one question serves every
// descriptor on it (a FUSE driver answers one request at a time, each question waiting its turn).
std::map<DriveIdentity, std::int64_t>& told_types() {
    static std::map<DriveIdentity, std::int64_t> types;
    return types;
}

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
    // Where the kernel gives no unique mount id, an id may name a later mount: asked each time.
    std::optional<DriveIdentity> drive = drive_identity(fd);
    if (drive && !drive->unique) drive.reset();
    if (drive) {
        const std::lock_guard lock(types_guard());
        if (const auto found = told_types().find(*drive); found != told_types().end()) return found->second;
    }
    struct statfs asked {};
    if (::fstatfs(fd, &asked) != 0) return std::nullopt;
    const auto type = static_cast<std::int64_t>(asked.f_type);
    if (drive) {
        try {
            const std::lock_guard lock(types_guard());
            told_types().emplace(*drive, type);
        } catch (...) {
            // Asked again next time.
        }
    }
    return type;
}

}  // namespace quorvex
