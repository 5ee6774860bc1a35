#include "files/drive/volume_serial.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "files/drive/drive_kind.hpp"
#include "files/drive/mount_answers.hpp"
#include "files/drive/mount_table.hpp"
#include "files/drive/private_group.hpp"

namespace quorvex {

namespace {

constexpr std::size_t BOOT_SECTOR = 512;

std::uint32_t little_endian32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8U |
           static_cast<std::uint32_t>(at[2]) << 16U | static_cast<std::uint32_t>(at[3]) << 24U;
}

std::string serial_text(std::uint32_t serial) {
    std::array<char, 10> text{};
    std::snprintf(text.data(), text.size(), "%04X-%04X", serial >> 16U, serial & 0xFFFFU);
    return text.data();
}

// The serial a boot sector records: exFAT's at byte 100; FAT's in its extended boot record, which
// FAT32 keeps after its longer parameter block (told by its 16-bit FAT size being 0).
std::optional<std::string> serial_of(const std::array<unsigned char, BOOT_SECTOR>& sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
    if (std::memcmp(sector.data() + 3, "EXFAT   ", 8) == 0) return serial_text(little_endian32(sector.data() + 100));
    const bool fat32 = sector[22] == 0 && sector[23] == 0;
    const std::size_t record = fat32 ? 66 : 38;
    if (sector[record] != 0x29 && sector[record] != 0x28) return std::nullopt;
    return serial_text(little_endian32(sector.data() + record + 1));
}

// A drive whose answers wait on a driver process (FUSE) or on another computer: what it is mounted
// from is never looked at, and nothing on it is read.
bool answered_elsewhere(std::string_view type) {
    static constexpr std::array<std::string_view, 14> NETWORK = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "9p", "afs", "glusterfs", "lustre", "ncpfs", "coda",
        "orangefs", "gfs2"};
    return type.starts_with("fuse") || std::find(NETWORK.begin(), NETWORK.end(), type) != NETWORK.end();
}

// Whether `source` may be looked at without waiting on a driver process or another computer:
// an absolute path, written plainly, each folder on its way on a drive that answers (as the mount
// table tells, before it is looked at) and no link, through which the path walked would not be the
// one written.
bool looked_at_safely(const std::string& source) {
    if (!source.starts_with('/')) return false;
    const std::vector<MountLine> lines = mount_lines();
    const auto answers = [&lines](const std::string& path) {
        const std::optional<MountLine> drive = mount_holding(path, lines);
        return drive && !answered_elsewhere(drive->type);
    };
    if (!answers("/")) return false;
    std::string walked;
    for (std::size_t at = 1; at <= source.size();) {
        std::size_t end = source.find('/', at);
        if (end == std::string::npos) end = source.size();
        const std::string_view part = std::string_view(source).substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return false;
        if (!walked.empty()) {
            struct statx folder {};
            if (::statx(AT_FDCWD, walked.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &folder) != 0 ||
                (folder.stx_mask & STATX_TYPE) == 0 || !S_ISDIR(folder.stx_mode))
                return false;
        }
        walked += '/';
        walked += part;
        if (!answers(walked)) return false;
    }
    return !walked.empty();
}

// The boot sector of the block device or image at `source`, never waited on; none when it cannot
// be read or is neither (`device`: the device number it must be, for a block device). What a mount
// names is looked at before it is opened, no link followed: opening some devices acts (a watchdog
// starts its countdown, a tape rewinds as it closes), and an image is read only as
// image_read_for_serial lets it.
std::optional<std::string> serial_at(const std::string& source, std::optional<dev_t> device) {
    if (!looked_at_safely(source)) return std::nullopt;
    struct statx looked {};
    if (::statx(AT_FDCWD, source.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_MNT_ID,
                &looked) != 0 ||
        (looked.stx_mask & (STATX_TYPE | STATX_INO)) != (STATX_TYPE | STATX_INO))
        return std::nullopt;
    const dev_t names = ::makedev(looked.stx_rdev_major, looked.stx_rdev_minor);
    const bool block = S_ISBLK(looked.stx_mode) && (!device || names == *device);
    StickImageFacts facts;
    if (!device && !block) facts = stick_image_facts(looked);
    const bool image = !device && !block && image_read_for_serial(facts, ::geteuid());
    if (!block && !image) return std::nullopt;
    const int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> serial;
    struct stat opened {};
    std::array<unsigned char, BOOT_SECTOR> sector{};
    // The very file looked at, not another put at its name meanwhile; an image's access ACL, which
    // only its descriptor tells, is weighed once it is held.
    bool same = ::fstat(fd, &opened) == 0 &&
                (block ? S_ISBLK(opened.st_mode) && opened.st_rdev == names
                       : S_ISREG(opened.st_mode) &&
                             opened.st_dev == ::makedev(looked.stx_dev_major, looked.stx_dev_minor) &&
                             opened.st_ino == looked.stx_ino && drive_kind(fd) != DriveKind::Fuse);
    if (same && image) {
        facts.access_acl = has_access_acl(fd);
        same = image_read_for_serial(facts, ::geteuid());
    }
    if (same && ::pread(fd, sector.data(), sector.size(), 0) == static_cast<ssize_t>(sector.size()))
        serial = serial_of(sector);
    ::close(fd);
    return serial;
}

// The name /dev/disk/by-uuid gives the block device `device`, there for every user to read.
std::optional<std::string> linked_serial(dev_t device) {
    DIR* links = ::opendir("/dev/disk/by-uuid");
    if (!links) return std::nullopt;
    std::optional<std::string> serial;
    while (const dirent* entry = ::readdir(links)) {
        struct stat info {};
        if (entry->d_name[0] == '.' || ::fstatat(::dirfd(links), entry->d_name, &info, 0) != 0) continue;
        if (S_ISBLK(info.st_mode) && info.st_rdev == device) {
            serial = entry->d_name;
            break;
        }
    }
    ::closedir(links);
    return serial;
}

// The serial read afresh from what the drive of `fd` is mounted from.
std::optional<std::string> serial_asked(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
    switch (drive_kind(fd)) {
    case DriveKind::KernelFat:
    case DriveKind::KernelExfat: {
        std::string name;
        std::ifstream event("/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                            std::to_string(minor(info.st_dev)) + "/uevent");
        for (std::string line; std::getline(event, line);)
            if (line.starts_with("DEVNAME=")) name = line.substr(8);
        if (!name.empty() && name.find('/') == std::string::npos)
            if (std::optional<std::string> serial = serial_at("/dev/" + name, info.st_dev)) return serial;
        return linked_serial(info.st_dev);
    }
    case DriveKind::Fuse: {
        const std::optional<MountLine> mount = mount_of_device(info.st_dev);
        const std::optional<std::string> source = mount ? std::optional<std::string>(mount->source) : std::nullopt;
        if (!source || !source->starts_with('/')) return std::nullopt;
        if (std::optional<std::string> serial = serial_at(*source, std::nullopt)) return serial;
        struct stat named {};
        if (looked_at_safely(*source) && ::lstat(source->c_str(), &named) == 0 && S_ISBLK(named.st_mode))
            return linked_serial(named.st_rdev);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

}  // namespace

bool image_read_for_serial(const StickImageFacts& image, uid_t self) noexcept {
    // Another account that could write it could give it any serial.
    if (!image.regular || (image.owner != self && image.owner != 0) || (image.mode & S_IWOTH) != 0 ||
        ((image.mode & S_IWGRP) != 0 && (!image.group_private || image.access_acl)))
        return false;
    if (answered_elsewhere(image.drive_type)) return false;
    if (image.drive_major != 0) return true;
    // An anonymous device: a file system on a disk of this computer's (btrfs), one kept in its memory,
    // or overlayfs, which stacks folders of its own drives; never a network drive.
    return image.drive_from_device || image.drive_type == "tmpfs" || image.drive_type == "ramfs" ||
           image.drive_type == "overlay";
}

// A device number tells a disk's drive (fuseblk's too) but not which anonymous one it is (btrfs,
// overlayfs, tmpfs, and FUSE and network drives alike): the mount table tells.
StickImageFacts stick_image_facts(const struct statx& looked) {
    StickImageFacts facts;
    facts.regular = S_ISREG(looked.stx_mode);
    facts.owner = looked.stx_uid;
    facts.mode = looked.stx_mode;
    facts.drive_major = looked.stx_dev_major;
    if (!facts.regular) return facts;
    facts.group_private = (looked.stx_mode & S_IWGRP) != 0 && group_of_this_user_alone(looked.stx_gid);
    if (const std::optional<MountLine> drive = mount_of(looked)) {
        facts.drive_type = drive->type;
        // Only looked at, never opened: a disk is often named by a link (/dev/mapper/… for an
        // encrypted one), followed to the device it names.
        struct stat from {};
        facts.drive_from_device = !answered_elsewhere(drive->type) && drive->source.starts_with('/') &&
                                  ::stat(drive->source.c_str(), &from) == 0 && S_ISBLK(from.st_mode);
    }
    return facts;
}

bool has_access_acl(int fd) noexcept {
    // One that cannot be told (a list too long) is taken for one there.
    return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

std::optional<std::string> volume_serial(int fd) noexcept {
    try {
        // What a mount is mounted from never changes while it stands; a serial not read (a device
        // not ready yet) is asked again next time.
        static MountAnswers<std::string> told;
        return told.of(fd, [fd] { return serial_asked(fd); });
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorvex
