// removable_sys_tree: a device tree of the test's own, which a test build's engine reads from
// QUORVEX_SYS_ROOT in place of /sys, in which the disk a folder lies on is a USB stick.
#pragma once

#include <filesystem>

namespace quorvex::testkit {

struct RemovableSysTree {
    std::filesystem::path root;       // for QUORVEX_SYS_ROOT
    std::filesystem::path removable;  // the disk's flag: "1\n", written "0\n" once the system no longer calls it so
};

// Under `sys`, the device of the folder `folder` as partition sdb1 of a disk on a USB host that
// calls itself removable.
RemovableSysTree removable_sys_tree(const std::filesystem::path& sys, const std::filesystem::path& folder);

}  // namespace quorvex::testkit
