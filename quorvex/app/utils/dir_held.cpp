/*
 * Turns a path into a held Dir, first asking for a descriptor through the folders already held and
 * falling back to Dir::open_resolved when that gives none.
 */
#include "utils/dir_held.hpp"

#include <cerrno>
#include <optional>
#include <utility>

#include "utils/faults.hpp"
#include "utils/file_io.hpp"

namespace quorvex {

namespace fs = std::filesystem;

Dir held_folder_at(const fs::path& path) {
    errno = 0;
    UniqueFd fd = open_folder_held(path);
    if (fd.get() >= 0) return Dir(std::move(fd), path);
    return Dir::open_resolved(path);
}

HeldName held_name_of(const fs::path& path) {
    const std::string name = path.filename().string();
    // A path ending in a slash has an empty last name, so "a/b/" fails with EINVAL.
    if (name.empty() || name == "." || name == "..") throw_os_error(EINVAL, path.string());
    if (std::optional<HeldParent> held = held_parent(path)) return HeldName{Dir(std::move(held->dir), path.parent_path()), held->name};
    return HeldName{Dir::open_resolved(path.parent_path()), name};
}

}  // namespace quorvex
