// private_folders: the engine's own folders known by the identity of their descriptors, and
// whether a held folder is one of them or lies below one.
#pragma once

#include <map>
#include <mutex>
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The engine's own folders, known by the identity of their descriptors: its data folder (held, as
// given here; an invalid Dir: none), its private temporary folder and its cache (as they are
// opened). Files written below one are made 0600 whatever the umask, so its database, logs and
// project stay its user's alone; files written elsewhere (saved projects, exports) keep the user's
// umask. The open folder `folder` counts when it is one of them or lies below one: its way up is
// walked through ".." from its descriptor, each folder's device and inode compared, never a path's
// spelling. It chooses a mode, never where a file goes.
void set_private_folder(const Dir& folder);
// One more held folder of the data folder's (a library the user keeps elsewhere through a link in
// it), until the data folder is given again.
void add_private_folder(const Dir& folder);
bool in_private_folder(const Dir& folder) noexcept;
// Whether one of `identities` is the data folder's as last given or a folder its links led to
// (add_private_folder): a place whose way up meets one lies in the engine's own data.
bool among_data_folders(const std::vector<FolderIdentity>& identities) noexcept;
// in_private_folder for the open folder `folder`.
bool in_private_folder(int folder) noexcept;

// The identities of the engine's own folders (the layer's own: own_folder keeps each folder it
// judges among `others`).
struct OwnFolderIdentities {
    std::mutex guard;
    std::map<FolderIdentity, UniqueFd> data;
    std::map<FolderIdentity, UniqueFd> others;
};
void keep_identity(std::map<FolderIdentity, UniqueFd>& into, int fd, const struct stat& info);
OwnFolderIdentities& own_folder_identities();

}  // namespace quorvex
