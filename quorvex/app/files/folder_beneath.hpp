// folder_beneath: reaching entries below a folder held open, so that no link, swap or mount put
// on the way can lead anywhere else. The file layer's own forms, on raw descriptors, included by
// the layer alone: everything else acts through a held folder's `Dir` (files/dir.hpp), whose
// methods are built on these.
//
// Every step is resolved from the held folder's descriptor with openat2 (RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS, RESOLVE_NO_XDEV, RESOLVE_NO_MAGICLINKS); where the kernel lacks it, one
// component at a time with O_NOFOLLOW, each folder checked to be on the held folder's device and
// mount. A user's set folder is held the same way: its files are read only from beneath it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <vector>

#include "files/dir.hpp"
#include "files/dir_named.hpp"
#include "files/file_io.hpp"
#include "files/hashing.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

// `relative` below the open folder `dir` (no "..", no leading "/"), opened with `flags`, no step a
// link and none on another mount than `dir`'s: the descriptor, or -1 with errno set (ELOOP for a
// link on the way, EXDEV for a mount).
UniqueFd open_beneath(int dir, const std::filesystem::path& relative, int flags, mode_t mode = 0) noexcept;
// open_beneath as a kernel without openat2 has it: one component at a time with O_NOFOLLOW, each
// folder checked to stand on `dir`'s device and mount. Named so both ways are tested alike.
UniqueFd open_beneath_stepwise(int dir, const std::filesystem::path& relative, int flags, mode_t mode = 0) noexcept;
// The real place of the open descriptor `fd`, as the kernel names it; empty when it cannot say.
std::string real_place(int fd);
// The folder `name` in the open folder `dir`, opened as open_beneath opens: -1 for a link, a file,
// a mount point or a folder of another device.
UniqueFd open_folder_beneath(int dir, const std::string& name) noexcept;
// The forms of the layer's acts on a held folder (files/dir.hpp, file_attributes.hpp,
// file_fallbacks.hpp, file_io.hpp) for the open folder `dir` itself, as the layer holds a folder
// before it is a Dir.
std::vector<std::string> matching_names_in(int dir, std::string_view pattern);
void learn_drive_owner(int dir) noexcept;
std::optional<std::uint64_t> largest_file_on_drive(int dir) noexcept;
std::size_t trim_cached_copies_at(int dir, std::string_view tag, const CachedCopiesBound& bound);
void start_write_back_below(int dir) noexcept;
// Whether the open folders `a` and `b` stand on one mount (device and mount id): a walk that
// leaves its mount is not in the folders it was given.
bool same_mount(int a, int b) noexcept;

// The forms of file_io.hpp's reads and writes of a held file for the open descriptor `fd`.
FileTail read_file_tail(int fd, std::uint64_t cap, const std::filesystem::path& shown);
void write_all_at(int fd, std::uint64_t offset, ByteView data, const std::filesystem::path& path);
void set_file_size(int fd, std::uint64_t size, const std::filesystem::path& path);
void hand_to_disk(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

// Removes the folder open as `dir`, which stands as `name` in the open folder `parent`: emptied
// through `dir` (files and links unlinked where they stand, a link never followed; each folder
// below opened beneath it, one of another mount never entered, and emptied the same way), then its
// name while it still names that folder. What was put at `name` meanwhile stays. True when
// nothing is left of it.
bool remove_opened_folder(int parent, const std::string& name, int dir) noexcept;

// Hands the status of the open folder `folder`, then of each folder above it up to "/", to
// `reached` until it says yes: its way up walked through ".." from its descriptor, never a path's
// spelling. 1 when it said yes, 0 at the top, -1 with errno set where a folder on the way could not
// be opened or looked at.
int walk_up(int folder, const std::function<bool(const struct stat&)>& reached) noexcept;
// Whether `reached` says yes of the open folder `folder` or of a folder above it (walk_up's).
bool climbs_to(int folder, const std::function<bool(const struct stat&)>& reached) noexcept;
// Why another account could change what the open folder `folder` holds, or rename it away and
// put a folder of its own at its name, judged as the data folder's way is: it or a folder above it
// (walked up from its descriptor) another account's, or one others may write in that is not
// sticky (a group of this user's alone adds no one). Empty when none could.
std::string changeable_way(int folder);

// Flushes every file below the open folder `dir`, every folder below it and `dir` itself, each by
// its own descriptor, no link followed, several at once: a power cut from then on leaves each of
// them as it stands, and the wait is for these alone, never for what others write to the same
// disk. A flush the system refuses is a file-system fault naming the entry below `shown`, the
// folder's path (Dir::flush_all's).
void flush_below(int dir, const std::filesystem::path& shown);
// Flushes the open descriptors `fds` all at once, faults ignored: where the disk is busy each
// flush waits for its cache, and flushes issued together wait for it once.
void flush_together(const std::vector<int>& fds) noexcept;
// The file `name` in the open folder `dir` held open when it is a regular file of one name with
// blocks on the disk, for close_later once its name is gone; -1 otherwise.
UniqueFd hold_blocks_of(int dir, const char* name) noexcept;

// Renames `from` (in the folder `from_dir`) to `to` (in `to_dir`), never over anything, a link
// included: the system's no-replace rename, else `to` taken first by an empty entry of the
// source's kind (mkdir, or a file made with O_EXCL), seen to be still that entry, and renamed
// over. Names compare as the file system compares them, so on a drive without case a name
// differing only in case is taken. 0 or the error number (EEXIST when `to` is taken, or was put
// there by somebody else meanwhile). A driver that renames over no entry at all (fusefat) gets a
// look and then a rename. The test hook QUORVEX_PAUSE_NO_REPLACE holds it once `to` is taken.
// The empty folder that takes a folder's name is recorded first (work_records), what it is known by
// (its identity and its drive's) added once it is made, and the record dropped once the rename is
// done: a process stopped between the two leaves a record naming it.
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) noexcept;
// Gives the whole file `temp` of the folder `dir` its name `name`, never over anything: a hard
// link and then the temporary's removal where the file system has links, else a flush of the
// temporary and rename_no_replace_at. Either way a reader finds no name or the whole file
// under it. 0 or the error number (EEXIST when `name` is taken).
int name_whole_file(int dir, const char* temp, const char* name) noexcept;

// Gives the file `from` of the folder `dir` the second name `name` there (a hard link), never over
// anything: 0 or the error number; a drive without links refuses (lacks_feature), and then a whole
// copy under the name is the way.
int second_name_at(int dir, const char* from, const char* name) noexcept;

// The forms of file_fallbacks.hpp's, hashing.hpp's and dir_sweep.hpp's acts on a held file or
// folder for the open descriptor `fd` or folder `dir`.
int change_mode(int fd, mode_t mode) noexcept;
bool folder_rename_keeps_contents(int dir) noexcept;
bool numbers_each_spelling(int dir) noexcept;
std::optional<DriveIdentity> drive_identity(int fd) noexcept;
bool marker_fd_holds(int fd, std::string_view bound) noexcept;

// A file of a user's set: `relative` below the set's folder open as `folder` (opened once, where a
// request named the set), `file` its whole path for words and for a link within the folder. It is
// opened from the folder's descriptor beneath it, without waiting on a pipe. A link within the
// set's folder is followed only when the file it leads to lies in that folder on its mount (the
// import takes such links); one that leads out of it, a name leading outside the folder, a mount
// on the way, a device, a pipe or a file over `max_bytes` is a FileRefusal naming the file. Other
// faults as open_regular_following_links gives them.
UniqueFd open_set_member_below(int folder, const std::filesystem::path& relative, const std::filesystem::path& file,
                               std::uint64_t max_bytes);
// What stands at the name `name` in the folder open as `folder` (a link as a link): none with errno
// set when nothing does.
std::optional<struct stat> entry_in(int folder, const std::string& name) noexcept;

// What stands at `relative` below the folder open as `dir`, the folders on the way opened beneath
// it with no link followed: the entry itself (`follow` false), or what a link there leads to
// (`follow` true: its status only, nothing is opened through it). None with errno set.
std::optional<struct stat> status_below(int dir, const std::filesystem::path& relative, bool follow) noexcept;

// What the link `name` in the folder open as `folder` (a folder within the set's folder open as
// `root`) leads to, followed as reach_through_links follows it (opened for its place alone, never
// read): its status, and whether it lies within `root`. One leading out of `root` is told so with
// the link's own status, nothing there looked at. None when it leads nowhere.
std::optional<LinkTarget> link_target_in(int root, int folder, const std::string& name) noexcept;

// The entries of the folder open as `folder` ("." and ".." left out), each with the listing's own
// type, read through a copy of the descriptor in the system's order: none with errno set when it
// cannot be read.
std::optional<std::vector<TypedName>> list_typed(int folder) noexcept;

// The entries of the folder open as `dir`, read through a copy of that descriptor, each judged
// from it with no link followed; none when it cannot be read. A folder swapped for another after
// it was opened lists nothing of the other's.
std::optional<std::vector<HeldEntry>> list_held_folder(int dir);

// in_private_folder for the open folder `folder`.
bool in_private_folder(int folder) noexcept;
// Whether the open folder `folder` is one of the open folders `among` or lies below one, its way
// up walked as in_private_folder walks it (held_folder_within).
bool folder_lies_in(int folder, const std::vector<int>& among) noexcept;

// `relative` below the open folder `root` with its links followed, each resolved one name at a
// time beneath `root`: a link's text read through the folder that holds it, an absolute one taken
// only while it names a place in `root`'s own. The end opened for its place alone (O_PATH), or -1
// with errno set; a link or a ".." leading out of `root`, or a mount on the way, sets `outside`
// before anything of what lies there is opened.
UniqueFd reach_through_links(int root, const std::filesystem::path& relative, bool& outside) noexcept;

// The cache folder held open, and its path in `path`: the way to it walked as a named place's
// (another account's link on the way a ForeignLinkRefusal, nothing made past it), its missing
// folders made 0700, it opened with no link followed, judged a folder of this user and tightened
// to 0700 through its descriptor; PermissionError otherwise. `make` false: nothing is made, and a
// cache folder that is not there is -1. The layer's way to own_folder(OwnFolder::Cache) (dir_private.hpp).
UniqueFd open_private_cache_dir(std::filesystem::path& path, bool make = true);

// Takes group and other permissions off the held folder itself (its owner's bits kept): the
// tightening of the engine's own folders as they are held (dir_private.hpp).
void make_held_folder_private(const Dir& folder);
// Takes group and other permissions off `relative` below the held folder, a regular file or a
// folder of this user's, opened beneath it with no link followed, so the mode changed is that of
// the entry just judged. Nothing when it is absent, another's, or neither.
void make_entry_private(const Dir& folder, const std::filesystem::path& relative);

// The forms own_folder (dir_private.hpp) is built on, the layer's own:
// - private_temp_folder: another descriptor of the private temporary folder held since it was
//   found and judged; refuse_foreign_temp the PermissionError for it or a folder in it that is not
//   a folder of this user;
// - private_temp_subfolder: the folder `name` in it, made 0700 when missing and opened from its
//   descriptor with no link followed; a PermissionError when what stands there is not this user's;
// - private_cache_folder (open_private_cache_dir held, else the stand-in), its form that makes
//   nothing (none when it is not there), refuse_foreign_cache, and private_cache_subfolder, made
//   and judged as private_temp_subfolder is.
// - private_temp_dir: the private temporary folder's path (found at the first call as
//   private_temp_folder finds it), and chosen_private_temp_dir, its path once found (none before);
// - private_cache_path: the cache folder's path, `$XDG_CACHE_HOME/Plexa Studio`, else
//   `~/.cache/Plexa Studio`; nothing made.
// Outside the layer an own folder's path is asked of the folder own_folder holds (Dir::shown).
Dir private_temp_folder();
std::filesystem::path private_temp_dir();
std::optional<std::filesystem::path> chosen_private_temp_dir();
inline constexpr const char* CACHE_FOLDER_NAME = "Plexa Studio";
std::filesystem::path private_cache_path();
[[noreturn]] void refuse_foreign_temp(const std::filesystem::path& folder);
Dir private_temp_subfolder(const std::string& name);
Dir private_cache_folder();
std::optional<Dir> private_cache_folder_if_there();
[[noreturn]] void refuse_foreign_cache(const std::filesystem::path& folder);
Dir private_cache_subfolder(const std::string& name);

// Gives the folder open as `fd` the mode `mode` through that descriptor: one opened for its place
// alone through the kernel's own link to it, which leads to that folder and nowhere else. 0 or the
// error number.
int change_folder_mode(int fd, mode_t mode) noexcept;

// A file opened by its whole path, the path given to the system and every link on it followed:
// the layer's own, for a path only the system resolves (the kernel's own link, /proc/self/fd/...)
// and for the layer's tests of a digest by a path. The entry must be a regular file of at most `max_bytes`. Opening
// never blocks on a pipe or a device; a folder, a device, a pipe, a socket or an over-large file is
// a FileRefusal naming the file. Its reader (held_reads.hpp) stops past `max_bytes` even when the
// size on record lies (files under /proc), so memory stays bounded.
UniqueFd open_regular_following_links(const std::filesystem::path& path, std::uint64_t max_bytes);

// The raw forms of held_reads.hpp's readers, on the descriptor number `fd`: the whole file from its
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

// The raw form of dir_set_reads.hpp's status_within, on the descriptor number `root`: the folders
// on the way opened beneath it, a link on the way followed only as reach_through_links follows it,
// its end looked at, never opened for reading.
std::optional<struct stat> status_within(int root, const std::filesystem::path& relative, bool follow,
                                         bool& outside) noexcept;

// on_removable_drive (file_fallbacks.hpp) told by the system's devices under `sys` in place of
// /sys: for the layer's tests, which lay out a system's device tree of their own.
bool on_removable_drive(const Dir& folder, const std::filesystem::path& sys) noexcept;

// The layer's openers by a whole path, beneath the public ones of dir_named.hpp (the one opener of
// a named place, a recorded place's form included), and the set folders' registry's (set_folders.hpp).

// A set's folder at the path its import recorded, held and shown by that path: from "/" with no
// link followed when `resolved` (the import resolved it, so a link put on the way since leads
// nowhere), else the whole path given to the system with every link on it followed (a set
// recorded before its identity was kept, opened as the import took it). Not valid when it cannot
// be opened, `error` the error number (0 when opened).
Dir open_recorded_set_folder(const std::filesystem::path& root, bool resolved, int& error);
// A set's file a request names by its whole path (no set holds it), walked as every named place
// is, opened beneath the folder it stands in as Dir::open_set_member opens (within `cap`, faults
// naming `path`); `own`, when given, told whether that folder is the engine's private one or below it.
UniqueFd open_named_member(const std::filesystem::path& path, std::uint64_t cap, bool* own = nullptr);

// The folder at the whole path `path` the engine resolved already (no link in it), opened from
// "/" one component at a time with no link followed: a folder on the way swapped for a link since
// is refused (-1, errno ELOOP or ENOTDIR). Mounts on the way are crossed: the path may lead onto
// another disk. The folders on the way are opened for their place alone (O_PATH), so one that may
// be entered but not listed is passed; the last is opened with `last_flags` (O_RDONLY to list it,
// O_PATH where only a file is opened from it).
UniqueFd open_resolved_folder(const std::filesystem::path& path, int last_flags) noexcept;
UniqueFd open_resolved_folder(const std::filesystem::path& path) noexcept;
// The same folder held, shown as `path`: the one descriptor every later act below it starts from. A
// missing folder, a link or a file is a FileError naming it. Outside the layer a recorded place is
// opened again by open_named_folder(path, {.recorded = true}).
Dir open_resolved(const std::filesystem::path& path);

// A set's folder `root` recorded before its identity was kept, opened as the import took it: the
// whole path given to the system and every link on it followed (dir_named.hpp says why this stays
// beside open_named_folder): the descriptor every file of the set is then opened beneath, or -1
// with errno set.
UniqueFd open_folder_following_links(const std::filesystem::path& root) noexcept;

// Where a whole path a request names leads, walked as the system walks it: from "/" one entry at a
// time, each opened from the last with no link followed, each link's own entry judged (another
// account's is a ForeignLinkRefusal) and read from that very entry. The user's links and root's
// are the user's way there. `folder` is the folder the last name stands in, held for its place
// (O_PATH) and shown by its real path; `name` is that last name, its own link followed when
// `follow_last` (empty when the path names "/"). The walk stops at the first folder missing on the
// way, or at a file where a folder of the way should stand, `missing` holding the names from it
// on, `missing_error` saying which (ENOENT, ENOTDIR), and `name` empty (open_named_folder makes
// what is missing as it walks). A link the kernel makes (/proc/self/fd/...) is followed by the
// kernel: one ending the path at what is no folder leaves `kernel_link` set, `name` that link's.
// Other faults are the FileError for the path named.
struct NamedPlace {
    Dir folder;
    std::string name;
    std::vector<std::string> missing;
    int missing_error = ENOENT;
    bool kernel_link = false;
    // Where the path leads: the folder's real path, the last name and what is missing added.
    std::filesystem::path real() const;
};
NamedPlace reach_named_place(const std::filesystem::path& path, bool follow_last = true);

// Refuses (ForeignLinkRefusal) a link another account made on the way to the place `path` names,
// walked one entry at a time as every named place is: a link at its last name and the way it leads
// included, or, `but_own_link`, that last link itself left to the caller to judge in its own words
// (the way it leads still walked: the data folder's judging). What cannot be walked is told by the
// opener, not here. Outside the layer: look_at_named's `refuse_foreign`.
void refuse_foreign_links_on_way(const std::filesystem::path& path, bool but_own_link = false);

// The two looks look_at_named (dir_named.hpp) is made of, each on its own, their options as
// NamedHow's fields of the same names say (another account's link refused by look_at_named before
// either, whichever is asked): named_look, what stands at the path, and
// named_real_place, where it leads (throwing, or in the second form with `error` set and an empty
// path; EINVAL there for a path holding a NUL).
struct NamedLook {
    bool follow = true;
    bool faults = false;
};
NamedEntry named_look(const std::filesystem::path& path, const NamedLook& how = {});

struct RealPlace {
    bool as_far = false;
    bool or_named = false;
    bool only_own_links = false;
};
std::filesystem::path named_real_place(const std::filesystem::path& path, const RealPlace& how = {});
std::filesystem::path named_real_place(const std::filesystem::path& path, std::error_code& error,
                                       const RealPlace& how = {}) noexcept;

}  // namespace quorvex
