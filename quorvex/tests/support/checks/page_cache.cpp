/*
 * Asks the kernel how many of a file's cached pages are dirty or under writeback, through the raw
 * cachestat system call. files_not_on_disk first runs why_unwritten_pages_are_unknown, which tries
 * that call on a probe file it makes in the folder and removes again, and walks the tree only when
 * no reason comes back. Failures travel through errno, from unwritten_pages to the text of the
 * reason.
 */
#include "support/checks/page_cache.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace quorvex::testkit {

namespace fs = std::filesystem;

namespace {

// The system's own records (linux/mman.h of 6.5 on); older headers lack them.
constexpr long CACHESTAT_CALL = 451;
// The kernel reads this struct and fills the next one by address, so the order and width of their
// fields must stay as they are.
struct CachestatRange {
    std::uint64_t off = 0;
    std::uint64_t len = 0;  // 0: to the end of the file
};
struct Cachestat {
    std::uint64_t nr_cache = 0;
    std::uint64_t nr_dirty = 0;
    std::uint64_t nr_writeback = 0;
    std::uint64_t nr_evicted = 0;
    std::uint64_t nr_recently_evicted = 0;
};

// The file's pages not on the disk; -1 with errno where the system does not tell.
long long unwritten_pages(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    CachestatRange range;
    Cachestat stat;
    const long done = ::syscall(CACHESTAT_CALL, fd, &range, &stat, 0);
    // close may overwrite errno, so the call's own error is put back after it for the caller to
    // read.
    const int error = errno;
    ::close(fd);
    errno = error;
    return done == 0 ? static_cast<long long>(stat.nr_dirty + stat.nr_writeback) : -1;
}

}  // namespace

std::string why_unwritten_pages_are_unknown(const fs::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return "the file system of " + folder.string() + " cannot be looked at";
    if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC)
        return folder.string() + " is on a file system in memory, which never writes to a disk";
    const fs::path probe = folder / ".page-cache-probe";
    {
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return "no file can be made in " + folder.string();
        ::close(fd);
    }
    const long long pages = unwritten_pages(probe);
    // Taken before the probe is removed, since that may change errno too.
    const int error = errno;
    std::error_code ignored;
    fs::remove(probe, ignored);
    if (pages < 0)
        return error == ENOSYS ? std::string("this kernel does not tell a file's unwritten pages (cachestat, Linux 6.5)")
                               : "cachestat fails: " + std::generic_category().message(error);
    return {};
}

std::optional<std::vector<std::string>> files_not_on_disk(const fs::path& folder) {
    if (!why_unwritten_pages_are_unknown(folder).empty()) return std::nullopt;
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so a link to a file passes it and needs the second test.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const long long pages = unwritten_pages(entry.path());
        // A file that cannot be asked gives -1 and is listed as well, so a failure does not pass
        // for a written file.
        if (pages != 0) found.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace quorvex::testkit
