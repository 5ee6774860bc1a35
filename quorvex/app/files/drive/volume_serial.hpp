// volume_serial: the serial number a FAT or exFAT volume's boot sector carries from its
// formatting, the one fact of a stick that a later mount of it still shows (its device, mount and
// inode numbers are given afresh) and that tells it from another stick of its kind put at its place.
#pragma once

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
template <HeldFolder Folder>
std::optional<std::string> volume_serial(const Folder& folder) noexcept {
    return volume_serial(folder.fd());
}

}  // namespace quorvex
