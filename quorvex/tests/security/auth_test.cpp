/*
 * Runs AuthStore against a real store file, with an audit log beside it and, in most tests, a
 * clock that moves when the test says so. A table of cases takes the operations through success
 * and refusal, each on its own fixture, comparing the exact AuthError message where one is
 * expected. Session cases move the clock to tell the idle limit from the limit on a session's
 * whole age. The remaining tests read the auth_user table and the audit log directly to see what
 * the operations left behind.
 */
#include "security/auth.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "support/engine/store_file.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
using Clock = std::chrono::steady_clock;

// The store's clock is a lambda that reads now through this, so a fixture must stay where it was
// built: in a copy, the lambda would still read the old object's now. db and audit come before
// store because store is built from them.
struct StoreFixture {
    TempDir temp;
    OriginStore db = testkit::store_at(temp / "project.brndb", "1.0.0.0");
    AuditLog audit{db.conn(), temp / "audit.head", "1.0.0.0"};
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    // 1000 is the number of hashing iterations, far below the default tested further down, so each
    // password costs much less work here.
    AuthStore store{db.conn(), audit, AuthStoreOptions{[this] { return now; }, 1000}};
};

// Each store operation once where it succeeds and once where it refuses.
TEST(AuthStore, OperationsSucceedAndRefuseAsTheEngineReliesOn) {
    struct Case {
        const char* name;
        bool with_admin;  // "root"/"secret-pass" exists first
        std::function<void(StoreFixture&)> call;
        const char* refusal;  // AuthError message, or nullptr for success
    };
    // The two refused logins expect the same words, so the reply does not tell whether a user name
    // exists. A name of two spaces counts as blank.
    const Case cases[] = {
        {"needs setup on a new store", false, [](StoreFixture& f) { EXPECT_TRUE(f.store.needs_first_run_setup()); },
         nullptr},
        {"needs no setup once an administrator exists", true,
         [](StoreFixture& f) { EXPECT_FALSE(f.store.needs_first_run_setup()); }, nullptr},
        {"first administrator", false,
         [](StoreFixture& f) {
             User user = f.store.create_first_admin("root", "secret-pass");
             EXPECT_EQ(user.username, "root");
             EXPECT_EQ(user.role, "administrator");
         },
         nullptr},
        {"second first administrator", true, [](StoreFixture& f) { f.store.create_first_admin("eve", "whatever-1"); },
         "An administrator already exists."},
        {"first administrator with a short password", false,
         [](StoreFixture& f) { f.store.create_first_admin("root", "short"); },
         "The password must have at least 8 characters."},
        {"first administrator with a blank name", false,
         [](StoreFixture& f) { f.store.create_first_admin("  ", "long-enough"); }, "A user name is required."},
        {"login", true,
         [](StoreFixture& f) {
             Session session = f.store.login("root", "secret-pass");
             // The length is all that is fixed about the id, as its value is not known beforehand.
             EXPECT_EQ(session.session_id.size(), 32u);
             EXPECT_EQ(session.user.username, "root");
             EXPECT_FALSE(f.store.session_expired(session, true));
         },
         nullptr},
        {"login with a wrong password", true, [](StoreFixture& f) { f.store.login("root", "secret-pasS"); },
         "Invalid user name or password."},
        {"login of an unknown user", true, [](StoreFixture& f) { f.store.login("nobody", "secret-pass"); },
         "Invalid user name or password."},
        {"dev login opens the first administrator", true,
         [](StoreFixture& f) {
             // With two administrators present, dev_login() has a choice to make and must take the
             // one created first.
             f.store.create_user("second", "another-pass", "administrator");
             EXPECT_EQ(f.store.dev_login().user.username, "root");
         },
         nullptr},
        {"dev login without an administrator", false, [](StoreFixture& f) { f.store.dev_login(); },
         "There is no administrator to sign in yet."},
        {"logout ends the session", true,
         [](StoreFixture& f) {
             Session session = f.store.login("root", "secret-pass");
             f.store.logout(session);
             // Asked without the idle time-out and with the clock unmoved, so the logout alone can
             // have ended the session.
             EXPECT_TRUE(f.store.session_expired(session, false));
         },
         nullptr},
        {"change own password", true,
         [](StoreFixture& f) {
             Session session = f.store.login("root", "secret-pass");
             f.store.change_own_password(session.user, "secret-pass", "newer-pass");
             // Both halves matter: the new password has to work and the old one has to stop
             // working.
             EXPECT_NO_THROW(f.store.login("root", "newer-pass"));
             EXPECT_THROW(f.store.login("root", "secret-pass"), AuthError);
         },
         nullptr},
        {"change own password with a wrong current one", true,
         [](StoreFixture& f) {
             // This login has to succeed; its refusal has other words and would fail the case on
             // the message.
             Session session = f.store.login("root", "secret-pass");
             f.store.change_own_password(session.user, "wrong-pass", "newer-pass");
         },
         "The current password is not correct."},
        {"touch keeps an active session alive", true,
         [](StoreFixture& f) {
             Session session = f.store.login("root", "secret-pass");
             // Four steps of 20 minutes make 80, well past the 31 that end an idle session below.
             // The session lives on because each touch() starts the idle time afresh.
             for (int i = 0; i < 4; ++i) {
                 f.now += std::chrono::minutes(20);
                 f.store.touch(session);
             }
             EXPECT_FALSE(f.store.session_expired(session, true));
         },
         nullptr},
        {"an idle session expires", true,
         [](StoreFixture& f) {
             Session session = f.store.login("root", "secret-pass");
             f.now += std::chrono::minutes(31);
             // This question comes first because it applies the idle limit. The next one leaves
             // that limit out, so its answer shows that the expiry was remembered.
             EXPECT_TRUE(f.store.session_expired(session, true));
             // Once expired it stays ended, asked either way.
             EXPECT_TRUE(f.store.session_expired(session, false));
         },
         nullptr},
        {"idleness alone never ends a session asked without the idle time-out", true,
         [](StoreFixture& f) {
             Session session = f.store.dev_login();
             // 72 hours is also beyond the twelve of the next case, so neither limit ends this
             // dev_login() session when asked with false.
             f.now += std::chrono::hours(72);
             EXPECT_FALSE(f.store.session_expired(session, false));
         },
         nullptr},
        {"an active session ends after twelve hours", true,
         [](StoreFixture& f) {
             Session session = f.store.login("root", "secret-pass");
             // 26 steps of 29 minutes make 754, past the 720 of twelve hours. No gap reaches the
             // 31 minutes of the idle case, so it is the session's age that ends it, whatever
             // touch() does.
             for (int i = 0; i < 26; ++i) {
                 f.now += std::chrono::minutes(29);
                 f.store.touch(session);
             }
             EXPECT_TRUE(f.store.session_expired(session, true));
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture fixture;
        // Done outside the try below, so a failure while setting up cannot pass for the expected
        // refusal.
        if (c.with_admin) fixture.store.create_first_admin("root", "secret-pass");
        if (!c.refusal) {
            // A case that should succeed makes its checks inside its own call; here it only must
            // not throw.
            EXPECT_NO_THROW(c.call(fixture));
            continue;
        }
        try {
            c.call(fixture);
            // Reached when the call returned normally although a refusal was expected.
            ADD_FAILURE() << "no refusal";
        } catch (const AuthError& fault) {
            EXPECT_STREQ(fault.what(), c.refusal);
        }
    }
}

TEST(AuthStore, PasswordsAreStoredOnlyAsSaltedDigests) {
    StoreFixture fixture;
    fixture.store.create_first_admin("root", "secret-pass");
    fixture.store.create_user("other", "secret-pass", "user");
    // Reads the table itself, since the store's own methods would not show what is kept on disk.
    Statement rows(fixture.db.conn(), "SELECT password_hash, password_salt, password_iterations FROM auth_user");
    std::vector<std::string> hashes;
    while (rows.step()) {
        std::string hash = rows.column_text(0);
        EXPECT_EQ(hash.size(), 64u);
        EXPECT_EQ(rows.column_text(1).size(), 32u);
        EXPECT_EQ(rows.column_int(2), 1000);
        // Digesting the password again with the stored salt gives the stored hash, so the row
        // holds what a login needs to check it.
        EXPECT_EQ(hash, password_digest("secret-pass", rows.column_text(1), 1000));
        hashes.push_back(hash);
    }
    // Stops the test here if a row is missing, as the next line indexes both hashes.
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_NE(hashes[0], hashes[1]);  // same password, different salts
}

TEST(AuthStore, TheEngineDefaultHashesWithAtLeast200000Iterations) {
    TempDir temp;
    OriginStore db = testkit::store_at(temp / "project.brndb", "1.0.0.0");
    AuditLog audit(db.conn(), temp / "audit.head", "1.0.0.0");
    // No options are passed, so the store uses its default iteration count, unlike the fixture's
    // 1000.
    AuthStore store(db.conn(), audit);
    store.create_first_admin("root", "secret-pass");
    Statement row(db.conn(), "SELECT password_iterations FROM auth_user");
    ASSERT_TRUE(row.step());
    // The first check sets a floor and the second ties the row to the constant, so lowering
    // PBKDF2_ITERATIONS below 200'000 fails the test.
    EXPECT_GE(row.column_int(0), 200'000);
    EXPECT_EQ(row.column_int(0), PBKDF2_ITERATIONS);
}

TEST(AuthStore, UserNamesAreUniqueWithoutRegardToLetterCase) {
    StoreFixture fixture;
    fixture.store.create_first_admin("Root", "secret-pass");
    EXPECT_THROW(fixture.store.create_user("root", "secret-pass", "user"), AuthError);
    // Any letter case signs in, but the name comes back as it was first written.
    EXPECT_EQ(fixture.store.login("ROOT", "secret-pass").user.username, "Root");
}

TEST(AuthStore, SignInsAndRefusalsAreAudited) {
    StoreFixture fixture;
    fixture.store.create_first_admin("root", "secret-pass");
    fixture.store.login("root", "secret-pass");
    EXPECT_THROW(fixture.store.login("root", "nope-nope"), AuthError);
    // Newest first: the failed login, the good one, then the creation. The limit of 10 is above
    // the 3 expected, so a surplus event would show.
    auto events = fixture.audit.events(10);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].action_type, "auth_login");
    // The refused login threw, yet its event must be in the log.
    EXPECT_EQ(events[0].outcome, "failed");
    EXPECT_EQ(events[1].outcome, "ok");
    EXPECT_EQ(events[2].action_type, "auth_create_first_admin");
    EXPECT_TRUE(fixture.audit.verify().ok);
}

}  // namespace
}  // namespace quorvex
