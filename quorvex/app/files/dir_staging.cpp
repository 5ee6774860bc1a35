#include "files/dir_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include "files/dir_named.hpp"
#include "files/dir_sweep.hpp"
#include "files/file_io.hpp"
#include "utils/faults.hpp"
#include "utils/secure_random.hpp"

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
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, std::min(data.size() - done, WRITE_STEP_BYTES),
                                   static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, shown.string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (static_cast<std::uint64_t>(before.st_size) != data.size() && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0)
        throw_os_error(errno, shown.string());
    const struct timespec times[2] = {{0, UTIME_OMIT}, working_time_after(before.st_mtim)};
    if (::futimens(fd, times) != 0) throw_os_error(errno, shown.string());
}

}  // namespace

void rewrite_working_file(const Dir& folder, const fs::path& relative, ByteView data) {
    const fs::path shown = folder.shown_for(relative);
    pause_at_injected_write(shown);
    const fs::path above = relative.parent_path();
    std::optional<Dir> below;
    if (!above.empty()) below.emplace(folder.folder(above));
    const Dir& parent = below ? *below : folder;
    const fs::path name = relative.filename();
    UniqueFd fd = parent.open(name, O_WRONLY | O_NONBLOCK);
    struct stat before {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &before) == 0 && S_ISREG(before.st_mode) && before.st_nlink == 1 &&
        before.st_uid == ::geteuid() && working_stamp_moves(fd.get(), before)) {
        try {
            write_over_pages(fd.get(), data, before, shown);
        } catch (...) {
            // Neither its old bytes nor its new: it goes, and the build that owns the folder fails.
            (void)parent.remove_file(name);
            throw;
        }
        return;
    }
    fd = UniqueFd(-1);
    parent.write_whole(name, data, {.flush = false});
}

void start_write_back_in(const Dir& folder, const fs::path& relative) noexcept {
    const UniqueFd fd = folder.open(relative, O_RDONLY | O_NONBLOCK);
    if (fd.get() >= 0) (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

ScratchFolder::ScratchFolder(const std::filesystem::path& parent, const std::string& prefix)
    : parent_(open_named_folder(parent)) {
    // A name taken meanwhile is drawn again: the folder is never one that stood there.
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix + "-" + random_uuid4_hex().substr(0, 12);
        try {
            folder_ = parent_.make_folder(name, 0700);
            name_ = std::move(name);
            return;
        } catch (const FileError& fault) {
            if (fault.error_number() != EEXIST || attempt >= 16) throw;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    // Emptied through the descriptor held since it was made; its name goes only while it still
    // names that folder, so a folder put at the name meanwhile is left as it is.
    if (folder_.valid()) (void)remove_held_tree(parent_, name_, folder_);
}

void write_made_file(const std::filesystem::path& path, ByteView data) {
    const std::filesystem::path file = std::filesystem::absolute(path);
    open_named_folder(file.parent_path(), {.make = true}).write_whole(file.filename(), data);
}

}  // namespace quorvex
