#include "files/staging/check_reads.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "utils/faults.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/same_file.hpp"
#include "utils/usable_cpus.hpp"

namespace quorvex {

struct stat read_into(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes, Bytes& into) {
    const std::filesystem::path shown = folder.shown_for(relative);
    const UniqueFd fd = folder.open_regular(relative, max_bytes);
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    // The size on record sizes the buffer; a file that grows while it is read still stops at the cap.
    into.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        done += read_held_at(fd.raw(), done, into.data() + done, into.size() - done, shown);
        if (done < into.size()) break;
        if (into.size() >= max_bytes) {
            std::uint8_t probe = 0;
            if (read_held_at(fd.raw(), done, &probe, 1, shown) > 0) throw_os_error(EFBIG, shown.string());
            break;
        }
        into.resize(std::min<std::uint64_t>(max_bytes, into.size() + (std::size_t{1} << 20)));
    }
    into.resize(done);
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    return info;
}

namespace {

// Files from this size on are read, or read back, in a few parts at once, each on a thread.
constexpr std::size_t SPLIT_FROM = std::size_t{8} << 20;
constexpr std::size_t PARTS = 3;

// The parts a file of `size` bytes is read in: no more than the processors that can read them at once.
std::size_t parts_for(std::size_t size) noexcept { return size >= SPLIT_FROM ? std::min(PARTS, usable_cpus()) : 1; }

}  // namespace

void read_held_file_in_parts(const UniqueFd& fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown) {
    (void)read_held_file_in_parts(fd, cap, into, shown, {});
}

bool read_held_file_in_parts(const UniqueFd& fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown,
                             const std::function<void(std::size_t from, std::size_t to)>& piece) {
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    const std::size_t parts = size > cap ? 1 : parts_for(static_cast<std::size_t>(size));
    if (parts < 2) {
        read_held_file_into(fd, cap, into, shown);
        if (piece) piece(0, into.size());
        return true;
    }
    into.resize(static_cast<std::size_t>(size));
    const std::size_t part = (into.size() + parts - 1) / parts;
    // Whether the part from `from` was read whole, a piece at a time.
    const auto read_part = [&into, &fd, &shown, &piece, part](std::size_t from) {
        constexpr std::size_t PIECE = std::size_t{1} << 20;
        const std::size_t to = std::min(into.size(), from + part);
        for (std::size_t at = from; at < to;) {
            const std::size_t end = piece ? std::min(to, at + PIECE) : to;
            for (const std::size_t start = at; at < end;) {
                const std::size_t n = read_held_at(fd.raw(), at, into.data() + at, end - at, shown);
                if (n == 0) return false;
                at += n;
                if (at == end && piece) piece(start, end);
            }
        }
        return true;
    };
    std::vector<std::future<bool>> others;
    try {
        for (std::size_t i = 1; i < parts; ++i) others.push_back(std::async(std::launch::async, read_part, i * part));
    } catch (const std::system_error&) {
        // No thread to spare: this one reads the parts no other took.
    }
    bool whole = true;
    std::exception_ptr fault;
    try {
        whole = read_part(0);
        for (std::size_t i = others.size() + 1; whole && i < parts; ++i) whole = read_part(i * part);
    } catch (...) {
        fault = std::current_exception();
    }
    // Every part is waited for before the buffer is let go.
    for (std::future<bool>& other : others) {
        try {
            whole = other.get() && whole;
        } catch (...) {
            if (!fault) fault = std::current_exception();
        }
    }
    if (fault) std::rethrow_exception(fault);
    // Shorter or longer now than its size as it was asked: read again from its start, whole.
    std::uint8_t probe = 0;
    if (whole && read_held_at(fd.raw(), into.size(), &probe, 1, shown) == 0) return true;
    read_held_file_into(fd, cap, into, shown);
    return false;
}

namespace {

// Whether the file holds `expected` from `offset` on, each piece read at its place and compared
// while it stays in the processor's cache. A short read is a file shorter than expected.
bool holds_piecewise(int fd, ByteView expected, std::size_t offset, std::size_t end, const std::filesystem::path& shown) {
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    const std::size_t room = std::min(PIECE, end - offset);
    const std::unique_ptr<std::uint8_t[]> piece = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    while (offset < end) {
        const std::size_t n = read_held_at(fd, offset, piece.get(), std::min(room, end - offset), shown);
        if (n == 0) return false;
        if (std::memcmp(piece.get(), expected.data() + offset, n) != 0) return false;
        offset += n;
    }
    return true;
}

// Whether nothing follows `size` bytes in the file (one grown since its size was taken holds more),
// with `info` its status once read.
bool ends_at(int fd, std::size_t size, const std::filesystem::path& shown, struct stat& info) {
    std::uint8_t probe = 0;
    if (read_held_at(fd, size, &probe, 1, shown) > 0) return false;
    if (::fstat(fd, &info) != 0) throw_os_error(errno, shown.string());
    return true;
}

}  // namespace

std::optional<struct stat> holds_exactly(const Dir& folder, const std::filesystem::path& relative, ByteView expected,
                                         std::uint64_t max_bytes) {
    return holds_exactly(folder.open_regular(relative, max_bytes), expected, folder.shown_for(relative));
}

std::optional<struct stat> holds_exactly(const UniqueFd& fd, ByteView expected, const std::filesystem::path& shown) {
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    if (static_cast<std::uint64_t>(info.st_size) != expected.size()) return std::nullopt;
    // A large file is read back in a few parts at once, each on a thread of its own: the read of
    // a file just written comes from memory, and one thread copies it out at a fraction of what
    // the memory gives. Each part is read whole, so every byte still comes from the file.
    const std::size_t size = expected.size();
    const std::size_t parts = parts_for(size);
    const std::size_t part = (size + parts - 1) / parts;
    std::vector<std::future<bool>> others;
    try {
        for (std::size_t i = 1; i < parts; ++i)
            others.push_back(std::async(std::launch::async, holds_piecewise, fd.raw(), expected, std::min(size, i * part),
                                        std::min(size, (i + 1) * part), std::cref(shown)));
    } catch (const std::system_error&) {
        // No thread to spare: this one reads the parts no other took.
    }
    bool same = true;
    std::exception_ptr fault;
    try {
        same = holds_piecewise(fd.raw(), expected, 0, std::min(size, part), shown);
        if (same && others.size() + 1 < parts)
            same = holds_piecewise(fd.raw(), expected, std::min(size, (others.size() + 1) * part), size, shown);
    } catch (...) {
        fault = std::current_exception();
    }
    // Every part is waited for before the descriptor goes.
    for (std::future<bool>& other : others) {
        try {
            same = other.get() && same;
        } catch (...) {
            if (!fault) fault = std::current_exception();
        }
    }
    if (fault) std::rethrow_exception(fault);
    if (!same || !ends_at(fd.raw(), size, shown, info)) return std::nullopt;
    return info;
}

bool holds_part(const UniqueFd& fd, ByteView expected, std::size_t from, std::size_t to,
                const std::filesystem::path& shown) {
    return from >= to || holds_piecewise(fd.raw(), expected, from, std::min(to, expected.size()), shown);
}

std::optional<PagesReadBack> read_back_pages(const UniqueFd& fd, ByteView was, ByteView now, std::size_t from,
                                             std::size_t to, std::size_t page, const std::filesystem::path& shown) {
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    to = std::min({to, was.size(), now.size()});
    PagesReadBack read;
    if (from >= to) return read;
    const std::size_t room = std::min(PIECE, to - from);
    const std::unique_ptr<std::uint8_t[]> piece = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    for (std::size_t offset = from; offset < to;) {
        // Each piece read whole, then its pages compared while it is in the processor's cache.
        const std::size_t length = std::min(room, to - offset);
        for (std::size_t got = 0; got < length;) {
            const std::size_t n = read_held_at(fd.raw(), offset + got, piece.get() + got, length - got, shown);
            if (n == 0) return std::nullopt;
            got += n;
        }
        for (std::size_t at = 0; at < length; at += page) {
            const std::size_t size = std::min(page, length - at);
            const std::size_t where = offset + at;
            if (std::memcmp(piece.get() + at, now.data() + where, size) == 0) continue;
            if (std::memcmp(piece.get() + at, was.data() + where, size) != 0) {
                read.rest_as_now = false;
                continue;
            }
            std::vector<std::pair<std::size_t, std::size_t>>& runs = read.still_was;
            if (!runs.empty() && runs.back().first + runs.back().second == where) runs.back().second += size;
            else runs.emplace_back(where, size);
        }
        offset += length;
    }
    return read;
}

std::optional<struct stat> still_as_read_back(const Dir& folder, const std::filesystem::path& relative,
                                              const FileIdentity& read_back, std::uint64_t max_bytes) {
    const std::filesystem::path shown = folder.shown_for(relative);
    const UniqueFd fd = folder.open_regular(relative, max_bytes);
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    if (!same_file(FileMark{read_back, {}}, FileMark{identity_of(info), {}}).same) return std::nullopt;
    return info;
}

}  // namespace quorvex
