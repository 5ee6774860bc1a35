/*
 * Finds, opens, makes, lists, renames and removes entries starting from a folder descriptor that a
 * `Dir` holds, so a folder renamed meanwhile is still the one worked on. Calls that change or
 * remove an entry by path first split it with `place_of` into a held parent folder and a last
 * name, then act on that pair with one `*at` system call. Failures come in two forms: throwing
 * methods turn `errno` into a fault naming the shown path, while `noexcept` ones give back an
 * error number, false, an empty optional or an invalid descriptor. In between, `errno` carries the
 * reason, so it has to be read or saved before another call can overwrite it.
 */
#include "files/folder/dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "utils/faults.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/beneath/way_up.hpp"
#include "files/folder/flush_below.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/folder/looks_below.hpp"
#include "files/folder/place_below.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/later_closes.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Splits a path into its parent, held open, and its last name: "a/b/c.txt" gives a descriptor of
// "a/b" and "c.txt". A path ending in a slash has an empty last name and is refused with EINVAL,
// as are "." and "..", since none of them names an entry that can be renamed or removed. With
// `names_only` the parent is an O_PATH descriptor, enough for `*at` calls but not for reading the
// folder.
std::optional<Place> place_of(int dir, const fs::path& relative, bool names_only) noexcept {
    const std::string name = relative.filename().string();
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return std::nullopt;
    }
    const fs::path above = relative.parent_path();
    // For a bare name the parent is `dir` itself. It is duplicated because the Place closes its
    // descriptor when it goes, and the caller's must stay open.
    UniqueFd folder = above.empty() ? UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0))
                                    : open_beneath(dir, above, (names_only ? O_PATH : O_RDONLY) | O_DIRECTORY);
    if (folder.raw() < 0) return std::nullopt;
    return Place{std::move(folder), name};
}

Place place_or_throw(int dir, const fs::path& relative, const fs::path& shown, bool names_only) {
    std::optional<Place> place = place_of(dir, relative, names_only);
    if (!place) throw_os_error(errno, shown.string());
    return std::move(*place);
}


namespace {

// True only for a folder that could be listed and held nothing. A failed call also gives false,
// with its reason left in `errno`, which make_folder tells apart from a plain no.
bool empty_and_ours(int parent, int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // A drive that keeps no owners shows the folder as its one owner's: judged by what it tells.
    if (info.st_uid != ::geteuid()) learn_drive_owner(parent);
    if (!owned_here(fd, info)) return false;
    const std::optional<std::vector<HeldEntry>> entries = list_held_folder(fd);
    return entries && entries->empty();
}

// Device and inode together identify an entry, as inode numbers repeat between file systems.
bool same_held_entry(const struct stat& a, const struct stat& b) noexcept { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Dir Dir::copy() const {
    // Opening "." anew, rather than duplicating the descriptor, gives the copy a read position of
    // its own, so listing through one does not move the other.
    UniqueFd fd(::openat(fd_.raw(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.raw() < 0) throw_os_error(errno, shown_.string());
    return Dir(std::move(fd), shown_, private_);
}

Dir Dir::folder(const fs::path& relative) const {
    if (relative.empty() || relative == ".") return copy();
    UniqueFd fd = open_beneath(fd_.raw(), relative, O_RDONLY | O_DIRECTORY);
    if (fd.raw() < 0) throw_os_error(errno, shown_for(relative).string());
    return Dir(std::move(fd), shown_for(relative), private_);
}

std::optional<Dir> Dir::folder_if_there(const fs::path& relative) const {
    if (relative.empty() || relative == ".") return copy();
    UniqueFd fd = open_beneath(fd_.raw(), relative, O_RDONLY | O_DIRECTORY);
    if (fd.raw() < 0) {
        // Only a missing entry is an empty answer. A file in the folder's place or a refused
        // permission still throws, so a caller cannot mistake it for absence.
        if (errno == ENOENT) return std::nullopt;
        throw_os_error(errno, shown_for(relative).string());
    }
    return Dir(std::move(fd), shown_for(relative), private_);
}

// Makes one new folder directly in this one and returns it held. Unlike make_folders it does not
// accept a folder that already stands: mkdirat fails with EEXIST, for a link at the name too.
Dir Dir::make_folder(const std::string& name, mode_t mode) const {
    const fs::path shown = shown_for(name);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw_os_error(EINVAL, shown.string());
    if (::mkdirat(fd_.raw(), name.c_str(), made_mode(mode, true)) != 0) throw_os_error(errno, shown.string());
    UniqueFd fd = open_folder_beneath(fd_.raw(), name);
    if (fd.raw() < 0) {
        // Saved first, since unlinkat may change `errno`. ELOOP, ENOTDIR and EXDEV mean that the
        // name now leads to something other than the folder just made, so nothing is removed then.
        const int error = errno;
        // Out of descriptors, say: the folder just made holds nothing and goes (rmdir takes no
        // link, no file and no folder that holds anything).
        if (error != ELOOP && error != ENOTDIR && error != EXDEV) (void)::unlinkat(fd_.raw(), name.c_str(), AT_REMOVEDIR);
        throw_os_error(error, shown.string());
    }
    // Another folder put at the name after it was made is somebody else's: never written into.
    errno = 0;
    if (!empty_and_ours(fd_.raw(), fd.raw())) {
        // `errno` was cleared before the check, so a shortage seen here comes from the check
        // itself and is reported as such. Any other no is reported as EEXIST: the name is taken by
        // a folder not known to be ours.
        const int error = errno == EMFILE || errno == ENFILE || errno == ENOMEM ? errno : EEXIST;
        if (error != EEXIST) {
            struct stat opened {};
            struct stat named {};
            // After a shortage the new folder is taken back, but only while the name still denotes
            // the folder held; rmdir in turn refuses it if something has been put inside.
            if (::fstat(fd.raw(), &opened) == 0 && ::fstatat(fd_.raw(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
                (void)::unlinkat(fd_.raw(), name.c_str(), AT_REMOVEDIR);
        }
        throw_os_error(error, shown.string());
    }
    return Dir(std::move(fd), shown, private_);
}

// Makes whichever folders of the path are missing and returns the last one held. For "a/b/c" with
// "a" standing, it opens "a", then makes and opens "b" and "c". A failure part way leaves the
// folders made so far.
Dir Dir::make_folders(const fs::path& relative, mode_t mode) const {
    // Each step from the folder held: a copy of its own is opened only where nothing is below it (on
    // a drive through FUSE each open of a folder is two requests to its driver).
    std::optional<Dir> at;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") throw_os_error(EPERM, shown_for(relative).string());
        const Dir& from = at ? *at : *this;
        // EEXIST is let through whatever stands at the name; the open that follows decides whether
        // it is a folder that may be entered.
        if (::mkdirat(from.fd(), name.c_str(), made_mode(mode, true)) != 0 && errno != EEXIST)
            throw_os_error(errno, from.shown_for(name).string());
        UniqueFd next = open_folder_beneath(from.fd(), name);
        if (next.raw() < 0) throw_os_error(errno, from.shown_for(name).string());
        // The arguments are worked out before emplace destroys the old value, which `from` refers
        // to after the first step. `from` must not be used past this line.
        at.emplace(std::move(next), from.shown_for(name), private_);
    }
    return at ? std::move(*at) : copy();
}

// Close-on-exec and no following of a final link are added whatever the caller passes. `mode` goes
// through made_mode only when a file may be created. A failed open gives an invalid descriptor
// with `errno` set.
UniqueFd Dir::open(const fs::path& relative, int flags, mode_t mode) const noexcept {
    return open_beneath(fd_.raw(), relative, flags | O_CLOEXEC | O_NOFOLLOW, (flags & O_CREAT) ? made_mode(mode) : mode);
}

UniqueFd Dir::open_regular(const fs::path& relative, std::uint64_t max_bytes) const {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the process's own. The kind and size are then judged on the open
    // descriptor, not on the name.
    UniqueFd fd = open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd.raw() < 0) throw_os_error(errno, shown_for(relative).string());
    return regular_within_cap(std::move(fd), shown_for(relative), max_bytes);
}

Bytes Dir::read(const fs::path& relative, std::uint64_t max_bytes) const {
    return read_whole(open_regular(relative, max_bytes), max_bytes, shown_for(relative));
}

// Reads from the descriptor's current position to the end. A file of exactly `max_bytes` passes.
// The cap is checked after each step of up to 65,536 bytes, so the buffer can exceed it by at most
// one step before EFBIG is thrown.
Bytes read_whole(const UniqueFd& fd, std::uint64_t max_bytes, const fs::path& shown) {
    Bytes out;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.raw(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, shown.string());
        }
        if (got == 0) break;
        out.insert(out.end(), buffer, buffer + got);
        // A file that grows while it is read stays within the cap all the same.
        if (out.size() > max_bytes) throw_os_error(EFBIG, shown.string());
    }
    return out;
}

std::optional<struct stat> Dir::entry(const fs::path& relative) const noexcept {
    return status_below(fd_.raw(), relative, false);
}

std::optional<struct stat> Dir::status(const fs::path& relative, bool follow) const noexcept {
    return status_below(fd_.raw(), relative, follow);
}

std::optional<LinkTarget> Dir::link_target(const std::string& name, const Dir& root) const noexcept {
    return link_target_in(root.fd(), fd_.raw(), name);
}

std::optional<std::vector<HeldEntry>> Dir::list_if_readable() const { return list_held_folder(fd_.raw()); }

std::optional<std::vector<TypedName>> Dir::typed_names() const noexcept { return list_typed(fd_.raw()); }

std::string Dir::real_place() const { return quorvex::real_place(fd_.raw()); }

// Collects the identity of this folder and of those above it, through bind mounts as well, each
// once. Only running out of descriptors on the first way throws; other failures leave the list
// shorter.
std::vector<FolderIdentity> Dir::identities_up() const {
    std::vector<FolderIdentity> out;
    // The way through ".." first; where it meets the root of a bind mount of a folder, the ways up
    // from that folder where the file system is mounted whole follow (each folder once).
    std::vector<UniqueFd> ways;
    const auto walk = [&](int from) {
        bool first = true;
        return walk_up_held(from, [&](int at, const struct stat& info) {
            const bool met = std::find(out.begin(), out.end(), folder_identity(info)) != out.end();
            // Returning true ends this way. The first folder is exempt because an added way may
            // start at one already met, while the folders above it are still new.
            if (met && !first) return true;  // the rest of this way was walked already
            first = false;
            if (!met) out.push_back(folder_identity(info));
            for (UniqueFd& shown : mounted_from(at)) ways.push_back(std::move(shown));
            return false;
        });
    };
    const int walked = walk(fd_.raw());
    // Kept now because the further walks overwrite `errno`.
    const int error = errno;
    // A loop of bind mounts ends where its folders were all met.
    for (std::size_t next = 0; next < ways.size() && next < 64; ++next) {
        // Moved out of the vector first: the walk may append to `ways` and so move its elements.
        const UniqueFd from = std::move(ways[next]);
        (void)walk(from.raw());
    }
    if (walked < 0 && is_out_of_open_files(error)) throw_os_error(error, shown_.string());
    return out;
}

// Returns this folder and then each one above it, up to the root. The descriptors are O_PATH: they
// serve as starting points for lookups but cannot be read or flushed themselves.
std::vector<Dir> Dir::folders_up() const {
    std::vector<Dir> out;
    UniqueFd at(::openat(fd_.raw(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    fs::path shown = shown_;
    while (at.raw() >= 0) {
        struct stat info {};
        if (::fstat(at.raw(), &info) != 0) break;
        // ".." is what leaves a folder, so it is looked up here and nowhere beneath.
        UniqueFd up(::openat(at.raw(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const int error = errno;
        struct stat above {};
        // At the root ".." leads back to the same folder, which is how the top is recognised.
        const bool top = up.raw() >= 0 && ::fstat(up.raw(), &above) == 0 && above.st_dev == info.st_dev &&
                         above.st_ino == info.st_ino;
        out.emplace_back(std::move(at), shown);
        if (top || up.raw() < 0) {
            if (up.raw() < 0 && is_out_of_open_files(error)) throw_os_error(error, shown_.string());
            break;
        }
        at = std::move(up);
        // The shown path is shortened by its text alone: "/a/b" becomes "/a", then "/", and stays
        // there.
        shown = shown.has_relative_path() ? shown.parent_path() : shown;
    }
    if (at.raw() < 0 && out.empty() && is_out_of_open_files(errno)) throw_os_error(errno, shown_.string());
    return out;
}

UniqueFd Dir::open_set_member(const fs::path& relative, std::uint64_t max_bytes, const fs::path& shown) const {
    return open_set_member_below(fd_.raw(), relative, shown.empty() ? shown_for(relative) : shown, max_bytes);
}

std::vector<HeldEntry> Dir::list() const {
    std::optional<std::vector<HeldEntry>> entries = list_held_folder(fd_.raw());
    // EIO stands in when the listing failed without leaving a reason, so the fault never carries
    // error 0.
    if (!entries) throw_os_error(errno ? errno : EIO, shown_.string());
    return std::move(*entries);
}


// Returns 0 or the error number. Both parents are held before the rename, which replaces an
// existing file at the target in one step and gives EXDEV between file systems.
int Dir::rename(const fs::path& from, const Dir& to_dir, const fs::path& to) const noexcept {
    const std::optional<Place> a = place_of(fd_.raw(), from, true);
    if (!a) return errno;
    const std::optional<Place> b = place_of(to_dir.fd(), to, true);
    if (!b) return errno;
    return ::renameat(a->folder.raw(), a->name.c_str(), b->folder.raw(), b->name.c_str()) == 0 ? 0 : errno;
}


int Dir::remove_file(const fs::path& relative) const noexcept {
    const std::optional<Place> place = place_of(fd_.raw(), relative, true);
    if (!place) return errno;
    // Taken before the unlink, as the name is gone afterwards. With this descriptor open the
    // file's blocks are freed only when close_later closes it, not inside this call.
    UniqueFd blocks = hold_blocks_of(place->folder.raw(), place->name.c_str());
    if (::unlinkat(place->folder.raw(), place->name.c_str(), 0) != 0) return errno;
    close_later(std::move(blocks));
    return 0;
}

// True also when the folder or its parent is already missing, so removing twice succeeds. Other
// failures to reach it give false.
bool Dir::remove_tree(const fs::path& relative) const noexcept {
    const std::optional<Place> place = place_of(fd_.raw(), relative);
    if (!place) return errno == ENOENT;
    // Never a link, nor a folder of another mount put here (a user's folder bind-mounted in).
    const UniqueFd folder = open_folder_beneath(place->folder.raw(), place->name);
    if (folder.raw() < 0) return errno == ENOENT;
    // The test hook for a folder swapped once it is held, before anything of it goes.
    pause_at_injected_step("QUORVEX_PAUSE_REMOVE_TREE", shown_for(relative));
    return remove_opened_folder(place->folder.raw(), place->name, folder.raw());
}

bool Dir::remove_tree(const std::string& name, const Dir& held) const noexcept {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    return remove_opened_folder(fd_.raw(), name, held.fd());
}

bool Dir::remove_empty_folder(const std::string& name, const Dir& held) const noexcept {
    if (name.empty() || name.find('/') != std::string::npos || !names_held_folder(*this, name, held)) return false;
    return ::unlinkat(fd_.raw(), name.c_str(), AT_REMOVEDIR) == 0;
}

// Here a missing folder gives false, unlike in remove_tree. The entry must itself be a folder of
// the effective user, and rmdir refuses one that still holds anything.
bool Dir::remove_empty_folder(const fs::path& relative) const noexcept {
    const std::optional<Place> place = place_of(fd_.raw(), relative);
    if (!place) return false;
    struct stat info {};
    if (::fstatat(place->folder.raw(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    return ::unlinkat(place->folder.raw(), place->name.c_str(), AT_REMOVEDIR) == 0;
}

void Dir::flush() const {
    // Makes the folder's entries durable, such as a name after a rename, not the contents of its
    // files. EINVAL comes from file systems that cannot sync a folder and EROFS from read-only
    // ones; neither counts as a failure.
    if (::fsync(fd_.raw()) != 0 && errno != EINVAL && errno != EROFS) throw_os_error(errno, shown_.string());
}

void Dir::flush_all(const std::set<std::filesystem::path>& flushed) const { flush_below(fd_.raw(), shown_, flushed); }

// Tells whether `name` in `parent` still denotes the folder held. The open descriptor keeps its
// inode from being reused, so a match cannot be a newer folder with the same number.
bool names_held_folder(const Dir& parent, const std::string& name, const Dir& folder) noexcept {
    struct stat held {};
    const std::optional<struct stat> named = parent.entry(name);
    return named && S_ISDIR(named->st_mode) && ::fstat(folder.fd(), &held) == 0 && same_held_entry(held, *named);
}

void start_write_back_below(const Dir& dir) noexcept { start_write_back_below(dir.fd()); }

}  // namespace quorvex
