// folder_beneath: reaching entries below a folder held open, so that no link, swap or mount put
// on the way can lead anywhere else. The file layer's own forms, on raw descriptors, included by
// the layer alone: everything else acts through a held folder's `Dir` (files/folder/dir.hpp), whose
// methods are built on these.
//
// Every step is resolved from the held folder's descriptor with openat2 (RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS, RESOLVE_NO_XDEV, RESOLVE_NO_MAGICLINKS); where the kernel lacks it, one
// component at a time with O_NOFOLLOW, each folder checked to be on the held folder's device and
// mount. A user's set folder is held the same way: its files are read only from beneath it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

// `relative` below the open folder `dir` (no "..", no leading "/"), opened with `flags`, no step a
// link and none on another mount than `dir`'s: the descriptor, or -1 with errno set (ELOOP for a
// link on the way, EXDEV for a mount).
UniqueFd open_beneath(int dir, const std::filesystem::path& relative, int flags, mode_t mode = 0) noexcept;
// open_beneath as a kernel without openat2 has it: one component at a time with O_NOFOLLOW, each
// folder checked to stand on `dir`'s device and mount. Named so both ways are tested alike.
UniqueFd open_beneath_stepwise(int dir, const std::filesystem::path& relative, int flags, mode_t mode = 0) noexcept;
// The real place of the open descriptor `fd`, as the kernel names it; empty when it cannot say.
std::string real_place(int fd);
// The folder `name` in the open folder `dir`, opened as open_beneath opens: -1 for a link, a file,
// a mount point or a folder of another device.
UniqueFd open_folder_beneath(int dir, const std::string& name) noexcept;
// Whether the open folders `a` and `b` stand on one mount (device and mount id): a walk that
// leaves its mount is not in the folders it was given.
bool same_mount(int a, int b) noexcept;

// A file of a user's set: `relative` below the set's folder open as `folder` (opened once, where a
// request named the set), `file` its whole path for words and for a link within the folder. It is
// opened from the folder's descriptor beneath it, without waiting on a pipe. A link within the
// set's folder is followed only when the file it leads to lies in that folder on its mount (the
// import takes such links); one that leads out of it, a name leading outside the folder, a mount
// on the way, a device, a pipe or a file over `max_bytes` is a FileRefusal naming the file. Other
// faults as open_regular_following_links gives them.
UniqueFd open_set_member_below(int folder, const std::filesystem::path& relative, const std::filesystem::path& file,
                               std::uint64_t max_bytes);

// `relative` below the open folder `root` with its links followed, each resolved one name at a
// time beneath `root`: a link's text read through the folder that holds it, an absolute one taken
// only while it names a place in `root`'s own. The end opened for its place alone (O_PATH), or -1
// with errno set; a link or a ".." leading out of `root`, or a mount on the way, sets `outside`
// before anything of what lies there is opened.
UniqueFd reach_through_links(int root, const std::filesystem::path& relative, bool& outside) noexcept;

}  // namespace quorvex
