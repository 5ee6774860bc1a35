// sqlite_db: the engine's only door to SQLite.
//
// Connection owns one database connection; Statement compiles one SQL statement, binds values by
// position (values are never formatted into SQL text) and reads rows; Savepoint is a nested commit
// scope that rolls back in its destructor unless released, so one component never commits or
// rolls back another's work. Faults of the database become DatabaseError (IntegrityError for a
// violated constraint, OperationalError for locks, I/O and the like). Only this layer and the file
// layer's opener (files/dir_database) include <sqlite3.h>; other layers work through these
// classes. All objects are used on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvex {

class Statement;

class DatabaseError : public EngineError {
public:
    explicit DatabaseError(const std::string& message, int result_code = 0, int error_number = 0,
                           std::filesystem::path path = {})
        : EngineError(message), result_code_(result_code), error_number_(error_number), path_(std::move(path)) {}
    const char* type_name() const noexcept override { return "DatabaseError"; }
    // SQLite's extended result code (SQLITE_CONSTRAINT_FOREIGNKEY, ...), 0 when none.
    int result_code() const noexcept { return result_code_; }
    // The computer's fault the database met under it (EIO, ENODEV, EMFILE, ...), 0 for any other.
    int error_number() const noexcept { return error_number_; }
    // The database file, when the fault is the computer's.
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    int result_code_;
    int error_number_;
    std::filesystem::path path_;
};

QUORVEX_FAULT(IntegrityError, DatabaseError)
QUORVEX_FAULT(OperationalError, DatabaseError)

// The disk under the database filled up: the computer's fault, for the user to mend, told as the
// protocol tells a full disk (NotEnoughSpace), in the words it says so in everywhere.
class DatabaseFull : public OperationalError {
public:
    using OperationalError::OperationalError;
    const char* type_name() const noexcept override { return "NotEnoughSpace"; }
    FaultFamilyKind family() const noexcept override { return FaultFamilyKind::Value; }
};

// Throws the fault for SQLite's extended `result_code`, met on the database file `database` with
// the system's `error_number` beneath (sqlite3_system_errno): the computer's faults as the
// computer's (a full disk as DatabaseFull, no memory as std::bad_alloc, a drive gone or out of
// open files as an OperationalError carrying the system's number), a violated constraint as
// IntegrityError, damage as DatabaseError, anything else as OperationalError with `message`.
[[noreturn]] void throw_database_fault(int result_code, int error_number, const std::string& message,
                                       const std::filesystem::path& database);

class Connection {
public:
    // Opens (creating when missing) the database file `name` in the held folder `folder`, through
    // its descriptor (open_database, files/dir_database), with a busy wait of a few seconds. The
    // connection keeps a descriptor of the folder for as long as it is open.
    Connection(const Dir& folder, const std::filesystem::path& name);
    // The database file at `path`, its folder held as it is opened (open_named_folder) and the file
    // opened through it as above: for tools and tests that name a database by its path.
    explicit Connection(const std::filesystem::path& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The raw handle for code of this layer; non-owning, null after close().
    sqlite3* handle() const noexcept { return db_; }
    bool is_open() const noexcept { return db_ != nullptr; }
    void close() noexcept;

    // Runs SQL text without parameters (pragmas, schema scripts); several statements allowed.
    void exec(std::string_view sql);
    // A statement compiled once per connection and kept, reset and without bindings. For writers
    // that bind, run and reset at once; never hold one across calls that may use it too.
    Statement& cached(std::string_view sql);
    // True while a transaction is open on the connection.
    bool in_transaction() const noexcept;

    // Throws the fault for a SQLite result code, with the connection's message.
    [[noreturn]] void raise(int result_code) const;

private:
    friend class Savepoint;
    Dir folder_;  // held while the database is open: its files are reached through it
    std::filesystem::path shown_;  // the database file, as words
    sqlite3* db_ = nullptr;
    unsigned savepoint_depth_ = 0;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1.
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::optional<std::string>& value);
    // Binds a text without copying it: it must stay as it is until the statement is reset (run()
    // resets), which saves a copy per text where many rows are written.
    Statement& bind_lent(int index, std::string_view value);

    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Values>
    Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances; true when a row is ready to read.
    bool step();
    // Steps to the end and resets (for writing statements).
    void run();
    // Ready to run again with new values.
    void reset() noexcept;

    int column_count() const noexcept;
    std::string column_name(int column) const;
    bool is_null(int column) const noexcept;
    std::int64_t column_int(int column) const noexcept;
    std::string column_text(int column) const;
    std::optional<std::string> column_optional_text(int column) const;
    // The value in its stored kind: null, whole number, float or text.
    Json column_json(int column) const;
    // The current row as an object of column name -> value, in column order.
    Json row() const;
    // Every remaining row.
    std::vector<Json> all_rows();

private:
    Connection* connection_;
    sqlite3_stmt* statement_ = nullptr;
};

// A statement of the connection's cache lent for one use, reset with its bindings cleared when
// the use ends, however it ends: a read left stepping would keep its transaction open. For
// statements run often, whose compiling would cost more than their run.
class CachedStatement {
public:
    CachedStatement(Connection& connection, std::string_view sql) : statement_(&connection.cached(sql)) {}
    // One kept by its caller instead (a statement more than one thread takes in turn).
    explicit CachedStatement(Statement& kept) : statement_(&kept) {}
    ~CachedStatement() { statement_->reset(); }
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    Statement& operator*() const noexcept { return *statement_; }
    Statement* operator->() const noexcept { return statement_; }

private:
    Statement* statement_;
};

// A nested commit scope. The outermost scope on a connection begins the transaction and its
// release() commits; an inner scope's release() folds its changes into the enclosing one.
// Destroying an unreleased scope rolls back exactly its own changes (and never throws).
class Savepoint {
public:
    explicit Savepoint(Connection& connection);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release();

private:
    Connection* connection_;
    std::string name_;
    bool finished_ = false;
};

}  // namespace quorvex
