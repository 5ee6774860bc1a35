// folder_drive: what the drive of a held folder tells: which drive it is, whether it is a FUSE
// drive, and whose its entries are where it shows every file as one owner's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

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

}  // namespace quorvex
