/*
 * Judges whether a project database, already open or lying as a copy in a folder, reads whole.
 * copy_reads_whole opens the copy and passes the connection to reads_whole, which runs SQLite's
 * quick check, looks for a version row and then reads from the expected tables. Both return false
 * for damage and throw for faults that tell nothing about the contents.
 */
#include "persistence/database_check.hpp"

#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <string_view>

#include "files/database/dir_database.hpp"
#include "files/folder/dir.hpp"
#include "persistence/sqlite_db.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The tables a database of ours holds.
constexpr std::string_view kTables[] = {"schema_info",     "import_session", "source_package", "source_file",
                                        "object",          "dependency_edge", "placement",     "op_transaction",
                                        "conflict_decision", "export_job",   "ui_state"};

}  // namespace

bool reads_whole(sqlite3* db, const fs::path& shown, std::int64_t* sets) {
    std::int64_t counted = 0;
    // Damage (or a table missing) fails the check; any other fault (no file could be opened, no
    // memory) says nothing of the file, and is thrown: a copy is never judged damaged for it.
    const auto failed = [db, &shown] {
        // The low byte of an extended code is the primary one: SQLITE_CORRUPT_VTAB is 267, and 267
        // & 0xFF is 11, SQLITE_CORRUPT.
        const int code = sqlite3_extended_errcode(db);
        if ((code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB || (code & 0xFF) == SQLITE_ERROR ||
            (code & 0xFF) == SQLITE_FORMAT || (code & 0xFF) == SQLITE_RANGE)
            return false;
        throw_database_fault(code, sqlite3_system_errno(db), std::string("the database could not be read: ") + sqlite3_errmsg(db),
                             shown);
    };
    const auto run = [db, &counted, &failed](const std::string& sql, bool& clean) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return failed();
        }
        int status = sqlite3_step(statement);
        if (status == SQLITE_ROW && sql.starts_with("PRAGMA")) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            clean = text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
            status = sqlite3_step(statement);
        } else if (status == SQLITE_ROW && sql.starts_with("SELECT count")) {
            counted = sqlite3_column_int64(statement, 0);
        }
        // A row still pending is a success too: for the table reads, getting one row is enough.
        if (status != SQLITE_DONE && status != SQLITE_ROW) {
            sqlite3_finalize(statement);
            return failed();
        }
        sqlite3_finalize(statement);
        return true;
    };
    bool clean = false;
    // The check can run without a fault and still report a problem in its row, so both results are
    // needed.
    if (!run("PRAGMA quick_check(1)", clean) || !clean) return false;
    // A file whose creation stopped before its version row (which the start then completes) may
    // lack tables; one with its version holds them all.
    if (!run("SELECT count(*) FROM schema_info", clean)) return false;
    // Saved now because the table lookups below reuse counted.
    const bool versioned = counted > 0;
    for (const std::string_view table : kTables) {
        const std::string name(table);
        // Without a version row, a table absent from sqlite_master is skipped. With one, the
        // lookup is passed over and a missing table fails the read below with SQLITE_ERROR, which
        // counts as damage.
        if (!versioned && (!run("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + name + "'", clean) ||
                           counted == 0))
            continue;
        if (!run("SELECT * FROM " + name + " LIMIT 1", clean)) return false;
    }
    // Clears what the last lookup left, so a file without a version row reports 0 sets.
    counted = 0;
    if (sets && versioned && !run("SELECT count(*) FROM source_package", clean)) return false;
    if (sets) *sets = counted;
    return true;
}

bool copy_reads_whole(const Dir& folder, const fs::path& name, std::int64_t* sets) {
    sqlite3* db = nullptr;
    const int status = open_database_unchanging(folder, name, &db);
    // SQLite may hand back a connection even when opening fails, so it is owned before the status
    // is looked at and gets closed on every way out.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> held(db, sqlite3_close_v2);
    if ((status & 0xFF) == SQLITE_NOTADB || (status & 0xFF) == SQLITE_CORRUPT) return false;
    if (status != SQLITE_OK)
        throw_database_fault(status, db ? sqlite3_system_errno(db) : 0,
                             "the copy " + name.filename().string() + " could not be read: " +
                                 (db ? sqlite3_errmsg(db) : sqlite3_errstr(status)),
                             folder.shown_for(name));
    return reads_whole(db, folder.shown_for(name), sets);
}

}  // namespace quorvex
