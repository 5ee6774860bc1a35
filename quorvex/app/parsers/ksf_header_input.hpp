// ksf_header_input: a diagnostic look at the first 32 bytes of a .KSF file.
//
// Shows the start of the SMP1 chunk (tag, size, short name, start and the second start field) as
// hexadecimal and as printable characters, with the file's path and size, so that a person can
// inspect a file without a chunk parser. It interprets nothing and accepts any file. The engine
// itself reads heads with ksf_input.
#pragma once

#include <filesystem>

#include "utils/json_text.hpp"

namespace quorvex {

// {"path", "size", "header_hex", "header_ascii"} of a sample the user names (a file of no set,
// opened where it is named); file-system faults pass unchanged.
Json inspect_ksf(const std::filesystem::path& path);

// The path text with repeated separators, "." components and a trailing separator dropped.
std::string plain_path_text(const std::filesystem::path& path);

}  // namespace quorvex
