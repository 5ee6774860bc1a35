// dir_database: an SQLite database file opened beneath a held folder. SQLite opens its database,
// journal, write-ahead log and shared memory by path itself; each is given a path that leads through
// the folder's descriptor (path_through), and SQLite's own resolving of that path is kept from it.
#pragma once

#include <filesystem>
#include <string_view>
#include "files/folder/dir.hpp"


struct sqlite3;

namespace quorvex {

// "/proc/self/fd/<fd>/<name>": the entry `name` of the held folder, reached through its descriptor,
// so that whatever stands at the folder's own path by then (a folder renamed away and replaced, a
// link) is never where the file is opened or made. Valid while `folder` stays open; the path is
// for handing to a library, never for the words of a message (Dir::shown_for).
std::filesystem::path path_through(const Dir& folder, const std::filesystem::path& name);
// Whether `path` is one path_through gives (it starts with "/proc/self/fd/").
bool is_path_through(std::string_view path) noexcept;

// sqlite3_open_v2 of the file `name` in the held folder `folder`, with no link followed at its name
// and reached through the folder's descriptor (path_through): every later file of it (journal,
// write-ahead log, shared memory) is reached through that descriptor too, so a folder renamed away
// and replaced after the open leads none of its writes elsewhere. The folder must stay open while
// the database is. SQLite's status; `*db` as sqlite3_open_v2 leaves it.
int open_database(const Dir& folder, const std::filesystem::path& name, int flags, sqlite3** db);
// open_database for reading a file that nothing writes meanwhile (a copy of the database): read-only
// and without a lock, and nothing made beside it (no journal, write-ahead log or shared memory).
int open_database_unchanging(const Dir& folder, const std::filesystem::path& name, sqlite3** db);

}  // namespace quorvex
