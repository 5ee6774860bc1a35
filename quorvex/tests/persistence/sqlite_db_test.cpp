// A database opened below a held folder is reached through the folder's descriptor for every file
// of it: the folder renamed away and another put in its place gets no journal, log or row. The
// computer's faults met under it are told as the computer's.
#include "persistence/sqlite_db.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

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
                if (through) opened.emplace(quorvex::testkit::open_recorded_folder(folder), "kept.db");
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


// What SQLite met is told by whose fault it is: the computer's (a full disk, no memory, a drive
// gone, out of open files) as the computer's, carrying the system's number and the file; the
// system's number left over from an earlier call never makes a constraint or a lock the computer's.
TEST(DatabaseFaults, TheComputersFaultsAreToldAsTheComputers) {
    const fs::path database = "/data/folder/plexa.db";
    const struct {
        int code;
        int error_number;
        const char* type;   // the reply's name, "" for std::bad_alloc
        int carried;        // the system's number the fault carries
    } cases[] = {
        {SQLITE_FULL, 0, "NotEnoughSpace", 0},
        {SQLITE_IOERR_WRITE, ENOSPC, "NotEnoughSpace", ENOSPC},
        {SQLITE_IOERR_FSYNC, EDQUOT, "NotEnoughSpace", EDQUOT},
        {SQLITE_CANTOPEN, ENOSPC, "NotEnoughSpace", ENOSPC},
        {SQLITE_IOERR_READ, EIO, "OperationalError", EIO},
        {SQLITE_IOERR_SHMMAP, ENODEV, "OperationalError", ENODEV},
        {SQLITE_CANTOPEN, EMFILE, "OperationalError", EMFILE},
        {SQLITE_IOERR_WRITE, ENOTCONN, "OperationalError", ENOTCONN},
        {SQLITE_IOERR_WRITE, ECONNABORTED, "OperationalError", ECONNABORTED},
        {SQLITE_NOMEM, 0, "", 0},
        {SQLITE_IOERR_NOMEM, 0, "", 0},
        {SQLITE_IOERR_READ, ENOMEM, "", 0},
        {SQLITE_IOERR_READ, EINVAL, "OperationalError", 0},
        {SQLITE_CONSTRAINT_UNIQUE, ENOSPC, "IntegrityError", 0},
        {SQLITE_BUSY, EIO, "OperationalError", 0},
        {SQLITE_CORRUPT, EIO, "DatabaseError", 0},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(sqlite3_errstr(one.code)) + ", errno " + std::to_string(one.error_number));
        try {
            throw_database_fault(one.code, one.error_number, "what SQLite said", database);
        } catch (const std::bad_alloc&) {
            EXPECT_STREQ(one.type, "");
        } catch (const DatabaseError& fault) {
            EXPECT_STREQ(fault.type_name(), one.type);
            EXPECT_EQ(fault.result_code(), one.code);
            EXPECT_EQ(fault.error_number(), one.carried);
            const bool full = std::string(one.type) == "NotEnoughSpace";
            EXPECT_EQ(fault.path(), one.carried != 0 || full ? database : fs::path());
            EXPECT_EQ(fault.family() != FaultFamilyKind::Internal, full);
            EXPECT_EQ(fault.what(), full ? disk_filled_up_message("/data/folder") : std::string("what SQLite said"));
        }
    }
}

// A real database on a disk that filled up (a small tmpfs, which only an account allowed to mount
// one can make): the write that finds no room is told as the full disk, naming the folder.
TEST(DatabaseFaults, AWriteOnAFullDiskSaysTheDiskFilledUp) {
    TempDir temp;
    const fs::path disk = fs::canonical(temp.path()) / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0755") != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here (mount needs the power to mount)";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    Connection connection(quorvex::testkit::open_recorded_folder(disk), "plexa.db");
    connection.exec("PRAGMA journal_mode=WAL");
    connection.exec("CREATE TABLE kept (blob BLOB)");
    testkit::fill_disk(disk / "filler");
    try {
        connection.exec("INSERT INTO kept VALUES (zeroblob(1000000))");
        FAIL() << "the write found room on a full disk";
    } catch (const DatabaseFull& fault) {
        EXPECT_STREQ(fault.type_name(), "NotEnoughSpace");
        EXPECT_EQ(fault.what(), disk_filled_up_message(disk.string()));
    }
    fs::remove(disk / "filler");
    connection.exec("INSERT INTO kept VALUES (zeroblob(1000))");
    EXPECT_EQ(rows_in(connection), 1);  // room again: the database took no harm
}

}  // namespace
}  // namespace quorvex
