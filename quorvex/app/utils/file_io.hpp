// file_io: whole-file reads and crash-safe replacement of files.
//
// write_file_atomic writes a unique temporary name in the target's folder, flushes it to disk and
// renames it over the target, so a reader sees either the old file or the new one, never half a
// file. private_temp_dir is the per-user folder (mode 0700, ours, not a link) where progress files,
// caches and audition files live; the app computes the same path.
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

namespace fs = std::filesystem;

// Owns one open file descriptor and closes it when it goes.
class UniqueFd {
public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    int get() const noexcept { return fd_; }
    int release() noexcept { int fd = fd_; fd_ = -1; return fd; }
    // Opens a file for reading; operating-system faults as FileError / FilePermissionError.
    static UniqueFd open_read(const fs::path& path);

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

// The whole file; operating-system faults as FileError / FilePermissionError.
Bytes read_file_bytes(const fs::path& path);
std::string read_file_text(const fs::path& path);
// At most the first `limit` bytes; the same faults.
Bytes read_file_head(const fs::path& path, std::size_t limit);

// Files opened by a user's choice or named by a set: the entry (links followed) must be a regular
// file of at most `max_bytes`. Opening never blocks on a pipe or a device; a folder, a device, a
// pipe, a socket or an over-large file is a FileRefusal naming the file. The read stops past
// `max_bytes` even when the size on record lies (files under /proc), so memory stays bounded.
UniqueFd open_regular_file(const fs::path& path, std::uint64_t max_bytes);
Bytes read_regular_file(const fs::path& path, std::uint64_t max_bytes);
// The same into `into`, whose room is reused when it is large enough.
void read_regular_file_into(const fs::path& path, std::uint64_t max_bytes, Bytes& into);
std::string read_regular_text(const fs::path& path, std::uint64_t max_bytes);
// `size` bytes from `offset` of a file opened as open_regular_file opens it, fewer when the file
// ends first (none past its end); the same faults. For one record of a large file.
Bytes read_regular_range(const fs::path& path, std::uint64_t offset, std::size_t size, std::uint64_t max_bytes);
// The size of a file a set names, from its entry (links followed) without opening it; a folder, a
// device, a pipe or a socket is the FileRefusal open_regular_file gives.
std::uint64_t regular_file_size(const fs::path& path);
// open_regular_file for readers that only ask whether they can read the file: a descriptor of -1
// on any fault instead of an exception. Never blocks on a pipe or a device either.
UniqueFd try_open_regular_file(const fs::path& path) noexcept;
// The open file `fd` (opened without waiting) kept when it is a regular file of at most
// `max_bytes`, ready to read: the FileRefusal open_regular_file gives otherwise, naming `path`.
UniqueFd regular_within_cap(UniqueFd fd, const fs::path& path, std::uint64_t max_bytes);

// Replaces `path` with `data` through a temporary sibling and a rename. On failure the old
// file is untouched and the temporary is removed. `flush` false skips the flush to disk: for
// files a crash may lose but a reader must never see half written (progress records).
void write_file_atomic(const fs::path& path, ByteView data, bool flush = true);
inline void write_file_atomic(const fs::path& path, std::string_view text, bool flush = true) {
    write_file_atomic(path, ByteView(text), flush);
}
// write_file_atomic that runs `before_rename` once the temporary is complete and flushed: a fault
// there removes the temporary and leaves `path` as it was, so a change made elsewhere (a database
// commit) and the file's replacement stand or fall together up to the rename itself.
void write_file_atomic_around(const fs::path& path, ByteView data, const std::function<void()>& before_rename,
                              bool flush = true);

// While one lives on this thread, write_file_atomic does not flush the files it writes under
// `folder`: their owner flushes them together before anyone relies on them (flush_below), as for
// a package being put together before it takes its name. Scopes nest; the innermost holds.
class DeferredFlushScope {
public:
    explicit DeferredFlushScope(fs::path folder);
    ~DeferredFlushScope();
    DeferredFlushScope(const DeferredFlushScope&) = delete;
    DeferredFlushScope& operator=(const DeferredFlushScope&) = delete;

private:
    fs::path folder_;
    const DeferredFlushScope* outer_;
    friend bool flush_deferred_for(const fs::path& path) noexcept;
};
bool flush_deferred_for(const fs::path& path) noexcept;

// A folder the engine made, held open from its making (a package's staging folder, a save's
// stage). While one is held, every write, rewrite and rename below its path that goes through
// write_file_atomic, held_parent or make_folders is made through its descriptor, each folder on
// the way opened with no link followed: a folder swapped for a link meanwhile changes nothing
// outside. Process-wide, for every thread; the innermost held folder counts.
class HeldFolder {
public:
    HeldFolder(fs::path path, UniqueFd fd);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    const fs::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // Whether its path still names the folder held (not a link, not another folder).
    bool still_there() const noexcept;
    // Removes `relative` below the folder (a file or a link as itself, else an empty folder),
    // each folder on the way opened from the held descriptor with no link followed. False when
    // the way there is not such folders any more; a removal that fails for another reason is
    // left to the folder's own removal to tell.
    bool remove_below(const fs::path& relative) const noexcept;
    // Removes the folder's own name, emptied already, while it still names the folder held.
    bool remove_self() const noexcept;
    // Removes everything below the folder through its descriptor, each folder on the way opened
    // with no link followed (a link goes itself, never what it leads to), then the folder's own
    // name while it still names the folder held. Whatever cannot go stays; false when anything did.
    bool remove_whole() const noexcept;

private:
    fs::path path_;
    UniqueFd fd_;
};
struct HeldParent {
    UniqueFd dir;      // the folder `path` is in, reached from the held folder
    std::string name;  // `path`'s last component
};
// The folder `path` is in, opened through the held folder above it; none when no folder is held
// above `path`. A link or a file on the way is a file-system fault naming `path`.
std::optional<HeldParent> held_parent(const fs::path& path);
// The test hook for a write held part way: in every build but a release one, the first write of a
// file whose last component QUORVEX_PAUSE_WRITE names stops the process (SIGSTOP) as it starts,
// so that a test can change the folders around it before it lets it go on (SIGCONT).
void pause_at_injected_write(const fs::path& path) noexcept;
// The same hook for a step on a folder: in every build but a release one, the first time a step
// reaches a folder whose name begins with what the environment variable `variable` holds
// (QUORVEX_PAUSE_REMOVE as a sweep starts removing, QUORVEX_PAUSE_RENAME before a held folder
// takes its new name), the process stops (SIGSTOP) until a test lets it go on.
void pause_at_injected_step(const char* variable, const fs::path& folder) noexcept;
// Removes the folder `path` and everything below it: the folder is opened through the held folder
// above it (else from its parent's descriptor) with no link followed, emptied through that
// descriptor as HeldFolder::remove_whole empties (a link goes itself, never what it leads to), and
// its name goes while it still names the folder opened. A link or a file at `path` stays. True
// when nothing is left of it.
bool remove_folder_tree(const fs::path& path) noexcept;
// Removes the folder open as `dir`, which stands as `name` in the open folder `parent`: emptied
// through `dir` as remove_folder_tree empties, then its name while it still names that folder.
// What was put at `name` meanwhile stays. True when nothing is left of it.
bool remove_opened_folder(int parent, const std::string& name, int dir) noexcept;
// Removes `path` and the folders below it that are empty, deepest first, the same way through
// descriptors; files and anything not this user's stay. True when `path` went.
bool remove_empty_folder_tree(const fs::path& path) noexcept;
// Removes the file `path` when it is one of this user's regular files with one name, judged and
// removed through the folder above it opened as remove_folder_tree opens it. True when it went.
bool remove_owned_file(const fs::path& path) noexcept;
// The folder `path` opened as remove_folder_tree opens it (a held folder itself, afresh from its
// descriptor); -1 when it is no folder (a link, a file) or cannot be opened.
UniqueFd open_folder_held(const fs::path& path) noexcept;
// An entry of a folder listed through its descriptor: its name and what it is itself (lstat).
struct HeldEntry {
    std::string name;
    struct stat info;
};
// The entries of the folder open as `dir`, read through a copy of that descriptor, each judged
// from it with no link followed; none when it cannot be read. A folder swapped for another after
// it was opened lists nothing of the other's.
std::optional<std::vector<HeldEntry>> list_held_folder(int dir);
// Renames the folder open as `fd` from `from` to `to`, never over anything, as one step with its
// check: once renamed, `to` must name that folder; when it does not (a link or another folder
// was put at `from` meanwhile), what was moved is put back. 0, the error number, or ESTALE when
// `from` no longer named the folder.
int rename_held_folder(int fd, const fs::path& from, const fs::path& to) noexcept;
// Renames `from` to `to` (replacing what stands there, as rename does), each side through the held
// folder above it where there is one; 0 or the error number.
int rename_file(const fs::path& from, const fs::path& to);
// Removes the file `path` (never a folder), through the held folder above it where there is one.
void remove_file(const fs::path& path) noexcept;
// Makes `path` and the folders on the way that are missing: through the held folder above it
// (mkdirat, no link followed), else by path.
void make_folders(const fs::path& path);
// The last part of the regular file open as `fd`: at most `cap` bytes, the file's end, read from
// the descriptor; `whole_size` its size as it stood. File-system faults name `shown`.
struct FileTail {
    Bytes bytes;
    std::uint64_t whole_size = 0;
};
FileTail read_file_tail(int fd, std::uint64_t cap, const fs::path& shown);
// ::open of `path` through the held folder above it where there is one (each folder on the way
// opened with no link followed), else by path: the descriptor, or -1 with errno set.
int open_held(const fs::path& path, int flags, mode_t mode = 0) noexcept;
// lstat of `path` through the held folder above it where there is one (a held folder itself by
// its descriptor), else by path: 0 or the error number (ELOOP for a link or a file on the way).
int lstat_held(const fs::path& path, struct stat& info) noexcept;
// The path by which a program that takes only paths (SQLite) reaches `path` through the held
// folder above it: "/proc/self/fd/<descriptor>/<the rest>", valid while that folder is held;
// `path` itself where none is held.
fs::path held_path(const fs::path& path);
// Whether the path is one held_path gives.
bool is_held_path(std::string_view path) noexcept;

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
void write_all(int fd, ByteView data, const fs::path& path);
// Renames `from` to `to`, never over anything that stands at `to` (a link included): the
// system's no-replace rename, else a check before the rename. A file-system fault (EEXIST).
void rename_no_replace(const fs::path& from, const fs::path& to);

// How much of a cache of copies stays: the `newest` most recently used, none unused for
// `unused_for`, and no more than `most_bytes` together.
struct CachedCopiesBound {
    std::size_t newest;
    std::chrono::seconds unused_for;
    std::uint64_t most_bytes;
};
// Trims the cache of copies in `folder` to `bound`, oldest use (modification time) first: only
// this user's plain files of one name with the names the cache gives, `<stem><tag><16 hex>.PCG`,
// and their leftovers of a copy being made (`.partial`, a temporary of write_file_atomic), which
// another engine may still be writing and so go only once unused for as long; listed, judged and
// removed through the folder's own descriptor, no link followed. The number removed.
std::size_t trim_cached_copies(const fs::path& folder, std::string_view tag, const CachedCopiesBound& bound);
// The same for the folder held open as `dir` (its descriptor).
std::size_t trim_cached_copies_at(int dir, std::string_view tag, const CachedCopiesBound& bound);

// `<system temp>/quorvex-<uid>`, created 0700 when missing; refuses a link or a folder that is
// not ours (PermissionError).
fs::path private_temp_dir();

// Hands the file's written pages to the disk now, without waiting for them: a later sync of the
// file or its file system then waits for less. Only a hint: a file that cannot be opened is left
// to that sync.
void start_write_back(const fs::path& file) noexcept;
// start_write_back for every file below the open folder `dir`, no link followed.
void start_write_back_below(int dir) noexcept;
// Flushes every file below the open folder `dir`, every folder below it and `dir` itself, each by
// its own descriptor, no link followed, several at once: a power cut from then on leaves each of
// them as it stands, and the wait is for these alone, never for what others write to the same
// disk. A flush the system refuses is a file-system fault naming the entry below `shown`, the
// folder's path.
void flush_below(int dir, const fs::path& shown);

// Flushes the open descriptors `fds` all at once, faults ignored: where the disk is busy each
// flush waits for its cache, and flushes issued together wait for it once.
void flush_together(const std::vector<int>& fds) noexcept;

// Closes `fd` on a thread of the engine's own. For the last descriptor of a file whose name is
// gone: closing it frees the file's blocks, which on a file system mounted with discard waits for
// the disk, beside another program's writes for as long as they take.
void close_later(UniqueFd fd) noexcept;
// The file `name` in the open folder `dir` held open when it is a regular file of one name with
// blocks on the disk, for close_later once its name is gone; -1 otherwise.
UniqueFd hold_blocks_of(int dir, const char* name) noexcept;

// The system's id of its current start ("/proc/sys/kernel/random/boot_id"), read once; empty
// where the system does not tell. A system crash ends a start, so a file written but never
// flushed can be lost only to a later start: within the one that wrote it, it stands.
const std::string& this_boot_id();

// The engine's own folder (its data folder): files write_file_atomic writes below it are made
// 0600 whatever the umask, so its database, logs and project stay its user's alone. Files written
// elsewhere (saved projects, exports) keep the user's umask. Empty: no such folder.
void set_private_folder(const fs::path& folder);
bool in_private_folder(const fs::path& path);
// A file of the engine's own folder, opened for reading without following a link at its name and
// without waiting on a pipe: a link, a folder, a device, a pipe, a file over `max_bytes`, another
// account's file or one with a second name is a FileRefusal naming the file; other faults as open_regular_file gives them.
UniqueFd open_private_file(const fs::path& path, std::uint64_t max_bytes);
std::string read_private_text(const fs::path& path, std::uint64_t max_bytes);
// Why an entry of the engine's own folder is not the engine user's alone: "belongs to another
// account" when another account owns it, "has a second name (a hard link)" for a file linked from
// elsewhere, whose other name someone else may hold; empty when it is the user's own. For the
// sentences that refuse such an entry.
std::string foreign_entry_reason(const struct stat& info);
// Makes every missing folder of `folder` (itself included) 0700 whatever the umask, as the XDG
// rule asks of a missing data home; folders that exist are left as they are. File-system faults.
void make_private_folders(const fs::path& folder);
// Takes group and other permissions off an existing file of the engine's own, through no link;
// nothing when the file is absent or not ours. A link is a FileRefusal naming it.
void make_file_private(const fs::path& path);
// The FileRefusal for a link at `path` in the engine's data folder, which it opens only its own files in.
[[noreturn]] void refuse_data_folder_link(const fs::path& path);

}  // namespace quorvex
