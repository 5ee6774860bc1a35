/*
 * Exercises the host that the service parts share: start-up, the session guard, progress files,
 * the lock on the data folder, shutdown, and the turning of low-level exceptions into plain
 * faults. Most host tests go through ServiceRig, which supplies a host, a project state and a
 * clock the test can move; where construction itself is under test, a HostContext is built
 * directly. The RequestFaults tests need no host: they pass an exception to
 * plain_file_system_fault and examine the PlainFault, or the empty result, that comes back.
 */
#include "service/context/host_context.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/engine/build_stamp.hpp"
#include "files/own/own_folders.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/donors/donor_import.hpp"
#include "service/context/progress_files.hpp"
#include "service/context/request_faults.hpp"
#include "service/project/project_state.hpp"
#include "service/host/settings.hpp"
#include "service/host/sign_in.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::outcome;
using testkit::ServiceRig;
using testkit::TempDir;
using Clock = std::chrono::steady_clock;

// A project state that expects no upward calls: none are made while it starts.
struct NoEvents : ProjectEvents {
    Json state_report(const Json&) override {
        ADD_FAILURE() << "state_report";
        return nullptr;
    }
    void project_replaced(ProjectReplaced) override { ADD_FAILURE() << "project_replaced"; }
};

TEST(HostContext, StartCreatesTheDataFolderDatabaseAndLog) {
    TempDir temp;
    // The parent folders are missing as well, so the host has to create the whole chain.
    auto data = temp / "a" / "b" / "data";
    {
        HostContext host(data);
        NoEvents events;
        // Declared after the host and the events it refers to, so it is destroyed before them.
        ProjectState state(host, events);
        EXPECT_EQ(host.data_dir(), data);
        EXPECT_FALSE(host.holds_progress_folder());
        EXPECT_FALSE(host.sessions().current().has_value());
        EXPECT_FALSE(host.sessions().owner());
        EXPECT_EQ(state.undo_steps(), 0u);
        EXPECT_EQ(state.project().target_set_lists.size(), 1u);
        EXPECT_FALSE(state.project_file().has_value());
        EXPECT_FALSE(state.unsaved());
    }
    // Checked after the block, when the state and the host have been destroyed, so these are the
    // files a finished run leaves behind.
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "project.brndb"));
    EXPECT_FALSE(std::filesystem::exists(data / "project.psproj"));  // nothing is saved at start-up
    auto lines = testkit::engine_log(data);
    // Later lines are allowed; the first two are read by index and must exist.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "engine_start");
    EXPECT_EQ(lines[0]["version"], APP_VERSION);
    EXPECT_EQ(lines[0]["data"], data.string());
    EXPECT_EQ(lines[0]["compiler"], compiler_version());
    EXPECT_EQ(lines[1]["event"], "engine_tables");
    // Compares the line from its "ok" key to the end, so the fields before it do not matter.
    // Without that key, find() gives npos and substr() throws, which fails the test.
    EXPECT_EQ(dump_json(lines[1]).substr(dump_json(lines[1]).find("\"ok\"")),
              R"("ok": true, "missing": [], "damaged": []})");
}

TEST(HostContext, SecondStartReusesTheDatabaseAndStartsSignedOut) {
    ServiceRig rig;  // the owner's session is opened
    SignIn(rig.host()).on_auth_logout(Json::object());
    // Passing false leaves the owner's session unopened, so the checks below show what the restart
    // itself carried over.
    rig.restart(false);
    EXPECT_FALSE(rig.host().sessions().current().has_value());
    testkit::Requests calls;
    SignIn sign_in(rig.host());
    Settings settings(rig.host(), rig.state());
    sign_in.bind_handlers(calls.table);
    settings.bind_handlers(calls.table);
    // The account was stored in the database before the restart, so first-time setup must not be
    // asked for again.
    EXPECT_EQ(calls.result("auth.needs_setup")["needsSetup"], false);
    EXPECT_EQ(calls.outcome("settings.get"), "AuthError: Not signed in.");
    calls.result("auth.owner_session");
    Json check = calls.result("audit.verify");
    EXPECT_EQ(check["ok"], true);
    // The refused settings.get above adds no event to this count.
    EXPECT_EQ(check["eventCount"], 4);  // first admin, owner sign-in, sign-out, owner sign-in again
}

// Each case drives the guard of a fresh host through its own steps and compares outcomes as text:
// "ok", or the fault's type and message.
TEST(HostContext, SessionGuard) {
    struct Case {
        const char* name;
        std::function<void(ServiceRig&, SessionGuard&)> steps;
    };
    // Goes through the real account and password path. The false passed to open() makes this an
    // ordinary session, not the owner's, so the idle time-out applies to it.
    auto login = [](ServiceRig& rig, const char* username, const char* role) {
        rig.host().auth().create_user(username, "pass-word", role);
        rig.host().sessions().open(rig.host().auth().login(username, "pass-word"), false);
    };
    const Case cases[] = {
        {"signed out: no session, no administrator",
         [](ServiceRig&, SessionGuard& guard) {
             EXPECT_EQ(outcome([&] { guard.require_session(); }), "AuthError: Not signed in.");
             EXPECT_EQ(outcome([&] { guard.require_admin(); }), "AuthError: Not signed in.");
         }},
        {"the owner session passes both guards and is exempt from the idle time-out",
         [](ServiceRig& rig, SessionGuard& guard) {
             testkit::open_owner_session(rig.host());
             EXPECT_TRUE(guard.owner());
             EXPECT_EQ(guard.current()->user.username, OWNER_USERNAME);
             // Moves the rig's clock forward without waiting; an ordinary session would have ended
             // long before this.
             rig.now += std::chrono::hours(48);
             EXPECT_EQ(outcome([&] { guard.require_admin(); }), "ok");
             EXPECT_EQ(outcome([&] { guard.require_session(); }), "ok");
         }},
        {"an ordinary session ends after the idle time-out, activity resets it",
         [&](ServiceRig& rig, SessionGuard& guard) {
             login(rig, "alice", "administrator");
             EXPECT_FALSE(guard.owner());
             // The session is 58 minutes old at the second check yet still passes, because the
             // check at 29 minutes counted as activity. The following 31 idle minutes end it, so
             // the limit lies between 29 and 31 minutes, measured from the last passed check.
             rig.now += std::chrono::minutes(29);
             EXPECT_EQ(outcome([&] { guard.require_admin(); }), "ok");
             rig.now += std::chrono::minutes(29);
             EXPECT_EQ(outcome([&] { guard.require_session(); }), "ok");
             rig.now += std::chrono::minutes(31);
             EXPECT_EQ(outcome([&] { guard.require_session(); }), "AuthError: Not signed in.");
             EXPECT_FALSE(guard.current().has_value());  // the expired session is forgotten
             EXPECT_EQ(outcome([&] { guard.require_session(); }), "AuthError: Not signed in.");
         }},
        {"a user is signed in but no administrator",
         [&](ServiceRig& rig, SessionGuard& guard) {
             login(rig, "bob", "user");
             EXPECT_EQ(outcome([&] { guard.require_session(); }), "ok");
             EXPECT_EQ(outcome([&] { guard.require_admin(); }), "PermissionError: administrator role required");
         }},
        {"the role must be exactly administrator",
         [&](ServiceRig& rig, SessionGuard& guard) {
             // Creating the user and signing in both succeed with this spelling; it is the guard's
             // comparison, which heeds upper and lower case, that refuses it.
             login(rig, "carol", "Administrator");
             EXPECT_EQ(outcome([&] { guard.require_admin(); }), "PermissionError: administrator role required");
         }},
        {"close forgets the session and the owner mark",
         [](ServiceRig& rig, SessionGuard& guard) {
             testkit::open_owner_session(rig.host());
             guard.close();
             EXPECT_FALSE(guard.current().has_value());
             EXPECT_FALSE(guard.owner());
             EXPECT_EQ(outcome([&] { guard.require_session(); }), "AuthError: Not signed in.");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with no session open, so each case sets up exactly the one it needs.
        ServiceRig rig(false);
        c.steps(rig, rig.host().sessions());
    }
}

TEST(HostContext, DeveloperMachineFollowsTheFlagFile) {
    ServiceRig rig(false);
    auto flag = rig.data() / DEV_AUTOLOGIN_FLAG_FILE;
    EXPECT_FALSE(rig.host().developer_machine());
    // The file is empty: its presence counts, not its contents.
    testkit::write_file(flag, "");
    EXPECT_EQ(rig.host().developer_machine(), !testkit::release_build());  // looked up afresh, never in a release build
    std::filesystem::remove(flag);
    EXPECT_FALSE(rig.host().developer_machine());
}

TEST(HostContext, ProgressFilesGoToTheProgressFolder) {
    TempDir progress;
    ServiceRig with(true, progress.path());
    auto path = with.host().progress_path(DONOR_IMPORT_PROGRESS_FILE);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->shown(), progress.path() / "quorvex_donor_import.json");
    // 42.9 is written as 42, so the percentage is cut off rather than rounded. Passing the present
    // moment as the start makes elapsedSeconds 0.
    DonorImport(with.host(), with.state()).write_progress(Clock::now(), "Scanning", 42.9);
    EXPECT_EQ(testkit::read_file(path->shown()),
              R"({"active": true, "phase": "Scanning", "percent": 42, "detail": "", "elapsedSeconds": 0})");

    ServiceRig without;
    EXPECT_FALSE(without.host().progress_path(EXPORT_PROGRESS_FILE));
    // With no progress folder there is nowhere to write, and that must not disturb the import: the
    // call simply returns.
    EXPECT_NO_THROW(DonorImport(without.host(), without.state()).write_progress(Clock::now(), "Scanning", 1));
}

TEST(HostContext, CloseReleasesTheDatabaseAndTheLog) {
    ServiceRig rig;
    rig.host().close();
    // The host object outlives close(), but asking for its connection afterwards is an error
    // instead of a dangling handle.
    EXPECT_THROW(rig.host().db().conn(), RuntimeError);
    EXPECT_EQ(rig.host().log().handler, nullptr);
}

// Every file under `folder` with its bytes (compared whole: a start that got as far as the database
// would also have left a dated copy of it).
std::map<std::string, std::string> files_under(const std::filesystem::path& folder) {
    // Keyed by path, so comparing two of these maps notices added, removed and altered files.
    // Empty folders are not noticed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = testkit::read_file(entry.path());
    return files;
}

TEST(HostContext, OneEngineAtATimeUsesADataFolder) {
    // Held by pointer so that the rig can be destroyed before the last engine run; the path is
    // copied below because it must outlive the rig.
    auto rig = std::make_unique<ServiceRig>();
    const auto data = rig->data();
    const std::string refusal =
        "Another Plexa Studio is using the data folder '" + data.string() + "'. Close it, then start again.";
    const std::string info = "{\"id\": 1, \"method\": \"engine.info\"}\n";
    // Taken while the first host is running, to show later that neither refused start touched a
    // file.
    const auto before = files_under(data);

    // A second host, in this process or in an engine process, is refused before it opens anything.
    try {
        HostContext second(data);
        ADD_FAILURE() << "a second host started";
    } catch (const DataFolderInUse& fault) {
        EXPECT_EQ(fault.what(), refusal);
    }
    // The request is never answered: standard output stays empty, the refusal goes to standard
    // error, and the process exits with 1.
    auto refused = testkit::run_engine(info, testkit::EngineOptions{{data.string()}});
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, refusal + "\n");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(files_under(data) == before);

    // Restarting releases the lock before taking it again; closing releases it too.
    rig->restart();
    rig->host().close();
    // This temporary host is destroyed at the end of the statement and gives the lock back, which
    // the engine process below depends on.
    EXPECT_NO_THROW(HostContext{data});
    rig.reset();
    auto served = testkit::run_engine(info, testkit::EngineOptions{{data.string()}});
    EXPECT_EQ(served.exit_code, 0) << served.err;
    EXPECT_EQ(parse_json(served.out)["ok"], true);
}

TEST(HostContext, FinishingStepsRunInTheOrderAdded) {
    ServiceRig rig;
    std::vector<int> ran;
    rig.host().add_finishing_step([&] { ran.push_back(1); });
    rig.host().add_finishing_step([&] { ran.push_back(2); });
    // Adding a step must not run it; steps wait for run_finishing_steps().
    EXPECT_TRUE(ran.empty());
    rig.host().run_finishing_steps();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// The computer's fault the project database met under it is told as the computer's, naming the
// folder it was in, in the same words as the file system's fault of the same number.
TEST(RequestFaults, TheDatabasesComputerFaultIsToldAsTheFileSystemsOfTheSameNumber) {
    const std::string database = "/home/someone/Plexa data/plexa.db";
    // Pairs a SQLite code with the system's error number beneath it. The number decides the
    // wording: EMFILE gets the reason about open files, while the others get none.
    const struct {
        int code;
        int error_number;
        const char* type;
        std::string_view reason;
    } cases[] = {
        {SQLITE_IOERR_READ, EIO, "OSError", {}},
        {SQLITE_IOERR_WRITE, ENOTCONN, "OSError", {}},
        {SQLITE_IOERR_WRITE, ECONNABORTED, "OSError", {}},
        {SQLITE_CANTOPEN, EMFILE, "OSError", OUT_OF_OPEN_FILES_REASON},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::to_string(one.error_number));
        const OperationalError met("disk I/O error", one.code, one.error_number, database);
        const std::optional<PlainFault> told = plain_file_system_fault(met);
        ASSERT_TRUE(told);
        // Serves as the reference: a file fault with the same number and path, so the test need
        // not spell out the shared wording.
        const std::optional<PlainFault> same = plain_file_system_fault(FileError(one.error_number, "", "OSError", database));
        ASSERT_TRUE(same);
        EXPECT_STREQ(told->type, one.type);
        EXPECT_EQ(told->message, same->message);
        EXPECT_NE(told->message.find("/home/someone/Plexa data"), std::string::npos) << told->message;
        EXPECT_EQ(told->reason, one.reason);
    }
    // A fault of the database's own (a lock held, damage) is none of the computer's.
    EXPECT_FALSE(plain_file_system_fault(OperationalError("database is locked", SQLITE_BUSY)));
    EXPECT_FALSE(plain_file_system_fault(DatabaseError("database disk image is malformed", SQLITE_CORRUPT)));
}

// A full disk is said in one sentence whichever road met it.
TEST(RequestFaults, AFullDiskIsToldInTheWordsOfAFullDisk) {
    // The fault names a file, /media/stick/Plexa/set.PCG, but the message must name its folder,
    // and the plain "OSError" type must become "NotEnoughSpace".
    const std::optional<PlainFault> told =
        plain_file_system_fault(FileError(ENOSPC, "", "OSError", "/media/stick/Plexa/set.PCG"));
    ASSERT_TRUE(told);
    EXPECT_STREQ(told->type, "NotEnoughSpace");
    EXPECT_EQ(told->message, "The disk filled up while Plexa Studio was writing in /media/stick/Plexa, so this was not "
                             "done. Free some space on that disk, then try again.");
}

// The computer out of memory, or of room for one more thread, is the computer's to mend: never an
// unknown fault of the engine's.
TEST(RequestFaults, TheComputerOutOfMemoryOrThreadsIsToldAsTheComputers) {
    const std::string words = "This computer ran out of memory while Plexa Studio was working, so this was not done. "
                              "Close some programs, then try again.";
    // The standard library throws a system_error with this condition when a thread cannot be
    // started.
    const std::optional<PlainFault> thread =
        plain_file_system_fault(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
    const std::optional<PlainFault> memory = plain_file_system_fault(std::bad_alloc());
    ASSERT_TRUE(thread && memory);
    EXPECT_EQ(thread->message, words);
    EXPECT_EQ(memory->message, words);
    // An ordinary exception gives an empty result, so it is not mistaken for a shortage of memory.
    EXPECT_FALSE(plain_file_system_fault(std::runtime_error("index 7")));
    // The same number from another library's codes is not the system's.
    EXPECT_FALSE(plain_file_system_fault(std::system_error(EAGAIN, std::future_category())));
}

}  // namespace
}  // namespace quorvex
