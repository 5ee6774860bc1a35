// file_io: the file layer's plain parts: descriptors, reads within a size cap and the
// descriptor-level steps (writes, flushes, listings, removals through open folders) that `Dir`
// (files/dir.hpp) is built on. Nothing here opens a file by its whole path: a place a user names
// is reached through files/dir_named.hpp, the engine's own folders through files/dir_private.hpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

#include "utils/byte_view.hpp"

namespace quorvex {

class Dir;

namespace fs = std::filesystem;

// Owns one open file descriptor and closes it when it goes. Outside the layer it is held and
// handed to the layer's calls whole: whether it holds a file is asked by valid(); the number itself
// (raw(), release_raw()) is the layer's own, and scripts/check-file-calls refuses it elsewhere.
class UniqueFd {
public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release_raw()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    // Whether it holds an open file: false when the open that made it failed (errno tells why).
    bool valid() const noexcept { return fd_ >= 0; }
    int raw() const noexcept { return fd_; }
    int release_raw() noexcept { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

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

// The test hook for a write held part way: in every build but a release one, the first write of a
// file whose last component QUORVEX_PAUSE_WRITE names stops the process (SIGSTOP) as it starts,
// so that a test can change the folders around it before it lets it go on (SIGCONT).
void pause_at_injected_write(const fs::path& path) noexcept;
// The same hook for a step on a folder: in every build but a release one, the first time a step
// reaches a folder whose name begins with what the environment variable `variable` holds
// (QUORVEX_PAUSE_REMOVE as a sweep starts removing, QUORVEX_PAUSE_REMOVE_TREE once Dir::remove_tree
// holds the folder it removes, QUORVEX_PAUSE_RENAME before a held folder takes its new name,
// QUORVEX_PAUSE_TEMPORARY once a temporary of Dir::write_whole stands, before its first byte), the
// process stops (SIGSTOP) until a test lets it go on. "<start>#<n>" stops at the n-th such step
// instead ("#<n>" alone: the n-th step of any name).
void pause_at_injected_step(const char* variable, const fs::path& folder) noexcept;
namespace file_hooks_detail {
// Sets that step's hook from code, in every build: pause_at_injected_step stops this process at
// the step `variable` names as though the environment variable held `start`. Only a test sets it,
// in a process of its own (a child it forks), so a release build's steps are held as the others'.
void stop_at_step(const char* variable, std::string start) noexcept;
}  // namespace file_hooks_detail
// An entry of a folder listed through its descriptor: its name and what it is itself (lstat).
struct HeldEntry {
    std::string name;
    struct stat info;
};
// The last part of the regular file open as `fd`: at most `cap` bytes, the file's end, read from
// the descriptor; `whole_size` its size as it stood. File-system faults name `shown`.
struct FileTail {
    Bytes bytes;
    std::uint64_t whole_size = 0;
};
FileTail read_file_tail(const UniqueFd& fd, std::uint64_t cap, const fs::path& shown);

// A unique, not yet existing sibling name for `path` (".<name>.<random>.tmp").
fs::path unique_temp_sibling(const fs::path& path);
// Whether a file name has the shape unique_temp_sibling gives: the temporary of one of our
// writes, left behind when the process stopped before its rename.
bool is_temp_sibling_name(std::string_view name);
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
// Hands the bytes [offset, offset + length) of the open file to the disk without waiting for them
// (0 for `length`: to its end): a hint only, fsync still decides.
void hand_to_disk(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length) noexcept;

// How much of a cache of copies stays: the `newest` most recently used, none unused for
// `unused_for`, and no more than `most_bytes` together.
struct CachedCopiesBound {
    std::size_t newest;
    std::chrono::seconds unused_for;
    std::uint64_t most_bytes;
};
// Trims the cache of copies in the held folder `folder` to `bound`, oldest
// use (modification time) first: only this user's plain files of one name with the names the cache
// gives, `<stem><tag><16 hex>.PCG`, and their leftovers of a copy being made (`.partial`, a
// temporary of Dir::write_whole), which another engine may still be writing and so go only once
// unused for as long; listed, judged and removed through that descriptor. The number removed.
std::size_t trim_cached_copies_at(const Dir& folder, std::string_view tag, const CachedCopiesBound& bound);

// Hands the written pages of every file below the held folder `dir` (no link followed) to the
// disk now, without waiting for them: a later flush of the files then waits for less. Only a hint:
// a file that cannot be opened is left to that flush.
void start_write_back_below(const Dir& dir) noexcept;
// Whether the held folder `dir` is on a FUSE drive, whose driver (exfat-fuse, fusefat) answers
// the kernel's requests in turn: a flush there holds up every read and write of the drive meanwhile.
bool on_fuse_drive(const Dir& dir) noexcept;
// The kind of drive the descriptor `fd` is on, as the system tells it (fstatfs): the one reading of
// a drive's kind that every way of writing asks. A FUSE drive's own file system is told only by the
// driver its mount names; Unknown when the system cannot be asked.
enum class DriveKind { Unknown, Fuse, KernelFat, Proc, Other };
DriveKind drive_kind(int fd) noexcept;
// Closes `fd` on a thread of the engine's own. For the last descriptor of a file whose name is
// gone: closing it frees the file's blocks, which on a file system mounted with discard waits for
// the disk, beside another program's writes for as long as they take.
void close_later(UniqueFd fd) noexcept;

// The system's id of its current start ("/proc/sys/kernel/random/boot_id"), read once; empty
// where the system does not tell. A system crash ends a start, so a file written but never
// flushed can be lost only to a later start: within the one that wrote it, it stands.
const std::string& this_boot_id();

// Why an entry of the engine's own folder is not the engine user's alone: "belongs to another
// account" when another account owns it, "has a second name (a hard link)" for a file linked from
// elsewhere, whose other name someone else may hold; empty when it is the user's own. For the
// sentences that refuse such an entry.
std::string foreign_entry_reason(const struct stat& info);
// How faults name a file: its last part in quotes, the whole path where it has none.
std::string quoted_file_name(const fs::path& path);
// The FileRefusal for a link at `path` in the engine's data folder, which it opens only its own files in.
[[noreturn]] void refuse_data_folder_link(const fs::path& path);

}  // namespace quorvex
