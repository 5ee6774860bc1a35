/*
 * Keeps user accounts in SQLite with salted PBKDF2 digests, and open sessions in memory, so that a
 * restart ends every session. Account creation runs through insert_user, sign-ins through
 * open_session, and both report to the audit log through record. AuditLog::append refuses an open
 * transaction, so methods that change an account release their savepoint before they call record.
 * A caller holding a session asks session_expired first and calls touch afterwards, since touch
 * restarts the idle time.
 */
#include "security/auth.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "security/audit.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/byte_text.hpp"
#include "utils/text_format.hpp"
#include "utils/secure_random.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// NOCASE makes Anna and anna the same account, both for the UNIQUE rule and for lookups by name;
// SQLite folds only ASCII letters this way. The partial index covers only rows with first_admin =
// 1, so a second such row is refused while ordinary users are not affected.
constexpr std::string_view kAuthSchema = R"sql(
CREATE TABLE IF NOT EXISTS auth_user (
    id TEXT PRIMARY KEY,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    role TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    password_salt TEXT NOT NULL,
    password_iterations INTEGER NOT NULL,
    must_change_password INTEGER NOT NULL DEFAULT 0,
    first_admin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    password_changed_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_auth_user_first_admin ON auth_user(first_admin) WHERE first_admin = 1;
CREATE TABLE IF NOT EXISTS auth_name_key (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    secret TEXT NOT NULL
);
)sql";

// read_user depends on this order. login appends three password columns, which therefore sit at
// positions 4 to 6.
constexpr std::string_view kUserColumns = "id, username, role, must_change_password";

// One text for an unknown name and a wrong password, so the reply does not tell which of the two
// it was.
const char kBadCredentials[] = "Invalid user name or password.";

User read_user(const Statement& row) {
    return User{row.column_text(0), row.column_text(1), row.column_text(2), row.column_int(3) != 0};
}

// Only tests the name: one made of nothing but white space is refused, and an accepted one is
// stored as typed.
void check_username(const std::string& username) {
    if (strip_unicode(username).empty()) throw AuthError("A user name is required.");
}

// The minimum is counted in characters, not bytes, so accented letters do not count double.
void check_password(const std::string& password) {
    if (utf8_length(password) < PASSWORD_MIN_CHARS)
        throw AuthError("The password must have at least " + std::to_string(PASSWORD_MIN_CHARS) + " characters.");
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. The sizes are compared
// first because it reads the same number of bytes from both sides.
bool same_text(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// What is needed to check a password against its row. The iteration count belongs to the row, so
// digests made with an older count still match after the default changes.
struct StoredPassword {
    std::string hash;
    std::string salt;
    std::uint32_t iterations = 0;
};

}  // namespace

// The salt goes in as its hex text, not decoded to bytes; decoding it would make the stored
// digests stop matching. The 32 bytes of output become 64 hex characters.
std::string password_digest(std::string_view password, std::string_view salt_hex, std::uint32_t iterations) {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt_hex.data()), static_cast<int>(salt_hex.size()),
                          static_cast<int>(iterations), EVP_sha256(), sizeof out, out) != 1)
        throw RuntimeError("PBKDF2 failed");
    return hex_text(ByteView(out, sizeof out));
}

// Returns 0 for "not set", which iterations() reads as the normal count. Builds without
// QUORVEX_TEST_PASSWORD_COUNT do not look at the environment at all.
std::uint32_t engine_test_iterations() {
#ifdef QUORVEX_TEST_PASSWORD_COUNT
    const char* text = std::getenv(TEST_ITERATIONS_VARIABLE);
    if (!text) return 0;
    const char* end = text + std::strlen(text);
    std::uint32_t count = 0;
    const auto [stop, fault] = std::from_chars(text, end, count);
    // The whole text has to be a number from 1 up to the normal count: "12" gives 12, while "12x",
    // "0" and an empty value give 0. The variable can thus lower the work but not raise it.
    if (fault == std::errc() && stop == end && count >= 1 && count <= PBKDF2_ITERATIONS) return count;
#endif
    return 0;
}

AuthStore::AuthStore(Connection& conn, AuditLog& audit, AuthStoreOptions options)
    : conn_(&conn), audit_(&audit), options_(std::move(options)) {
    Savepoint scope(*conn_);
    conn_->exec(kAuthSchema);
    // A new secret is drawn at each start, but OR IGNORE keeps the one already stored. Digests of
    // names in the audit log can therefore be compared across restarts.
    Statement(*conn_, "INSERT OR IGNORE INTO auth_name_key(id, secret) VALUES (1, ?)")
        .bind_all(hex_text(secure_random_bytes(32)))
        .run();
    {
        Statement key(*conn_, "SELECT secret FROM auth_name_key WHERE id = 1");
        if (key.step()) name_key_ = key.column_text(0);
    }
    scope.release();
}

bool AuthStore::names_account(const std::string& username) { return find_user_by_name(username).has_value(); }

// Keeps the typed text out of the log, where a password entered in the name field would otherwise
// stay readable. The same text gives the same 12 hex digits, so repeated attempts can be matched,
// and the secret key prevents checking guesses with the log alone. Case counts here, unlike in the
// account lookup.
std::string AuthStore::unknown_name_ref(const std::string& username) {
    return "(no such account: " + std::to_string(utf8_length(username)) + " characters, digest " +
           sha256_hex(name_key_ + username).substr(0, 12) + ")";
}

std::string AuthStore::withheld_ref(const std::string& text) {
    return "(withheld: " + std::to_string(utf8_length(text)) + " characters, digest " +
           sha256_hex(name_key_ + text).substr(0, 12) + ")";
}

// A steady clock does not move with changes to the system time, so session ages stay right when
// the clock is set.
std::chrono::steady_clock::time_point AuthStore::now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

std::uint32_t AuthStore::iterations() const {
    return options_.test_iterations ? options_.test_iterations : PBKDF2_ITERATIONS;
}

std::optional<User> AuthStore::find_user_by_name(const std::string& username) {
    Statement query(*conn_, "SELECT " + std::string(kUserColumns) + " FROM auth_user WHERE username = ?");
    query.bind_all(username);
    if (!query.step()) return std::nullopt;
    return read_user(query);
}

std::optional<User> AuthStore::find_user_by_id(const std::string& user_id) {
    // Asked by every request's session check, so compiled once.
    CachedStatement query(*conn_, "SELECT " + std::string(kUserColumns) + " FROM auth_user WHERE id = ?");
    query->bind_all(user_id);
    if (!query->step()) return std::nullopt;
    return read_user(*query);
}

// Looks at the first_admin mark, not at the role, so an administrator made by create_user does not
// count as the first one.
bool AuthStore::needs_first_run_setup() {
    Statement query(*conn_, "SELECT COUNT(*) FROM auth_user WHERE first_admin = 1");
    return query.step() && query.column_int(0) == 0;
}

User AuthStore::insert_user(const std::string& username, const std::string& password, const std::string& role,
                            bool must_change_password, bool first_admin) {
    check_username(username);
    check_password(password);
    // Refuses a taken name before the costly digest is computed; the check inside the savepoint
    // below is the one that decides.
    if (find_user_by_name(username)) throw AuthError("The user name " + quoted_text(username) + " is already in use.");
    std::string salt = hex_text(secure_random_bytes(PASSWORD_SALT_BYTES));
    std::string hash = password_digest(password, salt, iterations());
    User user{new_uuid(), username, role, must_change_password};
    Savepoint scope(*conn_);
    // Checked again inside the transaction: the slow digest ran outside it.
    if (first_admin && !needs_first_run_setup()) throw AuthError("An administrator already exists.");
    if (find_user_by_name(username)) throw AuthError("The user name " + quoted_text(username) + " is already in use.");
    Statement(*conn_,
              "INSERT INTO auth_user(id, username, role, password_hash, password_salt, password_iterations, "
              "must_change_password, first_admin, created_at) VALUES (?,?,?,?,?,?,?,?,?)")
        .bind_all(user.id, user.username, user.role, hash, salt, static_cast<std::int64_t>(iterations()),
                  must_change_password ? 1 : 0, first_admin ? 1 : 0, utc_now())
        .run();
    scope.release();
    return user;
}

// The check here spares the digest when setup is already done. If two setups overlap, insert_user
// tests again inside its savepoint, and the unique index backs that up.
User AuthStore::create_first_admin(const std::string& username, const std::string& password) {
    if (!needs_first_run_setup()) throw AuthError("An administrator already exists.");
    User user = insert_user(username, password, ADMINISTRATOR_ROLE, false, true);
    record("auth_create_first_admin", user, "USER " + user.username,
           "Created the first administrator " + quoted_text(user.username));
    return user;
}

User AuthStore::create_user(const std::string& username, const std::string& password, const std::string& role,
                            bool must_change_password) {
    User user = insert_user(username, password, role, must_change_password, false);
    // No acting user is passed in, so the event names the new account only as its target.
    record("auth_create_user", std::nullopt, "USER " + user.username,
           "Created user " + quoted_text(user.username) + " with role " + quoted_text(role));
    return user;
}

// Reads the account and its digest in a block of its own, so the statement is gone before the slow
// digest and the audit write. Both refusals are audited before they throw. A pending
// must_change_password does not stop the sign-in; it travels in the session's user for the caller
// to act on.
Session AuthStore::login(const std::string& username, const std::string& password) {
    std::optional<User> user;
    StoredPassword stored;
    {
        Statement query(*conn_,
                        "SELECT " + std::string(kUserColumns) +
                            ", password_hash, password_salt, password_iterations FROM auth_user WHERE username = ?");
        query.bind_all(username);
        if (query.step()) {
            user = read_user(query);
            stored = StoredPassword{query.column_text(4), query.column_text(5),
                                    static_cast<std::uint32_t>(query.column_int(6))};
        }
    }
    if (!user) {
        // The same work as for a known user, so the answer's timing does not tell which names exist.
        password_digest(password, std::string(32, '0'), iterations());
        record("auth_login", std::nullopt, "USER " + unknown_name_ref(username), "Refused sign-in of an unknown user",
               "failed");
        throw AuthError(kBadCredentials);
    }
    // Uses the count and salt stored with the account, not the current default. The events below
    // carry the name as stored, which may differ in case from what was typed.
    if (!same_text(password_digest(password, stored.salt, stored.iterations), stored.hash)) {
        record("auth_login", user, "USER " + user->username, "Refused sign-in: wrong password", "failed");
        throw AuthError(kBadCredentials);
    }
    Session session = open_session(*user);
    record("auth_login", user, "USER " + user->username, "Signed in");
    return session;
}

// Checks no password, so deciding when it may be called is up to the caller. Its own action type
// keeps these sign-ins apart from ordinary ones in the log.
Session AuthStore::dev_login() {
    std::optional<User> user;
    {
        Statement query(*conn_, "SELECT " + std::string(kUserColumns) + " FROM auth_user WHERE first_admin = 1");
        if (query.step()) user = read_user(query);
    }
    if (!user) throw AuthError("There is no administrator to sign in yet.");
    Session session = open_session(*user);
    record("auth_dev_login", user, "USER " + user->username, "Signed in without a password");
    return session;
}

// The id is 16 random bytes, written as 32 hex characters. The returned session holds a copy of
// the user as of sign-in, while the map keeps only the user's id and two times that start out
// equal.
Session AuthStore::open_session(const User& user) {
    Session session{hex_text(secure_random_bytes(16)), user};
    auto moment = now();
    sessions_[session.session_id] = SessionState{user.id, moment, moment};
    return session;
}

void AuthStore::logout(const Session& session) {
    // A session that has already ended erases nothing and returns here, so one sign-out leaves one
    // event.
    if (sessions_.erase(session.session_id) == 0) return;
    record("auth_logout", session.user, "USER " + session.user.username, "Signed out");
}

// The current password is proved before the new one is looked at, and a wrong one is audited. The
// new digest gets a fresh salt and today's iteration count, so a change also moves an older
// account to the current cost.
void AuthStore::change_own_password(const User& user, const std::string& current, const std::string& new_password) {
    StoredPassword stored;
    {
        Statement query(*conn_, "SELECT password_hash, password_salt, password_iterations FROM auth_user WHERE id = ?");
        query.bind_all(user.id);
        if (!query.step()) throw AuthError("This account no longer exists.");
        stored = StoredPassword{query.column_text(0), query.column_text(1),
                                static_cast<std::uint32_t>(query.column_int(2))};
    }
    if (!same_text(password_digest(current, stored.salt, stored.iterations), stored.hash)) {
        record("auth_change_password", user, "USER " + user.username, "Refused password change: wrong password",
               "failed");
        throw AuthError("The current password is not correct.");
    }
    check_password(new_password);
    std::string salt = hex_text(secure_random_bytes(PASSWORD_SALT_BYTES));
    std::string hash = password_digest(new_password, salt, iterations());
    Savepoint scope(*conn_);
    Statement(*conn_,
              "UPDATE auth_user SET password_hash = ?, password_salt = ?, password_iterations = ?, "
              "must_change_password = 0, password_changed_at = ? WHERE id = ?")
        .bind_all(hash, salt, static_cast<std::int64_t>(iterations()), utc_now(), user.id)
        .run();
    scope.release();
    record("auth_change_password", user, "USER " + user.username, "Changed own password");
}

// Also true for a session that is not in the map, such as one already signed out. The account is
// looked up on each call, so deleting it ends its sessions at their next check. Both time limits
// apply only with idle_timeout, and a session idle for exactly the limit is still valid. An
// expired one is erased and cannot come back.
bool AuthStore::session_expired(const Session& session, bool idle_timeout) {
    auto found = sessions_.find(session.session_id);
    if (found == sessions_.end()) return true;
    bool expired = !find_user_by_id(found->second.user_id).has_value();
    if (!expired && idle_timeout) {
        auto moment = now();
        expired = moment - found->second.last_seen > SESSION_IDLE_TIMEOUT || moment - found->second.opened > SESSION_MAX_AGE;
    }
    if (expired) sessions_.erase(found);
    return expired;
}

// Moves only last_seen; opened stays, so steady use does not extend a session past
// SESSION_MAX_AGE. A session no longer in the map is ignored rather than made again.
void AuthStore::touch(const Session& session) {
    auto found = sessions_.find(session.session_id);
    if (found != sessions_.end()) found->second.last_seen = now();
}

// Must be called with no transaction open, or append throws. Without a user the event has no user
// id and an empty role.
void AuthStore::record(const std::string& action, const std::optional<User>& user, const std::string& target,
                       const std::string& summary, const std::string& outcome) {
    AuditEntry entry;
    entry.action_type = action;
    if (user) {
        entry.user_uuid = user->id;
        entry.role = user->role;
    }
    entry.target_ref = target;
    entry.after_summary = summary;
    entry.outcome = outcome;
    audit_->append(entry);
}

}  // namespace quorvex
