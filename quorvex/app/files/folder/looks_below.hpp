// dir_set_reads: looking through a user's set folder held open, never by a path.
//
// A set folder is opened once where a request names it; its sub-folders are listed and opened
// beneath that descriptor with no link followed and no mount crossed, and every entry is looked
// at relative to the folder it stands in. A link inside the set is judged by what the kernel
// opens through it, never read.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "files/folder/dir.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"


namespace quorvex {

// What stands at `relative` below a set's folder held as `root` (a Dir, or a folder's descriptor),
// the folders on the way opened beneath it: the entry itself (`follow` false), or what it leads to
// (`follow` true), a link on the way followed only within `root`, its end looked at, never opened
// for reading. A link leading out of `root` sets `outside` and is given as the link's own status
// when it is the last name (none, errno EXDEV, for one on the way): nothing outside is looked at,
// and it is never told as a name where nothing stands.
std::optional<struct stat> status_within(const Dir& root, const std::filesystem::path& relative, bool follow,
                                         bool& outside) noexcept;
std::optional<struct stat> status_within(const UniqueFd& root, const std::filesystem::path& relative, bool follow,
                                         bool& outside) noexcept;

// One folder of a walk below a held set folder: its path and the names in it (dirnames hold links
// to folders too, never entered), with the folder held, each entry looked at from it.
struct HeldWalkStep : WalkStep {
    Dir folder;
};

// A top-down walk below the set folder held as `top` (held while the walk lasts; `top_path` its
// path, for the steps' texts and the faults' words): each folder is opened beneath `top` with no link followed and no mount
// crossed, and listed through its descriptor. A folder that cannot be opened or listed is told to
// `options.onerror` and skipped; one the computer ran out of open files or memory for throws.
class HeldWalk {
public:
    HeldWalk(const Dir& top, std::string top_path, WalkOptions options = {});
    ~HeldWalk();
    HeldWalk(const HeldWalk&) = delete;
    HeldWalk& operator=(const HeldWalk&) = delete;
    HeldWalkStep* next();

private:
    struct Pending {
        std::string path;
        std::string relative;  // below top, "" for top itself
    };
    int top_;
    WalkOptions options_;
    std::vector<Pending> pending_;
    std::optional<HeldWalkStep> current_;
    std::string current_relative_;
    DIR* current_listing_ = nullptr;  // the step's folder, listed through its own descriptor
};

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
// The same read through `reading` itself, which it takes and closes: a descriptor no one else reads
// a listing through (a copy of a folder's opened for its flush), so a drive through FUSE is not
// asked to open the folder again.
std::optional<std::vector<TypedName>> list_typed_taking(UniqueFd reading) noexcept;

// The raw form of status_within, on the descriptor number `root`: the folders
// on the way opened beneath it, a link on the way followed only as reach_through_links follows it,
// its end looked at, never opened for reading.
std::optional<struct stat> status_within(int root, const std::filesystem::path& relative, bool follow,
                                         bool& outside) noexcept;

}  // namespace quorvex
