#include "files/held_reads.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "files/file_io.hpp"
#include "files/folder_beneath.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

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

}  // namespace quorvex
