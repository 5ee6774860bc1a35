/*
 * Finds an entry in a held folder whatever the case of its name, reads a whole file into the
 * caller's buffer, and compares a file with bytes in memory. The read and the comparison each work
 * on one descriptor from `open_regular`, so the size, the bytes and the closing `fstat` belong to
 * the same file even if its name changes hands meanwhile. System faults throw with the shown path;
 * an empty result means no single match, or different bytes.
 */
#include "files/dir_staged_reads.hpp"

#include <cerrno>
#include <unistd.h>
#include <algorithm>
#include <cstring>

#include "utils/text_format.hpp"
#include "utils/faults.hpp"

namespace quorvex {

std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name) {
    // No entry is named with a NUL; the system would look up the name cut short.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    if (folder.entry(std::string(name))) return std::string(name);
    const std::optional<std::vector<HeldEntry>> entries = unless_unreadable([&] { return folder.list(); });
    if (!entries) return std::nullopt;
    const std::string wanted = casefold(name);
    std::optional<std::string> found;
    for (const HeldEntry& entry : *entries) {
        if (casefold(entry.name) != wanted) continue;
        // Two entries that differ only in case leave no way to choose: with "A.txt" and "a.TXT"
        // there, "a.txt" gives none.
        if (found) return std::nullopt;
        found = entry.name;
    }
    return found;
}

struct stat read_into(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes, Bytes& into) {
    const std::filesystem::path shown = folder.shown_for(relative);
    const UniqueFd fd = folder.open_regular(relative, max_bytes);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno, shown.string());
    // The size on record sizes the buffer; a file that grows while it is read still stops at the cap.
    into.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        // The end shows only as a read that gives nothing, so a full buffer below the cap grows
        // even when the file did not: 10 bytes under a cap of 100 fill it, it grows to 100, the
        // next read gives 0, and `into` is cut back to 10.
        if (done == into.size()) {
            // At the cap the buffer may not grow, so one byte is asked for on the side; getting it
            // means the file is over the limit.
            if (into.size() >= max_bytes) {
                std::uint8_t probe = 0;
                const ssize_t more = ::read(fd.get(), &probe, 1);
                if (more < 0 && errno == EINTR) continue;
                if (more > 0) throw_os_error(EFBIG, shown.string());
                break;
            }
            into.resize(std::min<std::uint64_t>(max_bytes, into.size() + (std::size_t{1} << 20)));
        }
        const ssize_t got = ::read(fd.get(), into.data() + done, into.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, shown.string());
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    into.resize(done);
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno, shown.string());
    return info;
}

std::optional<struct stat> holds_exactly(const Dir& folder, const std::filesystem::path& relative, ByteView expected,
                                         std::uint64_t max_bytes) {
    const std::filesystem::path shown = folder.shown_for(relative);
    const UniqueFd fd = folder.open_regular(relative, max_bytes);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno, shown.string());
    if (static_cast<std::uint64_t>(info.st_size) != expected.size()) return std::nullopt;
    // A piece small enough to stay in the processor's cache while it is compared.
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    static thread_local Bytes piece(PIECE);
    std::size_t done = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), piece.data(), PIECE);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, shown.string());
        }
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        // The file may have grown since its size was compared, so the length is tested first to
        // keep `memcmp` within `expected`.
        if (n > expected.size() - done || std::memcmp(piece.data(), expected.data() + done, n) != 0) return std::nullopt;
        done += n;
    }
    // A file cut short meanwhile ends early with all it gave still matching.
    if (done != expected.size()) return std::nullopt;
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno, shown.string());
    return info;
}

}  // namespace quorvex
