/*
 * Sends requests to a Settings service by method name and compares the answers with the flag file,
 * the audit log and the database behind them. A rig builds a host on its own data folder, binds
 * the handlers to a request table and hands back either the JSON answer or the outcome as text.
 * One test needs a release build and two a development build; each skips itself in the other kind.
 * Order matters inside a test, because expected event counts and positions build on the requests
 * made before.
 */
#include "service/host/settings.hpp"

#include <gtest/gtest.h>

#include "core/engine/build_stamp.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

// Settings on a data folder where the owner is signed in (`signed_in`).
struct SettingsRig {
    // Stays ahead of settings: members are initialised in declaration order, and settings takes
    // the host and state from this rig.
    testkit::ServiceRig rig;
    Settings settings{rig.host(), rig.state()};
    testkit::Requests calls;

    explicit SettingsRig(bool signed_in = true) : rig(signed_in) { settings.bind_handlers(calls.table); }
    Json result(std::string_view method, const Json& params = Json::object()) { return calls.result(method, params); }
    // Gives the outcome as text, a fault as its type and message, so that a refusal can be
    // compared in one line.
    std::string call(std::string_view method, const Json& params = Json::object()) {
        return calls.outcome(method, params);
    }
    std::filesystem::path data() const { return rig.data(); }
};

// Turns {{"enabled", false}} into the object {"enabled": false}. A key given twice keeps its last
// value, as each pair is assigned in turn.
Json params(std::initializer_list<std::pair<const char*, Json>> members) {
    Json out = Json::object();
    for (const auto& [key, value] : members) out[key] = value;
    return out;
}

TEST(Settings, ReleaseBuildOffersNoDeveloperAutoLogin) {
    if (!testkit::release_build()) GTEST_SKIP() << "release build behaviour";
    SettingsRig f;
    // The file is there before the request, so a false answer cannot come from its absence.
    testkit::write_file(f.data() / "dev_autologin.flag", "x");
    EXPECT_EQ(f.result("settings.get")["devAutologin"], false);
    // Even switching off is refused. The unchanged file below shows that the refusal comes before
    // the flag is touched.
    EXPECT_EQ(f.call("settings.set_dev_autologin", params({{"enabled", false}})),
              "PermissionError: Developer auto-login is not available in this build.");
    EXPECT_EQ(testkit::read_file(f.data() / "dev_autologin.flag"), "x");
    EXPECT_EQ(f.rig.host().audit().events(10).size(), 2u);  // nothing recorded
}

TEST(Settings, SettingsAndAuditRequests) {
    if (testkit::release_build()) GTEST_SKIP() << "development build behaviour";
    SettingsRig f(false);
    EXPECT_EQ(f.call("settings.get"), "AuthError: Not signed in.");
    testkit::open_owner_session(f.rig.host());
    Json settings = f.result("settings.get");
    Json expected = Json::object();
    expected["appVersion"] = APP_VERSION;
    expected["compiler"] = compiler_version();
    expected["dataDir"] = f.data().string();
    expected["logsDir"] = (f.data() / "logs").string();
    expected["projectPath"] = (f.data() / "project.psproj").string();
    expected["devAutologin"] = false;
    expected["username"] = "owner";
    expected["role"] = "administrator";
    // Comparing the dumped text checks member order as well as values, since Json keeps the order
    // in which members were added.
    EXPECT_EQ(dump_json(settings), dump_json(expected));

    auto flag = f.data() / "dev_autologin.flag";
    // The text "yes" counts as true and the number 0 further down as false, so the parameter need
    // not be a JSON boolean.
    EXPECT_EQ(f.result("settings.set_dev_autologin", params({{"enabled", "yes"}}))["devAutologin"], true);
    EXPECT_EQ(testkit::read_file(flag), DEV_AUTOLOGIN_NOTICE);
    EXPECT_EQ(f.result("settings.get")["devAutologin"], true);
    EXPECT_EQ(f.result("settings.set_dev_autologin", params({{"enabled", 0}}))["devAutologin"], false);
    EXPECT_FALSE(std::filesystem::exists(flag));
    // Leaving out the parameter means switching off.
    EXPECT_EQ(f.result("settings.set_dev_autologin")["devAutologin"], false);  // no file, still recorded

    // A limit given as the text "3" is read as a number. Events come newest first: the switch-off
    // without a parameter, the one with 0, then the switch-on.
    auto events = f.result("audit.recent", params({{"limit", "3"}}))["events"];
    ASSERT_EQ(events.size(), 3u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : events[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"event_uuid", "ts_utc", "user_uuid", "role", "action_type", "target_ref",
                                              "after_summary"}));
    EXPECT_EQ(events[0]["action_type"], "settings_dev_autologin");
    EXPECT_EQ(events[0]["target_ref"], "SETTINGS");
    EXPECT_EQ(events[0]["after_summary"], "Disabled developer auto-login");
    EXPECT_EQ(events[1]["after_summary"], "Disabled developer auto-login");
    EXPECT_EQ(events[2]["after_summary"], "Enabled developer auto-login");
    EXPECT_EQ(events[0]["role"], "administrator");
    // The three flag changes follow two events that were already in the log, which makes five.
    EXPECT_EQ(f.result("audit.recent")["events"].size(), 5u);  // default 100: all five
    // A fraction is cut off, not rounded: 2.9 gives 2 events although five are there to return.
    EXPECT_EQ(f.result("audit.recent", params({{"limit", 2.9}}))["events"].size(), 2u);
    EXPECT_EQ(f.call("audit.recent", params({{"limit", "many"}})),
              "ValueError: limit must be a whole number, not 'many'.");

    // Still five events: reading the settings and the log adds none.
    Json check = f.result("audit.verify");
    EXPECT_EQ(dump_json(check), R"({"ok": true, "eventCount": 5, "problems": []})");
    // Removes a row directly in the database, past the audit service, so the check has to notice
    // the loss from what remains.
    f.rig.host().db().conn().exec("DELETE FROM audit_event WHERE seq = 5");
    check = f.result("audit.verify");
    EXPECT_EQ(check["ok"], false);
    EXPECT_EQ(check["eventCount"], 4);
    EXPECT_FALSE(check["problems"].empty());
}

TEST(Settings, FailedFlagChangeIsAuditedAsFailedAndAnswered) {
    if (testkit::release_build()) GTEST_SKIP() << "development build behaviour";
    SettingsRig f;
    // A folder in the flag file's place: deleting it fails with the file system's fault.
    std::filesystem::create_directories(f.data() / "dev_autologin.flag" / "inside");
    // Without a parameter the request takes the switch-off path, which has to delete the flag. The
    // folder is not empty, so a plain remove fails on it too.
    EXPECT_EQ(f.call("settings.set_dev_autologin"),
              "IsADirectoryError: internal error: [Errno 21] Is a directory: '" +
                  (f.data() / "dev_autologin.flag").string() + "'");
    auto events = f.rig.host().audit().events(1);
    EXPECT_EQ(events[0].outcome, "failed");
    // The failed change leaves its operation row behind with no commit time, and it is the one
    // such row.
    Statement open(f.rig.host().db().conn(), "SELECT COUNT(*) FROM op_transaction WHERE committed_at IS NULL");
    ASSERT_TRUE(open.step());
    EXPECT_EQ(open.column_int(0), 1);
}

}  // namespace
}  // namespace quorvex
