// folder_drive: what the drive of a held folder tells: which drive it is, whether it is a FUSE
// drive, and whose its entries are where it shows every file as one owner's.
#pragma once

#include <memory>
#include <string>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

namespace fs = std::filesystem;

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
// The drive of the held folder; none when it cannot be asked.
std::optional<DriveIdentity> drive_identity(const Dir& folder) noexcept;
std::optional<DriveIdentity> drive_identity(int fd) noexcept;
// Whether the held folder `dir` is on a FUSE drive, whose driver (exfat-fuse, fusefat) answers
// the kernel's requests in turn: a flush there holds up every read and write of the drive meanwhile.
bool on_fuse_drive(const Dir& dir) noexcept;
// Whether the drive of the held folder `dir` answers now, asked of the drive itself: a FUSE drive
// whose driver is gone still has its folders' attributes answered from the kernel's cache for a
// moment, but never a question about the drive.
bool drive_answers(const Dir& dir) noexcept;

// Whether the entry `info` is this user's as its drive can tell: owned by the process's user, or on
// a drive found to show every file as one owner's (a FAT or exFAT stick mounted for all users,
// umask=000, every file the mounter's), that owner's. `on_drive` is open on the entry's drive (the
// entry itself, or the held folder it was reached beneath with no mount crossed).
bool owned_here(int on_drive, const struct stat& info) noexcept;
bool owned_here(const Dir& on_drive, const struct stat& info) noexcept;
// Finds out, once per drive, whether the drive of the held folder `dir` shows every file as one
// owner's: only when the folder is not this user's, by a file made there afresh (a temporary's
// name, removed at once), whose owner is the one the drive gives every new file.
void learn_drive_owner(const Dir& dir) noexcept;
void learn_drive_owner(int dir) noexcept;
// The record of that file's name, which the records of work under way keep a floor above: made
// before the file, dropped once it is gone, kept (for the next start or request) when it could not
// be removed. They hand their maker over as they start; until then no record is made.
class ProbeRecord {
public:
    virtual ~ProbeRecord() = default;
    virtual void keep() noexcept = 0;
};
using ProbeRecorder = std::unique_ptr<ProbeRecord> (*)(int dir, const std::string& name);
void record_probes_with(ProbeRecorder recorder) noexcept;

// Whether the drive of the held folder `dir` may give one folder a number of its own for each
// spelling it is reached by (a FUSE driver numbers what it is asked for: exfat-fuse and fusefat
// give "live_2024" another inode than "LIVE_2024"), so that its device and inode alone cannot tell
// two ways to one folder apart from two folders. Only a FUSE drive that takes names without case,
// as its answers tell: one that keeps case (ntfs-3g, sshfs) reaches each folder by one spelling.
bool numbers_each_spelling(const Dir& dir) noexcept;
// Whether the drive of the held folder `dir` keeps a folder's inode number while the folder
// stands. A FAT or exFAT drive, the kernel's own or through FUSE, numbers a folder afresh each
// time it reads it from the drive again (once the system let go of it), so a number noted earlier
// cannot tell that folder from another one put at its name.
bool keeps_folder_numbers(const Dir& dir) noexcept;
// The largest file the drive of the held folder `dir` holds, where its file system sets a limit
// a set's file can reach: a FAT drive (FAT12, FAT16 or FAT32, the kernel's own or through FUSE)
// holds no file of 4 GiB or more. None elsewhere (exFAT, ext4) and where the drive cannot be asked.
// Told by the file system's type, since a trial would write gigabytes.
std::optional<std::uint64_t> largest_file_on_drive(const Dir& dir) noexcept;
// FAT's limit: a file's size is a 32-bit field of its folder entry.
inline constexpr std::uint64_t FAT_LARGEST_FILE = 0xFFFF'FFFFull;
// Whether the held folder `folder` is on a drive the system calls removable: its block device (or,
// for a partition, its disk) says so under `sys`/dev/block, or sits on a USB bus; for a FUSE drive,
// the block device its mount names. False wherever the system does not tell (a disk image, a
// network folder) and for a folder not held. Test builds read `sys` from QUORVEX_SYS_ROOT when it
// is set.
bool on_removable_drive(const Dir& folder) noexcept;
// The sentence a result gives once everything it wrote onto the removable drive of the held folder
// `on_drive` is flushed there: when the drive may be pulled out, the drive named by `shown`, the
// place the result wrote to. Empty for a folder on any other drive.
std::string removable_drive_note(const Dir& on_drive, const std::filesystem::path& shown);
// The same sentence for a drive already told removable (on_removable_drive) or not.
std::string removable_drive_note(bool removable, const std::filesystem::path& shown);
bool numbers_each_spelling(int dir) noexcept;
std::optional<std::uint64_t> largest_file_on_drive(int dir) noexcept;
// on_removable_drive told by the system's devices under `sys` in place of
// /sys: for the layer's tests, which lay out a system's device tree of their own.
bool on_removable_drive(const Dir& folder, const std::filesystem::path& sys) noexcept;

// The bytes free for this user on the drive the held folder is on, asked through its descriptor (the
// drive whatever stands at the folder's path by now). None when the drive tells no size (some FUSE
// drives answer with no blocks at all, as /proc does: no room told is not no room) or cannot be asked.
std::optional<std::uint64_t> free_bytes_on_drive(const Dir& folder) noexcept;

// The drive's unit of allocation there (a FAT or exFAT cluster): a file takes a whole number of
// them. 4096 when the drive does not tell.
std::uint64_t allocation_unit_below(const Dir& folder) noexcept;

}  // namespace quorvex
