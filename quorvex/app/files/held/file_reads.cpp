#include "files/held/file_reads.hpp"

#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/names/name_rules.hpp"

namespace quorvex {

std::size_t read_held_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                         const std::filesystem::path& shown) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, shown.string());
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

[[noreturn]] void refuse_too_large(const std::filesystem::path& shown, std::uint64_t cap) {
    throw FileRefusal(FileRefusal::Reason::TooLarge,
                      quoted_file_name(shown) + " is larger than " + group_thousands(static_cast<std::int64_t>(cap)) +
                          " bytes, far more than a file of its kind holds, so it was not read.");
}

void read_held_file_into(int fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_os_error(errno, shown.string());
    // Read straight into the result: a large set is copied once, not twice. The recorded size is
    // only a first guess; the file may grow or shrink while it is read.
    const std::size_t first_guess =
        info.st_size > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(info.st_size, cap)) : 0;
    into.clear();
    if (into.capacity() < first_guess) into = large_buffer(first_guess);
    // The room is opened a piece at a time: a vector zeroes what it opens, and a piece zeroed just
    // before the read fills it is still in the cache, where the whole file zeroed first is not.
    constexpr std::size_t PIECE = 1u << 20;
    std::size_t filled = 0;
    while (true) {
        if (filled == into.size() && filled < first_guess) {
            into.resize(std::min(first_guess, filled + PIECE));
            continue;
        }
        if (filled == into.size()) {
            // One byte more tells a file that ends here from one that goes on (or grew), before
            // the buffer is grown: growing it for nothing would copy the whole file once more.
            std::uint8_t probe = 0;
            if (read_held_at(fd, filled, &probe, 1, shown) == 0) break;
            if (filled >= cap) refuse_too_large(shown, cap);
            into.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max<std::uint64_t>(filled * 2, filled + (1 << 16)), cap)));
            into[filled++] = probe;
            continue;
        }
        const std::size_t n = read_held_at(fd, filled, into.data() + filled, into.size() - filled, shown);
        if (n == 0) break;
        filled += n;
    }
    into.resize(filled);
}

Bytes read_held_file(int fd, std::uint64_t cap, const std::filesystem::path& shown) {
    Bytes data;
    read_held_file_into(fd, cap, data, shown);
    return data;
}

Bytes read_held_range(int fd, std::uint64_t offset, std::size_t size, std::uint64_t cap,
                      const std::filesystem::path& shown) {
    Bytes out;
    if (offset >= cap || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return out;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, cap - offset));
    out.resize(want);
    out.resize(read_held_at(fd, offset, out.data(), want, shown));
    return out;
}

void read_held_file_into(const UniqueFd& fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown) {
    read_held_file_into(fd.raw(), cap, into, shown);
}

Bytes read_held_file(const UniqueFd& fd, std::uint64_t cap, const std::filesystem::path& shown) {
    return read_held_file(fd.raw(), cap, shown);
}

Bytes read_held_range(const UniqueFd& fd, std::uint64_t offset, std::size_t size, std::uint64_t cap,
                      const std::filesystem::path& shown) {
    return read_held_range(fd.raw(), offset, size, cap, shown);
}

std::size_t read_held_at(const UniqueFd& fd, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                         const std::filesystem::path& shown) {
    return read_held_at(fd.raw(), offset, into, size, shown);
}

// Older system headers lack it; older kernels refuse it, and the pages then come by faults.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
// The buffer ScratchBytes lends; at most one lease holds it at a time.
struct KeptScratch {
    std::mutex mutex;
    Bytes bytes;
    bool lent = false;
};

KeptScratch& kept_scratch() {
    static KeptScratch kept;
    return kept;
}
}  // namespace

Bytes large_buffer(std::size_t size) {
    // No huge-page advice: where the kernel compacts memory for advised regions, a fresh 36 MB
    // buffer waited for compaction several times longer than its read took.
    Bytes buffer;
    buffer.reserve(size);
    // The read fills the whole room at once: where the system can, its pages are had in one call,
    // not one fault at a time.
    const auto page = static_cast<std::uintptr_t>(::getpagesize());
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + size) / page * page;
    if (page > 0 && last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    return buffer;
}

ScratchBytes::ScratchBytes() {
    KeptScratch& kept = kept_scratch();
    std::lock_guard lock(kept.mutex);
    if (kept.lent) return;
    kept.lent = true;
    kept_ = true;
    bytes_ = std::move(kept.bytes);
}

ScratchBytes::~ScratchBytes() {
    if (!kept_) return;
    KeptScratch& kept = kept_scratch();
    std::lock_guard lock(kept.mutex);
    kept.lent = false;
    // A buffer taken away by its reader, or one grown past what sets need, is not kept.
    if (bytes_.capacity() <= KEPT_CAPACITY) {
        bytes_.clear();
        kept.bytes = std::move(bytes_);
    }
}

namespace {

void refuse_unless_regular(const fs::path& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        throw FileRefusal(FileRefusal::Reason::Folder, quoted_file_name(path) + " is a folder, not a file.");
    if (!S_ISREG(info.st_mode))
        throw FileRefusal(FileRefusal::Reason::NotRegular,
                          quoted_file_name(path) +
                              " is not an ordinary file (it is a device, a pipe or a socket), so it was not read.");
}

// O_NONBLOCK so that a pipe without a writer cannot hold the engine; the caller clears it once the
// entry is known to be a regular file.
int open_without_waiting(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void clear_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// An entry opened without waiting is kept only as a regular file within the cap, then read as usual.
UniqueFd checked_regular(UniqueFd fd, const fs::path& path, std::uint64_t max_bytes) {
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, path.string());
    refuse_unless_regular(path, info);
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) refuse_too_large(path, max_bytes);
    clear_nonblocking(fd.raw());
    return fd;
}

}  // namespace

UniqueFd regular_within_cap(UniqueFd fd, const fs::path& path, std::uint64_t max_bytes) {
    return checked_regular(std::move(fd), path, max_bytes);
}

UniqueFd open_regular_following_links(const fs::path& path, std::uint64_t max_bytes) {
    refuse_nul_in_path(path.native());  // the system would read the name only up to the NUL
    int raw = open_without_waiting(path);
    if (raw < 0) throw_os_error(errno, path.string());
    return checked_regular(UniqueFd(raw), path, max_bytes);
}

FileTail read_file_tail(int fd, std::uint64_t cap, const fs::path& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_os_error(errno, shown.string());
    if (!S_ISREG(info.st_mode)) throw_os_error(EINVAL, shown.string());
    FileTail tail;
    tail.whole_size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t start = tail.whole_size > cap ? tail.whole_size - cap : 0;
    tail.bytes.resize(static_cast<std::size_t>(tail.whole_size - start));
    // Fewer where it was cut short meanwhile: what stood is packed.
    tail.bytes.resize(read_held_at(fd, start, tail.bytes.data(), tail.bytes.size(), shown));
    return tail;
}

FileTail read_file_tail(const UniqueFd& fd, std::uint64_t cap, const fs::path& shown) {
    return read_file_tail(fd.raw(), cap, shown);
}

}  // namespace quorvex
