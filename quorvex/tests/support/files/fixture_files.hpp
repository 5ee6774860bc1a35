// fixture_files: whole-path reads and writes for tests and benchmarks, which lay out and look at
// files by their paths. The engine itself acts only below folders it holds (files/folder/dir.hpp).
//
// The faults are the engine's own (FileError, FileRefusal, PermissionError), so a test can expect
// the same faults of a fixture as of the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/identity/hashing.hpp"
#include "utils/byte_view.hpp"

namespace quorvex::testkit {

// The whole file `path` names, links followed; a folder is an IsADirectoryError, other
// operating-system faults name the path. testkit::read_file (temp_dir.hpp) gives it as text.
Bytes read_file_bytes(const std::filesystem::path& path);
// The file `path` names (links followed) read as text when it is a regular file of at most
// `max_bytes`: the engine's FileRefusal for what is no such file otherwise.
std::string read_regular_text(const std::filesystem::path& path, std::uint64_t max_bytes);
// The size of the regular file `path` names (links followed) from its entry; a folder, a device or
// a pipe is the FileRefusal the engine gives.
std::uint64_t regular_file_size(const std::filesystem::path& path);
// The stat identity of the file `path` names (links followed), as the engine keeps it for a file
// it holds; the operating-system fault naming the path when it cannot be identified.
FileIdentity file_identity(const std::filesystem::path& path);
// The SHA-256 digest of the file `path` names (links followed), as the engine's digest of a file it
// holds (sha256_of_open_file, remembered under its identity); the operating-system fault naming the
// path when it cannot be opened, IsADirectoryError for a folder.
std::string file_sha256(const std::filesystem::path& path);

// Replaces the file `path` names with `data` through a temporary beside it and a rename, so a
// reader racing the write sees the old file or the new one whole. `flush` false leaves both the
// file and its folder unflushed. A file of the engine's own folders is made 0600, as the engine
// makes its own.
void write_file_atomic(const std::filesystem::path& path, ByteView data, bool flush = true);
inline void write_file_atomic(const std::filesystem::path& path, std::string_view text, bool flush = true) {
    write_file_atomic(path, ByteView(text), flush);
}

// The file `path` read whole and handed to `change(bytes, rewritten)`, a step that rewrites a file
// in memory; when it sets `rewritten`, those bytes replace the file. What `change` returns is returned.
template <class Change>
auto rewrite_file(const std::filesystem::path& path, Change&& change) {
    const Bytes data = read_file_bytes(path);
    std::optional<Bytes> rewritten;
    auto result = std::forward<Change>(change)(data, rewritten);
    if (rewritten) write_file_atomic(path, ByteView(*rewritten), false);
    return result;
}

}  // namespace quorvex::testkit

namespace quorvex {

// Tests and benchmarks call these unqualified from inside the engine's namespace.
using testkit::read_file_bytes;
using testkit::read_regular_text;
using testkit::regular_file_size;
using testkit::file_identity;
using testkit::write_file_atomic;

}  // namespace quorvex
