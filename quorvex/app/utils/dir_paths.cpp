/*
 * Opens a folder by its path and, where asked, makes its missing tail below the deepest standing
 * folder.
 */
#include "utils/dir_paths.hpp"

#include <cerrno>
#include <system_error>

#include "utils/dir_set_reads.hpp"
#include "utils/faults.hpp"
#include "utils/folder_beneath.hpp"

namespace quorvex {

namespace fs = std::filesystem;

Dir open_or_make_folder(const fs::path& folder, mode_t mode) {
    const fs::path whole = fs::absolute(folder).lexically_normal();
    fs::path standing = whole;
    fs::path missing;
    std::error_code code;
    // The deepest folder that stands; what is below it is made from its descriptor.
    while (!fs::exists(standing, code)) {
        // A fault other than ENOENT ends the walk, so a folder that cannot be looked at is not
        // taken for a missing one.
        if (code && code.value() != ENOENT) throw_os_error(code.value(), standing.string());
        // The root is its own parent, so without this stop the walk would never end.
        if (!standing.has_relative_path()) break;
        // With only /a standing, /a/b/c makes missing first c, then b/c.
        missing = missing.empty() ? standing.filename() : standing.filename() / missing;
        standing = standing.parent_path();
    }
    Dir held = open_named_folder(standing);
    if (missing.empty()) return held;
    return held.make_folders(missing, mode);
}

Dir open_named_folder(const fs::path& path) {
    const fs::path whole = fs::absolute(path).lexically_normal();
    UniqueFd fd = open_named_folder_fd(whole);
    if (fd.get() < 0) throw_os_error(errno, whole.string());
    return Dir(std::move(fd), whole);
}

}  // namespace quorvex
