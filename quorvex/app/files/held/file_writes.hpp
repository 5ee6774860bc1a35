// file_writes: writing a file the engine holds open, through its descriptor alone.
#pragma once

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The most one write hands the system: a write of several megabytes has it take whole 2 MB blocks
// for the file's pages, which where free memory goes back to a host costs three or four times the
// copy (30 MB: 40 to 55 ms of CPU against 13); a megabyte at a time costs the same anywhere.
inline constexpr std::size_t WRITE_STEP_BYTES = std::size_t{1} << 20;
// Writes all of `data` to the open file, a step at a time, again after an interruption; a
// file-system fault naming `path` when the system refuses.
void write_all(const UniqueFd& fd, ByteView data, const fs::path& path);
// The same to a stream the process was given (its standard output: a pipe no UniqueFd holds).
void write_all(int fd, ByteView data, const fs::path& path);
// The same at `offset` of the open file, its position left as it was: a file written ahead and
// then mended where its bytes came out otherwise.
void write_all_at(const UniqueFd& fd, std::uint64_t offset, ByteView data, const fs::path& path);
// Cuts or extends the open file to `size` bytes.
void set_file_size(const UniqueFd& fd, std::uint64_t size, const fs::path& path);
// Takes the disk's room for the bytes [offset, offset + length) of the open file before they are
// written, its size left as it is: a large file written into blocks it already holds costs its
// writer about a quarter less CPU than one whose every page takes its block as it comes. A hint
// only: a drive that cannot (FAT through FUSE) or lacks the room leaves it to the writes.
void reserve_room(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length) noexcept;
// Hands the bytes [offset, offset + length) of the open file to the disk without waiting for them
// (0 for `length`: to its end): a hint only, fsync still decides.
void hand_to_disk(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length) noexcept;

// The same writes for the open descriptor `fd`.
void write_all_at(int fd, std::uint64_t offset, ByteView data, const std::filesystem::path& path);
void set_file_size(int fd, std::uint64_t size, const std::filesystem::path& path);
void hand_to_disk(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

}  // namespace quorvex
