#include "files/database/dir_database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "files/folder/dir.hpp"


namespace quorvex {

namespace {
constexpr std::string_view THROUGH_PREFIX = "/proc/self/fd/";
}  // namespace

std::filesystem::path path_through(const Dir& folder, const std::filesystem::path& name) {
    return std::filesystem::path(std::string(THROUGH_PREFIX) + std::to_string(folder.fd())) / name;
}

bool is_path_through(std::string_view path) noexcept { return path.starts_with(THROUGH_PREFIX); }


namespace {

constexpr const char* HELD_VFS = "quorvex-held";

sqlite3_vfs& system_vfs() {
    static sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return *vfs;
}

// The system's own resolves every link of a path into its text, the held folder's descriptor
// included, so the journal and log files would be found again by path: a path through a held
// folder stays as it is.
int held_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    if (!is_path_through(name)) return system_vfs().xFullPathname(&system_vfs(), name, size, out);
    const std::size_t length = std::strlen(name);
    if (length + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

// SQLite makes a new database file with its default mode (0644 less the umask) and tightens it
// only later: a file it is about to make through a held folder (the database, its journal, its
// write-ahead log) is made here first, empty and 0600 whatever the umask, so no byte of it is ever
// open to others. A file standing there already is left as it is, for SQLite to open.
int held_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    constexpr int kMade = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;
    if (name && (flags & SQLITE_OPEN_CREATE) && (flags & kMade) && is_path_through(name)) {
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask takes bits away only; a mode given by fchmod is the one kept.
            (void)::fchmod(fd, 0600);
            ::close(fd);
        } else if (errno != EEXIST) {
            return SQLITE_CANTOPEN;
        }
    }
    return system_vfs().xOpen(&system_vfs(), name, file, flags, out_flags);
}

// The system's VFS but for the names of paths through held folders and the mode of the files it
// makes there; registered once, never the default.
const char* held_vfs() {
    static const char* name = [] {
        static sqlite3_vfs vfs = system_vfs();
        vfs.zName = HELD_VFS;
        vfs.pNext = nullptr;
        vfs.xOpen = held_open;
        vfs.xFullPathname = held_full_pathname;
        sqlite3_vfs_register(&vfs, 0);
        return HELD_VFS;
    }();
    return name;
}

}  // namespace

int open_database(const Dir& folder, const std::filesystem::path& name, int flags, sqlite3** db) {
    const std::filesystem::path reached = path_through(folder, name);
    // The system's open adds O_NOFOLLOW at the file's own name.
    return sqlite3_open_v2(reached.c_str(), db, flags | SQLITE_OPEN_NOFOLLOW, held_vfs());
}

int open_database_unchanging(const Dir& folder, const std::filesystem::path& name, sqlite3** db) {
    const std::filesystem::path reached = path_through(folder, name);
    // immutable=1: no lock taken and no journal, log or shared memory looked for or made beside it.
    std::string uri = "file:";
    for (const char c : reached.native()) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    return sqlite3_open_v2(uri.c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, held_vfs());
}

}  // namespace quorvex
