// mount_table: the system's list of its mounts, /proc/self/mountinfo, read one way for every
// question asked of it (which mounts show a folder, what a drive is mounted from, its driver).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

// One mount as the list gives it, its octal escapes ("\040" for a blank) undone.
struct MountLine {
    std::uint64_t id = 0;  // the mount's number, as statx's STATX_MNT_ID tells it
    std::string device;    // its file system's device, "major:minor"
    std::string root;      // the folder of that file system it shows
    std::string point;     // where it stands
    std::string type;      // its file system ("ext4", "fuse.exfat")
    std::string source;    // what it is mounted from (a device, an image, a driver's word)
};

// Every mount listed; none when the list cannot be read. Throws std::bad_alloc.
std::vector<MountLine> mount_lines();

// The first mount of the file system on `device`; none when it is not listed.
std::optional<MountLine> mount_of_device(dev_t device);

}  // namespace quorvex
