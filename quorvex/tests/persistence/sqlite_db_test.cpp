// A database opened below a held folder is reached through the folder's descriptor for every file
// of it: the folder renamed away and another put in its place gets no journal, log or row.
#include "persistence/sqlite_db.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(HeldDatabase, AFolderSwappedAfterTheOpenGetsNoneOfItsFiles) {
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        TempDir temp;
        const fs::path folder = temp / "data";
        const fs::path away = temp / "away";
        fs::create_directory(folder);
        HeldFolder held(folder, UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        ASSERT_GE(held.fd(), 0);
        {
            Connection connection(folder / "kept.db");
            connection.exec(std::string("PRAGMA journal_mode=") + mode);
            connection.exec("CREATE TABLE kept (n INTEGER)");
            connection.exec("INSERT INTO kept VALUES (1)");

            fs::rename(folder, away);
            fs::create_directory(folder);
            for (int n = 2; n <= 4; ++n) connection.exec("BEGIN; INSERT INTO kept VALUES (" + std::to_string(n) + "); COMMIT");
            EXPECT_EQ(rows_in(connection), 4);
            EXPECT_TRUE(testkit::entry_names(folder).empty());
        }
        EXPECT_TRUE(testkit::entry_names(folder).empty());
        Connection reopened(away / "kept.db");
        EXPECT_EQ(rows_in(reopened), 4);
    }
}

// The path through a held folder's descriptor (as the engine opens its database) leads every file
// of the database into the folder held, not the one standing at its name after a swap.
TEST(HeldDatabase, APathThroughTheHeldFolderKeepsEveryFileInItAfterASwap) {
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        TempDir temp;
        const fs::path folder = temp / "data";
        const fs::path away = temp / "away";
        fs::create_directory(folder);
        const Dir held = Dir::open_resolved(folder);
        {
            Connection connection(path_through(held, "kept.db"), folder / "kept.db");
            connection.exec(std::string("PRAGMA journal_mode=") + mode);
            connection.exec("CREATE TABLE kept (n INTEGER); INSERT INTO kept VALUES (1)");
            fs::rename(folder, away);
            fs::create_directory(folder);
            for (int n = 2; n <= 3; ++n) connection.exec("BEGIN; INSERT INTO kept VALUES (" + std::to_string(n) + "); COMMIT");
            EXPECT_EQ(rows_in(connection), 3);
        }
        EXPECT_TRUE(testkit::entry_names(folder).empty());
        Connection reopened(away / "kept.db");
        EXPECT_EQ(rows_in(reopened), 3);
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
