// dir_sweep: what a sweep, a roll-back or a promotion does to folders the engine made, through
// the folders it holds.
//
// A tree is judged through descriptors, each folder opened beneath the one above it (no link, no
// mount crossed), and kept open: the removal that follows goes through those very descriptors,
// so a folder swapped, linked or mounted in after the judging is never entered. A held folder is
// renamed or removed by its name in a held parent only while that name still leads to it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dir.hpp"

namespace quorvex {

// A folder tree judged entry by entry, its folders held open.
struct JudgedTree {
    struct Folder {
        Dir dir;
        std::size_t parent = 0;  // index of the folder it stands in (the top: itself)
        std::string name;        // its name there
        std::filesystem::path relative;
    };
    struct File {
        std::size_t folder = 0;
        std::string name;
        std::filesystem::path relative;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::vector<Folder> folders;  // the top first, then each folder after the one it stands in
    std::vector<File> files;
};

// The tree below `top` when every entry in it is this user's (a folder, or a regular file with
// one name), none a link nor on another mount, and `written(relative, is_folder)` vouches for
// each; `skip` (a relative path) is left out. None when anything else stands there or a folder
// cannot be read.
std::optional<JudgedTree> judge_owned_tree(const Dir& top,
                                           const std::function<bool(const std::filesystem::path&, bool)>& written,
                                           const std::filesystem::path& skip = {});
// Removes what `tree` holds, through its held folders: each file only while its name still is the
// file judged, then the folders deepest first while each name still leads to the folder held and
// it is empty. `after_file(relative)` runs after each file goes. False when anything stays.
bool remove_judged_tree(const JudgedTree& tree,
                        const std::function<void(const std::filesystem::path&)>& after_file = {}) noexcept;

// Whether `name` in `parent` is the very folder `folder` holds (not a link, not another folder).
bool names_held_folder(const Dir& parent, const std::string& name, const Dir& folder) noexcept;
// Removes the name `name` in `parent` of the empty folder `folder` holds, while it names it.
bool remove_held_name(const Dir& parent, const std::string& name, const Dir& folder) noexcept;
// Empties the folder `folder` holds through its descriptor (a link goes itself, a folder of another
// mount is never entered), then removes its name in `parent` while it still names it. True when
// nothing is left of it.
bool remove_held_folder(const Dir& parent, const std::string& name, const Dir& folder) noexcept;
// Renames `from` in `parent` to `to` in `to_parent`, never over anything, as one step with its
// check: once renamed, `to` must name the folder `folder` holds; what was moved is put back when it
// does not. 0, the error number, or ESTALE when `from` no longer named the folder. The pause hook
// QUORVEX_PAUSE_RENAME stops just before.
int rename_held_folder(const Dir& parent, const std::string& from, const Dir& to_parent, const std::string& to,
                       const Dir& folder) noexcept;

// Whether `name` in `folder` is one of our files (a regular file of this user with one name)
// holding a marker for `bound`, read without following a link or waiting on a pipe.
bool marker_in_holds(const Dir& folder, const std::string& name, std::string_view bound) noexcept;
// The path by which the kernel names the folder `dir` holds now (it follows a rename), for words
// alone; none when it cannot tell or the folder was removed.
std::optional<std::filesystem::path> current_place(const Dir& dir) noexcept;

}  // namespace quorvex
