// twin_copies: changes to the chosen sounds of the new set that several requests share.
//
// repoint_to_twin moves the chosen sounds of one imported set from one twin copy of its .PCG (the
// DUDERU or the NAUTILUS save of the same set) to the other: each sound read from the old copy is
// pointed at the one object of the same kind and name in the new copy; sounds without one certain
// match, and sounds taken from a Set List slot, stay as they are and are counted. Works on the
// project in memory; the caller saves.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "models/project_schema.hpp"

namespace quorvex {

// (repointed, skipped). A new copy that cannot be parsed gives (0, 0) and changes nothing.
std::pair<std::int64_t, std::int64_t> repoint_to_twin(Project& project, const DonorRecord& donor,
                                                      const std::string& old_pcg, const std::string& new_pcg);

}  // namespace quorvex
