/*
 * Keeps a process-wide record of folders by device and inode, and answers whether an open folder
 * is one of them or lies below one. The setters fill `data` under the guard; in_private_folder
 * copies the recorded identities under it and then climbs from the folder through its parents.
 * folder_lies_in makes the same climb against descriptors its caller gives. Since identities are
 * compared and not paths, a renamed folder still matches.
 */
#include "files/folder/private_folders.hpp"

#include <fcntl.h>
#include <algorithm>
#include <set>
#include "files/beneath/way_up.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"


namespace quorvex {

// `fd`'s folder among `into`, held by a descriptor of its own.
void keep_identity(std::map<FolderIdentity, UniqueFd>& into, int fd, const struct stat& info) {
    const FolderIdentity identity{info.st_dev, info.st_ino};
    if (into.contains(identity)) return;
    // The open descriptor keeps the inode in use, so its number cannot pass to another folder
    // while the record stands. An identity whose folder cannot be opened is therefore not
    // recorded.
    UniqueFd held(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (held.raw() >= 0) into.emplace(identity, std::move(held));
}

OwnFolderIdentities& own_folder_identities() {
    static OwnFolderIdentities* own = new OwnFolderIdentities;  // asked for at exit too
    return *own;
}

// Replaces `data` and leaves `others` alone. The inner block releases the guard before
// add_private_folder takes it again. With an invalid folder `data` ends up empty.
void set_private_folder(const Dir& folder) {
    {
        OwnFolderIdentities& own = own_folder_identities();
        const std::lock_guard lock(own.guard);
        own.data.clear();
    }
    add_private_folder(folder);
}

void add_private_folder(const Dir& folder) {
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.fd(), &info) != 0) return;
    OwnFolderIdentities& own = own_folder_identities();
    const std::lock_guard lock(own.guard);
    keep_identity(own.data, folder.fd(), info);
}

namespace {

// Whether the open folder `folder` is one of `among` or lies below one: its way up walked through
// ".." from its descriptor, each folder's device and inode compared.
bool climb_meets(int folder, const std::set<FolderIdentity>& among) noexcept {
    // With nothing to meet, the answer comes without opening any folder on the way up.
    if (among.empty()) return false;
    return climbs_to(folder, [&](const struct stat& info) { return among.contains(folder_identity(info)); });
}

}  // namespace

bool in_private_folder(int folder) noexcept {
    // Identities are copied so that the guard is not held during the climb, which opens and looks
    // at folders.
    std::set<FolderIdentity> own_folders;
    try {
        OwnFolderIdentities& own = own_folder_identities();
        const std::lock_guard lock(own.guard);
        for (const auto* kept : {&own.data, &own.others})
            for (const auto& one : *kept) own_folders.insert(one.first);
    } catch (...) {
        return false;  // out of memory: the user's umask rules
    }
    return climb_meets(folder, own_folders);
}

bool in_private_folder(const Dir& folder) noexcept { return in_private_folder(folder.fd()); }

// Exact matches against `data` only: `others` is not consulted and no parents are climbed, so a
// folder below a recorded one does not count.
bool among_data_folders(const std::vector<FolderIdentity>& identities) noexcept {
    OwnFolderIdentities& own = own_folder_identities();
    const std::lock_guard lock(own.guard);
    return std::any_of(identities.begin(), identities.end(), [&](const FolderIdentity& one) { return own.data.contains(one); });
}

bool folder_lies_in(int folder, const std::vector<int>& among) noexcept {
    std::set<FolderIdentity> identities;
    try {
        for (const int one : among) {
            struct stat info {};
            // Negative numbers, descriptors that cannot be looked at and those of no folder are
            // passed over; if none is left, the answer is false.
            if (one >= 0 && ::fstat(one, &info) == 0 && S_ISDIR(info.st_mode)) identities.insert(folder_identity(info));
        }
    } catch (...) {
        return false;
    }
    return climb_meets(folder, identities);
}

}  // namespace quorvex
