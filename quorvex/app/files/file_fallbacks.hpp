// file_fallbacks: the ways a writer takes where the file system lacks hard links, modes
// or the no-replace rename (a FAT32 or exFAT USB stick, a FUSE drive). Each
// call tries the system's own way first and, where the file system refuses it (told by its answer,
// never by its name), takes the way that works there with the same guarantee. Every writer that
// names a file whole or sets a mode goes through here. Beside them:
// whether a folder is on a drive the user pulls out (a USB stick).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "utils/json_value.hpp"

namespace quorvex {

class Dir;
class UniqueFd;

// Whether `error`, the answer to a hard link, an unnamed temporary, a mode change or a rename
// flag, is one a file system without it gives: EPERM (FAT's answer to a link or a mode),
// EOPNOTSUPP, ENOSYS or EINVAL. The way taken instead keeps the same guarantee, so taking it after
// a refusal for another cause is safe too.
bool lacks_feature(int error) noexcept;

// The test hook of a drive that keeps no status-change time (QUORVEX_FS_LACKS "changetimes", in
// every build but a release one): every file's times are then told as exFAT tells them, to its
// granule and the status-change time the modification time.
bool drive_keeps_no_change_times() noexcept;

// The kind of work record a folder's rename without the no-replace flag leaves (rename_no_replace_at's).
inline constexpr const char* RENAME_PLACEHOLDER_WORK = "renamePlaceholder";
// The kind of work record a removal of a folder of ours leaves once nothing but the file that
// proves the folder ours is left in it: a stop before the emptied folder goes leaves it without
// that proof, and the record (emptied_folder_proof, swept as a placeholder's) lets a start
// remove it, empty.
inline constexpr const char* EMPTIED_FOLDER_WORK = "emptiedFolder";
// What proves the folder `name` of `folder`, being emptied, the one found empty later: its device
// and inode and its drive's identity (its times move as its entries go); null as placeholder_proof.
Json emptied_folder_proof(const Dir& folder, const std::string& name);
// What proves the empty folder `name` of `folder` the one a rename made, as its record keeps it:
// its own identity (device, inode, times) and its drive's (the mount it was reached through);
// null when it is no folder or its drive cannot be told, and then nothing proves it.
Json placeholder_proof(const Dir& folder, const std::string& name);
// Removes the entries `names` that a stopped rename (or a stopped removal) recorded in the held
// folder `folder` (RecordedWork::held), each only while it is the empty folder the rename made (or
// the removal emptied), as `proofs` (the record's detail) knows it: what the rename had put there
// since holds the renamed folder's entries, and an empty folder the record cannot prove the one made
// (another drive mounted at that place, a folder made there since) stays, its name added to `kept`.
// A record stopped between the folder's making and its knowing holds only the drive: the empty
// folder at that name on that drive is the one recorded before it was made. An empty file a rename
// took a name with is recorded and removed alike (its proof marked a file's), only while it is this
// user's empty file of one name. False when the folder is not held.
bool sweep_recorded_placeholders(const Dir& folder, const std::vector<std::string>& names, const Json& proofs,
                                 std::vector<std::string>* kept = nullptr) noexcept;

// The mode of the held file or folder: 0 or the error number. A file system without modes refuses
// (lacks_feature): its files stand as the drive's mount says.
int change_mode(const UniqueFd& file, mode_t mode) noexcept;
int change_mode(const Dir& folder, mode_t mode) noexcept;

// Whether a folder renamed in the open folder `dir` keeps what it holds. One FUSE driver for FAT
// (fusefat) drops a renamed folder's entries, and every swap of a whole folder into place relies
// on it: found by trying, once per FUSE drive for the process's life (the kernel's own file
// systems keep a renamed folder whole, and are not tried). A hidden folder holding one empty
// file is renamed, looked into and removed; its two names are recorded first (work_records), so
// what a trial cut short left is removed at the next start, by those exact names. A trial that
// cannot be made counts as keeping: the real rename then tells its fault.
bool folder_rename_keeps_contents(const Dir& dir) noexcept;
// Whether the drive of the held folder `dir` may give one folder a number of its own for each
// spelling it is reached by (a FUSE driver numbers what it is asked for: exfat-fuse and fusefat
// give "live_2024" another inode than "LIVE_2024"), so that its device and inode alone cannot tell
// two ways to one folder apart from two folders. Only a FUSE drive that takes names without case,
// as its answers tell: one that keeps case (ntfs-3g, sshfs) reaches each folder by one spelling.
bool numbers_each_spelling(const Dir& dir) noexcept;
// The kind of work record a folder-rename trial leaves.
inline constexpr const char* RENAME_TRIAL_WORK = "renameTrial";
// Removes the trial folders `names` that a stopped trial recorded in the held folder `folder`
// (RecordedWork::held), each only while it holds nothing but its empty trial file. False when the
// folder is not held.
bool sweep_recorded_trials(const Dir& folder, const std::vector<std::string>& names) noexcept;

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

}  // namespace quorvex
