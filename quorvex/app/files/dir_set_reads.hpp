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

#include "files/file_attributes.hpp"
#include "files/file_io.hpp"

namespace quorvex {

// What stands at the name `name` in the folder open as `folder` (a link as a link): none with errno
// set when nothing does.
std::optional<struct stat> entry_in(int folder, const std::string& name) noexcept;

// What stands at `relative` below the folder open as `dir`, the folders on the way opened beneath
// it with no link followed: the entry itself (`follow` false), or what a link there leads to
// (`follow` true: its status only, nothing is opened through it). None with errno set.
std::optional<struct stat> status_below(int dir, const std::filesystem::path& relative, bool follow) noexcept;

// The folder at the whole path `path` the engine resolved already, opened from "/" one component
// at a time with no link followed, the folders on the way for their place alone (one that may be
// searched but not listed is passed, as a path through it is): -1 with errno set (ELOOP or ENOTDIR
// for a link put on the way since).
UniqueFd open_resolved_set_folder(const std::filesystem::path& path) noexcept;

// What the link `name` in the folder open as `folder` (a folder within the set's folder open as
// `root`) leads to, followed as reach_through_links follows it (opened for its place alone, never
// read): its status, and whether it lies within `root`. One leading out of `root` is told so with
// the link's own status, nothing there looked at. None when it leads nowhere.
struct LinkTarget {
    struct stat info;
    bool inside = false;
};
std::optional<LinkTarget> link_target_in(int root, int folder, const std::string& name) noexcept;

// The entries of the folder open as `folder` ("." and ".." left out), each with the listing's own
// type (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...), read through a copy of the descriptor in the
// system's order: none with errno set when it cannot be read.
struct TypedName {
    std::string name;
    unsigned char type = 0;
};
std::optional<std::vector<TypedName>> list_typed(int folder) noexcept;

// One folder of a walk below a held set folder: its path and the names in it (dirnames hold links
// to folders too, never entered), with the folder's descriptor, open until the next step.
struct HeldWalkStep : WalkStep {
    int fd = -1;
};

// A top-down walk below the set folder open as `top` (`top_path` its path, for the steps' texts and
// the faults' words): each folder is opened beneath `top` with no link followed and no mount
// crossed, and listed through its descriptor. A folder that cannot be opened or listed is told to
// `options.onerror` and skipped; one the computer ran out of open files or memory for throws.
class HeldWalk {
public:
    HeldWalk(int top, std::string top_path, WalkOptions options = {});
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

}  // namespace quorvex
