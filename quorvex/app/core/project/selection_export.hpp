// selection_export: the chosen sounds of a project as a comma-separated file.
//
// One row per chosen sound with the columns of CSV_FIELDS, UTF-8 without a byte-order mark,
// RFC 4180 quoting and CR LF line ends. Import reads such a file (hand-made or edited, with or
// without a byte-order mark, columns in any order, unknown columns ignored) and appends one new
// chosen sound per row whose donor set the project has, found by name or else by id, ignoring
// case. Nothing in the engine calls these yet; they take a project and a path (or a held folder).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "models/project_schema.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

inline constexpr std::array<std::string_view, 8> CSV_FIELDS = {
    "selected", "type", "donor_record", "pcg_file", "bank", "slot", "name", "notes"};

// Reads the whole file `name` of the held folder `folder` (an ordinary file within
// SELECTION_EXPORT_MAX_BYTES, no link followed), then appends the new chosen sounds (fresh "patch_" ids, every other field
// at its default) to the project's patches in row order, touches the project and returns them.
// Rows naming no donor set of the project are skipped. File-system faults of the read and
// UnicodeDecodeError for text that is not UTF-8 leave the project unchanged.
std::vector<PatchSelection> import_selection_export(Project& project, const Dir& folder, const std::string& name);
// Far above the list of every sound a project can choose.
inline constexpr std::uint64_t SELECTION_EXPORT_MAX_BYTES = 64ull << 20;

// Writes every chosen sound of the project, header first, as the file `name` in the held folder
// `folder`, made `mode` where it is new. The file is replaced whole through a temporary sibling,
// so a failed write leaves any earlier file as it was. The project is not changed.
void export_selection_export(const Project& project, const Dir& folder, const std::string& name, mode_t mode = 0644);

}  // namespace quorvex
