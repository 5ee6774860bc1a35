// set_subfolders: a folder of a set (its own folder, or one below it) held beneath the folder the
// request holds for the set: the one opener of a set's folder, its faults told as the caller asks.
#pragma once

#include <filesystem>

#include "files/folder/dir.hpp"
#include "files/sets/held_set_files.hpp"

namespace quorvex {

// How open_set_folder tells the two faults its callers take apart from a folder not there.
struct SetFolderFaults {
    // Another folder at the set's name since its import (the scope refused it): its
    // SetFolderRefused thrown; else the folder given invalid with EACCES, as nothing of the set's.
    bool refusal_thrown = false;
    // The computer out of open files: thrown naming the folder; else the folder given invalid
    // with EMFILE or ENFILE, for the caller to tell.
    bool out_of_files_thrown = false;
};

// The folder `folder` of `set` (a name below the set's folder, or a whole path: the name
// name_below_set_folder gives), opened beneath the folder held for the set's id with no
// link followed and no mount crossed on the way, shown by its whole path and kept private where
// the held folder is. Invalid with errno set when it cannot be: ENOENT (nothing there), ENOTDIR
// (a link or a file at its name), ELOOP (a link on the way), EXDEV (its way reaching no
// folder of the set, or a name refused by the walk beneath it, which no name leaves), EINVAL (a NUL in its name), EACCES (a refused folder, unless `faults`
// throws it). A set with no folder: the place the user named at `folder`, the engine's own
// folders told by their identity.
Dir open_set_folder(const SetRef& set, const std::filesystem::path& folder, SetFolderFaults faults = {});

}  // namespace quorvex
