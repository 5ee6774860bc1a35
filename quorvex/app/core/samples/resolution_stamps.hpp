// resolution_stamps: the texts that tell whether a sound's found files still hold: one of the
// sound's own inputs, one of everything else the resolution reads.
#pragma once

#include <string>

#include "models/project_schema.hpp"

namespace quorvex {

// Text that changes whenever an input of the sound's resolution changes; its placement and the
// fields the resolution writes do not count.
std::string settled_patch_stamp(const PatchSelection& patch);

// Text that changes whenever a donor set's files, the timbre repoints or the output settings
// change.
std::string settled_world_stamp(const Project& project);

}  // namespace quorvex
