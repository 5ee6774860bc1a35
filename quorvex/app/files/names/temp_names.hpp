// temp_names: the names the engine gives its temporaries beside a file, and how one is known
// again: a unique sibling name made at random, told apart from every name a user gives.
#pragma once

#include <filesystem>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Ten random lower-case letters and digits: the part of a temporary's name that makes it unique.
std::string random_suffix();
// A unique, not yet existing sibling name for `path` (".<name>.<random>.tmp").
fs::path unique_temp_sibling(const fs::path& path);
// Whether a file name has the shape unique_temp_sibling gives: the temporary of one of our
// writes, left behind when the process stopped before its rename.
bool is_temp_sibling_name(std::string_view name);

}  // namespace quorvex
