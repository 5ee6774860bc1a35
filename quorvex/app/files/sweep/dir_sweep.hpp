// dir_sweep: what a sweep, a roll-back, a recovery or a promotion may touch of what the engine
// made, and how it removes or sets it aside, through the folders it holds.
//
// Only what this engine's user made, reached without a link at any level: a folder or file is
// taken for ours when it is not a link, is owned by the process's user and (a file) has no
// second name, or what a marker of ours proves (files/sweep/markers.hpp). What cannot be proven
// ours is set aside under a name that says so, never deleted.
//
// A tree is judged through descriptors, each folder opened beneath the one above it (no link, no
// mount crossed), and kept open: the removal that follows goes through those very descriptors,
// so a folder swapped, linked or mounted in after the judging is never entered. A held folder is
// renamed or removed by its name in a held parent only while that name still leads to it. The
// sample library's steps judge an entry through a held folder and act on it through that same
// folder, so what is removed or set aside is what was judged.
//
// Which remover, when:
//   Dir::remove_file            a file or link the engine names itself (a temporary, its own
//                               record), whoever made it: never a folder, never through a link.
//   Dir::remove_tree            a folder the engine made whole (a staging folder, a session's):
//                               by its name, held first, or the folder already held; emptied
//                               through that descriptor, its name gone only while it names it.
//   Dir::remove_empty_folder    an empty folder of this user's, by its name, or the name of an
//                               empty folder already held while it names it; one with anything
//                               in it stays.
//   remove_empty_folder_tree    a folder and the empty folders below it; every file stays.
//   remove_judged_file          a file judged ours earlier, while its name still is that file.
//   remove_judged_tree          everything walk_held_folder (or judge_owned_tree) judged, and
//                               nothing else.
//   remove_lone_empty_marker    a folder holding nothing but an empty marker of ours.
// A sweep of what the user's folders may hold uses the judged forms alone: what it removes is what
// it judged, through the descriptors it judged it by.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "files/folder/dir.hpp"
#include "files/writes/no_replace_rename.hpp"


namespace quorvex {

namespace fs = std::filesystem;




// "<name>.untrusted-<UTC stamp>" beside it.
fs::path untrusted_name(const fs::path& path);


// --- The sample library's steps ---

// The folder `name` in the held folder `folder` (the engine's data folder): a plain folder opened
// beneath it, made with `mode` when missing; at a link the user made there (a library kept on a
// bigger disk), `kept`: the folder it led to when the engine started, held since then and judged
// then, which must be this user's. The folder opened then holds every later act below it. A
// FileError naming it otherwise (a link made since the start among them).
Dir folder_or_user_link(const Dir& folder, const std::string& name, std::optional<Dir> kept, mode_t mode = 0700);

// Renames the entry `name` of `folder` (a link itself, never what it leads to) to
// "<name>.untrusted-<UTC stamp>" there, never over anything: the new name's path, or none when it
// could not be moved.
std::optional<std::filesystem::path> set_aside_untrusted_in(const Dir& folder, const std::string& name) noexcept;

// Whether `info` is one of this user's regular files with one name, as a sweep takes its own.
bool own_single_file(const struct stat& info) noexcept;
// Removes the file `relative` of `folder` while it still is the file `judged` (device and inode)
// and one of this user's with one name. True when it went.
bool remove_judged_file(const Dir& folder, const std::filesystem::path& relative, const struct stat& judged) noexcept;
// Removes the folder `name` of `parent` and the folders below it that are empty, deepest first,
// each opened beneath the last with no link followed and no mount entered, each name only while it
// names the folder opened; files and anything not this user's stay. True when nothing is left at
// `name`.
bool remove_empty_folder_tree(const Dir& parent, const std::string& name) noexcept;


// A folder tree judged entry by entry, its folders held open.
struct JudgedTree {
    struct Folder {
        Dir dir;
        std::size_t parent = 0;  // index of the folder it stands in (the top: itself)
        std::string name;        // its name there
        std::filesystem::path relative;
    };
    struct File {
        std::size_t folder = 0;  // index of the folder it was listed in
        std::string name;
        std::filesystem::path relative;  // below the top, for words and judging
        dev_t dev = 0;                   // the entry judged (device and inode, a link as a link)
        ino_t ino = 0;
    };
    std::vector<Folder> folders;  // the top first, then each folder after the one it stands in
    std::vector<File> files;      // every entry that is not a folder
};

// The tree below `top` when `keep(relative, info)` takes every entry in it (judged as it stands,
// a link as a link); `skip` (a relative path) is left out, neither judged nor entered. None when
// it refuses one, when an entry is on another device than `top` (a mount put there) or when a
// folder cannot be opened beneath its parent with no link followed.
std::optional<JudgedTree> walk_held_folder(
    const Dir& top, const std::function<bool(const std::filesystem::path& relative, const struct stat& info)>& keep,
    const std::filesystem::path& skip = {});
// The same walk taking only what is this user's (a folder, or a regular file with one name) and
// what `written(relative, is_folder)` vouches for: no link.
std::optional<JudgedTree> judge_owned_tree(const Dir& top,
                                           const std::function<bool(const std::filesystem::path&, bool)>& written,
                                           const std::filesystem::path& skip = {});
// A file's verdict just before its removal: still what was judged, found changed since (another
// entry at its name, or other bytes), or not readable for the verdict.
enum class FileVerdict { Ours, SavedOver, Unreadable };
// Why a removal stopped (None: everything went).
enum class RemovalStop {
    None,
    SavedOver,   // a file found changed since it was judged
    Unreadable,  // a file that could not be looked at or read for its verdict
    NotDeleted,  // something the drive would not delete, or put there meanwhile (a folder not empty)
    DriveGone,   // its drive stopped answering (remove_judged_tree throws it, see below)
};
struct TreeRemoval {
    RemovalStop stop = RemovalStop::None;
    std::filesystem::path at;  // below the top, the entry it stopped at
    explicit operator bool() const noexcept { return stop == RemovalStop::None; }
};

// Removes what `tree` holds, through its held folders: each file only while its name still is the
// entry judged (one gone meanwhile counts as gone), then the folders deepest first while each name
// still leads to the folder held and it is empty. `after_file(relative)` runs after each file
// goes; `still_ours(relative)`, when given, is asked just before each file goes, and a file it
// does not find ours stays (a fault it throws counts as the file unreadable). It stops at the
// first that does not go, and says why; the computer out of memory on the way throws
// std::bad_alloc, everything left staying. A drive gone meanwhile (its driver ended, the stick pulled,
// the folder gone with its mount; `still_ours` unable to read a file for it) is no change of
// anything: it is logged as the drive gone ("sweep_drive_gone"), everything left stays, and a
// FileError of its drive-gone number naming the top ends the sweep of that drive.
TreeRemoval remove_judged_tree(const JudgedTree& tree,
                               const std::function<void(const std::filesystem::path&)>& after_file = {},
                               const std::function<FileVerdict(const std::filesystem::path&)>& still_ours = {});


// Renames `from` in `parent` to `to` in `to_parent`, never over anything, as one step with its
// check: once renamed, `to` must name the folder `folder` holds; what was moved is put back when it
// does not. 0, the error number, or ESTALE when `from` no longer named the folder. The pause hook
// QUORVEX_PAUSE_RENAME stops just before. With `taken` (the name `to` taken in `to_parent`), the
// rename goes onto it.
int rename_held_folder(const Dir& parent, const std::string& from, const Dir& to_parent, const std::string& to,
                       const Dir& folder, TakenFolderName* taken = nullptr) noexcept;

// The path by which the kernel names the folder `dir` holds now (it follows a rename), for words
// alone; none when it cannot tell, the folder was removed, or that path leads to another folder
// (a drive unmounted lazily: its folders are named from the drive's own top).
std::optional<std::filesystem::path> current_place(const Dir& dir) noexcept;


}  // namespace quorvex
