// dir_sweep: what a sweep, a roll-back, a recovery or a promotion may touch of what the engine
// made, and how it removes or sets it aside, through the folders it holds.
//
// Only what this engine's user made, reached without a link at any level: a folder or file is
// taken for ours when it is not a link, is owned by the process's user and (a file) has no
// second name. A marker the engine writes holds a keyed mark that only an engine of this user
// can make (its key lives in the data folder, as long as the leftovers it proves may stand), so a
// look-alike never passes. A marker takes its name whole, from a temporary of its own. What
// cannot be proven ours is set aside under a name that says so, never deleted.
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
#include "files/held/unique_fd.hpp"
#include "files/writes/file_fallbacks.hpp"


namespace quorvex {

namespace fs = std::filesystem;


// The marker key's file name in the folder it lives in.
inline constexpr const char* MARKER_KEY_FILE = "marker.key";

// The folder the marker key lives in: the engine's data folder once it has been checked, held (a
// copy of its descriptor is kept, so the key is read and made there whatever its path leads to by
// then). Until it is set, or once set to an empty Dir (a program without a data folder), the key
// lives in the private temporary folder.
void set_marker_key_folder(const Dir& folder);

// A new marker's text: a random token and the engine's keyed mark of it and of `bound` (the name
// the marker belongs to), on one line.
std::string new_marker_text(std::string_view bound);
// Whether the text is a marker an engine of this user wrote for `bound`. Never fails.
bool marker_text_holds(std::string_view text, std::string_view bound) noexcept;
// The same for a marker already open (and perhaps locked) as `fd`. Reads from its start.
bool marker_fd_holds(const UniqueFd& fd, std::string_view bound) noexcept;

// Places a new marker for `bound` under `name` in the held folder `dir`, whole in one step
// (Dir::write_whole, never over anything): it is locked before its first byte under a temporary
// of its name (".<name>.<random>.tmp"), then given its name. The marker, open and locked. `crash`
// runs once the temporary is whole and before it is named (a test hook).
UniqueFd place_marker(const Dir& dir, const std::string& name, std::string_view bound,
                      const std::function<void()>& crash = {});
// Puts right what a crash while a marker was placed leaves in the held folder `folder` (never
// through a link): a temporary of the marker that is a second name of it goes; one of ours that
// `proves` (given it open) takes the marker's name when `adopt` (the folder is the marker's own)
// and none stands, else goes; with `adopt` or `drop_empty`, one of ours that holds nothing goes
// too. A temporary a living writer holds locked, or anything else, stays. Never fails.
// remove_lone_empty_marker: when the held folder `folder`, standing as `folder_name` in the held
// folder `parent`, holds nothing but an empty file of ours named `name` that nobody holds locked,
// it holds nothing of anyone's: both go (the folder's name only while it names that folder). True
// when the folder went.
void settle_marker_temporaries(const Dir& folder, const std::string& name, const std::function<bool(const UniqueFd& fd)>& proves,
                               bool adopt, bool drop_empty = false) noexcept;
bool remove_lone_empty_marker(const Dir& parent, const std::string& folder_name, const Dir& folder,
                              const std::string& name) noexcept;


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
// Removes what `tree` holds, through its held folders: each file only while its name still is the
// entry judged (one gone meanwhile counts as gone), then the folders deepest first while each name
// still leads to the folder held and it is empty. `after_file(relative)` runs after each file
// goes. False at the first that does not go.
bool remove_judged_tree(const JudgedTree& tree,
                        const std::function<void(const std::filesystem::path&)>& after_file = {}) noexcept;


// Renames `from` in `parent` to `to` in `to_parent`, never over anything, as one step with its
// check: once renamed, `to` must name the folder `folder` holds; what was moved is put back when it
// does not. 0, the error number, or ESTALE when `from` no longer named the folder. The pause hook
// QUORVEX_PAUSE_RENAME stops just before. With `taken` (the name `to` taken in `to_parent`), the
// rename goes onto it.
int rename_held_folder(const Dir& parent, const std::string& from, const Dir& to_parent, const std::string& to,
                       const Dir& folder, TakenFolderName* taken = nullptr) noexcept;

// Whether `name` in `folder` is one of our files (a regular file of this user with one name)
// holding a marker for `bound`, read without following a link or waiting on a pipe.
bool marker_in_holds(const Dir& folder, const std::string& name, std::string_view bound) noexcept;
// The path by which the kernel names the folder `dir` holds now (it follows a rename), for words
// alone; none when it cannot tell, the folder was removed, or that path leads to another folder
// (a drive unmounted lazily: its folders are named from the drive's own top).
std::optional<std::filesystem::path> current_place(const Dir& dir) noexcept;

bool marker_fd_holds(int fd, std::string_view bound) noexcept;

}  // namespace quorvex
