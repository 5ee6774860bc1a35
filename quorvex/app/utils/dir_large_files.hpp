// dir_large_files: a large file below a held folder read whole into a buffer that is used again.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "utils/byte_view.hpp"
#include "utils/dir.hpp"

namespace quorvex {

// The regular file `relative` below `folder` (opened as Dir::open_regular opens it, at most
// `max_bytes`) read whole into `into`, whose room is reused when it is large enough: a file of
// tens of megabytes read again costs no fresh pages. Its status as it was read: a file that
// changed while it was read has another. Faults name the file as Dir::shown_for words it.
struct stat read_into(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes, Bytes& into);

// Whether the regular file `relative` below `folder` (opened as Dir::open_regular opens it, at most
// `max_bytes`) holds exactly `expected`, every byte read from it and compared a piece at a time:
// the read-back of a file just written, without a second copy of it in memory. The file's status
// as it was read, when it held them. Faults as read_into.
std::optional<struct stat> holds_exactly(const Dir& folder, const std::filesystem::path& relative, ByteView expected,
                                         std::uint64_t max_bytes);

}  // namespace quorvex
