// folder_rename_trial: whether a folder renamed on a drive keeps what it holds, found by trying
// where a FUSE driver may drop it, and the sweep of what a trial cut short left.
#pragma once

#include <string>
#include <vector>

#include "files/folder/dir.hpp"

namespace quorvex {

// Whether a folder renamed in the open folder `dir` keeps what it holds. One FUSE driver for FAT
// (fusefat) drops a renamed folder's entries, and every swap of a whole folder into place relies
// on it: found by trying, once per FUSE drive for the process's life (the kernel's own file
// systems keep a renamed folder whole, and are not tried). A hidden folder holding one empty
// file is renamed, looked into and removed; its two names are recorded first (work_records), so
// what a trial cut short left is removed at the next start, by those exact names. A trial that
// cannot be made counts as keeping: the real rename then tells its fault.
bool folder_rename_keeps_contents(const Dir& dir) noexcept;
// The same for the open folder `dir`.
bool folder_rename_keeps_contents(int dir) noexcept;
// The kind of work record a folder-rename trial leaves.
inline constexpr const char* RENAME_TRIAL_WORK = "renameTrial";
// Removes the trial folders `names` that a stopped trial recorded in the held folder `folder`
// (RecordedWork::held), each only while it holds nothing but its empty trial file. False when the
// folder is not held.
bool sweep_recorded_trials(const Dir& folder, const std::vector<std::string>& names) noexcept;

}  // namespace quorvex
