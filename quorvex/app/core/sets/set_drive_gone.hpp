// set_drive_gone: whether an imported set cannot be reached because the drive that holds it is
// gone (a USB stick pulled out), and the words that name the set for it, so that the user plugs
// that drive in again rather than importing the set again or looking at the output folder.
#pragma once

#include <set>
#include <string>

#include "models/project_schema.hpp"

namespace quorvex {

// Whether the drive of the set `donor`'s folder is gone: its folder cannot be reached because its
// drive stopped answering (pulled out while mounted, a FUSE drive whose process ended), or nothing
// stands at its recorded place and the deepest folder of the way that does lies on another drive
// than the folder its import took (unmounted, its mount folder left behind or removed). A folder
// removed from a drive still there is not, nor a set whose import noted no folder.
bool set_drive_gone(const DonorRecord& donor);

// "The drive that holds your set 'X' (<folder>) is not connected (it may have been pulled out)":
// the caller says what was not done and what to do.
std::string set_drive_gone_words(const DonorRecord& donor);

// The set of `project` among `set_ids` (their records' ids) whose drive is gone that a failed
// read names: called while a file's fault is handled, the set the opener of that file was handed
// (set_of_opened_file), none where its drive is not gone; else the first of them whose drive is
// gone; none otherwise. A gone drive leaves no folder on a file's way to tell whose the file was.
const DonorRecord* read_set_on_gone_drive(const Project& project, const std::set<std::string>& set_ids);

}  // namespace quorvex
