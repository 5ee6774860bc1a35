// A database opened below a held folder is reached through the folder's descriptor for every file
// of it: the folder renamed away and another put in its place gets no journal, log or row.
#include "persistence/sqlite_db.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/temp_dir.hpp"
#include "utils/dir.hpp"
#include "utils/dir_reached.hpp"
#include "utils/file_io.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

std::int64_t rows_in(Connection& connection) {
    Statement count(connection, "SELECT count(*) FROM kept");
    count.step();
    return count.column_int(0);
}

// Either way the engine opens it: by a path below a folder held in the registry, or by the path
// through a held folder's descriptor (path_through, as the engine opens its database).
TEST(HeldDatabase, AFolderSwappedAfterTheOpenGetsNoneOfItsFiles) {
    for (const bool through : {false, true}) {
        for (const char* mode : {"DELETE", "WAL"}) {
            SCOPED_TRACE(std::string(mode) + (through ? ", through the descriptor" : ", by the registry"));
            TempDir temp;
            const fs::path folder = temp / "data";
            const fs::path away = temp / "away";
            fs::create_directory(folder);
            const Dir dir = Dir::open_resolved(folder);
            std::optional<HeldFolder> held;
            if (!through) held.emplace(folder, UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
            ASSERT_TRUE(through || held->fd() >= 0);
            {
                Connection connection(through ? path_through(dir, "kept.db") : folder / "kept.db", folder / "kept.db");
                connection.exec(std::string("PRAGMA journal_mode=") + mode);
                connection.exec("CREATE TABLE kept (n INTEGER)");
                connection.exec("INSERT INTO kept VALUES (1)");

                fs::rename(folder, away);
                fs::create_directory(folder);
                for (int n = 2; n <= 4; ++n)
                    connection.exec("BEGIN; INSERT INTO kept VALUES (" + std::to_string(n) + "); COMMIT");
                EXPECT_EQ(rows_in(connection), 4);
                EXPECT_TRUE(testkit::entry_names(folder).empty());
            }
            EXPECT_TRUE(testkit::entry_names(folder).empty());
            Connection reopened(away / "kept.db");
            EXPECT_EQ(rows_in(reopened), 4);
        }
    }
}

// Without a held folder above it, the database is opened by its path as before.
TEST(HeldDatabase, ADatabaseBelowNoHeldFolderOpensByItsPath) {
    TempDir temp;
    Connection connection(temp / "plain.db");
    connection.exec("CREATE TABLE kept (n INTEGER); INSERT INTO kept VALUES (1)");
    EXPECT_EQ(rows_in(connection), 1);
    EXPECT_TRUE(fs::is_regular_file(temp / "plain.db"));
}

}  // namespace
}  // namespace quorvex
