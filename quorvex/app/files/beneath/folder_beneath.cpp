/*
 * Opens files below a folder already held as a descriptor, without letting a name lead out of that
 * folder or onto another mount. open_beneath leaves the check to the kernel's openat2 and falls
 * back to a walk of single steps where that call does not exist. Links are refused on both routes;
 * reach_through_links follows them by hand while they stay inside. open_set_member_below joins
 * these: a plain open first, the link route only on ELOOP, then the check of file kind and size.
 * The lower functions report through errno, and the set-level ones turn that into exceptions.
 */
#include "files/beneath/folder_beneath.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "utils/faults.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/names/path_spellings.hpp"

namespace quorvex {

namespace {

// The errors these flags cause are relied on further down: leaving the folder or crossing a mount
// gives EXDEV, and a link anywhere in the name gives ELOOP. The walk by hand must report the same
// two.
constexpr std::uint64_t BENEATH = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;

// Cleared once the kernel says it has no openat2: every later call walks at once.
std::atomic<bool> kernel_resolves{true};

// The device alone does not tell a bind mount from the folder around it, since both may show the
// same one. The mount id does, but it holds a value only when mount_known is set.
struct MountOf {
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool mount_known = false;
};

bool mount_of(int fd, MountOf& out) noexcept {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) == 0) {
        out.device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
        out.mount = info.stx_mnt_id;
        // statx can succeed without filling in the mount id, so the returned mask decides whether
        // it may be used.
        out.mount_known = (info.stx_mask & STATX_MNT_ID) != 0;
        return true;
    }
    // Without statx only the device is learned, and mount_known stays false.
    struct stat plain {};
    if (::fstat(fd, &plain) != 0) return false;
    out.device = plain.st_dev;
    return true;
}

bool on_mount(const MountOf& top, int fd) noexcept {
    MountOf here;
    if (!mount_of(fd, here)) return false;
    // Mount ids are compared only when both sides have one; otherwise equal devices are enough. A
    // descriptor that cannot be examined counts as being off the mount.
    return here.device == top.device && (!top.mount_known || !here.mount_known || here.mount == top.mount);
}

// One component at a time with no link followed, each folder checked to stand on `dir`'s mount.
int walk_beneath(int dir, const std::filesystem::path& relative, int flags, mode_t mode) noexcept {
    MountOf top;
    if (!mount_of(dir, top)) return -1;
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : relative) {
        const std::string name = part.string();
        // Drops the empty and "." pieces, so "a/./b/" becomes a, b.
        if (name.empty() || name == ".") continue;
        parts.push_back(name);
    }
    // Nothing is left of a name such as ".", so the folder itself is opened anew with the caller's
    // flags.
    if (parts.empty()) return ::openat(dir, ".", flags | O_CLOEXEC, mode);
    // Works on a duplicate, because UniqueFd closes what it holds and `dir` stays the caller's.
    UniqueFd at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (at.raw() < 0) return -1;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        UniqueFd next(::openat(at.raw(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.raw() < 0) {
            // A link on the way is told as openat2 tells it, whatever the kernel said of it.
            struct stat entry {};
            if (errno == ENOTDIR && ::fstatat(at.raw(), parts[i].c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(entry.st_mode))
                errno = ELOOP;
            return -1;
        }
        if (!on_mount(top, next.raw())) {
            errno = EXDEV;
            return -1;
        }
        at = std::move(next);
    }
    UniqueFd last(::openat(at.raw(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (last.raw() < 0) return -1;
    // The last name can be a mount point too, even when it is a file, so it gets the same check as
    // the folders before it.
    if (!on_mount(top, last.raw())) {
        errno = EXDEV;
        return -1;
    }
    return last.release_raw();
}

// Refuses every "..", even in "a/../b", which would stay inside. A NUL is refused because the
// system calls stop at it: "a\0b" would open "a".
bool safe_relative(const std::filesystem::path& relative) noexcept {
    if (relative.empty() || relative.is_absolute()) return false;
    for (const std::filesystem::path& part : relative)
        if (part == "..") return false;
    return relative.native().find('\0') == std::string::npos;
}

}  // namespace

UniqueFd open_beneath(int dir, const std::filesystem::path& relative, int flags, mode_t mode) noexcept {
    if (!safe_relative(relative)) {
        errno = EPERM;
        return UniqueFd(-1);
    }
    // Relaxed order is enough, since the flag guards no other data. A thread that still sees the
    // old value merely asks the kernel once more.
    if (kernel_resolves.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = BENEATH;
        while (true) {
            const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
            if (fd >= 0) return UniqueFd(static_cast<int>(fd));
            // With these resolve flags the kernel may answer EAGAIN when a rename or mount happens
            // during the lookup, so this is a reason to ask again and not a result.
            if (errno == EINTR || errno == EAGAIN) continue;
            // Only ENOSYS leads to the walk. Any other error is the kernel's answer about this
            // name and goes back to the caller.
            if (errno != ENOSYS) return UniqueFd(-1);
            kernel_resolves.store(false, std::memory_order_relaxed);
            break;
        }
    }
    return UniqueFd(walk_beneath(dir, relative, flags, mode));
}

// Takes the walk whatever the kernel offers, and neither reads nor changes kernel_resolves.
UniqueFd open_beneath_stepwise(int dir, const std::filesystem::path& relative, int flags, mode_t mode) noexcept {
    if (!safe_relative(relative)) {
        errno = EPERM;
        return UniqueFd(-1);
    }
    return UniqueFd(walk_beneath(dir, relative, flags, mode));
}

// Takes a single name, not a path, so the folder opened is a direct child of `dir`.
UniqueFd open_folder_beneath(int dir, const std::string& name) noexcept {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EPERM;
        return UniqueFd(-1);
    }
    return open_beneath(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

bool same_mount(int a, int b) noexcept {
    MountOf top;
    return mount_of(a, top) && on_mount(top, b);
}

// Resolves the name piece by piece, using held descriptors instead of path text. For "a/l/f" with
// l pointing to "../b", it enters a, reads l, steps back out for "..", enters b from the root and
// ends at f. The result is an O_PATH descriptor, which marks a place but cannot be read from.
// `outside` tells a name that leads out from an ordinary failure.
UniqueFd reach_through_links(int root, const std::filesystem::path& relative, bool& outside) noexcept {
    constexpr int MAX_LINKS = 40;
    outside = false;
    const auto leads_out = [&] {
        outside = true;
        errno = EXDEV;
        return UniqueFd(-1);
    };
    try {
        const std::string top = real_place(root);
        std::vector<std::string> ahead;
        for (const std::filesystem::path& part : relative) ahead.push_back(part.string());
        // Reversed so that the next piece is at the back, where taking it and adding a link's
        // pieces are cheap.
        std::reverse(ahead.begin(), ahead.end());
        // The folders reached so far below `root`, innermost last; ".." steps back out of one.
        std::vector<UniqueFd> folders;
        const auto here = [&] { return folders.empty() ? root : folders.back().raw(); };
        int links = 0;
        while (!ahead.empty()) {
            const std::string name = ahead.back();
            ahead.pop_back();
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                // Stepping above `root` ends the search, even if later pieces would lead back in.
                if (folders.empty()) return leads_out();
                folders.pop_back();
                continue;
            }
            struct stat entry {};
            if (::fstatat(here(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return UniqueFd(-1);
            if (S_ISLNK(entry.st_mode)) {
                // Counted over the whole name, so links that point at each other end with ELOOP
                // instead of looping forever.
                if (++links > MAX_LINKS) {
                    errno = ELOOP;
                    return UniqueFd(-1);
                }
                std::string target(4096, '\0');
                const ssize_t got = ::readlinkat(here(), name.c_str(), target.data(), target.size());
                if (got < 0) return UniqueFd(-1);
                // readlinkat cuts a long target without saying so. A full buffer may hold only
                // part of it, and following that part could reach a different file.
                if (got == 0 || static_cast<std::size_t>(got) >= target.size()) return leads_out();
                target.resize(static_cast<std::size_t>(got));
                std::filesystem::path leads(target);
                if (leads.is_absolute()) {
                    // Told by the held folder's own place, never by a look at the target.
                    const std::optional<std::filesystem::path> below =
                        top.empty() ? std::nullopt : name_below(leads.lexically_normal(), top);
                    if (!below) return leads_out();
                    // An absolute target starts again from the root: with the folder at "/sets/a",
                    // the target "/sets/a/x/f" becomes "x/f", and the folders entered so far are
                    // forgotten.
                    leads = *below;
                    folders.clear();
                }
                std::vector<std::string> parts;
                for (const std::filesystem::path& part : leads) parts.push_back(part.string());
                // The link's pieces go in front of what was still to come: with f waiting, the
                // target "../b" leaves f, b, ".." and ".." is taken next.
                ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
                continue;
            }
            // If the entry has become a link since it was examined, open_beneath refuses it.
            // O_DIRECTORY is asked for while pieces remain, so a file in the middle of a name
            // fails here.
            UniqueFd reached = open_beneath(here(), name, O_PATH | (ahead.empty() ? 0 : O_DIRECTORY));
            if (reached.raw() < 0) {
                if (errno == EXDEV) return leads_out();
                return UniqueFd(-1);
            }
            if (ahead.empty()) return reached;
            folders.push_back(std::move(reached));
        }
        // The name led back to a folder already reached.
        return UniqueFd(::fcntl(here(), F_DUPFD_CLOEXEC, 0));
    } catch (...) {
        errno = ENOMEM;  // the names could not be held: the computer's fault
        return UniqueFd(-1);
    }
}


// Gives the path the kernel currently shows for the descriptor, or an empty string when it cannot
// be read or fills the buffer. Callers must treat empty as unknown.
std::string real_place(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (got <= 0 || static_cast<std::size_t>(got) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(got));
}

namespace {

[[noreturn]] void refuse_outside(const std::filesystem::path& file) {
    throw FileRefusal(FileRefusal::Reason::Outside, outside_set_words(file));
}

// A link within the set's folder, which the import takes while it leads to a file in that folder:
// opened as reach_through_links reaches it, for its place first, so that a device, a pipe or a
// folder is refused as what it is, never opened for reading.
UniqueFd through_inner_link(int root, const std::filesystem::path& relative, const std::filesystem::path& file,
                            std::uint64_t max_bytes) {
    bool outside = false;
    UniqueFd reached = reach_through_links(root, relative, outside);
    if (outside) refuse_outside(file);
    if (reached.raw() < 0) throw_os_error(errno, file.string());
    struct stat info {};
    if (::fstat(reached.raw(), &info) != 0) throw_os_error(errno, file.string());
    if (!S_ISREG(info.st_mode)) return regular_within_cap(std::move(reached), file, max_bytes);
    const std::string again = "/proc/self/fd/" + std::to_string(reached.raw());
    // Opening through /proc reaches the very file that was examined, even if its name has since
    // been given to another. `reached` has to stay open until then.
    UniqueFd fd(::open(again.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.raw() < 0) throw_os_error(errno, file.string());
    return fd;
}

}  // namespace

UniqueFd open_set_member_below(int folder, const std::filesystem::path& relative, const std::filesystem::path& file,
                               std::uint64_t max_bytes) {
    if (!safe_relative(relative)) refuse_outside(file);
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. What kind of file it is gets checked only after
    // the open.
    UniqueFd fd = open_beneath(folder, relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd.raw() < 0) {
        if (errno == EXDEV) refuse_outside(file);
        if (errno != ELOOP) throw_os_error(errno, file.string());
        fd = through_inner_link(folder, relative, file, max_bytes);
    }
    // Both routes end here, so a file reached through a link meets the same limit on kind and size
    // as one opened directly.
    return regular_within_cap(std::move(fd), file, max_bytes);
}

}  // namespace quorvex
