/*
 * Runs sign-in scenarios through the request table and checks what each one leaves behind: the
 * answer, the current session and what the guards then allow. The sign-in and settings services
 * share one host, so a session opened by an auth request decides the answer to a settings or audit
 * request. Each scenario is a named list of steps run on a rig of its own, starting signed out.
 * Time passes when a step advances the rig's clock, so no test waits.
 */
#include "service/host/sign_in.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/engine/build_stamp.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/host/settings.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

// Sign-in on a new data folder, signed out; the settings requests show what the session guard
// lets through.
struct SignInRig {
    // Comes first because both services below are built from its host.
    testkit::ServiceRig rig{false};
    SignIn sign_in{rig.host()};
    Settings settings{rig.host(), rig.state()};
    testkit::Requests calls;

    // Both services bind to the same table, so a step can sign in through one and meet the guard
    // of the other.
    SignInRig() {
        sign_in.bind_handlers(calls.table);
        settings.bind_handlers(calls.table);
    }
    HostContext& host() { return rig.host(); }
    bool owner() { return rig.host().sessions().owner(); }
    Json result(std::string_view method, const Json& params = Json::object()) { return calls.result(method, params); }
    std::string call(std::string_view method, const Json& params = Json::object()) {
        return calls.outcome(method, params);
    }
};

// Builds a request object from pairs; for a repeated key the later value wins.
Json json_params(std::initializer_list<std::pair<const char*, Json>> members) {
    Json out = Json::object();
    for (const auto& [key, value] : members) out[key] = value;
    return out;
}

TEST(SignIn, SessionScenarios) {
    // The steps receive the rig as an argument rather than capturing one, which lets the loop at
    // the end supply a new rig for each case.
    struct Case {
        const char* name;
        std::function<void(SignInRig&)> steps;
    };
    const Case cases[] = {
        {"owner session on a new data folder, twice",
         [](SignInRig& f) {
             // Answered while signed out: this request has to work before any account exists.
             EXPECT_EQ(f.result("auth.needs_setup")["needsSetup"], true);
             Json first = f.result("auth.owner_session");
             std::vector<std::string> keys;
             for (const auto& [key, value] : first.items()) keys.push_back(key);
             EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "username", "role", "mustChangePassword",
                                                       "ownerSession"}));
             EXPECT_EQ(first["username"], "owner");
             EXPECT_EQ(first["role"], "administrator");
             EXPECT_EQ(first["mustChangePassword"], false);
             EXPECT_EQ(first["ownerSession"], true);
             EXPECT_EQ(first["sessionId"].get<std::string>().size(), 32u);
             // A second call opens a new session with its own id but reuses the account, so the
             // user table still holds one row.
             Json second = f.result("auth.owner_session");
             EXPECT_NE(second["sessionId"], first["sessionId"]);
             Statement users(f.host().db().conn(), "SELECT COUNT(*) FROM auth_user");
             ASSERT_TRUE(users.step());
             EXPECT_EQ(users.column_int(0), 1);
             EXPECT_TRUE(f.owner());
         }},
        {"a refused login leaves the owner session current",
         [](SignInRig& f) {
             f.result("auth.owner_session");
             // The account exists and the password is wrong. The failed attempt must not close or
             // replace the session that was open before.
             EXPECT_EQ(f.call("auth.login", json_params({{"username", "owner"}, {"password", "guess-guess"}})),
                       "AuthError: Invalid user name or password.");
             EXPECT_EQ(f.call("settings.get"), "ok");
             EXPECT_TRUE(f.owner());
         }},
        {"an ordinary session ends after the idle time-out",
         [](SignInRig& f) {
             f.result("auth.owner_session");
             // Creates the account directly on the auth service, so no request guard is involved.
             f.host().auth().create_user("alice", "alice-pass", "administrator");
             Json session = f.result("auth.login", json_params({{"username", "alice"}, {"password", "alice-pass"}}));
             EXPECT_EQ(session["mustChangePassword"], false);
             // For an ordinary login the member is absent, not false.
             EXPECT_FALSE(session.contains("ownerSession"));
             EXPECT_FALSE(f.owner());
             // Two steps of 29 minutes put the clock 58 minutes past the login, yet both requests
             // pass because each one restarts the idle time. The later gap of 31 minutes is
             // refused, so the limit lies between 29 and 31.
             f.rig.now += std::chrono::minutes(29);
             EXPECT_EQ(f.call("settings.get"), "ok");  // activity resets the idle time
             f.rig.now += std::chrono::minutes(29);
             EXPECT_EQ(f.call("settings.get"), "ok");
             f.rig.now += std::chrono::minutes(31);
             EXPECT_EQ(f.call("settings.get"), "AuthError: Not signed in.");
             // The expired session has been dropped, not just refused for that one request.
             EXPECT_FALSE(f.host().sessions().current().has_value());
         }},
        {"the owner session is exempt from the idle time-out",
         [](SignInRig& f) {
             f.result("auth.owner_session");
             f.rig.now += std::chrono::hours(48);
             // This request sits behind the administrator guard, so passing it shows that the
             // session and its role both outlast 48 hours.
             EXPECT_EQ(f.call("audit.verify"), "ok");
         }},
        {"a non-administrator is refused by the administrator guard",
         [](SignInRig& f) {
             f.result("auth.owner_session");
             // The last argument marks the password as one that must be changed, which the login
             // answer then reports.
             f.host().auth().create_user("bob", "bob-password", "user", true);
             EXPECT_EQ(f.result("auth.login", json_params({{"username", "bob"}, {"password", "bob-password"}}))
                           ["mustChangePassword"],
                       true);
             // Neither the plain user role nor the pending password change blocks reading the
             // settings.
             EXPECT_EQ(f.call("settings.get"), "ok");
             // The case runs in both kinds of build and expects the same message, so
             // settings.set_dev_autologin checks the role before it checks whether the build
             // offers the feature.
             for (const char* method : {"audit.verify", "audit.recent", "settings.set_dev_autologin"})
                 EXPECT_EQ(f.call(method, json_params({{"enabled", true}})), "PermissionError: administrator role required")
                     << method;
             EXPECT_FALSE(std::filesystem::exists(f.rig.data() / "dev_autologin.flag"));
         }},
        {"the role must be exactly administrator",
         [](SignInRig& f) {
             f.result("auth.owner_session");
             // The role is stored as given, and the guard compares it with regard to case:
             // "Administrator" does not pass as "administrator".
             f.host().auth().create_user("carol", "carol-pass", "Administrator");
             f.result("auth.login", json_params({{"username", "carol"}, {"password", "carol-pass"}}));
             EXPECT_EQ(f.call("audit.verify"), "PermissionError: administrator role required");
         }},
        {"developer login needs the flag file",
         [](SignInRig& f) {
             f.result("auth.owner_session");
             EXPECT_EQ(f.call("auth.dev_login"), "AuthError: Developer auto-login is not enabled.");
             EXPECT_TRUE(f.owner());  // the session stays as it was
             // An empty file is enough: what counts is that it exists, not what it holds.
             testkit::write_file(f.rig.data() / "dev_autologin.flag", "");
             // A release build gives the same refusal with the file in place as without it. The
             // return leaves this case alone; the loop goes on to the next.
             if (testkit::release_build()) {
                 EXPECT_EQ(f.call("auth.dev_login"), "AuthError: Developer auto-login is not enabled.");
                 return;
             }
             Json dev = f.result("auth.dev_login");
             EXPECT_EQ(dev["devLogin"], true);
             EXPECT_EQ(dev["username"], "owner");
             // The user name is "owner", but the developer session replaces the owner session and
             // does not count as one.
             EXPECT_FALSE(f.owner());
         }},
        {"logout while signed out, and sign-out of the owner",
         [](SignInRig& f) {
             // Logging out with no session is no fault and gives the same empty answer as a real
             // logout.
             EXPECT_EQ(f.result("auth.logout"), Json::object());
             f.result("auth.owner_session");
             EXPECT_EQ(f.result("auth.logout"), Json::object());
             EXPECT_FALSE(f.owner());
             EXPECT_EQ(f.call("settings.get"), "AuthError: Not signed in.");
         }},
        {"password change: guard first, then parameters",
         [](SignInRig& f) {
             // Both parameters are missing here too, yet the answer is about the session: the
             // guard runs before the parameters are read. Once signed in, the missing 'new' is
             // reported.
             EXPECT_EQ(f.call("auth.change_password"), "AuthError: Not signed in.");
             f.host().auth().create_first_admin("root", "first-pass");
             f.result("auth.login", json_params({{"username", "root"}, {"password", "first-pass"}}));
             EXPECT_EQ(f.call("auth.change_password", json_params({{"current", "first-pass"}})), "KeyError: 'new'");
             EXPECT_EQ(f.call("auth.change_password", json_params({{"current", "nope-nope"}, {"new", "x-pass-2"}})),
                       "AuthError: The current password is not correct.");
             EXPECT_EQ(f.result("auth.change_password", json_params({{"current", "first-pass"}, {"new", "second-pass"}})),
                       Json::object());
             EXPECT_EQ(f.call("settings.get"), "ok");  // the session stays open
             // Logging in with the new password proves that the change was stored.
             EXPECT_EQ(f.call("auth.login", json_params({{"username", "root"}, {"password", "second-pass"}})), "ok");
         }},
        {"the first administrator is made once and not signed in",
         [](SignInRig& f) {
             // The refused request must leave no half-made account, or the complete one after it
             // would be told that an administrator exists.
             EXPECT_EQ(f.call("auth.create_first_admin", json_params({{"username", "root"}})), "KeyError: 'password'");
             Json admin = f.result("auth.create_first_admin", json_params({{"username", "root"}, {"password", "pass-word"}}));
             EXPECT_EQ(dump_json(admin), R"({"username": "root", "role": "administrator"})");
             EXPECT_EQ(f.call("settings.get"), "AuthError: Not signed in.");
             // A different user name is refused as well, so the rule is one administrator made
             // this way, not one per name.
             EXPECT_EQ(f.call("auth.create_first_admin", json_params({{"username", "eve"}, {"password", "pass-word"}})),
                       "AuthError: An administrator already exists.");
             // The owner session then opens the existing administrator.
             EXPECT_EQ(f.result("auth.owner_session")["username"], "root");
         }},
    };
    // A new rig for each case keeps accounts, sessions and the advanced clock from leaking into
    // the next. The trace puts the case name into a failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInRig rig;
        c.steps(rig);
    }
}

}  // namespace
}  // namespace quorvex
