/*
 * Reads, measures, identifies, hashes and replaces files by whole path, passing opened descriptors
 * to the engine's helpers where a test should meet the engine's own checks. A failed open or stat
 * is thrown at once as an operating-system fault that names the path asked for. Replacing a file
 * holds its folder open first, then writes by the last name alone.
 */
#include "support/files/fixture_files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/folder/dir.hpp"
#include "files/own/private_folders.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "files/held/file_reads.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/name_rules.hpp"
#include "files/whole/whole_file.hpp"

namespace quorvex::testkit {

namespace fs = std::filesystem;

Bytes read_file_bytes(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw_os_error(errno, path.string());
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, path.string());
    // Opening a folder read-only succeeds, so it has to be refused here, before its size is used
    // for a buffer.
    if (S_ISDIR(info.st_mode)) throw_os_error(EISDIR, path.string());
    // The recorded size is a first guess only: files under /proc record none.
    Bytes data = large_buffer(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
    std::size_t filled = 0;
    while (true) {
        // There must be room before each read, since a read of zero bytes returns 0 and would pass
        // for the end of the file. Growth is at least 64 KiB: an empty buffer becomes 65536 bytes,
        // and a full one of 100 becomes 65636, where the next read finds the end.
        if (filled == data.size()) data.resize(std::max(data.size() * 2, filled + (std::size_t{1} << 16)));
        const ssize_t n = ::read(fd.raw(), data.data() + filled, std::min(data.size() - filled, WRITE_STEP_BYTES));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_os_error(errno, path.string());
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    // Drops the spare room, so the size is exactly what was read.
    data.resize(filled);
    return data;
}

std::string read_regular_text(const fs::path& path, std::uint64_t max_bytes) {
    // c_str() ends at the first NUL for the system, so a path holding one would open a different,
    // shorter name.
    refuse_nul_in_path(path.native());
    // Opened without waiting (a pipe with no writer returns at once) for the engine's own check.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) throw_os_error(errno, path.string());
    const Bytes data = read_whole(regular_within_cap(std::move(fd), path, max_bytes), max_bytes, path);
    return std::string(data.begin(), data.end());
}

std::string file_sha256(const fs::path& path) {
    // O_NONBLOCK keeps a pipe with no writer from holding the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) throw_os_error(errno, path.string());
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, path.string());
    if (S_ISDIR(info.st_mode)) throw_os_error(EISDIR, path.string());
    return sha256_of_open_file(path, std::move(fd));
}

FileIdentity file_identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw_os_error(errno, path.string());
    return identity_of(info);
}

std::uint64_t regular_file_size(const fs::path& path) {
    refuse_nul_in_path(path.native());
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw_os_error(errno, path.string());
    // The size comes from the entry without opening the file, so a regular file needs no read
    // permission here.
    if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
    // Anything else is refused in the engine's words: opened without waiting (a pipe with no
    // writer returns at once) for the engine's own check of what it is.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) throw_os_error(errno, path.string());
    (void)regular_within_cap(std::move(fd), path, 0);
    throw_os_error(EINVAL, path.string());  // it became a regular file meanwhile
}

void write_file_atomic(const fs::path& path, ByteView data, bool flush) {
    refuse_nul_in_path(path.native());
    // A bare name such as `a.txt` has an empty parent, which open refuses with ENOENT, so "." is
    // opened in its place.
    const fs::path above = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    UniqueFd folder(::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) throw_os_error(errno, path.string());
    const Dir held(std::move(folder), path.parent_path());
    // The mode depends on the folder already held, so this is asked after the open and before the
    // write.
    const mode_t mode = in_private_folder(held) ? 0600 : 0644;
    write_whole(held, path.filename(), data, {.flush = flush, .mode = mode});
}

}  // namespace quorvex::testkit
