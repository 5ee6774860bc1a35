// hashing: SHA-256 digests of files and of bytes in memory.
//
// sha256_file gives the digest in the form the provenance database and the shipped-data manifest
// hold: 64 lower-case hexadecimal characters. It reads the file in large blocks and never keeps
// it whole in memory; a file that cannot be read fails with the file-system fault.
#pragma once

#include <filesystem>
#include <string>

#include "utils/byte_view.hpp"

namespace quorvex {

// The file's SHA-256 as lower-case hex; FileError / FilePermissionError when it cannot be read.
std::string sha256_file(const std::filesystem::path& path);

// The SHA-256 of bytes as lower-case hex.
std::string sha256_hex(ByteView data);
inline std::string sha256_hex(std::string_view text) { return sha256_hex(ByteView(text)); }

// Lower-case hex of bytes.
std::string hex_text(ByteView data);

}  // namespace quorvex
