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

#include "files/file_io.hpp"
#include "utils/byte_view.hpp"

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

}  // namespace quorvex
