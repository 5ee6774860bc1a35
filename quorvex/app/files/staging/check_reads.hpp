// check_reads: the reads of a check over files below a held folder (an export's staging folder, a
// package, a set's sample folder) that says nothing of a file it cannot read, and the reads of
// large files there into a buffer that is used again.
//
// A file missing, not a regular file, a link, over its cap, refused or not this user's to read is
// no verdict of such a check; the computer's own faults are: running out of open files or memory,
// or a disk that fails to read, are never taken for a file that is not there.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {

// What `fn` gives, none when the file it reads cannot be read; the computer's faults pass on.
template <typename Fn>
auto unless_unreadable(Fn&& fn) -> std::optional<decltype(fn())> {
    try {
        return fn();
    } catch (const FileError& fault) {
        if (is_computer_fault(fault.error_number())) throw;
    } catch (const FilePermissionError&) {
    } catch (const FileRefusal&) {
    }
    return std::nullopt;
}

// The regular file `relative` below `folder` (opened as Dir::open_regular opens it, at most
// `max_bytes`) read whole into `into`, whose room is reused when it is large enough: a file of
// tens of megabytes read again costs no fresh pages. Its status as it was read: a file that
// changed while it was read has another. Faults name the file as Dir::shown_for words it.
struct stat read_into(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes, Bytes& into);

// The regular file open as `fd` read whole into `into`, as read_held_file_into reads it (at most
// `cap` bytes, a file over it refused, faults naming `shown`), a large one in a few parts at once:
// a file just read or written comes from memory, which one thread copies out at a fraction of
// what the memory gives. A file that changes size while it is read is read again whole.
void read_held_file_in_parts(const UniqueFd& fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown);
// The same, each piece of `into` handed to `piece(from, to)` as soon as it is read, on the thread
// that read it, while its bytes are in the processor's cache (called from several threads at
// once): a comparison made there costs no second pass through memory. True when every byte now in
// `into` was handed over so; false when the file was read again whole (it changed size meanwhile).
bool read_held_file_in_parts(const UniqueFd& fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown,
                             const std::function<void(std::size_t from, std::size_t to)>& piece);

// Whether the regular file `relative` below `folder` (opened as Dir::open_regular opens it, at most
// `max_bytes`) holds exactly `expected`, every byte read from it and compared a piece at a time:
// the read-back of a file just written, without a second copy of it in memory. The file's status
// as it was read, when it held them. Faults as read_into.
std::optional<struct stat> holds_exactly(const Dir& folder, const std::filesystem::path& relative, ByteView expected,
                                         std::uint64_t max_bytes);
// The same of the file open as `fd` (opened so), `shown` naming it in faults.
std::optional<struct stat> holds_exactly(const UniqueFd& fd, ByteView expected, const std::filesystem::path& shown);

// Whether the file open as `fd` holds `expected`'s bytes from `from` to `to` at those offsets, read
// a piece at a time: the read-back of one part of a file as its writer finishes it. A short file
// does not hold them.
bool holds_part(const UniqueFd& fd, ByteView expected, std::size_t from, std::size_t to,
                const std::filesystem::path& shown);

// What the file open as `fd` holds from `from` to `to`, read back a piece at a time and compared
// once a `page` at a time with `now`, the bytes it must hold, and where it does not hold them with
// `was`, what was written there before: the runs of pages that still hold `was` (each its first
// offset and its length), and whether every other page holds `now`. None when the file is shorter
// than `to`.
struct PagesReadBack {
    std::vector<std::pair<std::size_t, std::size_t>> still_was;
    bool rest_as_now = true;
};
std::optional<PagesReadBack> read_back_pages(const UniqueFd& fd, ByteView was, ByteView now, std::size_t from,
                                             std::size_t to, std::size_t page, const std::filesystem::path& shown);

// The status of the regular file `relative` below `folder` (opened as holds_exactly opens it) when
// it is still the file `read_back` names, whose every byte its writer read back from its own
// descriptor (same_file's answer, by identity alone: where the drive's times cannot show a rewrite
// it is never still it); none otherwise, and the caller reads it back itself.
std::optional<struct stat> still_as_read_back(const Dir& folder, const std::filesystem::path& relative,
                                              const FileIdentity& read_back, std::uint64_t max_bytes);

}  // namespace quorvex
