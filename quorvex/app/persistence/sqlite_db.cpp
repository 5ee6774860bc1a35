/*
 * Opens a database through a descriptor of its folder, runs SQL on it through compiled statements
 * and nests commit scopes as savepoints. A failing call goes through Connection::raise to
 * throw_database_fault, which picks the exception type from SQLite's result code and the system's
 * error number. Savepoints take their SAVEPOINT and RELEASE statements from the connection's cache
 * and share its depth counter, so scopes must end in the reverse order of their start. Closing the
 * connection drops the cached statements, after which references to them are invalid.
 */
#include "persistence/sqlite_db.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <new>
#include <string>

#include "files/database/dir_database.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The system's faults that are the computer's, never the database's: a drive gone or failing, out
// of open files.
bool computers_fault(int error_number) noexcept {
    return is_drive_gone_number(error_number) || is_out_of_open_files(error_number);
}

}  // namespace

void throw_database_fault(int result_code, int error_number, const std::string& message,
                          const std::filesystem::path& database) {
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_FOREIGNKEY is 787,
    // and 787 & 0xFF gives 19, SQLITE_CONSTRAINT.
    const int primary = result_code & 0xFF;
    // The system's number is only the fault's own where the library met the system.
    const bool met_the_system = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
    // SQLite keeps the number of an earlier failed system call, so without this a constraint fault
    // after an old ENOSPC would be reported as a full disk.
    if (!met_the_system) error_number = 0;
    // Memory and disk space are tested before the switch because they can also arrive as an I/O
    // error with ENOMEM or ENOSPC beneath, which the default branch would turn into a plain
    // OperationalError.
    if (primary == SQLITE_NOMEM || result_code == SQLITE_IOERR_NOMEM || error_number == ENOMEM) throw std::bad_alloc();
    if (primary == SQLITE_FULL || error_number == ENOSPC || error_number == EDQUOT)
        throw DatabaseFull(disk_filled_up_message(database.parent_path().string()), result_code, error_number, database);
    switch (primary) {
    case SQLITE_CONSTRAINT: throw IntegrityError(message, result_code);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: throw DatabaseError(message, result_code);
    default:
        if (computers_fault(error_number)) throw OperationalError(message, result_code, error_number, database);
        throw OperationalError(message, result_code);
    }
}

// ---- Connection -------------------------------------------------------------------------------

Connection::Connection(const std::filesystem::path& path)
    : Connection(open_named_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")),
                 path.filename()) {}

// shown_ is computed from folder_, so folder_ must stay declared before it in the class.
Connection::Connection(const Dir& folder, const std::filesystem::path& name)
    : folder_(folder.copy()), shown_(folder_.shown_for(name)) {
    // Never through a link: a database planted as a link would have the engine write elsewhere.
    int status = open_database(folder_, name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db_);
    if (status != SQLITE_OK) {
        // Message and system number belong to the handle and must be read before it is closed.
        // SQLite may hand back a handle even when opening fails, and the destructor does not run
        // for a constructor that throws, so it is closed here.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
        const int error_number = db_ ? sqlite3_system_errno(db_) : 0;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw_database_fault(status, error_number, "unable to open database file " + shown_.string() + ": " + message,
                             shown_);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

Connection::~Connection() { close(); }

// May be called again: the destructor calls it too, and a second call finds db_ null and returns.
void Connection::close() noexcept {
    // Cached statements are finalized first, since sqlite3_close_v2 keeps the connection alive
    // behind the scenes until its last statement is gone.
    cache_.clear();
    if (!db_) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    folder_ = Dir();
}

Statement& Connection::cached(std::string_view sql) {
    // The key is the exact SQL text, so a difference in spacing compiles a second statement. A
    // text that fails to compile throws before emplace and leaves no entry.
    auto found = cache_.find(std::string(sql));
    if (found != cache_.end()) return *found->second;
    auto statement = std::make_unique<Statement>(*this, sql);
    return *cache_.emplace(std::string(sql), std::move(statement)).first->second;
}

void Connection::raise(int result_code) const {
    std::string message = db_ ? sqlite3_errmsg(db_) : "Cannot operate on a closed database.";
    if (!db_ && result_code == SQLITE_MISUSE) throw OperationalError(message, result_code);
    throw_database_fault(result_code, db_ ? sqlite3_system_errno(db_) : 0, message, shown_);
}

void Connection::exec(std::string_view sql) {
    if (!db_) raise(SQLITE_MISUSE);
    // sqlite3_exec reads up to a terminating zero, which a string_view need not have.
    std::string text(sql);
    int status = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (status != SQLITE_OK) raise(sqlite3_extended_errcode(db_));
}

bool Connection::in_transaction() const noexcept { return db_ && sqlite3_get_autocommit(db_) == 0; }

// ---- Statement --------------------------------------------------------------------------------

Statement::Statement(Connection& connection, std::string_view sql) : connection_(&connection) {
    if (!connection.handle()) connection.raise(SQLITE_MISUSE);
    // The length is passed, so the text needs no terminator. Only the first statement in it is
    // compiled; scripts go through exec().
    int status = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (status != SQLITE_OK) connection.raise(sqlite3_extended_errcode(connection.handle()));
}

Statement::~Statement() {
    if (statement_) sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept : connection_(other.connection_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) connection_->raise(sqlite3_extended_errcode(connection_->handle()));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
        connection_->raise(sqlite3_extended_errcode(connection_->handle()));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK)
        connection_->raise(sqlite3_extended_errcode(connection_->handle()));
    return *this;
}

// SQLITE_TRANSIENT makes SQLite take its own copy before the call returns, so the caller's text
// may be a temporary.
Statement& Statement::bind(int index, std::string_view value) {
    if (sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        connection_->raise(sqlite3_extended_errcode(connection_->handle()));
    return *this;
}

Statement& Statement::bind_lent(int index, std::string_view value) {
    if (sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        connection_->raise(sqlite3_extended_errcode(connection_->handle()));
    return *this;
}

// An absent value is stored as NULL, an empty string as empty text.
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

bool Statement::step() {
    int status = sqlite3_step(statement_);
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    int code = sqlite3_extended_errcode(connection_->handle());
    // Ends the failed run so that the statement holds no transaction open; its bindings stay.
    sqlite3_reset(statement_);
    connection_->raise(code);
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() noexcept {
    // The result is ignored because sqlite3_reset only repeats the failure of the last step, which
    // step() has already thrown. Clearing the bindings turns a parameter left unbound next time
    // into NULL instead of the previous value, and drops pointers from bind_lent.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int Statement::column_count() const noexcept { return sqlite3_column_count(statement_); }

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name ? name : "";
}

bool Statement::is_null(int column) const noexcept { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int(int column) const noexcept { return sqlite3_column_int64(statement_, column); }

std::string Statement::column_text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    // Asked after the text, since sqlite3_column_text may convert the value and change its size.
    // Using the size keeps zero bytes inside the text.
    int size = sqlite3_column_bytes(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Statement::column_optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_text(column);
}

Json Statement::column_json(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return column_int(column);
    case SQLITE_FLOAT: return sqlite3_column_double(statement_, column);
    default: return column_text(column);
    }
}

Json Statement::row() const {
    Json out = Json::object();
    for (int column = 0; column < column_count(); ++column) out[column_name(column)] = column_json(column);
    return out;
}

std::vector<Json> Statement::all_rows() {
    std::vector<Json> rows;
    while (step()) rows.push_back(row());
    reset();
    return rows;
}

// ---- Savepoint --------------------------------------------------------------------------------

Savepoint::Savepoint(Connection& connection) : connection_(&connection) {
    // The name follows the depth: quorvex_scope_0 outermost, quorvex_scope_1 inside it. Names
    // recur, so the cache needs just one SAVEPOINT and one RELEASE per depth.
    name_ = "quorvex_scope_" + std::to_string(connection.savepoint_depth_);
    connection.cached("SAVEPOINT " + name_).run();
    // Counted only once SAVEPOINT has succeeded; if it throws, no destructor runs to count back.
    ++connection.savepoint_depth_;
}

Savepoint::~Savepoint() {
    if (finished_) return;
    --connection_->savepoint_depth_;
    sqlite3* db = connection_->handle();
    if (!db) return;
    // A fault may already have ended the whole transaction; then there is nothing left to undo.
    if (sqlite3_get_autocommit(db) != 0) return;
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then removes
    // it and, for the outermost scope, ends the transaction. Called directly because
    // Connection::exec could throw out of a destructor.
    std::string sql = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

void Savepoint::release() {
    if (finished_) return;
    connection_->cached("RELEASE " + name_).run();
    // Set only after RELEASE succeeded: if the commit fails, the destructor still rolls back and
    // lowers the depth, once.
    finished_ = true;
    --connection_->savepoint_depth_;
}

}  // namespace quorvex
