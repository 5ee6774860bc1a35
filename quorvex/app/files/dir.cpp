#include "files/dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "files/dir_named.hpp"
#include "files/dir_set_reads.hpp"
#include "files/dir_sweep.hpp"
#include "utils/faults.hpp"
#include "files/file_fallbacks.hpp"
#include "files/file_io.hpp"
#include "files/folder_beneath.hpp"
#include "files/work_records.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The folder `relative`'s last name stands in, opened beneath `dir`, and that name: none for a
// name that is no plain entry ("", ".", "..") or a way there that is not plain folders.
struct Place {
    UniqueFd folder;
    std::string name;
};

std::optional<Place> place_of(int dir, const fs::path& relative) noexcept {
    const std::string name = relative.filename().string();
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return std::nullopt;
    }
    const fs::path above = relative.parent_path();
    UniqueFd folder = above.empty() ? UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0))
                                    : open_beneath(dir, above, O_RDONLY | O_DIRECTORY);
    if (folder.raw() < 0) return std::nullopt;
    return Place{std::move(folder), name};
}

Place place_or_throw(int dir, const fs::path& relative, const fs::path& shown) {
    std::optional<Place> place = place_of(dir, relative);
    if (!place) throw_os_error(errno, shown.string());
    return std::move(*place);
}

// A time later than `was` by a nanosecond, or now where now is later.
struct timespec working_time_after(const struct timespec& was) {
    struct timespec stamp {};
    ::clock_gettime(CLOCK_REALTIME, &stamp);
    if (stamp.tv_sec > was.tv_sec || (stamp.tv_sec == was.tv_sec && stamp.tv_nsec > was.tv_nsec)) return stamp;
    stamp = was;
    if (++stamp.tv_nsec == 1'000'000'000) {
        stamp.tv_nsec = 0;
        ++stamp.tv_sec;
    }
    return stamp;
}

// Whether the drive keeps a time a nanosecond later than the file's: FAT and exFAT keep seconds, so
// a rewrite of the same size there would keep the file's identity.
bool working_stamp_moves(int fd, const struct stat& before) {
    struct timespec later = before.st_mtim;
    if (++later.tv_nsec == 1'000'000'000) {
        later.tv_nsec = 0;
        ++later.tv_sec;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, later};
    struct stat after {};
    return ::futimens(fd, times) == 0 && ::fstat(fd, &after) == 0 &&
           (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
}

void write_over_pages(int fd, ByteView data, const struct stat& before, const fs::path& shown) {
    write_all_at(fd, 0, data, shown);
    if (static_cast<std::uint64_t>(before.st_size) != data.size()) set_file_size(fd, data.size(), shown);
    const struct timespec times[2] = {{0, UTIME_OMIT}, working_time_after(before.st_mtim)};
    if (::futimens(fd, times) != 0) throw_os_error(errno, shown.string());
}

// Writes `data` over the pages of the file that stands at `place` when it may be (WholeFile::
// over_own_pages): true when it was, false when it is to be written anew.
bool rewrote_own_pages(const Place& place, ByteView data, bool flush, const fs::path& shown) {
    const UniqueFd fd = open_beneath(place.folder.raw(), place.name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    struct stat before {};
    if (fd.raw() < 0 || ::fstat(fd.raw(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_nlink != 1 ||
        before.st_uid != ::geteuid() || !working_stamp_moves(fd.raw(), before))
        return false;
    try {
        write_over_pages(fd.raw(), data, before, shown);
        if (flush && ::fsync(fd.raw()) != 0) throw_os_error(errno, shown.string());
    } catch (...) {
        // Neither its old bytes nor its new: it goes, and the build that owns the folder fails; only
        // while its name is still the file written over.
        struct stat now {};
        if (::fstatat(place.folder.raw(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == before.st_dev && now.st_ino == before.st_ino) {
            UniqueFd blocks = hold_blocks_of(place.folder.raw(), place.name.c_str());
            if (::unlinkat(place.folder.raw(), place.name.c_str(), 0) == 0) close_later(std::move(blocks));
        }
        throw;
    }
    return true;
}

// The test hook for a kill part way through a temporary's bytes: in every build but a release one,
// QUORVEX_KILL_PART_WRITTEN naming the file written ends the engine once half its bytes are.
bool killed_part_way(const std::string& name) {
#ifndef QUORVEX_RELEASE_BUILD
    const char* named = std::getenv("QUORVEX_KILL_PART_WRITTEN");
    return named && *named && name == named;
#else
    (void)name;
    return false;
#endif
}

bool empty_and_ours(int parent, int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // A drive that keeps no owners shows the folder as its one owner's: judged by what it tells.
    if (info.st_uid != ::geteuid()) learn_drive_owner(parent);
    if (!owned_here(fd, info)) return false;
    const std::optional<std::vector<HeldEntry>> entries = list_held_folder(fd);
    return entries && entries->empty();
}

}  // namespace

Dir open_resolved(const fs::path& path) {
    UniqueFd fd = open_resolved_folder(path);
    if (fd.raw() < 0) throw_os_error(errno, path.string());
    return Dir(std::move(fd), path);
}

Dir Dir::copy() const {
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
        if (errno == ENOENT) return std::nullopt;
        throw_os_error(errno, shown_for(relative).string());
    }
    return Dir(std::move(fd), shown_for(relative), private_);
}

Dir Dir::make_folder(const std::string& name, mode_t mode) const {
    const fs::path shown = shown_for(name);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw_os_error(EINVAL, shown.string());
    if (::mkdirat(fd_.raw(), name.c_str(), made_mode(mode, true)) != 0) throw_os_error(errno, shown.string());
    UniqueFd fd = open_folder_beneath(fd_.raw(), name);
    if (fd.raw() < 0) {
        const int error = errno;
        // Out of descriptors, say: the folder just made holds nothing and goes (rmdir takes no
        // link, no file and no folder that holds anything).
        if (error != ELOOP && error != ENOTDIR && error != EXDEV) (void)::unlinkat(fd_.raw(), name.c_str(), AT_REMOVEDIR);
        throw_os_error(error, shown.string());
    }
    // Another folder put at the name after it was made is somebody else's: never written into.
    errno = 0;
    if (!empty_and_ours(fd_.raw(), fd.raw())) {
        const int error = errno == EMFILE || errno == ENFILE || errno == ENOMEM ? errno : EEXIST;
        if (error != EEXIST) {
            struct stat opened {};
            struct stat named {};
            if (::fstat(fd.raw(), &opened) == 0 && ::fstatat(fd_.raw(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
                (void)::unlinkat(fd_.raw(), name.c_str(), AT_REMOVEDIR);
        }
        throw_os_error(error, shown.string());
    }
    return Dir(std::move(fd), shown, private_);
}

Dir Dir::make_folders(const fs::path& relative, mode_t mode) const {
    Dir at = copy();
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") throw_os_error(EPERM, shown_for(relative).string());
        if (::mkdirat(at.fd(), name.c_str(), made_mode(mode, true)) != 0 && errno != EEXIST)
            throw_os_error(errno, at.shown_for(name).string());
        UniqueFd next = open_folder_beneath(at.fd(), name);
        if (next.raw() < 0) throw_os_error(errno, at.shown_for(name).string());
        at = Dir(std::move(next), at.shown_for(name), private_);
    }
    return at;
}

UniqueFd Dir::open(const fs::path& relative, int flags, mode_t mode) const noexcept {
    return open_beneath(fd_.raw(), relative, flags | O_CLOEXEC | O_NOFOLLOW, (flags & O_CREAT) ? made_mode(mode) : mode);
}

UniqueFd Dir::open_regular(const fs::path& relative, std::uint64_t max_bytes) const {
    UniqueFd fd = open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd.raw() < 0) throw_os_error(errno, shown_for(relative).string());
    return regular_within_cap(std::move(fd), shown_for(relative), max_bytes);
}

Bytes Dir::read(const fs::path& relative, std::uint64_t max_bytes) const {
    return read_whole(open_regular(relative, max_bytes), max_bytes, shown_for(relative));
}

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

std::vector<FolderIdentity> Dir::identities_up() const {
    std::vector<FolderIdentity> out;
    const int walked = walk_up(fd_.raw(), [&](const struct stat& info) {
        out.push_back(folder_identity(info));
        return false;
    });
    if (walked < 0 && is_out_of_open_files(errno)) throw_os_error(errno, shown_.string());
    return out;
}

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
        const bool top = up.raw() >= 0 && ::fstat(up.raw(), &above) == 0 && above.st_dev == info.st_dev &&
                         above.st_ino == info.st_ino;
        out.emplace_back(std::move(at), shown);
        if (top || up.raw() < 0) {
            if (up.raw() < 0 && is_out_of_open_files(error)) throw_os_error(error, shown_.string());
            break;
        }
        at = std::move(up);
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
    if (!entries) throw_os_error(errno ? errno : EIO, shown_.string());
    return std::move(*entries);
}

void Dir::write_whole(const fs::path& relative, ByteView data, const WholeFile& how) const {
    const fs::path shown = shown_for(relative);
    if (how.pausable) pause_at_injected_write(shown);
    const Place place = place_or_throw(fd_.raw(), relative, shown);
    if (how.over_own_pages && how.replace && !how.fill && !how.made && !how.before_name && !how.written && !how.kept &&
        rewrote_own_pages(place, data, how.flush, shown))
        return;
    const int access = how.kept ? O_RDWR : O_WRONLY;
    std::string temp;
    int raw = -1;
    WorkRecord record;  // declared first: dropped only once the temporary is named or removed
    const std::optional<ByteView> recorded_bytes = how.fill ? std::nullopt : std::optional<ByteView>(data);
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temp = unique_temp_sibling(fs::path(place.name)).filename().string();
        if (how.recorded)
            record = WorkRecord(WRITE_TEMPORARY_WORK, place.folder.raw(), {temp}, temporary_detail(temp, recorded_bytes));
        raw = ::openat(place.folder.raw(), temp.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       made_mode(how.mode));
        if (raw < 0 && errno != EEXIST) throw_os_error(errno, shown.string());
    }
    const fs::path shown_temp = shown.parent_path() / temp;
    if (raw < 0) throw_os_error(EEXIST, shown_temp.string());
    UniqueFd fd(raw);
    try {
        // What the empty temporary is known by, so that a start proves it ours even part written.
        if (how.recorded) note_made_temporary(record, temp, fd, recorded_bytes);
        // The test hook for a write held once its temporary stands, before its first byte.
        pause_at_injected_step("QUORVEX_PAUSE_TEMPORARY", shown_temp);
        if (how.made) how.made(fd);
        // A large file flushed at the end is handed to the disk piece by piece as it is written, so
        // the flush waits for little more than the last piece (a hint only: fsync still decides).
        if (how.fill) how.fill(fd, shown_temp);
        const bool part_way = !how.fill && data.size() > 1 && killed_part_way(place.name);
        for (std::size_t done = 0; !how.fill && done < data.size();) {
            const std::size_t piece = std::min(data.size() - done, part_way ? data.size() / 2 : WRITE_STEP_BYTES);
            write_all(fd.raw(), data.sub(done, piece), shown_temp);
            if ((how.flush || how.handed_to_disk) && data.size() > WRITE_STEP_BYTES)
                (void)::sync_file_range(fd.raw(), static_cast<off_t>(done), static_cast<off_t>(piece), SYNC_FILE_RANGE_WRITE);
            done += piece;
            if (part_way) crash_point("QUORVEX_KILL_PART_WRITTEN", place.name);
        }
        if (how.flush && ::fsync(fd.raw()) != 0) throw_os_error(errno, shown_temp.string());
        // What the temporary is known by, so that a start removes this file and no other put at its name.
        if (how.recorded) mark_recorded_temporary(record, temp, fd, recorded_bytes);
        // The file's own descriptor outlives its naming: what the name's readers will see is told
        // by it, never by a second look at the name.
        UniqueFd kept(how.written || how.kept ? ::fcntl(fd.raw(), F_DUPFD_CLOEXEC, 0) : -1);
        if ((how.written || how.kept) && kept.raw() < 0) throw_os_error(errno, shown_temp.string());
        if (::close(fd.release_raw()) != 0) throw_os_error(errno, shown_temp.string());
        if (how.before_name) how.before_name();
        // The test hook for a kill while the whole temporary stands beside the name it is for.
        crash_point("QUORVEX_KILL_BEFORE_NAME", place.name);
        if (how.replace) {
            UniqueFd replaced = hold_blocks_of(place.folder.raw(), place.name.c_str());
            if (::renameat(place.folder.raw(), temp.c_str(), place.folder.raw(), place.name.c_str()) != 0)
                throw_os_error(errno, shown.string());
            close_later(std::move(replaced));
        } else if (const int error = name_whole_file(place.folder.raw(), temp.c_str(), place.name.c_str()); error != 0) {
            // Never over anything: a name taken since it was chosen fails here with EEXIST.
            throw_os_error(error, shown.string());
        }
        // The new name is on the disk only once its folder is: a power cut could bring the old back.
        if (how.flush && ::fsync(place.folder.raw()) != 0 && errno != EINVAL && errno != EROFS)
            throw_os_error(errno, shown.parent_path().string());
        if (how.written && ::fstat(kept.raw(), how.written) != 0) throw_os_error(errno, shown.string());
        if (how.kept) *how.kept = std::move(kept);
    } catch (...) {
        // A temporary that cannot go now (its drive gone away) stays recorded: it goes at the next
        // request that finds the drive back, or the next start.
        if (::unlinkat(place.folder.raw(), temp.c_str(), 0) != 0 && errno != ENOENT) record.keep();
        throw;
    }
}

int Dir::rename(const fs::path& from, const Dir& to_dir, const fs::path& to) const noexcept {
    const std::optional<Place> a = place_of(fd_.raw(), from);
    if (!a) return errno;
    const std::optional<Place> b = place_of(to_dir.fd(), to);
    if (!b) return errno;
    return ::renameat(a->folder.raw(), a->name.c_str(), b->folder.raw(), b->name.c_str()) == 0 ? 0 : errno;
}

int Dir::rename_no_replace(const fs::path& from, const Dir& to_dir, const fs::path& to) const noexcept {
    const std::optional<Place> a = place_of(fd_.raw(), from);
    if (!a) return errno;
    const std::optional<Place> b = place_of(to_dir.fd(), to);
    if (!b) return errno;
    return rename_no_replace_at(a->folder.raw(), a->name.c_str(), b->folder.raw(), b->name.c_str());
}

int Dir::remove_file(const fs::path& relative) const noexcept {
    const std::optional<Place> place = place_of(fd_.raw(), relative);
    if (!place) return errno;
    UniqueFd blocks = hold_blocks_of(place->folder.raw(), place->name.c_str());
    if (::unlinkat(place->folder.raw(), place->name.c_str(), 0) != 0) return errno;
    close_later(std::move(blocks));
    return 0;
}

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
    if (::fsync(fd_.raw()) != 0 && errno != EINVAL && errno != EROFS) throw_os_error(errno, shown_.string());
}

void Dir::flush_all() const { flush_below(fd_.raw(), shown_); }

}  // namespace quorvex
