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

// The other entry that `name` meets in the held `folder` on a drive that folds names (exFAT, FAT):
// a look-up of `name` beneath the folder finds an entry, yet none is listed under `name` in those
// very letters. Its name as listed (the one entry equal to `name` ignoring case; `name` itself when
// the listing shows no single one). None where nothing stands at `name`, where `name` itself is
// listed (a drive that keeps case finds nothing in other letters), or when the folder cannot be
// listed; the computer's faults pass on.
std::optional<std::string> other_entry_met_in(const Dir& folder, std::string_view name);

}  // namespace quorvex
