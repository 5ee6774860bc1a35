// volume_serial: the serial number a FAT or exFAT volume's boot sector carries from its
// formatting, the one fact of a stick that a later mount of it still shows (its device, mount and
// inode numbers are given afresh) and that tells it from another stick of its kind put at its place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "files/drive/drive_facts.hpp"

namespace quorvex {

// The serial of the FAT or exFAT volume the descriptor `fd` lies on, written as the system's
// /dev/disk/by-uuid names it ("1A2B-3C4D"): read from the boot sector of what the drive is mounted
// from (the kernel's own driver: its block device; a FUSE driver: the device or image its mount
// names), else the name those links give that device. None on any other drive, and where neither
// can be read (a user the device is closed to, on a system with no such links).
std::optional<std::string> volume_serial(int fd) noexcept;
// What a FUSE stick's image file and the drive it lies on tell, as looked at before it is opened:
// the file's kind, owner and mode (and, where its group may write it, whether that group is this
// user's alone), its drive's device number, and that drive's line in the mount table (its
// file system, and whether what it is mounted from is a block device of this computer), and, once it
// is held, whether it has an access ACL (its group bits are then the most the ACL's named accounts
// may do).
struct StickImageFacts {
    bool regular = false;
    uid_t owner = 0;
    mode_t mode = 0;
    unsigned drive_major = 0;
    std::string drive_type;
    bool drive_from_device = false;
    bool group_private = false;
    bool access_acl = false;
};
// Whether such an image is read for its serial (as the user `self`): a regular file only this user
// or root could change (its group's write permission only where that group is this user's alone
// and no ACL names other accounts),
// on a drive that never hangs a read (a disk of this computer's, or its memory), never a FUSE or
// network drive.
bool image_read_for_serial(const StickImageFacts& image, uid_t self) noexcept;
// The facts of the file `looked` at (statx's answer, with its mount id where the kernel tells it;
// no link followed), its drive's as the mount table lists it. A FUSE or network drive's source is
// never looked at. Throws std::bad_alloc.
StickImageFacts stick_image_facts(const struct statx& looked);
// Whether the file held by `fd` has an access ACL; one that cannot be told is taken for one there.
bool has_access_acl(int fd) noexcept;
template <HeldFolder Folder>
std::optional<std::string> volume_serial(const Folder& folder) noexcept {
    return volume_serial(folder.fd());
}

}  // namespace quorvex
