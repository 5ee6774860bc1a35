// dir_cache: the copies a cache keeps in a held folder, marked used through its descriptor.
#pragma once

#include <string>

#include "utils/dir.hpp"

namespace quorvex {

// Sets the modification time of the entry `name` of `folder` to now, the entry itself (a link as
// a link, never what it leads to), so that a trim by oldest use keeps it longest. True when set.
bool mark_used_in(const Dir& folder, const std::string& name) noexcept;

}  // namespace quorvex
