// held_files: what the engine asks of a file or folder it holds open, and does to it, through the
// held descriptor alone: its status, a lock on it, its flush, its times, a copy of its bytes.
//
// Nothing here takes a path to act by: the path a function is given names the file in a fault's
// words. The descriptor stays the holder's (a `UniqueFd`, a `Dir`); none is handed out raw.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"


namespace quorvex {

// The status of the file or folder held: none with errno set when the system cannot tell, and
// none when nothing is held (errno left as the open that could not give it set it).
std::optional<struct stat> held_status(const UniqueFd& file) noexcept;
std::optional<struct stat> held_status(const Dir& folder) noexcept;
// The same, a fault naming `shown` when the system cannot tell (EBADF when nothing is held).
struct stat held_status(const UniqueFd& file, const std::filesystem::path& shown);
// The status of the held file when it is a regular file; none otherwise (errno set where the
// system could not tell).
std::optional<struct stat> held_regular_status(const UniqueFd& file) noexcept;
// The held file's identity (device, inode, size, times), none as held_status gives none.
std::optional<FileIdentity> held_identity(const UniqueFd& file) noexcept;
// Whether two held folders are one folder (device and inode); false when either cannot be told.
bool same_held_folder(const Dir& one, const Dir& other) noexcept;

// Another descriptor of the held file (closed on exec): -1 with errno set when the computer has
// none to spare (when nothing is held, errno as held_status leaves it).
UniqueFd duplicate(const UniqueFd& file) noexcept;
// The same of a held folder, lent for one act (a thread's, a registry's): the same open folder, its
// lock shared, the path it names and its privacy kept; invalid with errno set when none is spare.
Dir duplicate(const Dir& folder) noexcept;

// Takes the exclusive lock of the held file or folder without waiting, again after a signal:
// false with errno set when another holds it (EWOULDBLOCK) or it cannot be taken. The lock lasts
// while the descriptor it was taken through (or a duplicate of it) stays open.
bool lock_without_waiting(const UniqueFd& file) noexcept;
bool lock_without_waiting(const Dir& folder) noexcept;
// Takes it, waiting while another holds it: a fault naming `shown` when it cannot be taken.
void lock_waiting(const UniqueFd& file, const std::filesystem::path& shown);

// Flushes the held file or folder to the disk by its own descriptor: 0, or the error number.
int flush_held(const UniqueFd& file) noexcept;
int flush_held(const Dir& folder) noexcept;
// Flushes two held folders at once, faults ignored (flush_together's).
void flush_together(const Dir& one, const Dir& other) noexcept;
// The same, a fault naming `shown` when the system refuses.
void flush_held(const UniqueFd& file, const std::filesystem::path& shown);

// Gives the held file the access and modification times of `from` (a source it was copied from):
// a fault naming `shown` when the system refuses.
void keep_times(const UniqueFd& file, const struct stat& from, const std::filesystem::path& shown);

// Copies the rest of the held file `in` onto the held file `out`, `cap` bytes at most (the size the
// copy was planned for): its blocks shared where the file system can (a clone, when `out` is empty
// and `clone` asks it), else copied by the kernel, else read and written here. A source with more
// than `cap` bytes (one that grew past its plan) is refused as changed, a ValueError, before more
// than `cap` bytes are copied. A fault of a copy the kernel makes tells no side, so then the rest
// is read and written apart: a fault names the file that failed, `from` (the source) or `to`.
void copy_held_bytes(const UniqueFd& in, const UniqueFd& out, const std::filesystem::path& from,
                     const std::filesystem::path& to, std::uint64_t cap, bool clone = true);

// While alive, each copy_held_bytes on this thread digests the bytes it copies as it copies them
// (read and written here, never shared or copied by the kernel unseen): the SHA-256 of exactly what
// the copy wrote, within its cap, with no second read of the source. `digest()` is that of the last
// copy finished meanwhile, 64 lower-case hexadecimal characters; empty when none finished.
class CopiedBytesDigest {
public:
    CopiedBytesDigest() noexcept;
    ~CopiedBytesDigest();
    CopiedBytesDigest(const CopiedBytesDigest&) = delete;
    CopiedBytesDigest& operator=(const CopiedBytesDigest&) = delete;
    const std::string& digest() const noexcept { return digest_; }

private:
    friend struct CopiedBytesDigestAccess;
    CopiedBytesDigest* outer_;
    std::string digest_;
};

// Up to `size` bytes of what the stream open as `fd` (a pipe the process was given: its standard
// input) has, waiting for some, again after a signal: how many (0 at its end), or -1 with errno set.
long read_stream(int fd, void* into, std::size_t size) noexcept;

// How many descriptors this process has open below the number `limit`.
std::size_t open_descriptors_below(std::size_t limit) noexcept;

// Gives the folder open as `fd` the mode `mode` through that descriptor: one opened for its place
// alone through the kernel's own link to it, which leads to that folder and nowhere else. 0 or the
// error number.
int change_folder_mode(int fd, mode_t mode) noexcept;

}  // namespace quorvex
