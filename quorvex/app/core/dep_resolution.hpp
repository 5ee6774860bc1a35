// dep_resolution: which of a donor set's sample files each chosen sound needs, and why.
//
// Every chosen sound that plays user samples must carry its .KMP and .KSF files into the new
// set. The answer for one sound comes from a chain of passes, from decoding the sound's own
// record down to matching names; the project-wide run records each sound's answer on the sound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "models/project_schema.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// progress(index from 1, total, label)
using ResolutionProgress = std::function<void(std::int64_t index, std::int64_t total, const std::string& label)>;

// Brings the required-file lists of the project's chosen sounds up to date. Returns the number of
// sounds for which at least one file was found and recorded in this run; touches the project when
// that is not zero. `settled` (when given and `overwrite` is false) is the caller's cache of
// settled answers, read and updated in place.
std::int64_t resolve_selected_patch_files(Project& project, bool overwrite = false,
                                          const ResolutionProgress& progress = {}, Json* settled = nullptr);

}  // namespace quorvex
