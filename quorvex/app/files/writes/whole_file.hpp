// whole_file: a file written whole below a held folder and a rename never over anything, on every
// drive. A user's file's temporary is named in a work record before it is made, and where the drive
// has no links or no no-replace rename the fallbacks of this room stand in (file_fallbacks): so
// these stand here, above the records, and not with the folder's own acts (folder/dir).
#pragma once

#include <filesystem>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/whole/temporary_writes.hpp"

namespace quorvex {

// Writes `relative` below `folder` whole as `how` says (by default over what stands, flushed, new
// files made 0644 where the drive keeps modes): the one way a file is written whole. A fault leaves
// what stood at the name and no temporary.
void write_whole(const Dir& folder, const std::filesystem::path& relative, ByteView data, const WholeFile& how = {});

// Renames `from` in `from_folder` to `to` in `to_folder`, never over anything (a link included), on
// drives without the system's no-replace rename too. 0 or the error number (EEXIST when `to` is
// taken).
int rename_no_replace(const Dir& from_folder, const std::filesystem::path& from, const Dir& to_folder,
                      const std::filesystem::path& to) noexcept;

}  // namespace quorvex
