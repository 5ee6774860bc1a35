// place_below: the folder a relative name's last part stands in, opened beneath a held folder, and
// that name: the start of every act on one entry (the layer's own).
#pragma once

#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The folder `relative`'s last name stands in, opened beneath `dir`, and that name: none for a
// name that is no plain entry ("", ".", "..") or a way there that is not plain folders.
struct Place {
    UniqueFd folder;
    std::string name;
};
// `names_only`: the folder is only the base of acts by name (no flush of it, no listing), so one
// below `dir` is opened as a path alone, which a drive through FUSE answers without a request.
std::optional<Place> place_of(int dir, const fs::path& relative, bool names_only = false) noexcept;
Place place_or_throw(int dir, const fs::path& relative, const fs::path& shown, bool names_only = false);

}  // namespace quorvex
