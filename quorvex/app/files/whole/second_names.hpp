// second_names: a second name for a file below a held folder, a hard link where the drive has them,
// else its bytes written whole under that name. No step goes by a path.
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

// Gives the file `from` of the folder `dir` the second name `name` there (a hard link), never over
// anything: 0 or the error number; a drive without links refuses (lacks_feature), and then a whole
// copy under the name is the way.
int second_name_at(int dir, const char* from, const char* name) noexcept;

// Gives the file `from` of `dir` the second name `to` (a hard link); where the drive has none
// (lacks_feature), `bytes()` is written whole under `to` instead. A file-system fault naming `to`.
void second_name_or_copy(const Dir& dir, const std::string& from, const std::string& to,
                         const std::function<ByteView()>& bytes);

}  // namespace quorvex
