// case_blind_names: a name looked up in a held folder as the keyboard's case-blind media find it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/folder/dir.hpp"

namespace quorvex {

// The entry of the held `folder` that `name` finds on the keyboard's case-blind media: `name`
// itself when an entry stands there (looked at beneath the folder, a link as a link), else the one
// entry whose name equals it ignoring case (casefold), listed from the folder's descriptor. None
// when there is no such entry or several, or the folder cannot be listed; the computer's faults
// pass on.
std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name);

}  // namespace quorvex
