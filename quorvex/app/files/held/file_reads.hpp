// held_reads: reading a file the engine holds open, through its descriptor alone (the raw forms
// on a bare descriptor number are the layer's own, in folder_beneath.hpp).
//
// A file opened once beneath a held folder is read through that same descriptor: never reopened
// by a path (one through /proc/self/fd included), so the bytes are those of the file that was
// opened and judged, and its identity (fstat of the descriptor) is theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

// The whole file held as `fd` (a regular file its opener judged), from its start whatever the
// descriptor's offset, at most `cap` bytes however it grows or whatever size it claims while it is
// read: one past the cap is a FileRefusal (TooLarge). Faults name `shown`. Into `into`, whose room
// is reused when it is large enough.
void read_held_file_into(const UniqueFd& fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown);
Bytes read_held_file(const UniqueFd& fd, std::uint64_t cap, const std::filesystem::path& shown);
// `size` bytes from `offset` of the file held as `fd`, fewer when the file ends first, none from
// `cap` on: one record of a large file without reading the rest.
Bytes read_held_range(const UniqueFd& fd, std::uint64_t offset, std::size_t size, std::uint64_t cap,
                      const std::filesystem::path& shown);
// Up to `size` bytes from `offset` of the file held as `fd` into `into`, fewer only where the file
// ends first; a read a signal interrupts is taken up again. How many it read.
std::size_t read_held_at(const UniqueFd& fd, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                         const std::filesystem::path& shown);

// The refusal of a file larger than `cap`, naming it.
[[noreturn]] void refuse_too_large(const std::filesystem::path& shown, std::uint64_t cap);

// An empty buffer with room for `size` bytes, for a set's image read or built whole.
Bytes large_buffer(std::size_t size);

// A buffer for a file read only to be looked at and let go. The process keeps one such buffer
// between readers, so reading a large set again reuses memory already in use: fresh memory costs
// a fault and a zeroed page for every page touched, many times that under a hypervisor. A reader
// that overlaps another gets a buffer of its own; one that moves the bytes away keeps them.
class ScratchBytes {
public:
    // The largest buffer kept for the next reader: more than any set file holds in practice.
    static constexpr std::size_t KEPT_CAPACITY = std::size_t{96} << 20;

    ScratchBytes();
    ~ScratchBytes();
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    Bytes& bytes() { return bytes_; }

private:
    Bytes bytes_;
    bool kept_ = false;
};

// The open file `fd` (opened without waiting) kept when it is a regular file of at most
// `max_bytes`, ready to read: a folder, a device, a pipe, a socket or an over-large file is a
// FileRefusal naming `path`.
UniqueFd regular_within_cap(UniqueFd fd, const fs::path& path, std::uint64_t max_bytes);
// The last part of the regular file open as `fd`: at most `cap` bytes, the file's end, read from
// the descriptor; `whole_size` its size as it stood. File-system faults name `shown`.
struct FileTail {
    Bytes bytes;
    std::uint64_t whole_size = 0;
};
FileTail read_file_tail(const UniqueFd& fd, std::uint64_t cap, const fs::path& shown);

// A file opened by its whole path, the path given to the system and every link on it followed:
// the layer's own, for a path only the system resolves (the kernel's own link, /proc/self/fd/...)
// and for the layer's tests of a digest by a path. The entry must be a regular file of at most `max_bytes`. Opening
// never blocks on a pipe or a device; a folder, a device, a pipe, a socket or an over-large file is
// a FileRefusal naming the file. Its reader (read_held_file) stops past `max_bytes` even when the
// size on record lies (files under /proc), so memory stays bounded.
UniqueFd open_regular_following_links(const std::filesystem::path& path, std::uint64_t max_bytes);

// The raw forms of the readers above, on the descriptor number `fd`: the whole file from its
// start whatever the descriptor's offset, at most `cap` bytes however it grows or whatever size it
// claims while it is read (one past the cap is a FileRefusal, TooLarge), into `into`, whose room
// is reused when it is large enough. Faults name `shown`.
void read_held_file_into(int fd, std::uint64_t cap, Bytes& into, const std::filesystem::path& shown);
Bytes read_held_file(int fd, std::uint64_t cap, const std::filesystem::path& shown);
// `size` bytes from `offset` of the file open as `fd`, fewer when the file ends first, none from
// `cap` on: one record of a large file without reading the rest.
Bytes read_held_range(int fd, std::uint64_t offset, std::size_t size, std::uint64_t cap,
                      const std::filesystem::path& shown);

// Up to `size` bytes from `offset` of the file open as `fd` into `into`, fewer only where the file
// ends first; a read a signal interrupts is taken up again. How many it read.
std::size_t read_held_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                         const std::filesystem::path& shown);

// read_file_tail for the open descriptor `fd`.
FileTail read_file_tail(int fd, std::uint64_t cap, const std::filesystem::path& shown);

}  // namespace quorvex
