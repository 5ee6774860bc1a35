// database_check: whether a database of ours reads whole, the check the project database passes
// before it is used at a start and each copy of it before it takes its name or is offered to the
// user to bring back.
#pragma once

#include <cstdint>
#include <filesystem>

struct sqlite3;

namespace quorvex {

class Dir;

// Whether the open database reads whole: SQLite's quick check finds every page and index sound,
// and each of the tables of ours reads. Any fault on the way is a failed check. `sets`: how many
// sets it records. `shown`: the database file, as words.
bool reads_whole(sqlite3* db, const std::filesystem::path& shown, std::int64_t* sets = nullptr);
// Whether the copy `name` in the held folder reads whole, read without a lock and without anything
// made beside it.
bool copy_reads_whole(const Dir& folder, const std::filesystem::path& name, std::int64_t* sets = nullptr);

}  // namespace quorvex
