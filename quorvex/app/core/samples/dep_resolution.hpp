// dep_resolution: which of a donor set's sample files each chosen sound needs, and why.
//
// Every chosen sound that plays user samples must carry its .KMP and .KSF files into the new
// set. The answer for one sound comes from a chain of passes, from decoding the sound's own
// record down to matching names; the project-wide run records each sound's answer on the sound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "models/project_schema.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// One file that a chosen sound needs from its donor set: how it was found and how sure that is
// ("high", "medium" or "low").
struct ResolvedFile {
    std::string path;
    std::string reason;
    std::string confidence;

    bool operator==(const ResolvedFile&) const = default;
};

// The files one chosen sound of `donor` needs, from the first pass that answers: the decoded
// Program, the decoded Combination, the .KMP names, then the UserBank multisamples. A decoding
// pass sets the sound's `resolution_status` to "samples_missing" when references stay unfound;
// nothing else of the inputs changes.
std::vector<ResolvedFile> resolve_patch_files(Project& project, DonorRecord& donor, PatchSelection& patch);

// progress(index from 1, total, label)
using ResolutionProgress = std::function<void(std::int64_t index, std::int64_t total, const std::string& label)>;

// Brings the required-file lists of the project's chosen sounds up to date. Returns the number of
// sounds for which at least one file was found and recorded in this run; touches the project when
// that is not zero. `settled` (when given and `overwrite` is false) is the caller's cache of
// settled answers (resolution_stamps), read and updated in place. While a ResolutionsShared is held
// on this thread, a sound's answer is shared with the other runs in its scope.
std::int64_t resolve_selected_patch_files(Project& project, bool overwrite = false,
                                          const ResolutionProgress& progress = {}, Json* settled = nullptr);

}  // namespace quorvex
