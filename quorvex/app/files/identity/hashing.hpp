// hashing: SHA-256 digests of files and the stat identity that tells whether a file changed.
//
// sha256_of_open_file gives a held file's digest as 64 lower-case hexadecimal characters; it
// remembers the digest of a settled file (see file_answers.hpp) under the stat identity fstat gives on the
// descriptor the digest was read from, never under a path, so an unchanged file is read once per
// process however often it is asked about and another file put at its name is read afresh. FileIdentity is that identity
// alone (device, inode, size and both the modification and the status-change time, never the
// contents): a same-size rewrite whose modification time was set back still changes its
// status-change time, unless it fell within the same coarse tick, which is why a file written
// moments ago is not remembered. resample_files refreshes the remembered digests of a group of
// files its caller opened (a set's .PCG and .KSC files, beneath the set's held folder).
// sha256_hex digests bytes in memory (the audit chain, password digests as text).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"

struct evp_md_st;  // OpenSSL's EVP_MD

namespace quorvex {

// A file's stat identity. Equal while the file is unchanged; differs once it was written.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;

    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity a stat gave.
FileIdentity identity_of(const struct stat& st);

namespace file_answers_detail {
// Takes every file's times as a drive that keeps them to `granule` would give them (FAT's two
// seconds), for identity_of: a test hook for a disk whose times tell every write apart. Zero, as
// at the start, takes them as the disk gives them.
void keep_file_times_to(std::chrono::nanoseconds granule) noexcept;
}  // namespace file_answers_detail
// The identity as text ("device:inode:size:mtime:ctime"), for keys that are text.
std::string identity_text(const FileIdentity& identity);

// The SHA-256 digest of a file's whole contents, 64 lower-case hexadecimal characters, for a file
// the caller opened (from beneath the folder that holds it): read from `file` and remembered under
// its identity, a file already digested with the same identity answered from that; `path` only
// names it in faults.
std::string sha256_of_open_file(const std::filesystem::path& path, UniqueFd file);

// The digest remembered for a file of `identity`, as sha256_of_open_file or sha256_of_file_bytes
// remembered it; none when there is none. Nothing is read.
std::optional<std::string> remembered_sha256(const FileIdentity& identity);

// The digest of bytes that are a file's whole contents, read from one descriptor whose fstat
// gave `identity` before and after the read; remembered as sha256_of_open_file remembers a digest it
// read itself. None when the bytes cannot be the whole file (their count is not its size).
std::optional<std::string> sha256_of_file_bytes(const FileIdentity& identity, ByteView bytes);

// A file its reader opened from beneath the folder that holds it, and the path that names it in
// faults. Nothing is looked at by the path.
struct OpenedFile {
    std::filesystem::path path;
    UniqueFd fd;
};

// Hashes the opened files again into the remembered digests: every one, or with `only_changed`
// only those whose identity (as fstat gives it on the descriptor) differs from the one remembered
// when the file was last read whole (or that have none yet). Either way a file read whole in this
// thread's reading scope and unchanged since is passed over. A file that fails does not stop the
// others; the first fault is raised once all were tried.
void resample_files(std::vector<OpenedFile> files, bool only_changed);

// While alive, the files this thread hashes whole are noted with the identity they kept while
// read, and resample_files passes over a noted file whose identity is still that one:
// reading it again could only give the digest already taken (a settled file's is remembered, an
// unsettled file's would not be). One request's scope, so that a file is hashed once for it.
class OneReadingScope {
public:
    OneReadingScope();
    ~OneReadingScope();
    OneReadingScope(const OneReadingScope&) = delete;
    OneReadingScope& operator=(const OneReadingScope&) = delete;

    struct Reading {
        FileIdentity identity;
        bool settled = false;  // had settled when read
    };

private:
    friend struct OneReadingAccess;
    OneReadingScope* outer_;
    std::unordered_map<std::string, Reading> readings_;  // by identity text
};

// OpenSSL's SHA-256 and SHA-1, fetched once for the process: named by EVP_sha256() and
// EVP_sha1(), OpenSSL 3 looks the implementation up again, under a lock, for every digest, which
// costs more than the digest of a short text.
const evp_md_st* sha256_method();
const evp_md_st* sha1_method();

// The SHA-256 of bytes in memory as 64 lower-case hexadecimal characters.
std::string sha256_hex(ByteView data);
inline std::string sha256_hex(std::string_view text) { return sha256_hex(ByteView(text)); }
// The SHA-1 of bytes in memory as 40 lower-case hexadecimal characters (names, not security).
std::string sha1_hex(std::string_view text);

namespace hashing_detail {
// How many files were read and hashed in this process (a test hook).
std::uint64_t hash_count() noexcept;
// Forgets every remembered digest (a test hook).
void clear_cache();
}  // namespace hashing_detail

}  // namespace quorvex
