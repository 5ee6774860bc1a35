/*
 * Writes to and resizes an open file by its descriptor; the path serves only to name it in faults.
 * The forms taking a bare number do the work, and the UniqueFd forms lend them theirs without
 * giving up ownership. Writes and resizing throw when the system refuses, while the two disk hints
 * drop their errors.
 */
#include "files/held/file_writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

void write_all(int fd, ByteView data, const fs::path& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        // The system may take fewer bytes than offered, so the next write starts after what it
        // really took. With no short write, 2,500,000 bytes go as 1,048,576 twice, then 402,848;
        // empty data makes no call.
        ssize_t n = ::write(fd, data.data() + done, std::min(data.size() - done, WRITE_STEP_BYTES));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path.string());
        }
        done += static_cast<std::size_t>(n);
    }
}

void write_all_at(int fd, std::uint64_t offset, ByteView data, const fs::path& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        // pwrite does not move the position, so without `done` added each later piece would land
        // on the first.
        const ssize_t n = ::pwrite(fd, data.data() + done, std::min(data.size() - done, WRITE_STEP_BYTES),
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path.string());
        }
        done += static_cast<std::size_t>(n);
    }
}

void set_file_size(int fd, std::uint64_t size, const fs::path& path) {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) throw_os_error(errno, path.string());
}

void hand_to_disk(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void reserve_room(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length) noexcept {
    // fallocate refuses a zero length with EINVAL.
    if (length == 0) return;
    // Past the size only, never written: FAT's driver fills a file grown so with zeros.
    while (::fallocate(fd.raw(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0 &&
           errno == EINTR) {
    }
}

void write_all(const UniqueFd& fd, ByteView data, const fs::path& path) { write_all(fd.raw(), data, path); }

void write_all_at(const UniqueFd& fd, std::uint64_t offset, ByteView data, const fs::path& path) {
    write_all_at(fd.raw(), offset, data, path);
}

void set_file_size(const UniqueFd& fd, std::uint64_t size, const fs::path& path) { set_file_size(fd.raw(), size, path); }

void hand_to_disk(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length) noexcept {
    hand_to_disk(fd.raw(), offset, length);
}

}  // namespace quorvex
