/*
 * Answers questions about paths a user named and opens the files and folders they lead to. The
 * small lookups report a missing entry as an empty result or false, and the opening functions
 * throw. ChosenFiles::read resolves a path once, holds its parent folder in folders_ and opens the
 * file from that descriptor, so later reads from the same folder go through the same one.
 * open_or_make_folder finds the deepest standing folder by name, then makes the rest from its
 * descriptor.
 */
#include "files/dir_named.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <system_error>
#include <optional>
#include <utility>

#include "files/dir_set_reads.hpp"
#include "utils/faults.hpp"
#include "files/dir.hpp"
#include "files/file_io.hpp"
#include "files/folder_beneath.hpp"
#include "files/path_tools.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// An empty path names nothing, as the system says of it.
std::optional<struct stat> named_look(const fs::path& path, bool follow) noexcept {
    if (path.empty()) {
        // Callers may read errno after an empty result, so it is set here, where no system call
        // has done so.
        errno = ENOENT;
        return std::nullopt;
    }
    return named_status(path, follow);
}

}  // namespace

// Judges a link itself, so a dangling link still counts as an entry; named_target follows it and
// finds nothing.
std::optional<struct stat> named_entry(const fs::path& path) noexcept { return named_look(path, false); }

std::optional<struct stat> named_target(const fs::path& path) noexcept { return named_look(path, true); }

fs::path named_link_text(const fs::path& path) {
    std::error_code code;
    fs::path target = fs::read_symlink(path, code);
    if (code) throw_os_error(code.value(), path.string());
    return target;
}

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
        // The library reports through its error code; copying it to errno gives callers the same
        // way to learn the reason as a failed system call.
        errno = code.value();
        return std::nullopt;
    }
    return real;
}

fs::path named_real_path_as_far(const fs::path& path, std::error_code& error) { return fs::weakly_canonical(path, error); }

fs::path named_real_path_or_throw(const fs::path& path) { return fs::canonical(path); }

fs::path named_real_path_as_far(const fs::path& path) noexcept {
    std::error_code code;
    fs::path real = fs::weakly_canonical(path, code);
    // A path that cannot be resolved comes back unchanged, so a caller cannot tell this from a
    // path that was already resolved.
    if (code) return path;
    return real;
}

std::optional<struct stat> held_entry_target(const Dir& folder, const std::string& name) noexcept {
    // Just one name is accepted: a slash would let the lookup walk below or away from the held
    // folder.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    return status_below(folder.fd(), name, true);
}

bool reached_through_proc(const Dir& folder) noexcept {
    struct stat held {};
    struct stat through {};
    // True when the /proc path of the descriptor leads to the same device and inode as the
    // descriptor itself. It is false where /proc is not mounted or shows something else.
    return ::fstat(folder.fd(), &held) == 0 &&
           ::stat(("/proc/self/fd/" + std::to_string(folder.fd())).c_str(), &through) == 0 &&
           held.st_dev == through.st_dev && held.st_ino == through.st_ino;
}

namespace fs = std::filesystem;

Bytes read_chosen_file(const fs::path& path, std::uint64_t max_bytes) {
    return ChosenFiles().read(path, max_bytes).bytes;
}

ChosenFiles::File ChosenFiles::read(const fs::path& path, std::uint64_t max_bytes) {
    refuse_nul_in_path(path.native());
    std::error_code code;
    const fs::path whole = fs::absolute(path, code).lexically_normal();
    if (code) throw_os_error(code.value(), path.string());
    // Where the path leads as the user's links lead it. One that leads nowhere, or only through a
    // link the kernel makes (/proc/self/fd/...), has no folder to hold: it is opened as named,
    // without waiting, and judged as it is.
    const std::optional<fs::path> real = named_real_path(whole);
    if (!real) return {read_regular_file(path, max_bytes), whole};
    fs::path place = *real;
    // A trailing slash leaves an empty file name, so "/a/b/" becomes "/a/b". The root is its own
    // parent and stays "/", which the next test catches.
    if (place.filename().empty()) place = place.parent_path();
    UniqueFd fd(-1);
    if (!place.has_relative_path()) {
        // The root itself: a folder, refused as one.
        fd = open_resolved_folder(place);
    } else {
        // Only the file is opened from its folder: entering the folder is all it takes.
        const fs::path parent = place.parent_path();
        // Keyed by the resolved parent: a second file from the same folder reuses the descriptor,
        // even if another folder has since been put at that path.
        auto held = folders_.find(parent);
        if (held == folders_.end()) {
            UniqueFd folder = open_resolved_folder(parent, O_PATH);
            if (folder.get() < 0) throw_os_error(errno, path.string());
            held = folders_.emplace(parent, std::move(folder)).first;
            pause_at_injected_step("QUORVEX_PAUSE_READ", parent);
        }
        // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
        // terminal from becoming the controlling one. The kind of file is judged afterwards, on
        // the descriptor.
        fd = open_beneath(held->second.get(), place.filename(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    }
    if (fd.get() < 0) throw_os_error(errno, path.string());
    return {read_whole(regular_within_cap(std::move(fd), path, max_bytes), max_bytes, path), place};
}

namespace fs = std::filesystem;

Dir open_or_make_folder(const fs::path& folder, mode_t mode) {
    const fs::path whole = fs::absolute(folder).lexically_normal();
    fs::path standing = whole;
    fs::path missing;
    std::error_code code;
    // The deepest folder that stands; what is below it is made from its descriptor.
    while (!fs::exists(standing, code)) {
        if (code && code.value() != ENOENT) throw_os_error(code.value(), standing.string());
        if (!standing.has_relative_path()) break;
        // With only /a standing, "/a/b/c" gives missing "c", then "b/c", and standing ends at /a.
        // A trailing slash adds an empty name first, which leaves missing empty for one more
        // round.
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
    // The Dir takes over the descriptor and keeps the absolute path, so what it shows does not
    // depend on a later change of working directory.
    return Dir(std::move(fd), whole);
}

}  // namespace quorvex
