#include "files/drive/drive_facts.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "files/drive/drive_kind.hpp"
#include "files/drive/drive_lacks.hpp"
#include "files/drive/mount_answers.hpp"
#include "files/drive/mount_table.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/listing/folder_names.hpp"
#include "files/names/temp_names.hpp"


namespace quorvex {

std::optional<DriveIdentity> drive_identity(int fd) noexcept {
    // Not in every libc's headers yet: the 64-bit mount id that no later mount is given.
    constexpr unsigned UNIQUE_MOUNT_ID = 0x4000U;
    struct statx info {};
    for (const unsigned asked : {UNIQUE_MOUNT_ID, static_cast<unsigned>(STATX_MNT_ID)}) {
        // The kernel's own knowledge of the descriptor: a FUSE driver is not asked for it.
        if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, asked, &info) != 0) return std::nullopt;
        if ((info.stx_mask & asked) != 0)
            return DriveIdentity{static_cast<std::uint64_t>(::makedev(info.stx_dev_major, info.stx_dev_minor)),
                                 static_cast<std::uint64_t>(info.stx_mnt_id), asked == UNIQUE_MOUNT_ID};
    }
    return std::nullopt;
}

bool on_fuse_drive(int dir) noexcept { return drive_kind(dir) == DriveKind::Fuse; }

bool allocates_as_written(int dir) noexcept {
    const DriveKind kind = drive_kind(dir);
    return kind == DriveKind::Fuse || kind == DriveKind::KernelFat || kind == DriveKind::KernelExfat;
}

bool drive_answers(int dir) noexcept {
    struct statvfs info {};
    return dir >= 0 && ::fstatvfs(dir, &info) == 0;
}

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

namespace {
std::atomic<ProbeRecorder> probe_recorder{nullptr};
}  // namespace

void record_probes_with(ProbeRecorder recorder) noexcept { probe_recorder = recorder; }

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
        // Recorded before it is made, as an empty file: a stop, or the drive gone, before it goes
        // leaves the next start or request its exact name.
        const ProbeRecorder recorder = probe_recorder.load();
        const std::unique_ptr<ProbeRecord> record = recorder ? recorder(dir, probe) : nullptr;
        const int fd = ::openat(dir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        struct stat made {};
        const bool told = ::fstat(fd, &made) == 0;
        ::close(fd);
        crash_point("QUORVEX_KILL_PACKAGE_WRITE", "owner probe");
        struct stat left {};
        const bool gone = ::unlinkat(dir, probe.c_str(), 0) == 0 ||
                          (::fstatat(dir, probe.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT);
        if (!gone && record) record->keep();
        // A file this process just made that shows another owner: the drive keeps no owners, and
        // the one it shows is the one every file of it shows.
        if (told && made.st_uid != ::geteuid() && made.st_uid == folder.st_uid && made.st_dev == folder.st_dev) {
            std::lock_guard lock(owner_guard());
            one_owner_drives()[*drive] = made.st_uid;
        }
    } catch (...) {
    }
}

namespace {

// Whether the block device `number` is removable as `sys` tells: its own or (a partition) its
// disk's "removable", or a place below a USB bus (an enclosure that calls its disk fixed).
bool removable_device(dev_t number, const std::filesystem::path& sys) {
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(
        sys / "dev" / "block" / (std::to_string(major(number)) + ":" + std::to_string(minor(number))), error);
    if (error) return false;
    for (const std::filesystem::path& at : {device, device.parent_path()}) {
        std::ifstream flag(at / "removable");
        std::string value;
        if (flag >> value && value == "1") return true;
    }
    return device.generic_string().find("/usb") != std::string::npos;
}

// Whether the folder `dir` finds one of its entries by the name in other letters that it does not
// list: the drive takes names without case. None when no entry tells (no letters, both spellings
// listed, or the entry gone meanwhile) or a look fails otherwise (a drive that fails to read, the
// computer out of memory): not found is an answer only while the name listed still stands.
std::optional<bool> finds_other_letters(int dir) noexcept {
    try {
        const std::optional<std::vector<std::string>> names = names_listed(dir);
        if (!names) return std::nullopt;
        const std::set<std::string> listed(names->begin(), names->end());
        for (const std::string& name : listed) {
            std::string other = name;
            for (char& c : other)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (other == name || listed.contains(other)) continue;
            struct stat info {};
            if (::fstatat(dir, other.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
            if (errno != ENOENT) return std::nullopt;
            if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
            if (errno != ENOENT) return std::nullopt;
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

std::string removable_drive_note(bool removable, const std::filesystem::path& shown) {
    if (!removable) return {};
    return "Everything is written onto the USB drive " + shown.string() +
           ": you may pull it out now (your computer may ask you to eject it first).";
}

bool on_removable_drive(int fd) noexcept {
    const char* root = nullptr;
#ifndef QUORVEX_RELEASE_BUILD
    root = std::getenv("QUORVEX_SYS_ROOT");
#endif
    return on_removable_drive(fd, root && *root ? std::filesystem::path(root) : std::filesystem::path("/sys"));
}

bool on_removable_drive(int fd, const std::filesystem::path& sys) noexcept {
    try {
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) return false;
        if (major(info.st_dev) != 0) return removable_device(info.st_dev, sys);
        // A FUSE drive has no device of its own: the one its mount names, when that is a block device.
        const std::optional<MountLine> mount = mount_of_device(info.st_dev);
        struct stat named {};
        return mount && mount->source.starts_with("/dev/") && ::stat(mount->source.c_str(), &named) == 0 &&
               S_ISBLK(named.st_mode) && removable_device(named.st_rdev, sys);
    } catch (...) {
        return false;
    }
}

std::optional<std::uint64_t> largest_file_on_drive(int dir) noexcept {
    if (lacking() & LACKS_LARGE_FILES) return FAT_LARGEST_FILE;
    const DriveKind kind = drive_kind(dir);
    if (kind == DriveKind::KernelFat) return FAT_LARGEST_FILE;
    if (kind != DriveKind::Fuse) return std::nullopt;
    // A FUSE drive tells its file system only by the driver its mount names ("fuse.fusefat").
    try {
        struct stat info {};
        if (::fstat(dir, &info) != 0) return std::nullopt;
        const std::optional<MountLine> mount = mount_of_device(info.st_dev);
        if (!mount) return std::nullopt;
        const std::size_t dot = mount->type.find('.');
        const std::string driver = dot == std::string::npos ? std::string() : mount->type.substr(dot + 1);
        if (driver.ends_with("fat") && !driver.ends_with("exfat")) return FAT_LARGEST_FILE;
    } catch (...) {
    }
    return std::nullopt;
}

namespace {

// A FUSE drive that keeps names' case (ntfs-3g, sshfs) reaches a folder by one spelling only;
// told by its answer, here or in the folder above, since its mount does not name its driver.
std::optional<bool> folds_names(int dir) noexcept {
    if (const std::optional<bool> folds = finds_other_letters(dir)) return folds;
    const int above = ::openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above < 0) return std::nullopt;
    // At the drive's top the folder above is another drive's, whose answer is not this one's.
    const std::optional<DriveIdentity> here = drive_identity(dir);
    const std::optional<DriveIdentity> there = drive_identity(above);
    const std::optional<bool> folds =
        here && there && *here == *there ? finds_other_letters(above) : std::optional<bool>{};
    ::close(above);
    return folds;
}

}  // namespace

bool numbers_each_spelling(int dir) noexcept {
    if (drive_kind(dir) != DriveKind::Fuse) return false;
    // A FUSE driver's answer does not change while it is mounted; a look that gave none is asked
    // again next time.
    try {
        static MountAnswers<bool> told;
        return told.of(dir, [dir] { return folds_names(dir); }).value_or(true);
    } catch (...) {
        return true;
    }
}

bool keeps_folder_numbers(int dir) noexcept {
    const DriveKind kind = drive_kind(dir);
    if (kind == DriveKind::KernelFat || kind == DriveKind::KernelExfat) return false;
    // A FUSE drive of a FAT or exFAT stick takes names without case; one that keeps case (ntfs-3g)
    // keeps its numbers too.
    return kind != DriveKind::Fuse || !numbers_each_spelling(dir);
}

DriveSpace space_on_drive(int fd) noexcept {
    DriveSpace space;
    struct statvfs info {};
    if (fd < 0 || ::fstatvfs(fd, &info) != 0) return space;
    if (info.f_frsize != 0) space.unit = static_cast<std::uint64_t>(info.f_frsize);
    if (info.f_blocks != 0) space.free = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return space;
}

std::optional<std::uint64_t> free_bytes_on_drive(int fd) noexcept { return space_on_drive(fd).free; }

std::uint64_t allocation_unit_below(int fd) noexcept { return space_on_drive(fd).unit; }

}  // namespace quorvex
