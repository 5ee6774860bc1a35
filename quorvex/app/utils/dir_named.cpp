/*
 * Answers questions about a path with single status or path-resolving calls and holds nothing
 * open. Most of these looks report failure as an empty result or false; named_link_text and
 * named_real_path_or_throw throw instead.
 */
#include "utils/dir_named.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "utils/dir_set_reads.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// An empty path names nothing, as the system says of it.
std::optional<struct stat> named_look(const fs::path& path, bool follow) noexcept {
    if (path.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    return named_status(path, follow);
}

}  // namespace

std::optional<struct stat> named_entry(const fs::path& path) noexcept { return named_look(path, false); }

std::optional<struct stat> named_target(const fs::path& path) noexcept { return named_look(path, true); }

fs::path named_link_text(const fs::path& path) {
    std::error_code code;
    fs::path target = fs::read_symlink(path, code);
    if (code) throw_os_error(code.value(), path.string());
    return target;
}

// The status is that of the link's target, so a link to a folder counts and a dangling link gives
// false.
bool named_folder_stands(const fs::path& path) noexcept {
    const std::optional<struct stat> info = named_target(path);
    return info && S_ISDIR(info->st_mode);
}

bool named_file_stands(const fs::path& path) noexcept {
    const std::optional<struct stat> info = named_target(path);
    return info && S_ISREG(info->st_mode);
}

std::optional<fs::path> named_real_path(const fs::path& path) noexcept {
    std::error_code code;
    fs::path real = fs::canonical(path, code);
    if (code) {
        // The error code is copied to errno because the empty result carries no reason; a caller
        // must read it before another call changes it.
        errno = code.value();
        return std::nullopt;
    }
    return real;
}

fs::path named_real_path_as_far(const fs::path& path, std::error_code& error) { return fs::weakly_canonical(path, error); }

fs::path named_real_path_or_throw(const fs::path& path) { return fs::canonical(path); }

// The part that exists is resolved and the rest appended: with /a/link leading to /b and no "new"
// in it, /a/link/new gives /b/new.
fs::path named_real_path_as_far(const fs::path& path) noexcept {
    std::error_code code;
    fs::path real = fs::weakly_canonical(path, code);
    if (code) return path;
    return real;
}

std::optional<struct stat> held_entry_target(const Dir& folder, const std::string& name) noexcept {
    // A slash would let the lookup walk below or away from the folder, so only a single name is
    // taken.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return status_below(folder.fd(), name, true);
}

// Device and inode number together identify one folder, so equal pairs show that the /proc path
// leads to the very folder held.
bool reached_through_proc(const Dir& folder) noexcept {
    struct stat held {};
    struct stat through {};
    return ::fstat(folder.fd(), &held) == 0 &&
           ::stat(("/proc/self/fd/" + std::to_string(folder.fd())).c_str(), &through) == 0 &&
           held.st_dev == through.st_dev && held.st_ino == through.st_ino;
}

}  // namespace quorvex
