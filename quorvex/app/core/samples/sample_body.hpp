// sample_body: the payload key of a .KSF sample, for finding sounds stored twice.
//
// Two sample files hold the same sound when the header values that shape how it plays and the
// audio bytes are equal, whatever the files, sample names and sample numbers are called and
// wherever the audio lies in the file. payload_key gives such a file a short key that is equal
// exactly then: channels "x" bits ":" SHA-1 over the header text and the audio bytes. The
// duplicate search keeps the answers per (path, size, mtime); this module keeps nothing and
// writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "parsers/set_files.hpp"

namespace quorvex {

// The most bytes read from the file in one step while hashing.
inline constexpr std::size_t READ_BLOCK_BYTES = 1u << 20;

// "2x16:<40 lower-case hex digits>", or none for a file that cannot be read, is not a .KSF the
// reader understands, is an alias, has no usable audio or ends before its audio does. The file is
// `set`'s file `file` (its name below the set's folder), read beneath the folder held for the set;
// the path form is for a file the user named by itself.
std::optional<std::string> payload_key(const SetRef& set, const std::filesystem::path& file);
std::optional<std::string> payload_key(const std::filesystem::path& path);

// The size in bytes of `set`'s regular file `file`, opened beneath the folder held for the set; -1
// when it cannot be opened so. Call it qualified (quorvex::file_size).
std::int64_t file_size(const SetRef& set, const std::filesystem::path& file);

}  // namespace quorvex
