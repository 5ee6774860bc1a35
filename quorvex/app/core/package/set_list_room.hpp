// set_list_room: whether the file a set is built on holds the Set Lists its sounds are placed in.
//
// The keyboard saves all 128 Set Lists in both places a .PCG keeps them; a file another program
// cut down holds fewer, and the export writes only the Set Lists the file holds, adding none. A
// sound placed in any other Set List is refused as it is placed, on the Checks page and by the
// export, in the same words.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

// One text for each Set List the project's sounds are placed in that the .PCG `base_pcg` (a file
// of `base_set`) the export builds on does not hold, naming no set: it is a refusal's words too.
// None when the file holds no Set List at all: the export says so itself.
std::vector<std::string> set_lists_without_place(const Project& project, const std::filesystem::path& base_pcg,
                                                 const SetRef& base_set);
// The same on the base the export of `project` builds on now; none while it has none or it
// cannot be had now (the export then says why). Faults only when no file can be opened.
std::vector<std::string> set_lists_without_place(const Project& project);

}  // namespace quorvex
