// data_folder_judging: the data folder judged its user's alone as own_folder (own_folders.hpp)
// holds it: the way to it, the folder itself, its lock and the entries it keeps, and the folders
// its links lead to judged as it is; and a held folder's way judged by the same rule
// (changeable_way). The layer's own: own_folder is the one opener.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/data_folder_entries.hpp"

namespace quorvex {

// The data folder as the engine's start holds it: the folder, its lock, and the folders its
// LinkableFolder entries' links led to, by their names there.
struct JudgedDataFolder {
    Dir folder;
    UniqueFd lock{-1};
    std::vector<std::pair<std::string, Dir>> linked;
};
// The data folder at `path` judged and held at the engine's start, as own_folder says of
// OwnFolder::Data: its way and itself judged, it made where missing, held and tightened, its lock
// taken, `entries` judged through it, its reach through /proc/self/fd seen, and the folders its
// links lead to judged and held. DataFolderRefused, DataFolderInUse or a file fault otherwise.
JudgedDataFolder judge_data_folder_at_start(const std::filesystem::path& path, std::span<const DataFolderEntry> entries);
// The data folder at `path` as the app beside its engine holds it: the folder alone opened,
// judged (the user's, closed to others, the folder the path names) and tightened, nothing made,
// locked or judged around it.
Dir judge_data_folder_alone(const std::filesystem::path& path);

// Why another account could change what the open folder `folder` holds, or rename it away and
// put a folder of its own at its name, judged as the data folder's way is: it or a folder above it
// (walked up from its descriptor) another account's, or one others may write in that is not
// sticky (a group of this user's alone adds no one). Empty when none could.
std::string changeable_way(int folder);

}  // namespace quorvex
