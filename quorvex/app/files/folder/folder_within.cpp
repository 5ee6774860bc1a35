/*
 * Tells whether a folder or one above it is in a set of device and inode pairs; the descriptor
 * form first builds that set with fstat.
 */
#include "files/folder/folder_within.hpp"

#include <sys/stat.h>

#include "files/beneath/way_up.hpp"

namespace quorvex {

bool folder_lies_among(int folder, const std::set<FolderIdentity>& among) noexcept {
    if (among.empty()) return false;
    return climbs_to(folder, [&](const struct stat& info) { return among.contains(folder_identity(info)); });
}

bool folder_lies_in(int folder, const std::vector<int>& among) noexcept {
    std::set<FolderIdentity> identities;
    try {
        for (const int one : among) {
            struct stat info {};
            // A negative number, a failed fstat or a non-folder is skipped, so one bad entry does
            // not spoil the rest.
            if (one >= 0 && ::fstat(one, &info) == 0 && S_ISDIR(info.st_mode)) identities.insert(folder_identity(info));
        }
    } catch (...) {
        return false;
    }
    return folder_lies_among(folder, identities);
}

}  // namespace quorvex
