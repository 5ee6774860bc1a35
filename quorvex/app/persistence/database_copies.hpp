// database_copies: the copies the engine keeps beside its database. "<stem>.<YYYYMMDD>.bak" once
// a day and "<stem>.<YYYYMMDD>T<HHMMSS>.bak" at each start and clean end (local time): their names,
// the temporaries a stopped copy left, which of them are kept, and how one is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quorvex {

class Dir;

// Daily backups kept beside the database; older ones are deleted when a new one is taken.
inline constexpr std::size_t BACKUPS_KEPT = 14;
// Copies of each start and clean end kept beside the day's copies.
inline constexpr std::size_t RECENT_COPIES_KEPT = 4;

// The copies beside the database: "<stem>.<YYYYMMDD>.bak" once a day, "<stem>.<YYYYMMDD>T<HHMMSS>.bak"
// at each start and clean end (local time).
enum class CopyKind { Day, Recent };
// The kind of copy a file name in the database's folder names; none for any other name.
// "<stem>.<8 digits>.bak", one a day, or "<stem>.<8 digits>T<6 digits>.bak", one a start and a
// clean end. Names sort by the time they were made, the day's copy before that day's others.
std::optional<CopyKind> copy_kind(std::string_view name, std::string_view stem);

// The local date and time in `format` (strftime), as copies are named by it.
std::string local_stamp(const char* format);

// A copy beside the database as listed.
struct CopyFile {
    std::filesystem::path path;
    CopyKind kind;
    std::uintmax_t size;  // what it holds: the engine never shrinks its database, so less is lost data
    std::int64_t changed_ns;
};

// The engine's copies beside the database, oldest first: its user's own regular files, by their one name.
std::vector<CopyFile> copies_beside(const Dir& held, const std::filesystem::path& database);

// The temporary of one of the engine's copies of the database or its journal, by its exact name
// (".<stem>.<stamp>.bak.<random>.tmp", "-journal", "-wal" or "-shm" after it): left by a run that
// stopped while it copied.
bool is_copy_temporary(std::string_view name, std::string_view stem);

// What a copy beside the database is: whether it reads whole, and how many sets it records.
struct CopyState {
    bool good = false;
    std::int64_t sets = 0;
};

// Keeps the newest `kept` copies of the kind, and older ones that read whole while each records
// more sets than every newer copy kept (copies of an emptied or new database never push out the
// last that held the sets) or while fewer than `kept` newer ones kept read whole (damaged copies
// never push out good ones). A damaged copy past the newest `kept` goes.
void prune_copies(const Dir& held, const std::filesystem::path& database, CopyKind kind, std::size_t kept,
                  const std::function<CopyState(const CopyFile&)>& state);

// Copies the open database (write-ahead log included) into `target` through the online backup
// API, written whole (write_whole: a temporary sibling, flushed, then renamed), keeping the
// source's times. The library writes the temporary through its own connection, opened by its name
// beneath the folder held, its journal beside it. The copy holds the password digests: 0600 from
// its first byte, whatever mode the source had, and read back whole before it takes its name.
void backup_database(sqlite3* source, const Dir& folder, const std::filesystem::path& source_path,
                     const std::filesystem::path& target);

}  // namespace quorvex
