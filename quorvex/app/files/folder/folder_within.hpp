// folder_within: whether a held folder is one of some folders or lies below one, told by the
// identities of the folders on its way up (walked through ".." from its descriptor), never by
// where their paths are spelt.
#pragma once

#include <set>
#include <vector>

#include "files/folder/dir.hpp"

namespace quorvex {

// Whether the open folder `folder` is one of `among` or lies below one: its way up walked through
// ".." from its descriptor, each folder's device and inode compared.
bool folder_lies_among(int folder, const std::set<FolderIdentity>& among) noexcept;
// Whether the open folder `folder` is one of the open folders `among` or lies below one, its way
// up walked so (held_folder_within).
bool folder_lies_in(int folder, const std::vector<int>& among) noexcept;

}  // namespace quorvex
