// mount_table: the system's list of its mounts, /proc/self/mountinfo, read one way for every
// question asked of it (which mounts show a folder, what a drive is mounted from, its driver).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
// The mount the file statx told of (`info`) lies on, found by its mount id; by its device only
// where statx gave no id, since a btrfs subvolume's files carry a device of their own while the
// list names the file system's. None when it is not listed. Throws std::bad_alloc.
std::optional<MountLine> mount_of(const struct statx& info);
// The mount of `lines` the absolute path `path` lies on as written (its longest mount point that
// holds it, the last mounted there): found before anything at that path is looked at. None when no
// mount holds it. Throws std::bad_alloc.
std::optional<MountLine> mount_holding(std::string_view path, const std::vector<MountLine>& lines);

}  // namespace quorvex
