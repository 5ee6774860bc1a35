// dir_writes: a step of a save made below held folders beside write_whole: a file's second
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

}  // namespace quorvex
