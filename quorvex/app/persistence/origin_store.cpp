#include "persistence/origin_store.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unordered_set>

#include "files/own/data_folder_entries.hpp"
#include "persistence/database_check.hpp"
#include "persistence/database_copies.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/secure_random.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Each statement is IF NOT EXISTS, so the script can run again over a creation that stopped
// halfway. A table may refer to one created further down (dependency_edge to op_transaction),
// because SQLite looks for the parent table when rows are written, not when the table is made.
const std::string_view SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS schema_info (
    version INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS import_session (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    app_version TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS source_package (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    root_path TEXT NOT NULL,
    imported_at TEXT NOT NULL,
    imported_by TEXT,
    session_id TEXT REFERENCES import_session(id),
    notes TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS source_file (
    id TEXT PRIMARY KEY,
    package_id TEXT NOT NULL REFERENCES source_package(id),
    filename TEXT NOT NULL,
    full_path TEXT NOT NULL,
    file_type TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    imported_at TEXT NOT NULL,
    parser_version TEXT NOT NULL,
    app_version TEXT NOT NULL,
    changed_after_import INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_source_file_sha ON source_file(sha256);
CREATE INDEX IF NOT EXISTS idx_source_file_pkg ON source_file(package_id);
CREATE TABLE IF NOT EXISTS object (
    id TEXT PRIMARY KEY,
    source_file_id TEXT REFERENCES source_file(id),
    object_type TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    bank_label TEXT NOT NULL DEFAULT '',
    bank_index INTEGER NOT NULL DEFAULT -1,
    slot_index INTEGER NOT NULL DEFAULT -1,
    page_index INTEGER NOT NULL DEFAULT -1,
    content_fp TEXT NOT NULL DEFAULT '',
    byte_offset INTEGER NOT NULL DEFAULT -1,
    byte_size INTEGER NOT NULL DEFAULT -1,
    extra_json TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS idx_object_addr ON object(object_type, bank_index, slot_index);
CREATE INDEX IF NOT EXISTS idx_object_file ON object(source_file_id);
CREATE TABLE IF NOT EXISTS dependency_edge (
    id TEXT PRIMARY KEY,
    from_object_id TEXT NOT NULL REFERENCES object(id),
    to_object_id TEXT REFERENCES object(id),
    edge_type TEXT NOT NULL,
    detail_json TEXT NOT NULL DEFAULT '{}',
    discovered_by TEXT NOT NULL DEFAULT '',
    transaction_id TEXT REFERENCES op_transaction(id)
);
CREATE INDEX IF NOT EXISTS idx_edge_from ON dependency_edge(from_object_id);
CREATE INDEX IF NOT EXISTS idx_edge_to ON dependency_edge(to_object_id);
CREATE TABLE IF NOT EXISTS placement (
    id TEXT PRIMARY KEY,
    object_id TEXT NOT NULL REFERENCES object(id),
    dest_kind TEXT NOT NULL,
    dest_bank_index INTEGER NOT NULL DEFAULT -1,
    dest_slot_index INTEGER NOT NULL DEFAULT -1,
    dest_page_index INTEGER NOT NULL DEFAULT -1,
    included_reason TEXT NOT NULL,
    parent_placement_id TEXT REFERENCES placement(id),
    remap_json TEXT NOT NULL DEFAULT '{}',
    transaction_id TEXT REFERENCES op_transaction(id)
);
CREATE INDEX IF NOT EXISTS idx_placement_obj ON placement(object_id);
CREATE INDEX IF NOT EXISTS idx_placement_txn ON placement(transaction_id);
CREATE TABLE IF NOT EXISTS op_transaction (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    session_id TEXT,
    started_at TEXT NOT NULL,
    committed_at TEXT,
    kind TEXT NOT NULL,
    summary TEXT NOT NULL DEFAULT '',
    app_version TEXT NOT NULL,
    undo_state TEXT NOT NULL DEFAULT 'committed'
);
CREATE INDEX IF NOT EXISTS idx_txn_user ON op_transaction(user_id);
CREATE TABLE IF NOT EXISTS conflict_decision (
    id TEXT PRIMARY KEY,
    transaction_id TEXT NOT NULL REFERENCES op_transaction(id),
    conflict_kind TEXT NOT NULL,
    chosen TEXT NOT NULL,
    alternatives_json TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS export_job (
    id TEXT PRIMARY KEY,
    transaction_id TEXT NOT NULL REFERENCES op_transaction(id),
    dest_path TEXT NOT NULL,
    package_report_json TEXT NOT NULL DEFAULT '{}',
    checksum_report_json TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS ui_state (
    user_id TEXT NOT NULL,
    key TEXT NOT NULL,
    value_json TEXT NOT NULL,
    PRIMARY KEY (user_id, key)
);
)sql";

namespace {

// The last level dependency_tree() and used_by() list: rows carry depth 1 to 32, and longer chains
// are cut there without an error.
constexpr int kMaxWalkDepth = 32;
// The columns behind these two lists have no CHECK in the schema, so the tests in set_undo_state()
// and add_placement() are what keeps other words out.
constexpr std::string_view kUndoStates[] = {"committed", "undone", "redone"};
constexpr std::string_view kIncludedReasons[] = {"explicit", "dependency", "substitute"};

// The column order here is the order add_source_files() binds in, and the ten question marks must
// agree with kSourceFileColumns and with the group repeated in insert_source_files_text().
constexpr std::string_view kInsertSourceFile =
    "INSERT INTO source_file(id, package_id, filename, full_path, file_type, size_bytes, sha256, imported_at, "
    "parser_version, app_version) VALUES (?,?,?,?,?,?,?,?,?,?)";
// The same for many rows in one statement: a set of a thousand files is one import.
constexpr std::size_t kSourceFileRows = 40;
// The step from one row's first parameter to the next row's in the many-row statement.
constexpr int kSourceFileColumns = 10;

// The base text already holds one group of values, so the loop starts at 1: for 40 rows it adds 39
// groups, which gives 400 parameters.
std::string insert_source_files_text(std::size_t rows) {
    std::string sql(kInsertSourceFile);
    for (std::size_t row = 1; row < rows; ++row) sql += ",(?,?,?,?,?,?,?,?,?,?)";
    return sql;
}

// Null and empty both become "{}", the same text the JSON object columns have as their default, so
// a reader meets one form of "nothing recorded".
std::string map_text(const Json& map) {
    if (map.is_null() || map.empty()) return "{}";
    return dump_json(map);
}

}  // namespace

std::string new_uuid() { return random_uuid4(); }

// UTC as text of fixed width, so that comparing two stamps as text compares their times; journey()
// sorts by started_at and relies on it. The offset is written out as +00:00.
std::string utc_now() {
    using namespace std::chrono;
    // Rounded down twice, so the remainder is 0 to 999 and belongs to the second printed: 12.3456
    // s gives second 12 and 345 ms, written "12.345+00:00".
    auto now = floor<milliseconds>(system_clock::now());
    auto seconds = floor<std::chrono::seconds>(now);
    std::time_t moment = system_clock::to_time_t(seconds);
    std::tm parts{};
    gmtime_r(&moment, &parts);
    char text[48];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    auto millis = (now - seconds).count();
    // Written over the terminator strftime left at offset 19; the zero padding keeps 7 ms as
    // ".007", without which text order would no longer be time order.
    std::snprintf(text + length, sizeof text - length, ".%03d+00:00", static_cast<int>(millis));
    return text;
}

// ---- Opening and closing ------------------------------------------------------------------------

OriginStore::OriginStore(Dir folder, fs::path path, std::string app_version)
    : path_(std::move(path)), app_version_(std::move(app_version)), folder_(std::move(folder)) {
    // Done before any copy is listed or made, so what is swept can only come from an earlier run.
    sweep_copy_temporaries();
    // The database holds the password digests: its user's alone, and its journal files, which
    // SQLite makes with the database's own mode, with it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        make_own_file_private(folder_, path_.filename().string() + suffix);
    // Asked before the connection is made, since opening can create the file: afterwards an
    // emptied database and a missing one would look the same.
    const std::optional<struct stat> standing = folder_.entry(path_.filename());
    const bool existed = standing.has_value();
    if (existed && S_ISDIR(standing->st_mode)) throw DatabaseDamaged(damaged_sentence(Damage::Folder), SQLITE_CANTOPEN);
    try {
        conn_ = std::make_unique<Connection>(folder_, path_.filename());
        // Looked at before anything is written: a file that is not ours is left as it was.
        bool any_table = false;
        bool ours = false;
        {
            // count() skips the nulls a CASE without ELSE yields, so one pass gives both the
            // number of tables and whether schema_info is among them. Three tables without it give
            // 3 and 0, a foreign file; an empty file gives 0 and 0. The braces end the statement
            // before the checks below, which may close the connection.
            Statement tables(conn(), "SELECT count(*), count(CASE WHEN name='schema_info' THEN 1 END) FROM "
                                     "sqlite_master WHERE type='table'");
            tables.step();
            any_table = tables.column_int(0) > 0;
            ours = tables.column_int(1) > 0;
        }
        if (!ours && any_table) throw DatabaseDamaged(damaged_sentence(Damage::Foreign), SQLITE_NOTADB);
        // Emptied (a disk tool, a full disk, a power cut) while its copies hold data: not a new database.
        // One moved out of its folder is: the user chose to start afresh, and is told which copies stay.
        if (!ours && std::ranges::any_of(copies_beside(folder_, path_), [](const CopyFile& copy) { return copy.size > 0; })) {
            // With a copy that holds bytes beside it, an empty file in place is refused as damage,
            // while no file at all is taken as a wish to begin again. If the copies hold nothing
            // either, both count as a new database.
            if (existed) throw DatabaseDamaged(damaged_sentence(Damage::Empty), SQLITE_NOTADB);
            started_afresh_ = started_afresh_sentence();
        }
        if (ours) refuse_newer_schema();
        // Every page and each of our tables read before anything uses or copies the file: a file
        // damaged further in than its first pages is told as such, never used or copied.
        if (ours && !reads_whole(conn_->handle(), path_)) {
            // Closed first: the sentence names only the logs that stood before this start.
            conn_.reset();
            throw DatabaseDamaged(damaged_sentence(Damage::Broken), SQLITE_CORRUPT);
        }
        // Copies are only of a database that opened as ours; one being created gets none.
        if (existed && ours) keep_copies(true);
        // Repeated because a new database did not exist at the first pass. It comes before WAL
        // mode is set, as the log files take their mode from the database file. The start's copies
        // are already made by now, so they hold what the last run left, without the changes below.
        make_own_file_private(folder_, path_.filename());
        conn_->exec("PRAGMA journal_mode=WAL");
        // With a write-ahead log, NORMAL does not flush at each commit: a power cut can lose the
        // latest commits but does not leave the database inconsistent.
        conn_->exec("PRAGMA synchronous=NORMAL");
        conn_->exec("PRAGMA foreign_keys=ON");
        // A statement's undo pages are only needed while it runs: held in memory, a many-row
        // insert does not write each page it touches to a temporary file as well.
        conn_->exec("PRAGMA temp_store=MEMORY");
        migrate();
    } catch (const DatabaseDamaged&) {
        // Passed on unchanged: the sentence already names the exact case, and the handler below
        // would know it only as Broken.
        conn_.reset();
        throw;
    } catch (const DatabaseError& fault) {
        // The low byte is the primary code, so extended codes are caught too: SQLITE_CORRUPT_INDEX
        // is 779, and 779 & 0xFF is 11, SQLITE_CORRUPT. Other faults, such as a locked or
        // unreadable file, are not damage and go on as they are.
        const int code = fault.result_code() & 0xFF;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) throw;
        conn_.reset();
        // SQLite's own words ("file is not a database", even "not an error") tell the user nothing.
        throw DatabaseDamaged(damaged_sentence(Damage::Broken), fault.result_code());
    }
}

void OriginStore::sweep_copy_temporaries() const {
    // Only this engine writes in its data folder while it holds the folder's lock: a temporary of
    // a copy by its exact name is what an earlier run left when it stopped.
    const std::string stem = path_.stem().string();
    // A folder that cannot be listed counts as empty, and the result of a removal is ignored: a
    // leftover costs room but is no reason to refuse the start. Links, folders and entries with a
    // foreign_entry_reason() are left standing even when the name fits.
    for (const HeldEntry& entry : folder_.list_if_readable().value_or(std::vector<HeldEntry>{}))
        if (is_copy_temporary(entry.name, stem) && S_ISREG(entry.info.st_mode) &&
            foreign_entry_reason(entry.info).empty())
            (void)folder_.remove_file(entry.name);
}

// Name, size and time together stand for one content, such as "a.bak|4096|5000000007". A copy that
// changes in size or time gets a new key and is read again, while its old entry simply goes
// unused.
std::string OriginStore::CopyFileKey::text() const {
    return name + '|' + std::to_string(size) + '|' + std::to_string(changed_ns);
}

// Reading a whole copy is slow, and one start may ask about the same copy for pruning and for a
// sentence, so each verdict is kept, bad ones included. If the check throws, nothing is stored and
// the next call tries again.
std::pair<bool, std::int64_t> OriginStore::copy_state(const CopyFileKey& copy) const {
    const std::string key = copy.text();
    if (const auto known = checked_copies_.find(key); known != checked_copies_.end()) return known->second;
    std::int64_t sets = 0;
    // An empty file is judged bad without being opened, with 0 sets. The check has to finish
    // before the pair is built below, because it also fills in the sets.
    const bool good = copy.size > 0 && copy_reads_whole(folder_, copy.name, &sets);
    return checked_copies_.emplace(key, std::pair{good, sets}).first->second;
}

// Walks the list backwards, since copies_beside() gives the oldest first, and stops at the first
// that reads whole; older copies are then not read at all. None when there is no copy or all are
// damaged.
std::optional<std::string> OriginStore::newest_good_copy() const {
    const std::vector<CopyFile> copies = copies_beside(folder_, path_);
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy)
        if (copy_state({copy->path.filename().string(), copy->size, copy->changed_ns}).first)
            return copy->path.filename().string();
    return std::nullopt;
}

// Called only once a copy that holds bytes was found, so the count is at least one. The count
// takes in damaged and empty copies as well, which is why the newest good one is looked up apart
// from it.
std::string OriginStore::started_afresh_sentence() const {
    const std::vector<CopyFile> copies = copies_beside(folder_, path_);
    const std::string text = "The project database " + quoted_text(path_.string()) + " was not in its folder, so Plexa " +
                             "Studio started with a new, empty one; " +
                             (copies.size() == 1 ? std::string("the one copy it made of the one before stays")
                                                 : "the " + std::to_string(copies.size()) +
                                                       " copies it made of the one before stay") +
                             " beside it";
    const std::optional<std::string> good = newest_good_copy();
    if (!good) return text + ", though " + (copies.size() == 1 ? "it does not read" : "none of them reads") + " whole.";
    return text + ", the newest that reads whole " + quoted_text(*good) + ": to bring it back, close Plexa Studio, move " +
           quoted_text(path_.filename().string()) + " out of the folder and rename that copy to " +
           quoted_text(path_.filename().string()) + ".";
}

// Builds what happened, what to move away and what to put in its place. The way back depends on
// newest_good_copy(), so this may read copies through and can take a while.
std::string OriginStore::damaged_sentence(Damage damage) const {
    const std::string named = quoted_text(path_.string());
    std::string text;
    // The words for what the user must move; the cases below fit them to what stands there, and
    // the logs found are added, so that the database and its logs leave the folder together.
    std::string what = "the damaged file";
    switch (damage) {
        case Damage::Broken:
            text = "The project database " + named + " is damaged, so Plexa Studio cannot open it. ";
            break;
        case Damage::Empty:
            text = "The project database " + named + " is empty while the copies Plexa Studio made of it hold data: " +
                   "it was damaged, so Plexa Studio does not start afresh over it. ";
            what = "the empty file";
            break;
        case Damage::Foreign:
            text = "The file " + named + " in the project database's place is not Plexa Studio's database, so " +
                   "Plexa Studio leaves it as it is. ";
            what = "that file";
            break;
        case Damage::Folder:
            text = "A folder stands where the project database " + named + " belongs, so Plexa Studio cannot open it. ";
            what = "the folder";
            break;
    }
    // A log left beside the database belongs to it alone: kept beside a copy brought back, SQLite
    // would replay it into that copy.
    std::string logs;
    for (const char* suffix : {"-wal", "-shm"}) {
        // The suffix is added to the full file name and does not replace the extension, as SQLite
        // names its logs: "a.db" has "a.db-wal".
        const fs::path log = path_.string() + suffix;
        if (folder_.entry(log.filename())) logs += (logs.empty() ? "" : " and ") + quoted_text(log.filename().string());
    }
    if (!logs.empty()) what += " with " + logs + " beside it";
    const std::optional<std::string> copy = newest_good_copy();
    if (!copy) {
        // Only these two cases had a database of ours in place, so only they warn that recorded
        // sets and sign-in start afresh.
        if (damage == Damage::Broken || damage == Damage::Empty)
            return text + "Move " + what + " out of its folder, and Plexa Studio starts with a new, empty one (the " +
                   "sets and sign-in it recorded start afresh); then start again.";
        return text + "Move " + what + " out of its folder, and Plexa Studio starts with a new, empty database; then " +
               "start again.";
    }
    return text + "Beside it are the copies Plexa Studio made of it as it started and ended, the newest " +
           quoted_text(*copy) + ": move " + what + " out of the folder and rename that copy to " +
           quoted_text(path_.filename().string()) + ", or only move " + what + " out to start with a new, empty one; " +
           "then start again.";
}

// Closes and makes no copy: the copy of a clean end needs keep_copy_at_end() called earlier, while
// the database is still open.
OriginStore::~OriginStore() { close(); }

// The way the methods reach the database, so that a call after close() ends in this error and not
// in a null or closed handle.
Connection& OriginStore::conn() {
    if (!conn_ || !conn_->is_open()) throw RuntimeError("the provenance database is closed");
    return *conn_;
}

// Can be called before the destructor closes again. The Connection object stays, so conn() goes by
// is_open() as well as by the pointer.
void OriginStore::close() noexcept {
    if (conn_) conn_->close();
}

// At a start, most faults are put in start_copy_fault_ and the program goes on; at an end they are
// thrown to the caller. Only a start makes the day's copy, while both make a recent one. Needs the
// open database.
void OriginStore::keep_copies(bool starting) {
    // The day's copy is made once, at its first start; the copies of each start and clean end
    // keep the newest at most one start old.
    const std::string stem = path_.stem().string();
    const fs::path folder = path_.parent_path();
    // Gives prune_copies() the remembered verdicts in the form it takes, so pruning reads a copy
    // only if it was not judged before.
    const auto good = [this](const CopyFile& copy) {
        const auto [whole, recorded] = copy_state({copy.path.filename().string(), copy.size, copy.changed_ns});
        return CopyState{whole, recorded};
    };
    // A copy just made was read back whole before it took its name, and records what the database does.
    std::int64_t sets = 0;
    // The table can be missing when a creation stopped after schema_info; counting would then
    // fail, so such a database counts as holding 0 sets.
    if (Statement table(conn(), "SELECT 1 FROM sqlite_master WHERE type='table' AND name='source_package'"); table.step()) {
        Statement counted(conn(), "SELECT count(*) FROM source_package");
        if (counted.step()) sets = counted.column_int(0);
    }
    // Enters the new copy as good without reading it a second time in the prune that follows.
    const auto made = [this, sets](const fs::path& copy) {
        if (const std::optional<struct stat> standing = folder_.entry(copy.filename()); standing) {
            const struct stat& info = *standing;
            // The key is built from the file as it now stands, in nanoseconds as CopyFile has
            // them: 5 s and 7 ns give 5000000007. Assigned and not just inserted, because a copy
            // keeps the source's times, so one that replaces another may have the same key and
            // must not inherit its verdict.
            checked_copies_[CopyFileKey{copy.filename().string(), static_cast<std::uintmax_t>(info.st_size),
                                        info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec}
                                .text()] = {true, sets};
        }
    };
    // A copy that could not be read (no file could be opened, say) is neither judged nor pruned: at
    // a start the fault is told in the log, and the sets are used all the same.
    const auto prune = [&](CopyKind kind, std::size_t kept) {
        try {
            prune_copies(folder_, path_, kind, kept, good);
        } catch (const std::exception& fault) {
            if (!starting) throw;
            start_copy_fault_ = fault.what();
        }
    };
    // A full disk or a file-size limit does not keep the user from their sets: the copies that
    // stand stay, and the fault is told in the log. Damage found on the way is told as such.
    const auto copied = [&](const fs::path& target) {
        if (!starting) {
            backup_database(conn().handle(), folder_, path_, target);
            return true;
        }
        try {
            backup_database(conn().handle(), folder_, path_, target);
            return true;
        } catch (const DatabaseError& fault) {
            // These two mean the source itself is damaged, so they go up to the constructor, which
            // turns them into the Broken sentence; a full disk or a failed write is only noted.
            const int code = fault.result_code() & 0xFF;
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) throw;
            start_copy_fault_ = fault.what();
        } catch (const std::exception& fault) {
            if (!is_os_error(fault)) throw;
            start_copy_fault_ = fault.what();
        }
        return false;
    };
    if (starting) {
        const fs::path day = folder / (stem + "." + local_stamp("%Y%m%d") + ".bak");
        // Whatever stands under today's name counts as the day's copy, so later starts leave it as
        // the first one made it.
        if (!folder_.entry(day.filename())) {
            // A failed copy ends the whole step: the recent copy is not tried, and nothing is
            // pruned, so old copies go only after a new one stands.
            if (!copied(day)) return;
            made(day);
            prune(CopyKind::Day, BACKUPS_KEPT);
        }
    }
    // Made within the same second as the one before (a start and its end), the newer replaces it,
    // unless that one records more sets: a new database's copy never replaces the last of the sets.
    const fs::path copy = folder / (stem + "." + local_stamp("%Y%m%dT%H%M%S") + ".bak");
    if (const std::optional<struct stat> found = folder_.entry(copy.filename()); found && S_ISREG(found->st_mode)) {
        const struct stat& standing = *found;
        // Taken as good and holding the most sets until judged: if reading it fails at a start,
        // the test below keeps it, so a copy nobody could judge is not overwritten.
        CopyState before{true, std::numeric_limits<std::int64_t>::max()};
        try {
            before = good({copy, CopyKind::Recent, static_cast<std::uintmax_t>(standing.st_size),
                           standing.st_mtim.tv_sec * 1000000000LL + standing.st_mtim.tv_nsec});
        } catch (const std::exception& fault) {
            if (!starting) throw;
            start_copy_fault_ = fault.what();
        }
        // With 12 sets in the standing copy and 0 in the database, the copy stays; with 12 in
        // both, or a damaged copy, it is replaced.
        if (before.good && before.sets > sets) return;
    }
    if (!copied(copy)) return;
    // Entered before pruning, as the prune asks for the state of the newest copies first of all.
    made(copy);
    prune(CopyKind::Recent, RECENT_COPIES_KEPT);
}

// To be called before close(), as it reads from the open connection; unlike at a start, a failed
// copy reaches the caller as an exception.
void OriginStore::keep_copy_at_end() { keep_copies(false); }

// Tables and version row share one savepoint, released only after both succeeded, so they are
// stored together. It adds a version row without looking for one, so migrate() calls it only when
// none is found.
void OriginStore::create_schema() {
    Savepoint scope(conn());
    conn().exec(SCHEMA);
    Statement(conn(), "INSERT INTO schema_info(version) VALUES (?)").bind_all(SCHEMA_VERSION).run();
    scope.release();
}

// None when the table has no row yet. The table itself must exist, or preparing the query throws;
// both callers make sure of that first.
std::optional<std::int64_t> OriginStore::stored_version() {
    Statement query(conn(), "SELECT version FROM schema_info");
    if (query.step() && !query.is_null(0)) return query.column_int(0);
    return std::nullopt;
}

// A table without its row passes here, since there is no version to compare, and migrate()
// completes it.
void OriginStore::refuse_newer_schema() {
    const std::optional<std::int64_t> version = stored_version();
    if (version && *version > SCHEMA_VERSION)
        throw RuntimeError("Project database schema v" + std::to_string(*version) + " is newer than this application (v" +
                           std::to_string(SCHEMA_VERSION) + ").");
}

void OriginStore::migrate() {
    // The order of the test below matters: without the table, stored_version() would throw, so it
    // is asked only when the table is there.
    bool has_table = Statement(conn(), "SELECT name FROM sqlite_master WHERE type='table' AND name='schema_info'").step();
    // A table without its row (an interrupted creation): finish it as version 1.
    if (!has_table || !stored_version()) create_schema();
}

// ---- Operation records and import runs ------------------------------------------------------

std::string OriginStore::begin_transaction(std::string_view kind, const std::optional<std::string>& user_id,
                                           const std::optional<std::string>& session_id, std::string_view summary) {
    // Opens a record, not a lasting SQLite transaction: the savepoint is released before the id is
    // returned. undo_state takes its default, 'committed', already here, so only committed_at,
    // null until commit_transaction(), tells whether the operation finished.
    std::string id = new_uuid();
    Savepoint scope(conn());
    conn().cached(
        "INSERT INTO op_transaction(id, user_id, session_id, started_at, kind, summary, app_version) "
        "VALUES (?,?,?,?,?,?,?)")
        .bind_all(id, user_id, session_id, utc_now(), kind, summary, app_version_)
        .run();
    scope.release();
    return id;
}

// Without a summary the one given at the beginning stays; with one, even an empty text, it is
// replaced. An id that is not in the table changes no row.
void OriginStore::commit_transaction(std::string_view txn_id, const std::optional<std::string>& summary) {
    Savepoint scope(conn());
    if (summary) {
        conn().cached("UPDATE op_transaction SET committed_at=?, summary=? WHERE id=?")
            .bind_all(utc_now(), *summary, txn_id)
            .run();
    } else {
        conn().cached("UPDATE op_transaction SET committed_at=? WHERE id=?").bind_all(utc_now(), txn_id).run();
    }
    scope.release();
}

void OriginStore::set_undo_state(std::string_view txn_id, std::string_view state) {
    // Checked before the savepoint is opened, so a wrong word throws without touching the
    // database.
    if (std::find(std::begin(kUndoStates), std::end(kUndoStates), state) == std::end(kUndoStates))
        throw ValueError("invalid undo state " + quoted_text(state));
    Savepoint scope(conn());
    conn().cached("UPDATE op_transaction SET undo_state=? WHERE id=?").bind_all(state, txn_id).run();
    scope.release();
}

// finished_at stays null until finish_import_session(), so a run that stopped halfway can still be
// told from a finished one.
std::string OriginStore::start_import_session(const std::optional<std::string>& user_id) {
    std::string id = new_uuid();
    Savepoint scope(conn());
    conn().cached("INSERT INTO import_session(id, user_id, started_at, app_version) VALUES (?,?,?,?)")
        .bind_all(id, user_id, utc_now(), app_version_)
        .run();
    scope.release();
    return id;
}

void OriginStore::finish_import_session(std::string_view session_id) {
    Savepoint scope(conn());
    conn().cached("UPDATE import_session SET finished_at=? WHERE id=?").bind_all(utc_now(), session_id).run();
    scope.release();
}

// ---- Record writers -----------------------------------------------------------------------------

std::string OriginStore::add_source_package(const NewSourcePackage& package) {
    // A session_id that is not null must name a session already started, or the foreign key
    // refuses the row; imported_by is plain text and is not checked against anything.
    std::string id = new_uuid();
    Savepoint scope(conn());
    conn().cached(
        "INSERT INTO source_package(id, name, root_path, imported_at, imported_by, session_id, notes) "
        "VALUES (?,?,?,?,?,?,?)")
        .bind_all(id, package.name, package.root_path, utc_now(), package.imported_by, package.session_id, package.notes)
        .run();
    scope.release();
    return id;
}

// One file goes the same way as many, so both have the same columns and rules; one file in gives
// exactly one id, which makes front() valid.
std::string OriginStore::add_source_file(const NewSourceFile& file) {
    return add_source_files(std::span<const NewSourceFile>(&file, 1)).front();
}

// Returns one id per file, in the order given, and an empty list for an empty span. Two files with
// the same sha256 both get a row, since the index on it is not unique. The savepoint is released
// only after the last row.
std::vector<std::string> OriginStore::add_source_files(std::span<const NewSourceFile> files) {
    std::vector<std::string> ids;
    ids.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) ids.push_back(new_uuid());
    Savepoint scope(conn());
    // The files of one batch are recorded in one transaction, at one moment.
    const std::string recorded_at = utc_now();
    // Built on the first call and kept, so the view handed to cached() points at text that
    // outlasts this call.
    static const std::string many_rows = insert_source_files_text(kSourceFileRows);
    // Every text bound stays put until the statement has run: the ids are all made above.
    for (std::size_t first = 0; first < files.size();) {
        // Full groups of 40 first, then the rest one by one, so only two statement texts are ever
        // needed: 95 files take 40, 40 and then 15 single rows, 17 runs in all.
        const std::size_t rows = files.size() - first >= kSourceFileRows ? kSourceFileRows : 1;
        Statement& insert = conn().cached(rows == 1 ? kInsertSourceFile : std::string_view(many_rows));
        // A failed row leaves no lent text bound in the kept statement.
        struct Unbound {
            Statement& statement;
            ~Unbound() { statement.reset(); }
        } unbound{insert};
        for (std::size_t row = 0; row < rows; ++row) {
            const NewSourceFile& file = files[first + row];
            // Parameters count from 1, so the third row (row 2) starts after 20 and fills 21 to
            // 30.
            const int at = static_cast<int>(row) * kSourceFileColumns;
            insert.bind_lent(at + 1, ids[first + row])
                .bind_lent(at + 2, file.package_id)
                .bind_lent(at + 3, file.filename)
                .bind_lent(at + 4, file.full_path)
                .bind_lent(at + 5, file.file_type)
                .bind(at + 6, file.size_bytes)
                .bind_lent(at + 7, file.sha256)
                .bind_lent(at + 8, recorded_at)
                .bind_lent(at + 9, file.parser_version)
                .bind_lent(at + 10, app_version_);
        }
        insert.run();
        first += rows;
    }
    scope.release();
    return ids;
}

// A null source_file_id is allowed and leaves the object without a source: origin() then still
// finds it, with nulls for file and package.
std::string OriginStore::add_object(const NewObject& object) {
    std::string id = new_uuid();
    std::string extra = map_text(object.extra);
    Savepoint scope(conn());
    conn().cached(
        "INSERT INTO object(id, source_file_id, object_type, name, bank_label, bank_index, slot_index, page_index, "
        "content_fp, byte_offset, byte_size, extra_json) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind_all(id, object.source_file_id, object.object_type, object.name, object.bank_label, object.bank_index,
                  object.slot_index, object.page_index, object.content_fp, object.byte_offset, object.byte_size, extra)
        .run();
    scope.release();
    return id;
}

// Both objects must already be stored. A null to_object_id records a dependency whose target was
// not found: unresolved_dependencies() lists it and dependency_tree() shows it as "?".
std::string OriginStore::add_dependency_edge(const NewDependencyEdge& edge) {
    std::string id = new_uuid();
    std::string detail = map_text(edge.detail);
    Savepoint scope(conn());
    conn().cached(
        "INSERT INTO dependency_edge(id, from_object_id, to_object_id, edge_type, detail_json, discovered_by, "
        "transaction_id) VALUES (?,?,?,?,?,?,?)")
        .bind_all(id, edge.from_object_id, edge.to_object_id, edge.edge_type, detail, edge.discovered_by,
                  edge.transaction_id)
        .run();
    scope.release();
    return id;
}

// The object, the parent placement and the operation, where given, must be stored before this row,
// so a parent is added before the placements that name it.
std::string OriginStore::add_placement(const NewPlacement& placement) {
    const std::string& reason = placement.included_reason;
    if (std::find(std::begin(kIncludedReasons), std::end(kIncludedReasons), reason) == std::end(kIncludedReasons))
        throw ValueError("invalid included_reason " + quoted_text(reason));
    std::string id = new_uuid();
    std::string remap = map_text(placement.remap);
    Savepoint scope(conn());
    conn().cached(
        "INSERT INTO placement(id, object_id, dest_kind, dest_bank_index, dest_slot_index, dest_page_index, "
        "included_reason, parent_placement_id, remap_json, transaction_id) VALUES (?,?,?,?,?,?,?,?,?,?)")
        .bind_all(id, placement.object_id, placement.dest_kind, placement.dest_bank_index, placement.dest_slot_index,
                  placement.dest_page_index, reason, placement.parent_placement_id, remap, placement.transaction_id)
        .run();
    scope.release();
    return id;
}

// Removes what an operation wrote before it failed: its placements, then the listed objects with
// any other placements of theirs. The op_transaction row itself stays.
void OriginStore::discard_rows_of_failed_operation(std::string_view transaction_id,
                                                   const std::vector<std::string>& object_ids) {
    Savepoint scope(conn());
    {
        Statement committed(conn(), "SELECT committed_at FROM op_transaction WHERE id=?");
        committed.bind_all(transaction_id);
        // Only a filled committed_at stops the removal. An id without a row passes, as nothing
        // says it was committed. The check runs before the first DELETE, so a refused call has
        // removed nothing.
        if (committed.step() && !committed.is_null(0) && !committed.column_text(0).empty())
            throw ValueError("a committed operation keeps its rows");
    }
    // One statement for all of them: SQLite checks these keys when the statement ends, so a parent
    // and its child placement can go together in whatever order they are met.
    Statement(conn(), "DELETE FROM placement WHERE transaction_id=?").bind_all(transaction_id).run();
    Statement placements_of(conn(), "DELETE FROM placement WHERE object_id=?");
    Statement object_row(conn(), "DELETE FROM object WHERE id=?");
    // An object's placements go before the object, as their foreign key would otherwise refuse its
    // removal. Both statements are prepared once and bound anew for each id.
    for (const std::string& object_id : object_ids) {
        placements_of.bind_all(object_id).run();
        object_row.bind_all(object_id).run();
    }
    scope.release();
}

// ---- Queries --------------------------------------------------------------------------------------

std::optional<Json> OriginStore::origin(std::string_view object_id) {
    // The LEFT JOINs keep an object that has no file or package, with nulls in those fields; none
    // is returned only when the object itself is unknown.
    Statement query(conn(),
                    "SELECT o.id, o.object_type, o.name, o.bank_label, o.bank_index, o.slot_index, f.filename, "
                    "f.full_path, f.sha256, f.imported_at, p.name AS package_name, p.root_path AS package_root "
                    "FROM object o LEFT JOIN source_file f ON f.id = o.source_file_id "
                    "LEFT JOIN source_package p ON p.id = f.package_id WHERE o.id = ?");
    query.bind_all(object_id);
    if (!query.step()) return std::nullopt;
    return query.row();
}

// Walks level by level from the object to what it needs, so each target is first met at its
// smallest depth. The start itself gets no row unless an edge points back to it directly; an
// object without edges gives an empty list.
std::vector<Json> OriginStore::dependency_tree(std::string_view object_id) {
    Statement edges_from(conn(),
                         "SELECT e.id, e.from_object_id, e.to_object_id, e.edge_type, o.object_type, o.name "
                         "FROM dependency_edge e LEFT JOIN object o ON o.id = e.to_object_id "
                         "WHERE e.from_object_id = ? ORDER BY e.rowid");
    // The path is the chain by which the object was first reached; later chains to it are not
    // followed.
    struct Node {
        std::string id;
        std::string path;
    };
    std::vector<Json> rows;
    // Holds the start from the beginning, so a cycle cannot expand it again. With A to B and B to
    // A, the walk lists B at depth 1 and then stops, as A is already here.
    std::unordered_set<std::string> reached{std::string(object_id)};
    std::vector<Node> frontier{{std::string(object_id), std::string(object_id)}};
    for (int depth = 1; depth <= kMaxWalkDepth && !frontier.empty(); ++depth) {
        std::vector<Node> next;
        for (const Node& node : frontier) {
            edges_from.bind_all(node.id);
            while (edges_from.step()) {
                // Direct edges are all listed, even two to the same target or one to the object
                // itself, because each is an edge of its own. With A to B, A to C and B to C, the
                // rows are B and C at depth 1, and the second way to C gives none.
                std::optional<std::string> target = edges_from.column_optional_text(2);
                // Beyond the first step an object already reached (a cycle or a second chain) ends here.
                if (target && depth > 1 && reached.contains(*target)) continue;
                // Ids from the start down, joined by ">", as in "A>B>?" for a missing target two
                // steps away.
                std::string path = node.path + ">" + (target ? *target : "?");
                Json row = Json::object();
                row["edge_id"] = edges_from.column_json(0);
                row["from_id"] = edges_from.column_json(1);
                row["to_id"] = edges_from.column_json(2);
                row["edge_type"] = edges_from.column_json(3);
                row["depth"] = depth;
                row["path"] = path;
                row["object_type"] = edges_from.column_json(4);
                row["name"] = edges_from.column_json(5);
                rows.push_back(std::move(row));
                // Only a target met for the first time is expanded, so two direct edges to it do
                // not walk its own edges twice. The path is moved last, after the row has taken
                // its copy.
                if (target && reached.insert(*target).second) next.push_back({*target, std::move(path)});
            }
            edges_from.reset();
        }
        frontier = std::move(next);
    }
    return rows;
}

// The same walk against the direction of the edges, but with one row per user and not per edge: an
// object that needs this one through two edges is listed once.
std::vector<Json> OriginStore::used_by(std::string_view object_id) {
    Statement users_of(conn(),
                       "SELECT e.from_object_id, o.object_type, o.name, o.bank_index, o.slot_index "
                       "FROM dependency_edge e LEFT JOIN object o ON o.id = e.from_object_id "
                       "WHERE e.to_object_id = ? ORDER BY e.rowid");
    std::vector<Json> rows;
    std::unordered_set<std::string> reached{std::string(object_id)};
    std::vector<std::string> frontier{std::string(object_id)};
    for (int depth = 1; depth <= kMaxWalkDepth && !frontier.empty(); ++depth) {
        std::vector<std::string> next;
        // Needed at depth 1, where reached is not asked so that an object using itself is still
        // listed; this set alone stops a second row for the same direct user there.
        std::unordered_set<std::string> listed_here;
        for (const std::string& node : frontier) {
            users_of.bind_all(node);
            while (users_of.step()) {
                std::string user = users_of.column_text(0);
                if (listed_here.contains(user)) continue;
                if (depth > 1 && reached.contains(user)) continue;
                listed_here.insert(user);
                Json row = Json::object();
                row["from_id"] = user;
                row["depth"] = depth;
                row["object_type"] = users_of.column_json(1);
                row["name"] = users_of.column_json(2);
                row["bank_index"] = users_of.column_json(3);
                row["slot_index"] = users_of.column_json(4);
                rows.push_back(std::move(row));
                // Moved away only after the row was filled. An object that uses itself is in
                // reached from the start, so it gets its row but is not walked again.
                if (reached.insert(user).second) next.push_back(std::move(user));
            }
            users_of.reset();
        }
        frontier = std::move(next);
    }
    return rows;
}

// Gathers the operations that placed the object or recorded an edge from or to it. UNION drops
// repeats, so an operation that did several of these appears once, and rows with a null
// transaction_id match nothing.
std::vector<Json> OriginStore::journey(std::string_view object_id) {
    Statement query(conn(),
                    "SELECT id, kind, summary, started_at, committed_at, user_id, undo_state FROM op_transaction "
                    "WHERE id IN (SELECT transaction_id FROM placement WHERE object_id = ?1 "
                    "UNION SELECT transaction_id FROM dependency_edge WHERE from_object_id = ?1 "
                    "UNION SELECT transaction_id FROM dependency_edge WHERE to_object_id = ?1) "
                    "ORDER BY started_at, rowid");  // equal times keep the order they were begun in
    // One value is enough: ?1 stands in all three subqueries.
    query.bind_all(object_id);
    return query.all_rows();
}

// Edges stored without a target, in the order they were added, each with the name and type of the
// object that needs it.
std::vector<Json> OriginStore::unresolved_dependencies() {
    Statement query(conn(),
                    "SELECT e.id, e.from_object_id, e.edge_type, e.detail_json, e.discovered_by, o.name AS from_name, "
                    "o.object_type AS from_type FROM dependency_edge e LEFT JOIN object o ON o.id = e.from_object_id "
                    "WHERE e.to_object_id IS NULL ORDER BY e.rowid");
    return query.all_rows();
}

// Listed in the order they were added; an object never placed, or an unknown id, gives an empty
// list.
std::vector<Json> OriginStore::placements_for(std::string_view object_id) {
    Statement query(conn(),
                    "SELECT id, object_id, dest_kind, dest_bank_index, dest_slot_index, dest_page_index, included_reason, "
                    "parent_placement_id, remap_json, transaction_id FROM placement WHERE object_id = ? ORDER BY rowid");
    query.bind_all(object_id);
    return query.all_rows();
}

}  // namespace quorvex
