// origin_store: the provenance database project.brndb.
//
// OriginStore owns the one SQLite connection of the engine process (WAL, synchronous=NORMAL,
// foreign keys on). It records imported packages and files, objects, dependency edges, placements,
// operations (op_transaction with undo state) and import runs, and answers where an object came
// from, what it needs, what needs it, which operations touched it and where it was placed.
// Every writer runs in its own nested commit scope (a SAVEPOINT): alone it commits at once; inside
// a caller's scope it folds into that scope, so bulk inserts become one transaction and no writer
// ever commits or rolls back someone else's work. No transaction is left open between calls.
// The engine host opens it on <data>/project.brndb and shares conn() with the audit log and the
// user store. Opening an existing file of ours reads it whole first (PRAGMA quick_check, each of its
// tables), then copies it beside it (online backup API), each copy read back the same way before it
// takes its name: the day's first start makes the day's copy (the newest 14 kept), and every start
// and clean end a copy of its own (the newest 4 kept), so the newest copy is at most one start old.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/sqlite_db.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

inline constexpr int SCHEMA_VERSION = 1;
// The schema script: 11 tables and 9 indexes, every statement "IF NOT EXISTS".
extern const std::string_view SCHEMA;

// A random version-4 UUID, 36 characters, lower-case.
std::string new_uuid();
// The current UTC time with exactly three millisecond digits (cut, not rounded) and the offset
// +00:00: "2025-03-14T09:26:53.120+00:00".
std::string utc_now();

// Names one object row. No store operation takes or returns it.
struct ObjectRef {
    std::string object_id;
    std::string object_type;
    std::string name;
    std::int64_t bank_index = -1;
    std::int64_t slot_index = -1;
};

// Arguments of the writers (pass with designated initializers). A Json map left null or empty is
// stored as "{}".
struct NewSourcePackage {
    std::string name;
    std::string root_path;
    std::optional<std::string> imported_by;
    std::optional<std::string> session_id;  // an import_session id
    std::string notes;
};

struct NewSourceFile {
    std::string package_id;
    std::string filename;
    std::string full_path;
    std::string file_type;
    std::int64_t size_bytes = 0;
    std::string sha256;
    std::string parser_version;
};

struct NewObject {
    std::optional<std::string> source_file_id;
    std::string object_type;
    std::string name;
    std::string bank_label;
    std::int64_t bank_index = -1;
    std::int64_t slot_index = -1;
    std::int64_t page_index = -1;
    std::string content_fp;
    std::int64_t byte_offset = -1;
    std::int64_t byte_size = -1;
    Json extra;
};

struct NewDependencyEdge {
    std::string from_object_id;
    std::optional<std::string> to_object_id;  // absent: an unresolved dependency
    std::string edge_type;
    std::string discovered_by;
    Json detail;
    std::optional<std::string> transaction_id;
};

struct NewPlacement {
    std::string object_id;
    std::string dest_kind;
    std::int64_t dest_bank_index = -1;
    std::int64_t dest_slot_index = -1;
    std::int64_t dest_page_index = -1;
    std::string included_reason = "explicit";  // "explicit", "dependency" or "substitute"
    std::optional<std::string> parent_placement_id;
    Json remap;
    std::optional<std::string> transaction_id;
};

// The database file is damaged (not a database, a page broken anywhere in it, emptied while its
// copies hold data), another program's, or a folder. The message is the sentence for the user: the
// file, the newest copy beside it that reads whole (passes the check the database must pass at
// start), and what to do.
QUORVEX_FAULT(DatabaseDamaged, DatabaseError)

class OriginStore {
public:
    // Opens the connection to the database in the folder held as `folder` (the data folder, held
    // from the start), `path` the database's whole path there (for words), checks or creates the
    // schema and copies an existing file of ours (the day's copy, the start's): every file beside
    // it is judged, copied, renamed and removed through that descriptor. RuntimeError for a schema
    // newer than SCHEMA_VERSION; DatabaseDamaged for a damaged file, a file with tables but no
    // schema_info, an empty one while a copy holds data, or a folder, each left as it was; other
    // database and file faults pass through.
    OriginStore(Dir folder, std::filesystem::path path, std::string app_version);
    ~OriginStore();
    OriginStore(const OriginStore&) = delete;
    OriginStore& operator=(const OriginStore&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& app_version() const noexcept { return app_version_; }
    // The shared connection (non-owning). Rows read by column name through Statement::row().
    // RuntimeError after close().
    Connection& conn();
    // Closes the connection; nothing is pending, every writer has committed already.
    void close() noexcept;
    // The copy of a clean end beside the database. File and database faults reach the caller.
    void keep_copy_at_end();
    // Why this start's copy could not be made (a full disk, say); empty when it was, or none was due.
    const std::string& start_copy_fault() const noexcept { return start_copy_fault_; }
    // The sentence for the user when the database was not in its folder while copies of an earlier
    // one stand beside it (moved out, as the refusal of a damaged one offers): this start made a new,
    // empty one, and the copies stay. Empty at any other start.
    const std::string& started_afresh() const noexcept { return started_afresh_; }

    // ---- Operation records and import runs (the interface of the audited-operation component).
    // Inserts and commits an op_transaction row (committed_at null, undo_state "committed").
    std::string begin_transaction(std::string_view kind, const std::optional<std::string>& user_id,
                                  const std::optional<std::string>& session_id, std::string_view summary = "");
    // Sets committed_at; a summary (the empty text included) replaces the one given at the start.
    void commit_transaction(std::string_view txn_id, const std::optional<std::string>& summary = std::nullopt);
    // ValueError "invalid undo state '<state>'" unless "committed", "undone" or "redone".
    void set_undo_state(std::string_view txn_id, std::string_view state);
    std::string start_import_session(const std::optional<std::string>& user_id);
    void finish_import_session(std::string_view session_id);

    // ---- Record writers; each returns the new row's id.
    std::string add_source_package(const NewSourcePackage& package);
    std::string add_source_file(const NewSourceFile& file);
    // Many files in one transaction; ids in the order of `files`. All or none are stored.
    std::vector<std::string> add_source_files(std::span<const NewSourceFile> files);
    std::string add_object(const NewObject& object);
    std::string add_dependency_edge(const NewDependencyEdge& edge);
    // ValueError "invalid included_reason '<reason>'" before anything is written.
    std::string add_placement(const NewPlacement& placement);

    // Removes what an operation that never committed left: its placements, then for each listed
    // object (in order) every placement of it and the object row. ValueError "a committed operation
    // keeps its rows" for a committed operation. All or nothing.
    void discard_rows_of_failed_operation(std::string_view transaction_id, const std::vector<std::string>& object_ids);

    // ---- Queries (rows as objects of column name -> value).
    // id, object_type, name, bank_label, bank_index, slot_index, filename, full_path, sha256,
    // imported_at, package_name, package_root; absent when no object has the id.
    std::optional<Json> origin(std::string_view object_id);
    // Edges followed forward: edge_id, from_id, to_id, edge_type, depth, path, object_type, name.
    // Every edge from the object is listed at depth 1; deeper, each object is reached once (by its
    // shortest chain), cycles stop, and depth never passes 32. Sorted by depth.
    std::vector<Json> dependency_tree(std::string_view object_id);
    // Users followed backwards: from_id, depth, object_type, name, bank_index, slot_index; each user
    // once, at the depth of its shortest chain (at most 32). Sorted by depth.
    std::vector<Json> used_by(std::string_view object_id);
    // Operations that placed the object or recorded an edge from or to it, once each, earliest first.
    std::vector<Json> journey(std::string_view object_id);
    // Edges without a target: id, from_object_id, edge_type, detail_json, discovered_by, from_name,
    // from_type.
    std::vector<Json> unresolved_dependencies();
    // Every placement of the object, all columns, in the order written.
    std::vector<Json> placements_for(std::string_view object_id);

private:
    enum class Damage { Broken, Empty, Foreign, Folder };
    // The day's copy when the day has none (starting only), and a copy of this start or end.
    void keep_copies(bool starting);
    // A copy beside the database as listed: its name, size and time of change.
    struct CopyFileKey {
        std::string name;
        std::uintmax_t size;
        std::int64_t changed_ns;
        std::string text() const;
    };
    // Whether the copy holds data and reads whole as the database must at start, and the sets it
    // records; each copy read once while it stays as it was.
    std::pair<bool, std::int64_t> copy_state(const CopyFileKey& copy) const;
    // The file name of the newest copy beside the database that holds data and reads whole.
    std::optional<std::string> newest_good_copy() const;
    std::string started_afresh_sentence() const;
    // Removes the temporaries of copies an earlier run left (killed while it copied).
    void sweep_copy_temporaries() const;
    // The DatabaseDamaged sentence for this file: which it is and what the user can do.
    std::string damaged_sentence(Damage damage) const;
    // The version schema_info records; none without its row.
    std::optional<std::int64_t> stored_version();
    // RuntimeError for a schema newer than SCHEMA_VERSION, before anything is written.
    void refuse_newer_schema();
    // Creates the schema of a new database (or finishes one without its version row).
    void migrate();
    void create_schema();

    std::filesystem::path path_;
    std::string app_version_;
    Dir folder_;
    std::unique_ptr<Connection> conn_;
    std::string start_copy_fault_;
    std::string started_afresh_;
    mutable std::map<std::string, std::pair<bool, std::int64_t>> checked_copies_;
};

}  // namespace quorvex
