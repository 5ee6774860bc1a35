/*
 * Lays out the few sysfs entries that lead from a folder's device number to its disk's removable
 * flag, using the real number from stat, so a lookup for that folder ends at the made-up disk.
 */
#include "support/files/removable_sys_tree.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "support/files/temp_dir.hpp"

namespace quorvex::testkit {

namespace fs = std::filesystem;

RemovableSysTree removable_sys_tree(const fs::path& sys, const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), folder.string());
    const fs::path disk = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "host6" / "block" / "sdb";
    fs::create_directories(disk / "sdb1");
    write_file(disk / "removable", "1\n");
    fs::create_directories(sys / "dev" / "block");
    // Device 8:17 gives the link dev/block/8:17, pointing at sdb1; the flag lies one level up, in
    // sdb. A relative `sys` would make the target resolve from the link's own folder.
    fs::create_directory_symlink(disk / "sdb1", sys / "dev" / "block" /
                                                    (std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev))));
    return {sys, disk / "removable"};
}

}  // namespace quorvex::testkit
