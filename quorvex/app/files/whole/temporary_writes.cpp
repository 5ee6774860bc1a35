#include "files/whole/temporary_writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "utils/faults.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/place_below.hpp"
#include "files/held/file_writes.hpp"
#include "files/held/later_closes.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {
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
// `absent` is set when nothing stood at the name.
bool rewrote_own_pages(const Place& place, ByteView data, bool flush, const fs::path& shown, bool& absent) {
    const UniqueFd fd = open_beneath(place.folder.raw(), place.name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    absent = fd.raw() < 0 && errno == ENOENT;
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

// Makes the file at `place`, where nothing stands, with `data` at its name (WholeFile::
// over_own_pages): in a working folder thrown away after any fault a temporary and its rename buy
// nothing, and cost a drive through FUSE three more requests a file. A fault while writing removes
// it; false when a file stands there, to be written over or as the other fields say.
bool made_in_place(const Place& place, ByteView data, bool flush, mode_t mode, const fs::path& shown) {
    const UniqueFd fd(::openat(place.folder.raw(), place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.raw() < 0) {
        if (errno == EEXIST) return false;
        throw_os_error(errno, shown.string());
    }
    try {
        const bool part_way = data.size() > 1 && killed_part_way(place.name);
        for (std::size_t done = 0; done < data.size();) {
            const std::size_t piece = std::min(data.size() - done, part_way ? data.size() / 2 : WRITE_STEP_BYTES);
            write_all(fd.raw(), data.sub(done, piece), shown);
            done += piece;
            if (part_way) crash_point("QUORVEX_KILL_PART_WRITTEN", place.name);
        }
        if (flush && ::fsync(fd.raw()) != 0) throw_os_error(errno, shown.string());
        if (flush && ::fsync(place.folder.raw()) != 0 && errno != EINVAL && errno != EROFS)
            throw_os_error(errno, shown.parent_path().string());
    } catch (...) {
        // Only while its name is still the file made here.
        struct stat made {};
        struct stat now {};
        if (::fstat(fd.raw(), &made) == 0 && ::fstatat(place.folder.raw(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            (void)::unlinkat(place.folder.raw(), place.name.c_str(), 0);
        throw;
    }
    return true;
}

}  // namespace

void write_through_temporary(const Dir& folder, const fs::path& relative, ByteView data, const WholeFile& how,
                             const TemporaryKeeping& keeping) {
    if ((how.recorded && !keeping.record) || (!how.replace && !keeping.name_new))
        throw std::logic_error("a recorded or no-replace write is write_whole's");
    const fs::path shown = folder.shown_for(relative);
    if (how.pausable) pause_at_injected_write(shown);
    // A replacing write neither flushed nor recorded acts in its folder by names alone.
    const Place place = place_or_throw(folder.fd(), relative, shown, how.replace && !how.flush && !how.recorded);
    bool absent = false;
    if (how.over_own_pages && how.replace && !how.fill && !how.made && !how.before_name && !how.written && !how.kept && !how.flushed &&
        // Made first: a look at a missing name costs a drive through FUSE a request of its own.
        (made_in_place(place, data, how.flush, folder.made_mode(how.mode), shown) ||
         rewrote_own_pages(place, data, how.flush, shown, absent)))
        return;
    const int access = how.kept || how.read_back ? O_RDWR : O_WRONLY;
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temp = unique_temp_sibling(fs::path(place.name)).filename().string();
        if (how.recorded) keeping.record->making(place.folder.raw(), temp);
        raw = ::openat(place.folder.raw(), temp.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       folder.made_mode(how.mode));
        if (raw < 0 && errno != EEXIST) throw_os_error(errno, shown.string());
    }
    const fs::path shown_temp = shown.parent_path() / temp;
    if (raw < 0) throw_os_error(EEXIST, shown_temp.string());
    UniqueFd fd(raw);
    try {
        if (how.recorded) keeping.record->made(temp, fd);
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
        if (how.flushed) *how.flushed = how.flush;
        if (how.recorded) keeping.record->complete(temp, fd);
        // The file's own descriptor outlives its naming: what the name's readers will see is told
        // by it, never by a second look at the name.
        UniqueFd kept(how.written || how.kept ? ::fcntl(fd.raw(), F_DUPFD_CLOEXEC, 0) : -1);
        if ((how.written || how.kept) && kept.raw() < 0) throw_os_error(errno, shown_temp.string());
        if (::close(fd.release_raw()) != 0) throw_os_error(errno, shown_temp.string());
        if (how.before_name) how.before_name();
        // The test hook for a kill while the whole temporary stands beside the name it is for.
        crash_point("QUORVEX_KILL_BEFORE_NAME", place.name);
        if (how.replace) {
            // Where nothing stood at the name as the write began there are no blocks to hold (a
            // hold is the disk's ease, never a guarantee): a drive through FUSE asks its driver
            // again for each look at a missing name.
            UniqueFd replaced = absent ? UniqueFd(-1) : hold_blocks_of(place.folder.raw(), place.name.c_str());
            if (::renameat(place.folder.raw(), temp.c_str(), place.folder.raw(), place.name.c_str()) != 0)
                throw_os_error(errno, shown.string());
            close_later(std::move(replaced));
        } else if (const int error = keeping.name_new(place.folder.raw(), temp.c_str(), place.name.c_str(), how.flushed);
                   error != 0) {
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
        if (::unlinkat(place.folder.raw(), temp.c_str(), 0) != 0 && errno != ENOENT && how.recorded) keeping.record->keep();
        throw;
    }
}

}  // namespace quorvex
