// recorded_set_files: a file a set's record keeps, handed to the set's readers as the set and the
// file's name below its folder, so that no reader is left to tell the set from a whole path.
#pragma once

#include <filesystem>
#include <string_view>

#include "parsers/set_files.hpp"

namespace quorvex {

struct DonorRecord;
struct PatchSelection;
struct Project;

// A set's file as its readers take it: the set, and the file's name below the set's folder (its
// whole path for a set with no folder, or a file no record of the set keeps).
struct SetFileAt {
    SetRef set;
    std::filesystem::path name;
};

// The file `donor` records at `path` (the whole path one of its file records keeps): the set and
// the name the import found below its folder, read beneath the folder held for the set however
// that folder moved since. A path the record keeps no file at is asked of the identities of the
// folders on its way (set_ref_for).
SetFileAt set_file_of(const DonorRecord& donor, std::string_view path);
// The same for a file a placed sound names (its .PCG, its Set Lists' .PCG), of the set the sound
// was placed from: that set's record in `project` tells it while the project holds it.
SetFileAt placed_set_file(const Project& project, const PatchSelection& patch, std::string_view path);

}  // namespace quorvex
