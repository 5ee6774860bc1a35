// drive_facts: what the drive a descriptor or a held folder is on tells: which drive it is, whether
// it is a FUSE drive and answers, whose its entries are where it shows every file as one owner's,
// whether it numbers each spelling of a name, its largest file, unit and free bytes, whether it is
// removable.
#pragma once

#include <sys/stat.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// A held folder (the layer's Dir) asked through its own descriptor: its drive's facts are the
// descriptor's, every form below taking either.
template <typename Folder>
concept HeldFolder = requires(const Folder& folder) {
    { folder.fd() } -> std::convertible_to<int>;
};

// The drive a descriptor lies on: its device number and the mount it was reached through. A stick
// taken out and another put in may be given the same device number, never the same mount (the
// kernel's unique mount id is never reused; where the kernel lacks it, the older id is, but only
// once the mount it named is gone).
struct DriveIdentity {
    std::uint64_t device = 0;
    std::uint64_t mount = 0;
    bool unique = false;  // the kernel's unique mount id, never given to a later mount
    auto operator<=>(const DriveIdentity&) const = default;
};
// The drive of the descriptor; none when it cannot be asked.
std::optional<DriveIdentity> drive_identity(int fd) noexcept;
// Whether the descriptor `dir` is on a FUSE drive, whose driver (exfat-fuse, fusefat) answers the
// kernel's requests in turn: a flush there holds up every read and write of the drive meanwhile.
bool on_fuse_drive(int dir) noexcept;
// Whether the drive of the descriptor `dir` may give a file its clusters as it is written, from
// the next ones free (FAT, exFAT, and any FUSE drive): a file begun while another grows there
// breaks that one's run of clusters.
bool allocates_as_written(int dir) noexcept;
// Whether the drive of the descriptor `dir` answers now, asked of the drive itself: a FUSE drive
// whose driver is gone still has its folders' attributes answered from the kernel's cache for a
// moment, but never a question about the drive.
bool drive_answers(int dir) noexcept;

// Whether the entry `info` is this user's as its drive can tell: owned by the process's user, or on
// a drive found to show every file as one owner's (a FAT or exFAT stick mounted for all users,
// umask=000, every file the mounter's), that owner's. `on_drive` is open on the entry's drive (the
// entry itself, or the held folder it was reached beneath with no mount crossed).
bool owned_here(int on_drive, const struct stat& info) noexcept;
// Finds out, once per drive, whether the drive of the folder open as `dir` shows every file as one
// owner's: only when the folder is not this user's, by a file made there afresh (a temporary's
// name, removed at once), whose owner is the one the drive gives every new file.
void learn_drive_owner(int dir) noexcept;
// The record of that file's name, which the records of work under way keep floors above: made
// before the file, dropped once it is gone, kept (for the next start or request) when it could not
// be removed. They hand their maker over as they start; until then no record is made.
class ProbeRecord {
public:
    virtual ~ProbeRecord() = default;
    virtual void keep() noexcept = 0;
};
using ProbeRecorder = std::unique_ptr<ProbeRecord> (*)(int dir, const std::string& name);
void record_probes_with(ProbeRecorder recorder) noexcept;

// Whether the drive of the folder open as `dir` may give one folder a number of its own for each
// spelling it is reached by (a FUSE driver numbers what it is asked for: exfat-fuse and fusefat
// give "live_2024" another inode than "LIVE_2024"), so that its device and inode alone cannot tell
// two ways to one folder apart from two folders. Only a FUSE drive that takes names without case,
// as its answers tell: one that keeps case (ntfs-3g, sshfs) reaches each folder by one spelling.
bool numbers_each_spelling(int dir) noexcept;
// Whether the drive of the folder open as `dir` keeps a folder's inode number while the folder
// stands. A FAT or exFAT drive, the kernel's own or through FUSE, numbers a folder afresh each
// time it reads it from the drive again (once the system let go of it), so a number noted earlier
// cannot tell that folder from another one put at its name.
bool keeps_folder_numbers(int dir) noexcept;
// The largest file the drive of the descriptor `dir` holds, where its file system sets a limit a
// set's file can reach: a FAT drive (FAT12, FAT16 or FAT32, the kernel's own or through FUSE)
// holds no file of 4 GiB or more. None elsewhere (exFAT, ext4) and where the drive cannot be asked.
// Told by the file system's type, since a trial would write gigabytes.
std::optional<std::uint64_t> largest_file_on_drive(int dir) noexcept;
// FAT's limit: a file's size is a 32-bit field of its folder entry.
inline constexpr std::uint64_t FAT_LARGEST_FILE = 0xFFFF'FFFFull;
// Whether the descriptor `fd` is on a drive the system calls removable: its block device (or, for a
// partition, its disk) says so under `sys`/dev/block, or sits on a USB bus; for a FUSE drive, the
// block device its mount names. False wherever the system does not tell (a disk image, a network
// folder) and for a descriptor not held. Test builds read `sys` from QUORVEX_SYS_ROOT when it is
// set; the layer's tests name a system's device tree of their own.
bool on_removable_drive(int fd) noexcept;
bool on_removable_drive(int fd, const std::filesystem::path& sys) noexcept;
// The sentence a result gives once everything it wrote onto a removable drive (on_removable_drive)
// is flushed there: when the drive may be pulled out, the drive named by `shown`, the place the
// result wrote to. Empty for any other drive.
std::string removable_drive_note(bool removable, const std::filesystem::path& shown);

// The bytes free for this user on the drive of the descriptor, asked through it (the drive whatever
// stands at the folder's path by now). None when the drive tells no size (some FUSE drives answer
// with no blocks at all, as /proc does: no room told is not no room) or cannot be asked.
std::optional<std::uint64_t> free_bytes_on_drive(int fd) noexcept;
// The drive's unit of allocation there (a FAT or exFAT cluster): a file takes a whole number of
// them. 4096 when the drive does not tell.
std::uint64_t allocation_unit_below(int fd) noexcept;
// Both, told by one question to the drive: a decision that counts files in units against the free
// bytes asks the drive once.
struct DriveSpace {
    std::uint64_t unit = 4096;
    std::optional<std::uint64_t> free;
};
DriveSpace space_on_drive(int fd) noexcept;

// The same facts asked of a held folder.
template <HeldFolder Folder>
std::optional<DriveIdentity> drive_identity(const Folder& folder) noexcept {
    return drive_identity(folder.fd());
}
template <HeldFolder Folder>
bool on_fuse_drive(const Folder& folder) noexcept {
    return on_fuse_drive(folder.fd());
}
template <HeldFolder Folder>
bool allocates_as_written(const Folder& folder) noexcept {
    return allocates_as_written(folder.fd());
}
template <HeldFolder Folder>
bool drive_answers(const Folder& folder) noexcept {
    return drive_answers(folder.fd());
}
template <HeldFolder Folder>
bool owned_here(const Folder& on_drive, const struct stat& info) noexcept {
    return owned_here(on_drive.fd(), info);
}
template <HeldFolder Folder>
void learn_drive_owner(const Folder& folder) noexcept {
    learn_drive_owner(folder.fd());
}
template <HeldFolder Folder>
bool numbers_each_spelling(const Folder& folder) noexcept {
    return numbers_each_spelling(folder.fd());
}
template <HeldFolder Folder>
bool keeps_folder_numbers(const Folder& folder) noexcept {
    return keeps_folder_numbers(folder.fd());
}
template <HeldFolder Folder>
std::optional<std::uint64_t> largest_file_on_drive(const Folder& folder) noexcept {
    return largest_file_on_drive(folder.fd());
}
template <HeldFolder Folder>
bool on_removable_drive(const Folder& folder) noexcept {
    return on_removable_drive(folder.fd());
}
template <HeldFolder Folder>
bool on_removable_drive(const Folder& folder, const std::filesystem::path& sys) noexcept {
    return on_removable_drive(folder.fd(), sys);
}
template <HeldFolder Folder>
std::string removable_drive_note(const Folder& on_drive, const std::filesystem::path& shown) {
    return removable_drive_note(on_removable_drive(on_drive.fd()), shown);
}
template <HeldFolder Folder>
std::optional<std::uint64_t> free_bytes_on_drive(const Folder& folder) noexcept {
    return free_bytes_on_drive(folder.fd());
}
template <HeldFolder Folder>
std::uint64_t allocation_unit_below(const Folder& folder) noexcept {
    return allocation_unit_below(folder.fd());
}
template <HeldFolder Folder>
DriveSpace space_on_drive(const Folder& folder) noexcept {
    return space_on_drive(folder.fd());
}

}  // namespace quorvex
