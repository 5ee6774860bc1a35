#include "files/own/private_folders.hpp"

#include <fcntl.h>
#include <algorithm>
#include "files/folder/dir.hpp"
#include "files/folder/folder_within.hpp"
#include "files/held/unique_fd.hpp"


namespace quorvex {

// `fd`'s folder among `into`, held by a descriptor of its own.
void keep_identity(std::map<FolderIdentity, UniqueFd>& into, int fd, const struct stat& info) {
    const FolderIdentity identity{info.st_dev, info.st_ino};
    if (into.contains(identity)) return;
    UniqueFd held(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (held.raw() >= 0) into.emplace(identity, std::move(held));
}

OwnFolderIdentities& own_folder_identities() {
    static OwnFolderIdentities* own = new OwnFolderIdentities;  // asked for at exit too
    return *own;
}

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

bool in_private_folder(int folder) noexcept {
    std::set<FolderIdentity> own_folders;
    try {
        OwnFolderIdentities& own = own_folder_identities();
        const std::lock_guard lock(own.guard);
        for (const auto* kept : {&own.data, &own.others})
            for (const auto& one : *kept) own_folders.insert(one.first);
    } catch (...) {
        return false;  // out of memory: the user's umask rules
    }
    return folder_lies_among(folder, own_folders);
}

bool in_private_folder(const Dir& folder) noexcept { return in_private_folder(folder.fd()); }

bool among_data_folders(const std::vector<FolderIdentity>& identities) noexcept {
    OwnFolderIdentities& own = own_folder_identities();
    const std::lock_guard lock(own.guard);
    return std::any_of(identities.begin(), identities.end(), [&](const FolderIdentity& one) { return own.data.contains(one); });
}

}  // namespace quorvex
