/*
 * Runs the store against real SQLite files in temporary folders and checks what reached the disk.
 * A test opens a store, calls its writers, then reads the result through the store's queries,
 * through plain SQL on the store's connection, or through a second connection that sees committed
 * rows alone. The small helpers turn rows into Json and text so that whole tables can be compared
 * at once. Tests of linked records share a fixture that has already written a session, a package
 * and a file in that order, because foreign keys are enforced and a parent row must exist first.
 */
#include "persistence/origin_store.hpp"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "persistence/database_copies.hpp"
#include "support/engine/store_file.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// The local date as eight digits, the form in which the day's backup is named; a date in UTC would
// miss the backup near midnight in other time zones.
std::string today_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &parts);
    return text;
}

std::vector<Json> query(Connection& connection, std::string_view sql) {
    Statement statement(connection, sql);
    return statement.all_rows();
}

// The text is pasted in after FROM, so callers can add a condition, as in "sqlite_master WHERE
// type='index'". A count without grouping yields one row even for an empty table, so the step
// needs no check.
std::int64_t count_rows(Connection& connection, const std::string& table) {
    Statement statement(connection, "SELECT count(*) FROM " + table);
    statement.step();
    return statement.column_int(0);
}

std::vector<std::string> column_of(const std::vector<Json>& rows, const char* key) {
    std::vector<std::string> out;
    // A null becomes "<null>" because reading it as a string would throw; this way it shows up as
    // a plain difference in the comparison.
    for (const Json& row : rows) out.push_back(row[key].is_null() ? "<null>" : row[key].get<std::string>());
    return out;
}

// "name type notnull default pk" for every column, and "column->table.column" for every reference.
std::vector<std::string> table_layout(Connection& connection, const std::string& table) {
    std::vector<std::string> out;
    for (const Json& c : query(connection, "PRAGMA table_info(" + table + ")")) {
        std::string line = c["name"].get<std::string>() + " " + c["type"].get<std::string>();
        if (c["notnull"] == 1) line += " notnull";
        // SQLite gives a default as SQL text, so an empty string shows as default='' with its
        // quotes and a number as default=-1.
        if (!c["dflt_value"].is_null()) line += " default=" + c["dflt_value"].get<std::string>();
        // The number is the column's place in the primary key, from 1, and 0 means it is no part
        // of it. The two-column key of ui_state therefore gives pk1 and pk2.
        if (c["pk"] != 0) line += " pk" + std::to_string(c["pk"].get<int>());
        out.push_back(line);
    }
    // References come after the columns, in SQLite's own order, which is the last declared first.
    // The expected lists rely on that order.
    for (const Json& f : query(connection, "PRAGMA foreign_key_list(" + table + ")"))
        out.push_back(f["from"].get<std::string>() + "->" + f["table"].get<std::string>() + "." +
                      f["to"].get<std::string>());
    return out;
}

TEST(OriginStoreSchema, ANewDatabaseHasTheExactTablesIndexesAndSettings) {
    TempDir dir;
    // Neither data nor nested exists in the fresh temporary folder, so the opening starts without
    // a folder to hold the file.
    fs::path path = dir / "data/nested/project.brndb";
    OriginStore store = testkit::store_at(path, "9.9");
    Connection& c = store.conn();
    ASSERT_NE(c.handle(), nullptr);

    // Ordering by rowid lists the tables as they were created, so the test pins that order as well
    // as the names.
    std::vector<std::string> tables = column_of(
        query(c, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"), "name");
    EXPECT_EQ(tables, (std::vector<std::string>{"schema_info", "import_session", "source_package", "source_file", "object",
                                                "dependency_edge", "placement", "op_transaction", "conflict_decision",
                                                "export_job", "ui_state"}));
    // The name pattern leaves out the indexes that SQLite makes by itself for primary keys, whose
    // names begin with sqlite_autoindex.
    std::vector<std::string> indexes = column_of(
        query(c, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"), "name");
    EXPECT_EQ(indexes, (std::vector<std::string>{"idx_edge_from", "idx_edge_to", "idx_object_addr", "idx_object_file",
                                                 "idx_placement_obj", "idx_placement_txn", "idx_source_file_pkg",
                                                 "idx_source_file_sha", "idx_txn_user"}));
    // The column order matters to lookups: this index serves a search by type, by type and bank,
    // or by all three, but not one by slot alone.
    EXPECT_EQ(column_of(query(c, "SELECT sql FROM sqlite_master WHERE name='idx_object_addr'"), "sql")[0],
              "CREATE INDEX idx_object_addr ON object(object_type, bank_index, slot_index)");

    struct Case {
        const char* table;
        std::vector<std::string> layout;
    };
    const Case cases[] = {
        {"schema_info", {"version INTEGER notnull"}},
        {"import_session",
         {"id TEXT pk1", "user_id TEXT", "started_at TEXT notnull", "finished_at TEXT", "app_version TEXT notnull"}},
        {"source_package",
         {"id TEXT pk1", "name TEXT notnull", "root_path TEXT notnull", "imported_at TEXT notnull", "imported_by TEXT",
          "session_id TEXT", "notes TEXT default=''", "session_id->import_session.id"}},
        {"source_file",
         {"id TEXT pk1", "package_id TEXT notnull", "filename TEXT notnull", "full_path TEXT notnull",
          "file_type TEXT notnull", "size_bytes INTEGER notnull", "sha256 TEXT notnull", "imported_at TEXT notnull",
          "parser_version TEXT notnull", "app_version TEXT notnull", "changed_after_import INTEGER notnull default=0",
          "package_id->source_package.id"}},
        {"object",
         {"id TEXT pk1", "source_file_id TEXT", "object_type TEXT notnull", "name TEXT notnull default=''",
          "bank_label TEXT notnull default=''", "bank_index INTEGER notnull default=-1",
          "slot_index INTEGER notnull default=-1", "page_index INTEGER notnull default=-1",
          "content_fp TEXT notnull default=''", "byte_offset INTEGER notnull default=-1",
          "byte_size INTEGER notnull default=-1", "extra_json TEXT notnull default='{}'",
          "source_file_id->source_file.id"}},
        {"dependency_edge",
         {"id TEXT pk1", "from_object_id TEXT notnull", "to_object_id TEXT", "edge_type TEXT notnull",
          "detail_json TEXT notnull default='{}'", "discovered_by TEXT notnull default=''", "transaction_id TEXT",
          "transaction_id->op_transaction.id", "to_object_id->object.id", "from_object_id->object.id"}},
        {"placement",
         {"id TEXT pk1", "object_id TEXT notnull", "dest_kind TEXT notnull", "dest_bank_index INTEGER notnull default=-1",
          "dest_slot_index INTEGER notnull default=-1", "dest_page_index INTEGER notnull default=-1",
          "included_reason TEXT notnull", "parent_placement_id TEXT", "remap_json TEXT notnull default='{}'",
          "transaction_id TEXT", "transaction_id->op_transaction.id", "parent_placement_id->placement.id",
          "object_id->object.id"}},
        {"op_transaction",
         {"id TEXT pk1", "user_id TEXT", "session_id TEXT", "started_at TEXT notnull", "committed_at TEXT",
          "kind TEXT notnull", "summary TEXT notnull default=''", "app_version TEXT notnull",
          "undo_state TEXT notnull default='committed'"}},
        {"conflict_decision",
         {"id TEXT pk1", "transaction_id TEXT notnull", "conflict_kind TEXT notnull", "chosen TEXT notnull",
          "alternatives_json TEXT notnull default='[]'", "transaction_id->op_transaction.id"}},
        {"export_job",
         {"id TEXT pk1", "transaction_id TEXT notnull", "dest_path TEXT notnull",
          "package_report_json TEXT notnull default='{}'", "checksum_report_json TEXT notnull default='{}'",
          "transaction_id->op_transaction.id"}},
        {"ui_state", {"user_id TEXT notnull pk1", "key TEXT notnull pk2", "value_json TEXT notnull"}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.table);
        EXPECT_EQ(table_layout(c, t.table), t.layout);
    }

    // Comparing the whole result also proves that there is exactly one version row, not merely one
    // that says 1.
    EXPECT_EQ(query(c, "SELECT version FROM schema_info"), (std::vector<Json>{Json{{"version", 1}}}));
    EXPECT_EQ(query(c, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
    // The write-ahead mode is stored in the database file, but this setting and synchronous belong
    // to a connection and are lost when it closes. They are therefore asked of the store's own
    // connection.
    EXPECT_EQ(query(c, "PRAGMA foreign_keys")[0]["foreign_keys"], 1);
    EXPECT_EQ(query(c, "PRAGMA synchronous")[0]["synchronous"], 1);  // NORMAL
    // A database made by this very opening had nothing worth copying beforehand, so no backup of
    // the day appears.
    EXPECT_FALSE(fs::exists(dir / ("data/nested/project." + today_stamp() + ".bak")));
    EXPECT_FALSE(c.in_transaction());
}

TEST(OriginStoreSchema, RefusesANewerSchemaAndAnotherProgramsTablesAndCompletesARowlessOne) {
    TempDir dir;
    {
        // The inner scope closes this plain connection before the store opens the same file, so
        // the store meets a database at rest.
        Connection raw(dir / "newer.brndb");
        raw.exec("CREATE TABLE schema_info (version INTEGER NOT NULL); INSERT INTO schema_info VALUES (2);");
    }
    try {
        // The exception is caught by hand because its text is checked, which EXPECT_THROW cannot
        // do. FAIL leaves the test without throwing, so the handler never sees it.
        OriginStore store = testkit::store_at(dir / "newer.brndb");
        FAIL() << "opened";
    } catch (const RuntimeError& fault) {
        EXPECT_STREQ(fault.what(), "Project database schema v2 is newer than this application (v1).");
    }
    {
        Connection raw(dir / "newer.brndb");
        EXPECT_EQ(count_rows(raw, "sqlite_master"), 1);  // no table was added
    }

    // Tables without schema_info are another program's: refused, and not written into.
    {
        Connection raw(dir / "partial.brndb");
        raw.exec("CREATE TABLE source_package (id TEXT PRIMARY KEY, name TEXT, legacy TEXT);");
    }
    // The whole file is compared, not just its tables: even a switch to write-ahead mode, which
    // changes the file's header, would show as a write into another program's database.
    const std::string partial = testkit::read_file(dir / "partial.brndb");
    EXPECT_THROW(testkit::store_at(dir / "partial.brndb"), DatabaseDamaged);
    EXPECT_EQ(testkit::read_file(dir / "partial.brndb"), partial);

    {
        Connection raw(dir / "rowless.brndb");
        raw.exec("CREATE TABLE schema_info (version INTEGER NOT NULL);");
    }
    // A schema_info table without a row is taken for an unfinished set-up of our own: the opening
    // fills in version 1 and adds the rest, seen here by the nine indexes.
    OriginStore rowless = testkit::store_at(dir / "rowless.brndb");
    EXPECT_EQ(query(rowless.conn(), "SELECT version FROM schema_info"), (std::vector<Json>{Json{{"version", 1}}}));
    EXPECT_EQ(count_rows(rowless.conn(), "sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 9);
}

TEST(OriginStoreBackup, TakesOneOnlineBackupPerDayAndKeepsTheNewestFourteen) {
    TempDir dir;
    fs::path path = dir / "project.brndb";
    fs::path backup = dir / ("project." + today_stamp() + ".bak");
    OriginStore writer = testkit::store_at(path);
    std::string package = writer.add_source_package({.name = "A", .root_path = "/a"});
    // The log is there because writer is still open, and the package row may so far be in it
    // alone. A plain copy of the main file could miss that row, so the backup must be taken
    // through SQLite.
    ASSERT_TRUE(fs::exists(dir / "project.brndb-wal"));
    ::chmod(path.c_str(), 0640);
    for (int day = 1; day <= 16; ++day) {
        char name[64];
        // The day is padded to two digits so that sorting the names as text also sorts them by
        // date.
        std::snprintf(name, sizeof name, "project.202401%02d.bak", day);
        testkit::write_file(dir / name, "old");
    }
    testkit::write_file(dir / "project.notes.bak", "not a backup");

    // A second opening while the first connection still holds its rows in the write-ahead log.
    { OriginStore second = testkit::store_at(path); }
    ASSERT_TRUE(fs::exists(backup));
    struct stat info {};
    // Opening makes the database its user's alone (0640 becomes 0600); the copy keeps that mode.
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(backup.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        Connection copy(backup);
        Statement names(copy, "SELECT id FROM source_package");
        // The row was committed by the other connection, so finding it here shows that the copy
        // took in the log's content too.
        ASSERT_TRUE(names.step());
        EXPECT_EQ(names.column_text(0), package);
    }
    std::vector<std::string> kept;
    // Copies of the Recent kind are left out of the count, since the limit of fourteen checked
    // here is for the dated ones.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".bak" && copy_kind(entry.path().filename().string(), "project") != CopyKind::Recent)
            kept.push_back(entry.path().filename().string());
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 15u);  // 14 dated copies and the unrelated file
    // Sixteen January copies and today's make 17. The newest fourteen are today's and the 16th
    // down to the 4th, so the 1st to the 3rd go. Those hold just the text "old" and cannot be read
    // as databases, so no rule about their content keeps them.
    EXPECT_EQ(kept.front(), "project.20240104.bak");
    EXPECT_TRUE(std::find(kept.begin(), kept.end(), "project.notes.bak") != kept.end());

    // Later openings the same day leave the day's copy as it is.
    writer.add_source_package({.name = "B", .root_path = "/b"});
    { OriginStore third = testkit::store_at(path); }
    Connection copy(backup);
    // Package B was added after the day's copy was taken, so a count of 1 shows that the third
    // opening did not replace it.
    EXPECT_EQ(count_rows(copy, "source_package"), 1);
}

// Pruning keeps the newest copies, and an older one that reads whole while it records more sets
// than every newer one kept: copies of an emptied or new database never push out the last ones
// that held the sets.
TEST(OriginStoreBackup, PruningNeverRemovesTheLastCopyThatHeldMoreForOnesHoldingLess) {
    TempDir dir;
    fs::path path = dir / "project.brndb";
    { OriginStore created = testkit::store_at(path); }
    // The store is closed by now, and the last connection to close moves the log into the main
    // file, so these bytes are a complete database without a -wal file beside them. The same holds
    // for the full one below.
    const std::string empty = testkit::read_file(path);
    fs::create_directories(dir / "full");
    {
        OriginStore full = testkit::store_at(dir / "full" / "project.brndb");
        full.add_source_package({.name = "A", .root_path = "/a"});
    }
    const std::string held = testkit::read_file(dir / "full" / "project.brndb");
    for (int day = 1; day <= 16; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "project.202401%02d.bak", day);
        // The 1st and 2nd hold one set; the 3rd to the 16th hold none, and neither does the live
        // database whose opening adds today's copy.
        testkit::write_file(dir / name, day <= 2 ? held : empty);
    }
    { OriginStore opened = testkit::store_at(path); }
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (copy_kind(entry.path().filename().string(), "project") == CopyKind::Day)
            kept.push_back(entry.path().filename().string());
    std::sort(kept.begin(), kept.end());
    // The newest fourteen (today's and 4 to 16 of January), then the newest that held more.
    ASSERT_EQ(kept.size(), 15u);
    // Below the newest fourteen, the 3rd holds nothing and goes. The 2nd holds one set against
    // none in the newer copies, so it stays. The 1st holds one as well, which is no more than the
    // 2nd, so it goes.
    EXPECT_EQ(kept[0], "project.20240102.bak");
    EXPECT_EQ(kept[1], "project.20240104.bak");
}

TEST(OriginStoreOperations, RecordsOperationsAndImportRuns) {
    TempDir dir;
    OriginStore store = testkit::store_at(dir / "project.brndb", "1.2.3");
    std::string first = store.begin_transaction("place", "user-1", std::nullopt);
    std::string second = store.begin_transaction("tidy", std::nullopt, "session-9", "Tidy bank A");
    EXPECT_EQ(first.size(), 36u);
    EXPECT_NE(first, second);
    auto row = [&](const std::string& id) {
        Statement s(store.conn(), "SELECT * FROM op_transaction WHERE id=?");
        s.bind_all(id);
        EXPECT_TRUE(s.step());
        return s.row();
    };
    Json started = row(first);
    // An operation just begun already has the undo state "committed", so that column does not tell
    // whether it finished. A null committed_at does.
    EXPECT_TRUE(started["committed_at"].is_null());
    EXPECT_EQ(started["undo_state"], "committed");
    EXPECT_EQ(started["summary"], "");
    EXPECT_EQ(started["app_version"], "1.2.3");
    EXPECT_EQ(started["user_id"], "user-1");
    EXPECT_TRUE(started["session_id"].is_null());

    store.commit_transaction(second);
    EXPECT_EQ(row(second)["summary"], "Tidy bank A");
    EXPECT_EQ(row(second)["committed_at"].get<std::string>().size(), 29u);
    // Leaving the summary out keeps the text given at the start, while an empty one replaces it:
    // missing and empty are different requests here.
    store.commit_transaction(second, "");
    EXPECT_EQ(row(second)["summary"], "");

    store.set_undo_state(first, "undone");
    EXPECT_EQ(row(first)["undo_state"], "undone");
    store.set_undo_state(first, "committed");
    EXPECT_EQ(row(first)["undo_state"], "committed");
    struct Refused {
        const char* state;
        const char* message;
    };
    // States are matched letter for letter, so "Undone" is refused although "undone" is accepted.
    // ADD_FAILURE records the miss and lets the loop go on to the next state.
    for (const auto& r : {Refused{"Undone", "invalid undo state 'Undone'"}, Refused{"pending", "invalid undo state 'pending'"}}) {
        try {
            store.set_undo_state(first, r.state);
            ADD_FAILURE() << r.state;
        } catch (const ValueError& fault) {
            EXPECT_STREQ(fault.what(), r.message);
        }
    }
    store.commit_transaction("no-such-id", "x");  // no row, no fault
    store.set_undo_state("no-such-id", "redone");

    std::string session = store.start_import_session(std::nullopt);
    store.finish_import_session(session);
    // The accessors below count these columns from 0: 1 is finished_at, 2 the version the store
    // was opened with, and 3 the user, null because none was given.
    Statement s(store.conn(), "SELECT started_at, finished_at, app_version, user_id FROM import_session WHERE id=?");
    s.bind_all(session);
    ASSERT_TRUE(s.step());
    EXPECT_FALSE(s.is_null(1));
    EXPECT_EQ(s.column_text(2), "1.2.3");
    EXPECT_TRUE(s.is_null(3));
    EXPECT_FALSE(store.conn().in_transaction());
}

TEST(OriginStoreOperations, TimeAndIdTextsHaveTheirForms) {
    std::string now = utc_now();
    // Nineteen characters of date and time, a point, three digits of milliseconds and the six of
    // "+00:00" make 29. The fixed width in UTC lets such texts be ordered as plain strings.
    ASSERT_EQ(now.size(), 29u);
    EXPECT_EQ(now[19], '.');
    EXPECT_TRUE(now.ends_with("+00:00"));
    std::string id = new_uuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    // Groups of 8, 4 and 4 digits with hyphens put the version digit at index 14, and 4 marks a
    // random UUID.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(new_uuid(), id);
}

// A store with one package, one file, and helpers for objects and edges.
class OriginStoreRecords : public ::testing::Test {
protected:
    // The rows go in parent first: the package names the session and the file names the package,
    // and either would be refused if its parent were not there yet.
    OriginStoreRecords() : store_(testkit::store_at(dir_ / "project.brndb", "2.0")) {
        session_ = store_.start_import_session("user-1");
        package_ = store_.add_source_package(
            {.name = "Live Set", .root_path = "/sets/live", .imported_by = "user-1", .session_id = session_});
        file_ = store_.add_source_file({.package_id = package_, .filename = "LIVE.PCG", .full_path = "/sets/live/LIVE.PCG",
                                        .file_type = "pcg", .size_bytes = 1234, .sha256 = "ab12",
                                        .parser_version = "p1"});
    }
    // Names no source file, so an object made here has no file or package behind it, and tests of
    // links need not care about one.
    std::string object(const std::string& name) { return store_.add_object({.object_type = "Program", .name = name}); }
    // No target means an unresolved dependency, stored with a null to_object_id. The operation is
    // optional and matters to journey, which finds operations through edges as well as placements.
    std::string edge(const std::string& from, const std::optional<std::string>& to,
                     const std::optional<std::string>& txn = std::nullopt) {
        return store_.add_dependency_edge({.from_object_id = from, .to_object_id = to, .edge_type = "uses",
                                           .transaction_id = txn});
    }
    std::vector<std::string> paths(const std::vector<Json>& rows) { return column_of(rows, "path"); }

    // Must stay above store_. Members are built in this order and destroyed in reverse, so the
    // folder exists when the store opens, and the store closes before the folder goes.
    TempDir dir_;
    OriginStore store_;
    std::string session_;
    std::string package_;
    std::string file_;
};

TEST_F(OriginStoreRecords, WritersStoreEveryColumnWithItsDefaults) {
    std::string bare = store_.add_object({.source_file_id = std::nullopt, .object_type = "setlist_slot"});
    EXPECT_EQ(bare.size(), 36u);
    Statement s(store_.conn(), "SELECT * FROM object WHERE id=?");
    s.bind_all(bare);
    ASSERT_TRUE(s.step());
    // Comparing the whole row as text checks the column order along with the defaults: -1 for an
    // unset number, an empty text, and "{}" for extra data.
    EXPECT_EQ(dump_json(s.row()),
              R"({"id": ")" + bare +
                  R"(", "source_file_id": null, "object_type": "setlist_slot", "name": "", "bank_label": "", "bank_index": -1, "slot_index": -1, "page_index": -1, "content_fp": "", "byte_offset": -1, "byte_size": -1, "extra_json": "{}"})");

    std::string placed = store_.add_object({.source_file_id = file_, .object_type = "setlist_slot",
                                            .name = "Piano \xC3\xA9", .bank_label = "A", .bank_index = 0, .slot_index = 5,
                                            .extra = Json{{"patchId", "patch_1"}, {"referenceHex", "00ff"}}});
    Json origin = *store_.origin(placed);
    EXPECT_EQ(dump_json(origin),
              R"({"id": ")" + placed +
                  R"(", "object_type": "setlist_slot", "name": "Piano \u00e9", "bank_label": "A", "bank_index": 0, "slot_index": 5, "filename": "LIVE.PCG", "full_path": "/sets/live/LIVE.PCG", "sha256": "ab12", "imported_at": )" +
                  dump_json(origin["imported_at"]) + R"(, "package_name": "Live Set", "package_root": "/sets/live"})");
    Statement extra(store_.conn(), "SELECT extra_json FROM object WHERE id=?");
    extra.bind_all(placed);
    ASSERT_TRUE(extra.step());
    EXPECT_EQ(extra.column_text(0), R"({"patchId": "patch_1", "referenceHex": "00ff"})");

    // An object without a source file still has an origin, with its file and package fields null.
    // An id that does not exist gives no value at all, as the last check shows.
    Json bare_origin = *store_.origin(bare);
    EXPECT_TRUE(bare_origin["filename"].is_null());
    EXPECT_TRUE(bare_origin["package_root"].is_null());
    EXPECT_FALSE(store_.origin("no-such-object").has_value());

    Statement file(store_.conn(), "SELECT app_version, changed_after_import, imported_at FROM source_file WHERE id=?");
    file.bind_all(file_);
    ASSERT_TRUE(file.step());
    EXPECT_EQ(file.column_text(0), "2.0");
    EXPECT_EQ(file.column_int(1), 0);
    EXPECT_EQ(file.column_text(2).size(), 29u);
    EXPECT_FALSE(store_.conn().in_transaction());
}

TEST_F(OriginStoreRecords, PlacementsCheckTheirReasonAndReferences) {
    std::string txn = store_.begin_transaction("place", "user-1", "s");
    std::string obj = object("Piano");
    std::string substitute = store_.add_placement(
        {.object_id = obj, .dest_kind = "setlist_slot", .dest_slot_index = 3, .included_reason = "substitute",
         .remap = Json{{"from", 1}}, .transaction_id = txn});
    EXPECT_EQ(substitute.size(), 36u);
    // A wrong reason is a ValueError with its own sentence, whereas a reference to a missing row
    // comes back as the database's IntegrityError. Callers can tell a bad word from a broken link.
    try {
        store_.add_placement({.object_id = obj, .dest_kind = "setlist_slot", .included_reason = "Explicit"});
        FAIL() << "written";
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "invalid included_reason 'Explicit'");
    }
    EXPECT_THROW(store_.add_placement({.object_id = "no-such-object", .dest_kind = "setlist_slot"}), IntegrityError);
    EXPECT_THROW(store_.add_placement({.object_id = obj, .dest_kind = "x", .transaction_id = "no-such-operation"}),
                 IntegrityError);
    EXPECT_THROW(store_.add_source_file({.package_id = "no-such-package", .filename = "f", .full_path = "/f",
                                         .file_type = "ksf", .sha256 = "0", .parser_version = "p"}),
                 IntegrityError);
    // The four refused writes left neither a row nor an open transaction, so the substitute is
    // still the sole placement.
    EXPECT_EQ(count_rows(store_.conn(), "placement"), 1);
    EXPECT_FALSE(store_.conn().in_transaction());

    std::string second = store_.add_placement({.object_id = obj, .dest_kind = "bank", .dest_bank_index = 2,
                                               .parent_placement_id = substitute});
    std::vector<Json> rows = store_.placements_for(obj);
    ASSERT_EQ(rows.size(), 2u);
    // The remap is kept as JSON text in its column, so dumping the row quotes it again and its
    // inner quotes appear escaped.
    EXPECT_EQ(dump_json(rows[0]),
              R"({"id": ")" + substitute + R"(", "object_id": ")" + obj +
                  R"(", "dest_kind": "setlist_slot", "dest_bank_index": -1, "dest_slot_index": 3, "dest_page_index": -1, "included_reason": "substitute", "parent_placement_id": null, "remap_json": "{\"from\": 1}", "transaction_id": ")" +
                  txn + R"("})");
    EXPECT_EQ(rows[1]["id"], second);
    // The second placement gave no reason, and "explicit" is what gets stored then.
    EXPECT_EQ(rows[1]["included_reason"], "explicit");
    EXPECT_TRUE(store_.placements_for("nothing").empty());
}

TEST_F(OriginStoreRecords, DependencyTreeFollowsEachObjectOnceAndStopsCycles) {
    std::string a = object("A"), b = object("B"), c = object("C"), d = object("D");
    edge(a, b);
    edge(a, c);
    edge(b, d);
    edge(c, d);
    edge(d, a);             // cycle back to the start
    edge(d, std::nullopt);  // unresolved: ends its chain
    // Six edges give four rows, nearest first. D is listed by way of B, so C's edge to it adds
    // nothing; the edge back to A is dropped since A is the start; the unresolved edge is listed
    // at depth 3 with "?" closing its path.
    std::vector<Json> tree = store_.dependency_tree(a);
    EXPECT_EQ(paths(tree), (std::vector<std::string>{a + ">" + b, a + ">" + c, a + ">" + b + ">" + d,
                                                     a + ">" + b + ">" + d + ">?"}));
    EXPECT_EQ(tree[2]["depth"], 2);
    EXPECT_EQ(tree[3]["depth"], 3);
    EXPECT_TRUE(tree[3]["to_id"].is_null());
    EXPECT_TRUE(tree[3]["object_type"].is_null());
    EXPECT_TRUE(tree[3]["name"].is_null());
    EXPECT_EQ(tree[0]["name"], "B");
    std::vector<std::string> keys;
    for (const auto& item : tree[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"edge_id", "from_id", "to_id", "edge_type", "depth", "path", "object_type",
                                              "name"}));

    std::vector<Json> users = store_.used_by(d);
    ASSERT_EQ(users.size(), 3u);
    // The same walk against the arrows: B and C use D directly, and A stands at depth 2, listed
    // once although it is reached through both. D uses A in turn, but D is the start and does not
    // return.
    EXPECT_EQ(column_of(users, "from_id"), (std::vector<std::string>{b, c, a}));
    EXPECT_EQ(users[2]["depth"], 2);
    keys.clear();
    for (const auto& item : users[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"from_id", "depth", "object_type", "name", "bank_index", "slot_index"}));

    std::string self = object("Self");
    // An edge from an object to itself is a direct one, so it is listed, once, and then not
    // followed again. This holds in both directions.
    edge(self, self);
    EXPECT_EQ(paths(store_.dependency_tree(self)), (std::vector<std::string>{self + ">" + self}));
    EXPECT_EQ(store_.used_by(self).size(), 1u);
    EXPECT_TRUE(store_.dependency_tree("no-such-object").empty());
    EXPECT_TRUE(store_.used_by("no-such-object").empty());
}

TEST_F(OriginStoreRecords, WalksEndAtDepthThirtyTwoAndStayLinearOnLattices) {
    std::vector<std::string> chain;
    for (int i = 0; i <= 40; ++i) chain.push_back(object(std::string("n").append(std::to_string(i))));
    for (int i = 0; i < 40; ++i) edge(chain[i], chain[i + 1]);
    std::vector<Json> tree = store_.dependency_tree(chain[0]);
    // Forty edges in a line, but a row's depth may not pass 32, so the walk down ends at n32 and
    // the walk up from n40 ends at n8.
    ASSERT_EQ(tree.size(), 32u);
    EXPECT_EQ(tree.back()["depth"], 32);
    EXPECT_EQ(store_.used_by(chain[40]).size(), 32u);

    // Thirty diamonds in a row: 2^30 chains, yet every object is listed once.
    std::string top = object("top");
    std::string previous = top;
    for (int i = 0; i < 30; ++i) {
        std::string left = object("l"), right = object("r"), join = object("j");
        edge(previous, left);
        edge(previous, right);
        edge(left, join);
        edge(right, join);
        previous = join;
    }
    // A diamond is two levels deep and adds three objects, so 32 levels cover 16 diamonds and 48
    // rows. A walk that followed each chain separately would double its work at every diamond.
    EXPECT_EQ(store_.dependency_tree(top).size(), 32u + 16u);
    // Above the last join stand the top and 3 * 30 - 1 other objects, 90 in all, so the bound says
    // that none is listed twice.
    EXPECT_LE(store_.used_by(previous).size(), 3u * 30u);
}

TEST_F(OriginStoreRecords, UnresolvedDependenciesAndJourney) {
    std::string a = object("A"), b = object("B");
    std::string t1 = store_.begin_transaction("place", std::nullopt, std::nullopt, "first");
    std::string t2 = store_.begin_transaction("link", std::nullopt, std::nullopt, "second");
    std::string t3 = store_.begin_transaction("other", std::nullopt, std::nullopt, "unrelated");
    store_.add_placement({.object_id = a, .dest_kind = "bank", .transaction_id = t1});
    store_.add_placement({.object_id = a, .dest_kind = "bank", .transaction_id = t1});
    edge(b, a, t2);
    std::string loose = store_.add_dependency_edge(
        {.from_object_id = a, .to_object_id = std::nullopt, .edge_type = "sample", .discovered_by = "resolver",
         .detail = Json{{"file", "K.KSF"}}});
    store_.add_placement({.object_id = b, .dest_kind = "bank", .transaction_id = t3});

    std::vector<Json> journey = store_.journey(a);
    // The first operation placed A twice yet appears once. The second touched A just as the target
    // of an edge, which is enough. The third placed B alone and stays out.
    EXPECT_EQ(column_of(journey, "id"), (std::vector<std::string>{t1, t2}));
    std::vector<std::string> keys;
    for (const auto& item : journey[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "summary", "started_at", "committed_at", "user_id",
                                              "undo_state"}));
    EXPECT_TRUE(store_.journey(object("never placed")).empty());

    std::vector<Json> unresolved = store_.unresolved_dependencies();
    // The edge from B to A has its target and is left out; the loose one is listed with the name
    // and type of the object that needs it, so a reader can see whose sample is missing.
    ASSERT_EQ(unresolved.size(), 1u);
    EXPECT_EQ(dump_json(unresolved[0]), R"({"id": ")" + loose + R"(", "from_object_id": ")" + a +
                                            R"(", "edge_type": "sample", "detail_json": "{\"file\": \"K.KSF\"}", "discovered_by": "resolver", "from_name": "A", "from_type": "Program"})");
}

TEST_F(OriginStoreRecords, DiscardRemovesWhatAFailedOperationLeft) {
    std::string failed = store_.begin_transaction("place_setlist", std::nullopt, std::nullopt);
    std::string other = store_.begin_transaction("place", std::nullopt, std::nullopt);
    std::string made = object("made"), kept = object("kept"), linked = object("linked");
    store_.add_placement({.object_id = made, .dest_kind = "setlist_slot", .transaction_id = failed});
    store_.add_placement({.object_id = made, .dest_kind = "setlist_slot", .transaction_id = other});
    store_.add_placement({.object_id = kept, .dest_kind = "setlist_slot", .transaction_id = failed});
    store_.add_placement({.object_id = kept, .dest_kind = "bank", .transaction_id = other});
    edge(linked, kept, failed);

    // An object an edge still refers to: the whole discard is refused and nothing goes.
    EXPECT_THROW(store_.discard_rows_of_failed_operation(failed, {made, kept}), IntegrityError);
    EXPECT_EQ(count_rows(store_.conn(), "placement"), 4);
    EXPECT_EQ(count_rows(store_.conn(), "object"), 3);
    EXPECT_FALSE(store_.conn().in_transaction());

    // With kept off the list the discard goes through. An id that matches no object is passed over
    // without a fault.
    store_.discard_rows_of_failed_operation(failed, {made, "no-such-object"});
    EXPECT_EQ(count_rows(store_.conn(), "object"), 2);
    std::vector<Json> left = query(store_.conn(), "SELECT object_id, transaction_id FROM placement");
    ASSERT_EQ(left.size(), 1u);  // the failed operation's placements, and every placement of `made`
    EXPECT_EQ(left[0]["object_id"], kept);
    EXPECT_EQ(left[0]["transaction_id"], other);
    // Both operation rows stay, the failed one included, and so does the edge it recorded: a
    // discard takes placements and the listed objects, not these.
    EXPECT_EQ(count_rows(store_.conn(), "op_transaction"), 2);
    EXPECT_EQ(count_rows(store_.conn(), "dependency_edge"), 1);

    std::string lone = object("lone");
    // The listed objects are removed even when the operation's id matches no row, so the list is
    // acted on independently of the operation.
    store_.discard_rows_of_failed_operation("no-such-operation", {lone});
    EXPECT_FALSE(store_.origin(lone).has_value());

    // Committing is what closes an operation to discarding. The refusal must come before any
    // deletion, and the counts below show that kept and its placement are untouched.
    store_.commit_transaction(other);
    try {
        store_.discard_rows_of_failed_operation(other, {kept});
        FAIL() << "discarded";
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "a committed operation keeps its rows");
    }
    EXPECT_EQ(count_rows(store_.conn(), "placement"), 1);
    EXPECT_TRUE(store_.origin(kept).has_value());
}

TEST_F(OriginStoreRecords, WritersNestInsideACallersScopeAndBulkInsertsAreAllOrNothing) {
    // A second connection sees committed rows alone, so its counts tell whether a writer committed
    // on its own while the store's connection already shows the new row.
    Connection observer(dir_ / "project.brndb");
    auto committed_packages = [&] { return count_rows(observer, "source_package"); };
    EXPECT_EQ(committed_packages(), 1);
    {
        // A savepoint opened outside a transaction starts one, and the writers inside nest in it.
        // Package C's failure therefore undoes C alone and leaves B waiting for the caller.
        Savepoint caller(store_.conn());
        store_.add_source_package({.name = "B", .root_path = "/b"});
        EXPECT_THROW(store_.add_source_package({.name = "C", .root_path = "/c", .session_id = "no-such-session"}),
                     IntegrityError);
        EXPECT_TRUE(store_.conn().in_transaction());  // the writer's failure left the caller's scope alone
        EXPECT_EQ(committed_packages(), 1);           // nothing committed behind the caller's back
        EXPECT_EQ(count_rows(store_.conn(), "source_package"), 2);
        // Releasing the outermost savepoint is the commit: before this line the observer counts 1
        // package, after it 2. Leaving the scope without it rolls back, as happens to D below.
        caller.release();
    }
    EXPECT_EQ(committed_packages(), 2);
    {
        Savepoint caller(store_.conn());
        store_.add_source_package({.name = "D", .root_path = "/d"});
    }  // the caller gave up: its writer's row goes with it
    EXPECT_EQ(committed_packages(), 2);
    EXPECT_FALSE(store_.conn().in_transaction());

    std::vector<NewSourceFile> files;
    for (int i = 0; i < 50; ++i)
        files.push_back({.package_id = package_, .filename = std::string("S").append(std::to_string(i)).append(".KSF"), .full_path = "/s",
                         .file_type = "ksf", .size_bytes = i, .sha256 = "00", .parser_version = "p"});
    // Ids come back in the order of the input, which the loop below relies on to match ids[i] with
    // files[i].
    std::vector<std::string> ids = store_.add_source_files(files);
    EXPECT_EQ(ids.size(), 50u);
    // The fifty new files and the one written by the fixture.
    EXPECT_EQ(count_rows(observer, "source_file"), 51);
    // Rows written many to a statement: each id answers the row of its own file.
    Statement row(observer, "SELECT filename, size_bytes, package_id, file_type FROM source_file WHERE id = ?");
    for (int i = 0; i < 50; ++i) {
        row.bind(1, ids[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(row.step()) << i;
        EXPECT_EQ(row.column_text(0), files[static_cast<std::size_t>(i)].filename);
        EXPECT_EQ(row.column_int(1), i);
        EXPECT_EQ(row.column_text(2), package_);
        EXPECT_EQ(row.column_text(3), "ksf");
        // SQLite refuses a new binding on a statement that is still in the middle of its rows. The
        // reset also ends the observer's read, so its later count looks at the database afresh and
        // not at an old snapshot.
        row.reset();
    }
    // One bad file in the middle, at index 25, with valid ones before and after it. The count
    // stays at 51, so none of the 49 valid ones was kept.
    files[25].package_id = "no-such-package";
    EXPECT_THROW(store_.add_source_files(files), IntegrityError);
    EXPECT_EQ(count_rows(observer, "source_file"), 51);
    EXPECT_FALSE(store_.conn().in_transaction());
}

// Closing makes later calls throw a RuntimeError in place of reaching a connection that is gone.
// The fixture still destroys the store afterwards, so its destructor has to cope with one already
// closed.
TEST_F(OriginStoreRecords, AClosedStoreRefusesWork) {
    store_.close();
    EXPECT_THROW(store_.conn(), RuntimeError);
    EXPECT_THROW(store_.add_object({.object_type = "x"}), RuntimeError);
    store_.close();  // twice is harmless
}

}  // namespace
}  // namespace quorvex
