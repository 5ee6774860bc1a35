// dir_writes: a step of a save made below held folders beside Dir::write_whole: a file's second
// name, or its bytes written whole where the drive has no links. No step goes by a path. Beside them, what a cache marks of its
// copies (their last use) and what a drive tells of its room, both through a folder held on it.
#pragma once

#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

// Gives the file `from` of `dir` the second name `to` (a hard link); where the drive has none
// (file_fallbacks), `bytes()` is written whole under `to` instead. A file-system fault naming `to`.
void second_name_or_copy(const Dir& dir, const std::string& from, const std::string& to,
                         const std::function<ByteView()>& bytes);

// Sets the modification time of the entry `name` of `folder` to now, the entry itself (a link as
// a link, never what it leads to), so that a trim by oldest use keeps it longest. True when set.
bool mark_used_in(const Dir& folder, const std::string& name) noexcept;

// The drive's unit of allocation there (a FAT or exFAT cluster): a file takes a whole number of
// them. 4096 when the drive does not tell.
std::uint64_t allocation_unit_below(const Dir& folder) noexcept;

}  // namespace quorvex
