// auth: the engine's user store: accounts, passwords and sign-in sessions.
//
// Users live in the table auth_user of the provenance database (same connection, one short
// transaction per call); passwords are kept only as PBKDF2-HMAC-SHA256 digests with a random
// 16-byte salt. Sessions live in memory only: a new engine process starts with none. A session
// ends on logout, after 30 minutes without activity and 12 hours after it opened; a caller that
// asks without the idle time-out (the local owner's session) is subject to neither. The first
// administrator can be created only while there is none. Sign-ins, refusals, the first
// administrator and password changes are written to the audit log. Refusals are AuthError.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "utils/faults.hpp"

namespace quorvex {

class AuditLog;
class Connection;

inline constexpr const char* ADMINISTRATOR_ROLE = "administrator";
inline constexpr std::uint32_t PBKDF2_ITERATIONS = 310'000;
// Names the lower iteration count a test build's engine hashes new passwords with (see
// engine_test_iterations).
inline constexpr const char* TEST_ITERATIONS_VARIABLE = "QUORVEX_TEST_PBKDF2_ITERATIONS";
inline constexpr std::size_t PASSWORD_SALT_BYTES = 16;
inline constexpr std::size_t PASSWORD_MIN_CHARS = 8;
inline constexpr std::chrono::minutes SESSION_IDLE_TIMEOUT{30};
inline constexpr std::chrono::hours SESSION_MAX_AGE{12};

// A user as the engine sees it.
struct User {
    std::string id;  // the user's uuid, recorded in the audit log as user_uuid
    std::string username;
    std::string role;  // "administrator" or another role name
    bool must_change_password = false;
};

// A sign-in session.
struct Session {
    std::string session_id;  // 32 lower-case hex digits (128 random bits)
    User user;
};

using AuthClock = std::function<std::chrono::steady_clock::time_point()>;

// Test settings. The engine builds its store with the defaults; only tests pass anything else.
struct AuthStoreOptions {
    AuthClock clock;                      // empty: the steady clock
    std::uint32_t test_iterations = 0;    // 0: PBKDF2_ITERATIONS
};

class AuthStore {
public:
    // Creates the table when missing.
    AuthStore(Connection& conn, AuditLog& audit, AuthStoreOptions options = {});

    // True while no first administrator exists.
    bool needs_first_run_setup();
    // AuthError once a first administrator exists, or for a blank user name or a short password.
    User create_first_admin(const std::string& username, const std::string& password);
    // Adds an account of any role (administrators' tooling and tests; the engine's requests never
    // call it). AuthError for a user name in use (letter case ignored), a blank name or a short
    // password.
    User create_user(const std::string& username, const std::string& password, const std::string& role,
                     bool must_change_password = false);

    // AuthError "Invalid user name or password." unless the password matches.
    Session login(const std::string& username, const std::string& password);
    // A session for the first administrator, without a password. AuthError when there is none.
    Session dev_login();
    void logout(const Session& session);
    // AuthError when `current` does not match or `new_password` is too short.
    void change_own_password(const User& user, const std::string& current, const std::string& new_password);

    // True when the session must no longer be accepted: ended, unknown, its user gone, or (with
    // idle_timeout) idle too long or too old.
    bool session_expired(const Session& session, bool idle_timeout);
    // Counts as activity for the idle time-out.
    void touch(const Session& session);

    // Whether `username` names an account (letter case ignored, as sign-in does).
    bool names_account(const std::string& username);
    // What the audit log and the engine log keep of a user name that names no account, which may
    // be a password typed into the wrong field: its length and a short digest keyed with this
    // installation's own secret, so that repeated attempts can be told apart and the text cannot
    // be read back or tried against a word list without the database.
    std::string unknown_name_ref(const std::string& username);
    // The same length and keyed digest for any value of a refused request that may hold a typed
    // secret (a sign-in spelt otherwise, an unknown method): "(withheld: N characters, digest …)".
    std::string withheld_ref(const std::string& text);

private:
    struct SessionState {
        std::string user_id;
        std::chrono::steady_clock::time_point opened;
        std::chrono::steady_clock::time_point last_seen;
    };

    std::chrono::steady_clock::time_point now() const;
    std::uint32_t iterations() const;
    std::optional<User> find_user_by_name(const std::string& username);
    std::optional<User> find_user_by_id(const std::string& user_id);
    User insert_user(const std::string& username, const std::string& password, const std::string& role,
                     bool must_change_password, bool first_admin);
    Session open_session(const User& user);
    void record(const std::string& action, const std::optional<User>& user, const std::string& target,
                const std::string& summary, const std::string& outcome = "ok");

    Connection* conn_;
    AuditLog* audit_;
    AuthStoreOptions options_;
    std::string name_key_;  // the secret of unknown_name_ref, kept in the database
    std::map<std::string, SessionState, std::less<>> sessions_;
};

// The iteration count the engine's store is built with: in the unoptimised test build (Debug, where
// QUORVEX_TEST_PASSWORD_COUNT is defined), the whole number from 1 to
// PBKDF2_ITERATIONS that TEST_ITERATIONS_VARIABLE holds, so that the hundreds of engines a test run
// starts do not each spend most of a second on one digest; otherwise (unset, anything else, and
// always in any other build) 0, the real count. Each record keeps its own count, so a password
// stored with fewer still verifies.
std::uint32_t engine_test_iterations();

// PBKDF2-HMAC-SHA256 of the password, 32 bytes as lower-case hex.
std::string password_digest(std::string_view password, std::string_view salt_hex, std::uint32_t iterations);

}  // namespace quorvex
