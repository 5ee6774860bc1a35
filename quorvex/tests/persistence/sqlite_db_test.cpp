// A database opened below a held folder is reached through the folder's descriptor for every file
// of it: the folder renamed away and another put in its place gets no journal, log or row.
#include "persistence/sqlite_db.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/files/temp_dir.hpp"
#include "files/dir.hpp"
#include "files/file_io.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

std::int64_t rows_in(Connection& connection) {
    Statement count(connection, "SELECT count(*) FROM kept");
    count.step();
    return count.column_int(0);
}

// Either way a database is opened: in a held folder (as the engine opens its own), or by its path,
// its folder held as it is opened.
TEST(HeldDatabase, AFolderSwappedAfterTheOpenGetsNoneOfItsFiles) {
    for (const bool through : {false, true}) {
        for (const char* mode : {"DELETE", "WAL"}) {
            SCOPED_TRACE(std::string(mode) + (through ? ", in the held folder" : ", by its path"));
            TempDir temp;
            const fs::path folder = temp / "data";
            const fs::path away = temp / "away";
            fs::create_directory(folder);
            {
                std::optional<Connection> opened;
                if (through) opened.emplace(Dir::open_resolved(folder), "kept.db");
                else opened.emplace(folder / "kept.db");
                Connection& connection = *opened;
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

// A database named by its path alone is opened and made there.
TEST(HeldDatabase, ADatabaseNamedByItsPathAloneIsMadeThere) {
    TempDir temp;
    Connection connection(temp / "plain.db");
    connection.exec("CREATE TABLE kept (n INTEGER); INSERT INTO kept VALUES (1)");
    EXPECT_EQ(rows_in(connection), 1);
    EXPECT_TRUE(fs::is_regular_file(temp / "plain.db"));
}

}  // namespace
}  // namespace quorvex
