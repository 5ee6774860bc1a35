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

#include "files/dir.hpp"
#include "files/file_attributes.hpp"
#include "files/file_io.hpp"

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
// The sentence for a file of a set refused because the way to it leaves the set's folder.
std::string outside_set_words(const std::filesystem::path& file);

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

}  // namespace quorvex
