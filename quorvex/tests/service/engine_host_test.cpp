#include "service/engine_host.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/engine/build_stamp.hpp"
#include "core/project/project_bundle.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/method_catalogue.hpp"
#include "service/project_state.hpp"
#include "service/settings_handlers.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
using Clock = std::chrono::steady_clock;

// A host whose user store runs on a clock the test moves and hashes passwords cheaply.
struct HostFixture {
    TempDir temp;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    std::unique_ptr<EngineHost> host;

    explicit HostFixture(std::optional<std::filesystem::path> progress = std::nullopt) { start(progress); }
    void start(std::optional<std::filesystem::path> progress = std::nullopt) {
        host.reset();
        host = std::make_unique<EngineHost>(temp / "data", progress,
                                            EngineHostTestHooks{AuthStoreOptions{[this] { return now; }, 1000}});
    }
    std::filesystem::path data() const { return temp / "data"; }

    Json call(const std::string& method, const Json& params = Json::object()) {
        Json request = Json::object();
        request["id"] = 1;
        request["method"] = method;
        request["params"] = params;
        return parse_json(host->handle_line(dump_json(request)));
    }
    Json result(const std::string& method, const Json& params = Json::object()) {
        Json reply = call(method, params);
        EXPECT_EQ(reply["ok"], true) << method << ": " << dump_json(reply);
        return reply["result"];
    }
};

// "Type: message" of an error reply, "ok" for a success.
std::string outcome(const Json& reply) {
    if (reply["ok"] == true) return "ok";
    return reply["error"]["type"].get<std::string>() + ": " + reply["error"]["message"].get<std::string>();
}

std::vector<Json> log_lines(const std::filesystem::path& data) {
    std::vector<Json> lines;
    std::string text = testkit::read_file(data / "logs" / "engine.log");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(parse_json(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

Json params(std::initializer_list<std::pair<const char*, Json>> members) {
    Json out = Json::object();
    for (const auto& [key, value] : members) out[key] = value;
    return out;
}

TEST(EngineHost, RegistersOnlyCatalogueMethods) {
    TempDir temp;
    EngineHost host(temp / "data");
    std::set<std::string> catalogue;
    for (const auto& entry : METHOD_CATALOGUE) catalogue.insert(Dispatcher::handler_name(entry.method));
    auto names = host.dispatcher().handler_names();
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_TRUE(catalogue.count(name)) << name << " is not in the catalogue";
    for (const char* method : {"auth.needs_setup", "auth.create_first_admin", "auth.login", "auth.dev_login",
                               "auth.owner_session", "auth.logout", "auth.change_password", "settings.get",
                               "settings.set_dev_autologin", "audit.verify", "audit.recent", "engine.info",
                               "support.bundle"})
        EXPECT_NE(host.dispatcher().find(method), nullptr) << method;
}

TEST(EngineHost, DispatchGivesHandlersAnEmptyMapForEmptyParams) {
    testkit::TempDir temp;
    EngineHost host(temp / "data");
    Json seen;
    host.dispatcher().add("test.echo", [&](const Json& params) { seen = params; return Json(); });
    for (Json params : {Json(), Json(false), Json(0), Json(""), Json::array(), Json::object()}) {
        seen = "unset";
        host.dispatch("test.echo", params);
        EXPECT_EQ(seen, Json::object()) << dump_json(params);
    }
    host.dispatch("test.echo", Json::array({1}));
    EXPECT_EQ(seen, Json::array({1}));
    EXPECT_EQ(host.handle_line(R"({"id": 1, "method": "test.echo"})"), R"({"id": 1, "ok": true, "result": null})");
}

TEST(EngineHost, StartCreatesTheDataFolderDatabaseAndLog) {
    TempDir temp;
    auto data = temp / "a" / "b" / "data";
    {
        EngineHost host(data);
        EXPECT_FALSE(host.progress_dir().has_value());
        EXPECT_FALSE(host.session.has_value());
        EXPECT_FALSE(host._owner_session);
        EXPECT_TRUE(host._undo.empty());
        EXPECT_EQ(host.project.target_set_lists.size(), 1u);
        EXPECT_FALSE(host._project_file.has_value());
        EXPECT_FALSE(host._unsaved);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "project.brndb"));
    EXPECT_FALSE(std::filesystem::exists(data / "project.psproj"));  // nothing is saved at start-up
    auto lines = log_lines(data);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "engine_start");
    EXPECT_EQ(lines[0]["version"], APP_VERSION);
    EXPECT_EQ(lines[0]["data"], data.string());
    EXPECT_EQ(lines[0]["python"], runtime_version());
    EXPECT_EQ(lines[1]["event"], "engine_tables");
    EXPECT_EQ(dump_json(lines[1]).substr(dump_json(lines[1]).find("\"ok\"")),
              R"("ok": true, "missing": [], "damaged": []})");
}

TEST(EngineHost, SecondStartReusesTheDatabaseAndStartsSignedOut) {
    HostFixture f;
    f.result("auth.owner_session");
    f.result("auth.logout");
    f.start();
    EXPECT_FALSE(f.host->session.has_value());
    EXPECT_EQ(f.result("auth.needs_setup")["needsSetup"], false);
    EXPECT_EQ(outcome(f.call("settings.get")), "AuthError: Not signed in.");
    f.result("auth.owner_session");
    Json check = f.result("audit.verify");
    EXPECT_EQ(check["ok"], true);
    EXPECT_EQ(check["eventCount"], 4);  // first admin, owner sign-in, sign-out, owner sign-in again
}

TEST(EngineHost, SessionScenarios) {
    struct Case {
        const char* name;
        std::function<void(HostFixture&)> steps;
    };
    const Case cases[] = {
        {"owner session on a new data folder, twice",
         [](HostFixture& f) {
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
             Json second = f.result("auth.owner_session");
             EXPECT_NE(second["sessionId"], first["sessionId"]);
             Statement users(f.host->db().conn(), "SELECT COUNT(*) FROM auth_user");
             ASSERT_TRUE(users.step());
             EXPECT_EQ(users.column_int(0), 1);
             EXPECT_TRUE(f.host->_owner_session);
         }},
        {"a refused login leaves the owner session current",
         [](HostFixture& f) {
             f.result("auth.owner_session");
             EXPECT_EQ(outcome(f.call("auth.login", params({{"username", "owner"}, {"password", "guess-guess"}}))),
                       "AuthError: Invalid user name or password.");
             EXPECT_EQ(outcome(f.call("settings.get")), "ok");
             EXPECT_TRUE(f.host->_owner_session);
         }},
        {"an ordinary session ends after the idle time-out",
         [](HostFixture& f) {
             f.result("auth.owner_session");
             f.host->auth().create_user("alice", "alice-pass", "administrator");
             Json session = f.result("auth.login", params({{"username", "alice"}, {"password", "alice-pass"}}));
             EXPECT_EQ(session["mustChangePassword"], false);
             EXPECT_FALSE(session.contains("ownerSession"));
             EXPECT_FALSE(f.host->_owner_session);
             f.now += std::chrono::minutes(29);
             EXPECT_EQ(outcome(f.call("settings.get")), "ok");  // activity resets the idle time
             f.now += std::chrono::minutes(29);
             EXPECT_EQ(outcome(f.call("settings.get")), "ok");
             f.now += std::chrono::minutes(31);
             EXPECT_EQ(outcome(f.call("settings.get")), "AuthError: Not signed in.");
             EXPECT_FALSE(f.host->session.has_value());
         }},
        {"the owner session is exempt from the idle time-out",
         [](HostFixture& f) {
             f.result("auth.owner_session");
             f.now += std::chrono::hours(48);
             EXPECT_EQ(outcome(f.call("audit.verify")), "ok");
         }},
        {"a non-administrator is refused by the administrator guard",
         [](HostFixture& f) {
             f.result("auth.owner_session");
             f.host->auth().create_user("bob", "bob-password", "user", true);
             EXPECT_EQ(f.result("auth.login", params({{"username", "bob"}, {"password", "bob-password"}}))
                           ["mustChangePassword"],
                       true);
             EXPECT_EQ(outcome(f.call("settings.get")), "ok");
             for (const char* method : {"audit.verify", "audit.recent", "settings.set_dev_autologin"})
                 EXPECT_EQ(outcome(f.call(method, params({{"enabled", true}}))),
                           "PermissionError: administrator role required")
                     << method;
             EXPECT_FALSE(std::filesystem::exists(f.data() / "dev_autologin.flag"));
         }},
        {"the role must be exactly administrator",
         [](HostFixture& f) {
             f.result("auth.owner_session");
             f.host->auth().create_user("carol", "carol-pass", "Administrator");
             f.result("auth.login", params({{"username", "carol"}, {"password", "carol-pass"}}));
             EXPECT_EQ(outcome(f.call("audit.verify")), "PermissionError: administrator role required");
         }},
        {"developer login needs the flag file",
         [](HostFixture& f) {
             f.result("auth.owner_session");
             EXPECT_EQ(outcome(f.call("auth.dev_login")), "AuthError: Developer auto-login is not enabled.");
             EXPECT_TRUE(f.host->_owner_session);  // the session stays as it was
             testkit::write_file(f.data() / "dev_autologin.flag", "");
             if (RELEASE_BUILD) {
                 EXPECT_EQ(outcome(f.call("auth.dev_login")), "AuthError: Developer auto-login is not enabled.");
                 return;
             }
             Json dev = f.result("auth.dev_login");
             EXPECT_EQ(dev["devLogin"], true);
             EXPECT_EQ(dev["username"], "owner");
             EXPECT_FALSE(f.host->_owner_session);
         }},
        {"logout while signed out, and sign-out of the owner",
         [](HostFixture& f) {
             EXPECT_EQ(f.result("auth.logout"), Json::object());
             f.result("auth.owner_session");
             EXPECT_EQ(f.result("auth.logout"), Json::object());
             EXPECT_FALSE(f.host->_owner_session);
             EXPECT_EQ(outcome(f.call("settings.get")), "AuthError: Not signed in.");
         }},
        {"password change: guard first, then parameters",
         [](HostFixture& f) {
             EXPECT_EQ(outcome(f.call("auth.change_password")), "AuthError: Not signed in.");
             f.host->auth().create_first_admin("root", "first-pass");
             f.result("auth.login", params({{"username", "root"}, {"password", "first-pass"}}));
             EXPECT_EQ(outcome(f.call("auth.change_password", params({{"current", "first-pass"}}))), "KeyError: 'new'");
             EXPECT_EQ(outcome(f.call("auth.change_password", params({{"current", "nope-nope"}, {"new", "x-pass-2"}}))),
                       "AuthError: The current password is not correct.");
             EXPECT_EQ(f.result("auth.change_password", params({{"current", "first-pass"}, {"new", "second-pass"}})),
                       Json::object());
             EXPECT_EQ(outcome(f.call("settings.get")), "ok");  // the session stays open
             EXPECT_EQ(outcome(f.call("auth.login", params({{"username", "root"}, {"password", "second-pass"}}))), "ok");
         }},
        {"the first administrator is made once and not signed in",
         [](HostFixture& f) {
             EXPECT_EQ(outcome(f.call("auth.create_first_admin", params({{"username", "root"}}))),
                       "KeyError: 'password'");
             Json admin = f.result("auth.create_first_admin", params({{"username", "root"}, {"password", "pass-word"}}));
             EXPECT_EQ(dump_json(admin), R"({"username": "root", "role": "administrator"})");
             EXPECT_EQ(outcome(f.call("settings.get")), "AuthError: Not signed in.");
             EXPECT_EQ(outcome(f.call("auth.create_first_admin", params({{"username", "eve"}, {"password", "pass-word"}}))),
                       "AuthError: An administrator already exists.");
             // The owner session then opens the existing administrator.
             EXPECT_EQ(f.result("auth.owner_session")["username"], "root");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFixture fixture;
        c.steps(fixture);
    }
}

TEST(EngineHost, ReleaseBuildOffersNoDeveloperAutoLogin) {
    if (!RELEASE_BUILD) GTEST_SKIP() << "release build behaviour";
    HostFixture f;
    f.result("auth.owner_session");
    testkit::write_file(f.data() / "dev_autologin.flag", "x");
    EXPECT_EQ(f.result("settings.get")["devAutologin"], false);
    EXPECT_EQ(outcome(f.call("settings.set_dev_autologin", params({{"enabled", false}}))),
              "PermissionError: Developer auto-login is not available in this build.");
    EXPECT_EQ(testkit::read_file(f.data() / "dev_autologin.flag"), "x");
    EXPECT_EQ(f.host->audit().events(10).size(), 2u);  // nothing recorded
}

TEST(EngineHost, SettingsAndAuditRequests) {
    if (RELEASE_BUILD) GTEST_SKIP() << "development build behaviour";
    HostFixture f;
    EXPECT_EQ(outcome(f.call("settings.get")), "AuthError: Not signed in.");
    f.result("auth.owner_session");
    Json settings = f.result("settings.get");
    Json expected = Json::object();
    expected["appVersion"] = APP_VERSION;
    expected["python"] = runtime_version();
    expected["dataDir"] = f.data().string();
    expected["logsDir"] = (f.data() / "logs").string();
    expected["projectPath"] = (f.data() / "project.psproj").string();
    expected["devAutologin"] = false;
    expected["username"] = "owner";
    expected["role"] = "administrator";
    EXPECT_EQ(dump_json(settings), dump_json(expected));

    auto flag = f.data() / "dev_autologin.flag";
    EXPECT_EQ(f.result("settings.set_dev_autologin", params({{"enabled", "yes"}}))["devAutologin"], true);
    EXPECT_EQ(testkit::read_file(flag), DEV_AUTOLOGIN_NOTICE);
    EXPECT_EQ(f.result("settings.get")["devAutologin"], true);
    EXPECT_EQ(f.result("settings.set_dev_autologin", params({{"enabled", 0}}))["devAutologin"], false);
    EXPECT_FALSE(std::filesystem::exists(flag));
    EXPECT_EQ(f.result("settings.set_dev_autologin")["devAutologin"], false);  // no file, still recorded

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
    EXPECT_EQ(f.result("audit.recent")["events"].size(), 5u);  // default 100: all five
    EXPECT_EQ(f.result("audit.recent", params({{"limit", 2.9}}))["events"].size(), 2u);
    EXPECT_EQ(outcome(f.call("audit.recent", params({{"limit", "many"}}))),
              "ValueError: invalid literal for int() with base 10: 'many'");

    Json check = f.result("audit.verify");
    EXPECT_EQ(dump_json(check), R"({"ok": true, "eventCount": 5, "problems": []})");
    f.host->db().conn().exec("DELETE FROM audit_event WHERE seq = 5");
    check = f.result("audit.verify");
    EXPECT_EQ(check["ok"], false);
    EXPECT_EQ(check["eventCount"], 4);
    EXPECT_FALSE(check["problems"].empty());
}

TEST(EngineHost, FailedFlagChangeIsAuditedAsFailedAndAnswered) {
    if (RELEASE_BUILD) GTEST_SKIP() << "development build behaviour";
    HostFixture f;
    f.result("auth.owner_session");
    // A folder in the flag file's place: deleting it fails with the file system's fault.
    std::filesystem::create_directories(f.data() / "dev_autologin.flag" / "inside");
    EXPECT_EQ(outcome(f.call("settings.set_dev_autologin")),
              "IsADirectoryError: internal error: [Errno 21] Is a directory: '" +
                  (f.data() / "dev_autologin.flag").string() + "'");
    auto events = f.host->audit().events(1);
    EXPECT_EQ(events[0].outcome, "failed");
    Statement open(f.host->db().conn(), "SELECT COUNT(*) FROM op_transaction WHERE committed_at IS NULL");
    ASSERT_TRUE(open.step());
    EXPECT_EQ(open.column_int(0), 1);
}

// ---- Working project at start-up ----------------------------------------------------------------

Project named_project(const std::string& name) {
    Project project;
    project.project_name = name;
    DonorRecord& linked = project.add_donor_record("/sets/A", "A");
    linked.set_layout["provenance_package_id"] = "pkg-1";
    project.add_donor_record("/sets/B", "B");
    return project;
}

std::string sealed(const std::string& name) {
    Project project = named_project(name);
    Bytes bytes = seal_project_text(project.to_json_text());
    return std::string(bytes.begin(), bytes.end());
}

std::string plain(const std::string& name) { return dump_json(named_project(name).to_dict()); }

TEST(EngineHost, WorkingProjectFilesAtStartUp) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> files;
        const char* project_name;                 // loaded project, "" for a new one
        std::vector<std::string> present;         // files in the data folder afterwards
        std::vector<std::string> absent;
        std::size_t set_aside;
    };
    const Case cases[] = {
        {"nothing on disk", [](const std::filesystem::path&) {}, "", {}, {"project.psproj", "project.json"}, 0},
        {"only the older plain file",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.json", plain("Old")); }, "Old",
         {"project.psproj"}, {"project.json"}, 0},
        {"a truncated working file",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.psproj", std::string("PSPROJ2\0xx", 10)); },
         "", {"project.psproj.corrupt"}, {"project.psproj"}, 1},
        {"a damaged working file beside a readable older one",
         [](const std::filesystem::path& d) {
             std::string bytes = sealed("New");
             bytes[bytes.size() - 1] ^= 1;
             testkit::write_file(d / "project.psproj", bytes);
             testkit::write_file(d / "project.json", plain("Old"));
         },
         "Old", {"project.psproj.corrupt", "project.psproj"}, {"project.json"}, 1},
        {"a readable working file keeps the older one untouched",
         [](const std::filesystem::path& d) {
             testkit::write_file(d / "project.psproj", sealed("New"));
             testkit::write_file(d / "project.json", plain("Old"));
         },
         "New", {"project.psproj", "project.json"}, {}, 0},
        {"a working file of plain JSON loads",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.psproj", plain("Plain")); }, "Plain",
         {"project.psproj"}, {}, 0},
        {"a working file holding a JSON list is set aside",
         [](const std::filesystem::path& d) { testkit::write_file(d / "project.psproj", "[1, 2]"); }, "",
         {"project.psproj.corrupt"}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        auto data = temp / "data";
        std::filesystem::create_directories(data);
        c.files(data);
        EngineHost host(data);
        EXPECT_EQ(host.project.project_name, *c.project_name ? c.project_name : "My Plexa");
        for (const auto& name : c.present) EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
        EXPECT_EQ(host._set_aside_projects.size(), c.set_aside);
        if (*c.project_name) {
            ASSERT_EQ(host._donors.size(), 1u);  // only the set with a package id
            EXPECT_EQ(host._donors.begin()->first, "pkg-1");
            ASSERT_NE(host._loaded_donor("pkg-1"), nullptr);
            EXPECT_EQ(host._loaded_donor("pkg-1")->name, "A");
        } else {
            EXPECT_TRUE(host._donors.empty());
            EXPECT_EQ(host.project.target_set_lists.size(), 1u);
        }
    }
}

TEST(EngineHost, ConvertedOlderProjectLoadsOnTheNextStart) {
    TempDir temp;
    auto data = temp / "data";
    testkit::write_file(data / "project.json", plain("Old"));
    { EngineHost first(data); }
    EngineHost second(data);
    EXPECT_EQ(second.project.project_name, "Old");
    EXPECT_TRUE(second._set_aside_projects.empty());
}

TEST(EngineHost, ProjectFileRecordAtStartUp) {
    struct Case {
        const char* name;
        std::optional<std::string> record;  // project_file.json content; absent: no file
        bool placed_sound;                  // the working project has a selected sound in a slot
        bool damaged_project;
        std::optional<std::string> project_file;
        bool unsaved;
    };
    const Case cases[] = {
        {"record with a file", R"({"path": " /home/u/My set.psproj ", "unsaved": true})", false, false,
         "/home/u/My set.psproj", true},
        {"record without unsaved", R"({"path": "/p.psproj"})", true, false, "/p.psproj", false},
        {"blank path", R"({"path": "   ", "unsaved": 1})", false, false, std::nullopt, true},
        {"no record, nothing placed", std::nullopt, false, false, std::nullopt, false},
        {"no record, a placed sound", std::nullopt, true, false, std::nullopt, true},
        {"record holding a list", "[]", true, false, std::nullopt, true},
        {"record that is not JSON", "path=/x", false, false, std::nullopt, false},
        {"a set-aside project is unlinked from the user's file", R"({"path": "/home/u/Mine.psproj", "unsaved": true})",
         false, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        auto data = temp / "data";
        std::filesystem::create_directories(data);
        if (c.record) testkit::write_file(data / "project_file.json", *c.record);
        if (c.damaged_project) {
            testkit::write_file(data / "project.psproj", "\x01\x02 not a project");
        } else {
            Project project;
            if (c.placed_sound) {
                PatchSelection patch;
                patch.id = "p1";
                patch.target_slot = "007";
                project.patches.push_back(patch);
            }
            Bytes bytes = seal_project_text(project.to_json_text());
            testkit::write_file(data / "project.psproj", std::string(bytes.begin(), bytes.end()));
        }
        EngineHost host(data);
        EXPECT_EQ(host._project_file.has_value(), c.project_file.has_value());
        if (c.project_file && host._project_file) {
            EXPECT_EQ(host._project_file->string(), *c.project_file);
        }
        EXPECT_EQ(host._unsaved, c.unsaved);
        if (c.damaged_project) {
            // The unlinking is kept for the next start, and the set-aside is in the log for the app.
            EXPECT_EQ(testkit::read_file(data / "project_file.json"), R"({"path": "", "unsaved": false})");
            bool logged = false;
            for (const Json& line : log_lines(data))
                if (line["event"] == "project_set_aside") logged = line["path"] == (data / "project.psproj.corrupt").string();
            EXPECT_TRUE(logged);
        }
    }
}

TEST(EngineHost, SavedProjectKeepsItsChangeTime) {
    HostFixture f;
    f.host->project.updated_at = "2020-01-02T03:04:05+00:00";
    f.host->_save_project();
    f.start();
    EXPECT_EQ(f.host->project.updated_at, "2020-01-02T03:04:05+00:00");
    f.host->_mark_unsaved();
    f.host->_mark_unsaved();
    EXPECT_EQ(testkit::read_file(f.data() / "project_file.json"), R"({"path": "", "unsaved": true})");
    f.host->_set_project_file(std::filesystem::path("/x/y.psproj"));
    EXPECT_EQ(testkit::read_file(f.data() / "project_file.json"), R"({"path": "/x/y.psproj", "unsaved": false})");
}

// ---- Progress files and shutdown ------------------------------------------------------------------

TEST(EngineHost, ProgressFilesGoToTheProgressFolder) {
    TempDir progress;
    HostFixture with(progress.path());
    auto path = with.host->_progress_path(DONOR_IMPORT_PROGRESS_FILE);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, progress.path() / "quorvex_donor_import.json");
    with.host->_write_import_progress(Clock::now(), "Scanning", 42.9);
    EXPECT_EQ(testkit::read_file(*path),
              R"({"active": true, "phase": "Scanning", "percent": 42, "detail": "", "elapsedSeconds": 0})");

    HostFixture without;
    EXPECT_FALSE(without.host->_progress_path(EXPORT_PROGRESS_FILE));
    EXPECT_NO_THROW(without.host->_write_import_progress(Clock::now(), "Scanning", 1));
}

TEST(EngineHost, CloseForgetsKeptStatesAndReleasesTheDatabase) {
    HostFixture f;
    f.host->_tidy_states.push_back(Json::object());
    f.host->_init_memo = Json::object();
    f.host->_settled_resolutions["k"] = 1;
    f.host->close();
    EXPECT_TRUE(f.host->_tidy_states.empty());
    EXPECT_FALSE(f.host->_init_memo.has_value());
    EXPECT_TRUE(f.host->_settled_resolutions.empty());
    EXPECT_THROW(f.host->db().conn(), RuntimeError);
    EXPECT_EQ(f.host->log().handler, nullptr);
}

}  // namespace
}  // namespace quorvex
