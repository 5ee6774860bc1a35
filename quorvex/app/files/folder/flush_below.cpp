#include "files/folder/flush_below.hpp"

#include <cerrno>
#include <fcntl.h>
#include <thread>

#include "utils/faults.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/folder/looks_below.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The deepest a package goes is a few folders; nothing the engine makes goes this deep.
constexpr int DEEPEST_WALK = 64;
// Flushes at once: the disk's cache flush each waits for is one for all that wait together, and
// a package of a thousand samples flushed one after another would wait a thousand times.
constexpr std::size_t FLUSH_WORKERS = 16;

// Folders below kept open from their listing to their flush: a drive through FUSE is asked to open
// each once; past these, each is opened again for its flush, so a tree of many folders does not
// hold a descriptor for each.
constexpr std::size_t KEPT_FOLDERS = 64;

struct FilesBelow {
    std::vector<fs::path> files;    // relative to the folder walked
    std::vector<fs::path> folders;  // the same, the folder walked not among them
    std::vector<UniqueFd> held;     // each of `folders` as it was listed, while kept (else -1)
};

// The regular files and folders below the open folder `dir`, none reached through a link; 0, or
// the error number of a folder that could not be read whole. `own`: `dir` was opened for this walk
// alone, and is listed through a copy of itself rather than opened again.
int list_below(int dir, const fs::path& relative, int depth, FilesBelow& found, bool own = false) {
    if (depth > DEEPEST_WALK) return ELOOP;
    const std::optional<std::vector<TypedName>> listed =
        own ? list_typed_taking(UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0))) : list_typed(dir);
    if (!listed) return errno ? errno : EIO;
    std::vector<std::string> folders;
    int failed = 0;
    for (const TypedName& entry : *listed) {
        const std::string& name = entry.name;
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // An entry gone since it was listed holds nothing left to flush.
                if (errno != ENOENT) failed = errno;
                continue;
            }
            type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
        }
        // A link, a pipe or a device is nothing the engine flushes.
        if (type == DT_REG) found.files.push_back(relative / name);
        else if (type == DT_DIR) folders.emplace_back(name);
    }
    for (const std::string& name : folders) {
        // Never a link, nor a folder of another mount (a user's folder bind-mounted in).
        UniqueFd below = open_folder_beneath(dir, name);
        if (below.raw() < 0) {
            // Gone meanwhile, swapped for a link, or another mount: nothing of ours to flush. Any
            // other failure (out of open files, a failing disk) leaves its files unflushed: said.
            if (errno != ENOENT && errno != ELOOP && errno != EXDEV && errno != ENOTDIR) failed = errno;
            continue;
        }
        found.folders.push_back(relative / name);
        const std::size_t at = found.held.size();
        found.held.push_back(UniqueFd(-1));
        if (const int error = list_below(below.raw(), relative / name, depth + 1, found, true); error != 0) failed = error;
        if (at < KEPT_FOLDERS) found.held[at] = std::move(below);
    }
    return failed;
}

// The entry `relative` below the open folder `dir`, resolved beneath it (open_beneath): no link
// followed and no mount crossed on the way or at the entry itself, and opened without waiting on a
// pipe; -1 when it is gone or not so reached.
int open_below(int dir, const fs::path& relative) {
    return open_beneath(dir, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY).release_raw();
}

// `task(i)` for each i below `count`, on up to FLUSH_WORKERS threads; the first fault passes on
// once all have stopped.
void on_flush_workers(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    std::mutex guard;
    std::exception_ptr fault;
    auto work = [&] {
        for (std::size_t i; (i = next++) < count;) {
            try {
                task(i);
            } catch (...) {
                const std::lock_guard hold(guard);
                if (!fault) fault = std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        for (std::size_t i = 1; i < std::min(count, FLUSH_WORKERS); ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers flush as well, only slower.
    }
    work();
    for (std::thread& worker : workers) worker.join();
    if (fault) std::rethrow_exception(fault);
}

}  // namespace

void start_write_back_below(int dir) noexcept {
    try {
        FilesBelow found;
        (void)list_below(dir, fs::path(), 0, found);
        for (const fs::path& file : found.files) {
            const UniqueFd fd(open_below(dir, file));
            if (fd.raw() >= 0) (void)::sync_file_range(fd.raw(), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    } catch (...) {
        // Only a head start: the flush that decides comes later.
    }
}

void start_write_back_in(const Dir& folder, const fs::path& relative) noexcept {
    const UniqueFd fd = folder.open(relative, O_RDONLY | O_NONBLOCK);
    if (fd.raw() >= 0) (void)::sync_file_range(fd.raw(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void flush_below(int dir, const fs::path& shown, const std::set<fs::path>& flushed) {
    FilesBelow found;
    if (const int error = list_below(dir, fs::path(), 0, found); error != 0) throw_os_error(error, shown.string());
    // A drive that writes itself out whole for each flush (exFAT through FUSE) pays one for each.
    std::erase_if(found.files, [&](const fs::path& file) { return flushed.contains(file); });
    // The files, the folders that name them and the folder itself all at once: each must be on
    // the disk before the caller goes on, none before another, and a journal commits them together.
    std::vector<fs::path>& entries = found.files;
    const std::size_t first_folder = entries.size();
    entries.insert(entries.end(), found.folders.begin(), found.folders.end());
    entries.emplace_back(".");
    on_flush_workers(entries.size(), [&](std::size_t i) {
        const fs::path& relative = entries[i];
        // A folder kept from its listing is the one listed: flushed through that descriptor.
        UniqueFd* const kept = i >= first_folder && i - first_folder < found.held.size() ? &found.held[i - first_folder] : nullptr;
        const bool listed_folder = kept && kept->valid();
        const UniqueFd fd(listed_folder ? std::move(*kept) : UniqueFd(open_below(dir, relative)));
        const std::string named = (relative == "." ? shown : shown / relative).string();
        if (!fd.valid()) {
            // Gone or swapped since it was listed: not an entry of this folder's any more. Any
            // other failure leaves a file unflushed, which the caller must not take for flushed.
            if (errno == ENOENT || errno == ELOOP || errno == EXDEV || errno == ENOTDIR) return;
            throw_os_error(errno, named);
        }
        struct stat info {};
        if (!listed_folder && ::fstat(fd.raw(), &info) != 0) throw_os_error(errno, named);
        if (!listed_folder && !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return;
        if (::fsync(fd.raw()) != 0) throw_os_error(errno, named);
    });
}

void flush_together(const std::vector<int>& fds) noexcept {
    try {
        on_flush_workers(fds.size(), [&](std::size_t i) { (void)::fsync(fds[i]); });
    } catch (...) {
        // Faults are the caller's to ignore; a worker that could not start flushed nothing.
    }
}

}  // namespace quorvex
