// What an export killed part way leaves beside its package, through the real engine process: the
// next export sweeps a hidden staging folder only when its marker proves it the engine's and it
// holds nothing but what an export writes. Look-alikes (no marker, a marker without the token or
// made for another folder, a marker with a second name, a link at the folder or inside it, a
// user's file inside) stay byte for byte, and so do the user's files they lead to; so do folders
// under the name a promotion gives the package it replaces that lack the proof it writes there.
// What proves a leftover outlives the temporary folder (a restart after a reboot finds it new), an
// export killed at each of its proofs leaves nothing the next export does not sweep, a folder
// swapped for a link while a sweep removes or a staging folder takes its name leads nothing
// elsewhere, and a limit on the size of files or on open files is told in a sentence.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/package/packager.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/folder/held_acts.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

const std::string KILL_AT = "QUORVEX_KILL_PACKAGE_WRITE=README_LOAD_INSTRUCTIONS.txt";

// Every entry below `root`, links as links (never followed), files by their digest.
std::map<std::string, std::string> sweep_snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) out[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status)) out[name] = testkit::file_sha256(entry.path());
        else out[name] = "folder";
    }
    return out;
}

std::set<std::string> sweep_entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class ExportStagingSweep : public ::testing::Test {
protected:
    ExportStagingSweep() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), user_(base_ / "user"), engine_(base_) {
        fs::create_directories(out_);
        fs::create_directories(user_);
        set_ = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
    }

    Json export_gig() {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    }
    // Starts an engine that dies while the read-me is written and exports: the staging folder it
    // leaves. The first one imports and places the set.
    fs::path killed_export() {
        const std::set<std::string> before = sweep_entries(out_);
        engine_.launch({KILL_AT});
        if (package_.empty()) {
            package_ = engine_.place_first_sound(set_.root);
        }
        EXPECT_TRUE(export_gig().is_null());  // the engine died
        std::vector<std::string> made;
        for (const std::string& name : sweep_entries(out_))
            if (!before.contains(name)) made.push_back(name);
        EXPECT_EQ(made.size(), 1u);
        if (made.size() != 1) return {};
        EXPECT_TRUE(made.front().starts_with(".Gig.partial-")) << made.front();
        EXPECT_TRUE(fs::is_regular_file(out_ / made.front() / std::string(STAGING_MARKER_FILE)));
        EXPECT_TRUE(fs::is_regular_file(out_ / made.front() / "Gig.PCG"));
        return out_ / made.front();
    }

    // The engine started again as after a reboot: its temporary folder is new and empty.
    void restart(std::vector<std::string> environment = {}) {
        engine_.stop();
        fs::remove_all(engine_.tmp());
        engine_.launch(std::move(environment));
    }
    // Imports and places the set, and exports the package once.
    void first_export() {
        engine_.launch();
        package_ = engine_.place_first_sound(set_.root);
        const Json exported = export_gig();
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    }
    // The package holds exactly what its manifest lists, no marker or proof among them.
    void expect_whole_package() {
        const fs::path package = out_ / "Gig";
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package))
            if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(package).generic_string());
        std::sort(files.begin(), files.end());
        const Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
        EXPECT_EQ(Json(files), manifest["packageFiles"]);
    }
    // Restarts with the pause hook `pause` and exports; while the engine is stopped there,
    // `while_held` is given the output folder's entry whose name begins with `entry` (empty when
    // there is none). The export's reply, and whether the engine stopped. `also` is more of the
    // engine's environment.
    std::pair<Json, bool> export_held(const std::string& pause, const std::string& entry,
                                      const std::function<void(const std::string&)>& while_held,
                                      std::vector<std::string> also = {}) {
        also.push_back(pause);
        restart(std::move(also));
        Json reply;
        std::thread request([&] { reply = export_gig(); });
        siginfo_t info {};
        const bool stopped = ::waitid(P_PID, static_cast<id_t>(engine_.pid()), &info, WSTOPPED | WNOWAIT) == 0;
        std::string found;
        for (const std::string& name : sweep_entries(out_))
            if (name.starts_with(entry)) found = name;
        if (stopped) while_held(found);
        ::kill(engine_.pid(), SIGCONT);
        request.join();
        return {reply, stopped};
    }
    std::map<std::string, std::string> users_files() {
        std::map<std::string, std::string> all = sweep_snapshot(user_);
        for (const auto& [name, digest] : sweep_snapshot(base_ / "sets")) all["sets/" + name] = digest;
        return all;
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    fs::path user_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder set_;
    std::string package_;
};

TEST_F(ExportStagingSweep, OnlyALeftoverProvenOursIsSwept) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    const std::string marker(STAGING_MARKER_FILE);

    // Leftovers of killed exports, each then changed as a user might; every later killed export
    // already leaves them be.
    const fs::path hard_linked = killed_export();
    ASSERT_FALSE(hard_linked.empty());
    fs::create_hard_link(hard_linked / marker, user_ / "a second name");

    const fs::path with_users_file = killed_export();
    ASSERT_FALSE(with_users_file.empty());
    testkit::write_file(with_users_file / "mine.txt", "my notes");

    const fs::path link_inside = killed_export();
    ASSERT_FALSE(link_inside.empty());
    // Its Logs folder may stand already, made empty while the .PCG was read back.
    if (fs::is_directory(link_inside / "Logs") && fs::is_empty(link_inside / "Logs")) fs::remove(link_inside / "Logs");
    ASSERT_FALSE(fs::exists(link_inside / "Logs"));
    fs::create_directories(user_ / "logs");
    testkit::write_file(user_ / "logs" / "export.log", "my log");
    fs::create_directory_symlink(user_ / "logs", link_inside / "Logs");

    // A link under a leftover's own name, to that leftover moved elsewhere.
    const fs::path linked = killed_export();
    ASSERT_FALSE(linked.empty());
    fs::create_directories(user_ / "aside");
    fs::rename(linked, user_ / "aside" / linked.filename());
    fs::create_directory_symlink(user_ / "aside" / linked.filename(), linked);

    const fs::path leftover = killed_export();
    ASSERT_FALSE(leftover.empty());
    ASSERT_EQ(sweep_entries(out_).size(), 5u);

    // Folders the user made of the same shape.
    const std::string pcg = testkit::read_file(leftover / "Gig.PCG");
    const struct {
        const char* name;
        std::optional<std::string> marker_text;
    } made[] = {
        {".Gig.partial-0000000a", std::nullopt},
        {".Gig.partial-0000000b", "Plexa Studio is writing a package here.\n"},
        {".Gig.partial-0000000c", testkit::read_file(leftover / marker)},  // made for another folder
    };
    for (const auto& look_alike : made) {
        testkit::write_file(out_ / look_alike.name / "Gig.PCG", pcg);
        if (look_alike.marker_text) testkit::write_file(out_ / look_alike.name / marker, *look_alike.marker_text);
    }

    std::set<std::string> kept = sweep_entries(out_);
    kept.erase(leftover.filename().string());
    kept.insert("Gig");
    // Everything in the output folder but the leftover and the package.
    auto look_alikes = [&] {
        std::map<std::string, std::string> all = sweep_snapshot(out_);
        std::erase_if(all, [&](const auto& entry) {
            const std::string top = fs::path(entry.first).begin()->string();
            return top == leftover.filename().string() || top == "Gig";
        });
        return all;
    };
    const auto out_before = look_alikes();
    const auto user_before = sweep_snapshot(user_);

    engine_.launch();
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);

    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(sweep_entries(out_), kept);
    EXPECT_EQ(look_alikes(), out_before);
    EXPECT_EQ(sweep_snapshot(user_), user_before);

    // The package holds only what its manifest lists: the marker stays out of it.
    const fs::path package = out_ / "Gig";
    EXPECT_FALSE(fs::exists(package / marker));
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(package).generic_string());
    std::sort(files.begin(), files.end());
    const Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
    EXPECT_EQ(Json(files), manifest["packageFiles"]);

    // Folders under the name a promotion gives the package it replaces, none with the proof it
    // writes: a copy, a copy holding a user's file, and a link to a copy elsewhere. The next
    // export replaces the package, deletes what it set aside itself, and leaves these be.
    fs::copy(package, out_ / ".Gig.replaced-000000d1", fs::copy_options::recursive);
    fs::copy(package, out_ / ".Gig.replaced-000000d2", fs::copy_options::recursive);
    testkit::write_file(out_ / ".Gig.replaced-000000d2" / "mine.txt", "my notes");
    fs::copy(package, user_ / "replaced", fs::copy_options::recursive);
    fs::create_directory_symlink(user_ / "replaced", out_ / ".Gig.replaced-000000d3");
    kept.insert({".Gig.replaced-000000d1", ".Gig.replaced-000000d2", ".Gig.replaced-000000d3"});
    const auto replaced_before = look_alikes();
    const auto user_replaced = sweep_snapshot(user_);
    const Json replaced = export_gig();
    ASSERT_EQ(replaced["ok"], true) << dump_json(replaced);
    EXPECT_EQ(sweep_entries(out_), kept);
    EXPECT_EQ(look_alikes(), replaced_before);
    EXPECT_EQ(sweep_snapshot(user_), user_replaced);
    EXPECT_FALSE(fs::exists(package / marker));

    const std::string log = testkit::read_file(engine_.data() / "logs" / "engine.log");
    for (const std::string why : {"not a folder of ours", "no marker", "its marker is not ours",
                                  "it holds what no export writes", "no proof that an export set it aside"})
        EXPECT_NE(log.find(why), std::string::npos) << why;
    EXPECT_NE(log.find(".Gig.replaced-000000d3"), std::string::npos);
}

// An export killed at each proof it writes, each time restarted as after a reboot: as the staging
// folder's marker is written, before the proof's first byte and as the proof goes into the earlier
// package it replaces, and while it deletes that earlier package once the new one stands; and an
// empty proof temporary in the package. The next export sweeps what each left, and the user's
// files stay byte for byte.
TEST_F(ExportStagingSweep, AnExportKilledAtEachProofLeavesNothingTheNextDoesNotSweep) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    testkit::write_file(user_ / "notes.txt", "my notes");
    first_export();
    const fs::path key = engine_.data() / "marker.key";
    ASSERT_TRUE(fs::is_regular_file(key));
    const std::string key_bytes = testkit::read_file(key);
    const struct {
        const char* point;  // none: an empty proof temporary is put in the package instead
        const char* left;   // what the killed export leaves, below the output folder
    } cases[] = {
        // As a kill before the proof's first byte leaves it:
        // in a package of ours an empty one holds nothing of anyone's and blocks nothing.
        {nullptr, "Gig/..plexa-partial.k3x9q0z7ab.tmp"},
        {"staging marker", ".Gig.partial-"},
        // Before the proof's first byte: the staging folder, and the proof's empty temporary.
        {"empty replaced proof", ".Gig.partial-"},
        {"replaced proof", "Gig/..plexa-partial."},
        {"replaced removal", ".Gig.replaced-"},
        {"README_LOAD_INSTRUCTIONS.txt", ".Gig.partial-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point ? c.point : c.left);
        const auto users = users_files();
        if (c.point) {
            restart({std::string("QUORVEX_KILL_PACKAGE_WRITE=") + c.point});
            EXPECT_TRUE(export_gig().is_null());  // the engine died
        } else {
            testkit::write_file(out_ / c.left, "");
        }
        std::vector<std::string> left;
        for (const auto& [name, digest] : sweep_snapshot(out_))
            if (name.starts_with(c.left)) left.push_back(name);
        EXPECT_NE(left, std::vector<std::string>{});

        restart();
        const Json exported = export_gig();
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
        expect_whole_package();
        EXPECT_EQ(users_files(), users);
        // Made once, in the data folder: never in the temporary folder a reboot empties.
        EXPECT_EQ(testkit::read_file(key), key_bytes);
        EXPECT_FALSE(fs::exists(engine_.private_temp() / "marker.key"));
    }
}

// An export killed part way, then the engine started again: the start mends what the export left
// beside its package, tells which package stands under its name (none, the earlier one, or the one
// the killed export finished, which becomes the last export), and says it at each start until the
// app says it told the user.
TEST_F(ExportStagingSweep, AStartAfterAKilledExportSaysWhichPackageStandsAndSweepsWhatItLeft) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    const std::string package = (out_ / "Gig").string();
    auto stopped = [](const std::string& folder, bool written) {
        return Json::object({{"packageName", "Gig"}, {"packageFolder", folder}, {"written", written}});
    };
    const Json last = Json::object({{"path", package}, {"packageName", "Gig"}});

    ASSERT_FALSE(killed_export().empty());
    restart();
    Json info = engine_.result("engine.info");
    EXPECT_EQ(info["stoppedExport"], stopped("", false));
    EXPECT_FALSE(info.contains("lastExport"));
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{});
    // Untold, it is said again: by this engine, and by the next one.
    EXPECT_EQ(engine_.result("engine.info")["stoppedExport"], stopped("", false));
    restart();
    EXPECT_EQ(engine_.result("engine.info")["stoppedExport"], stopped("", false));
    engine_.result("plexa.export_told");
    EXPECT_FALSE(engine_.result("engine.info").contains("stoppedExport"));
    ASSERT_EQ(export_gig()["ok"], true);

    // Killed at `point`, then started again: the package that stands is told, and nothing beside it is left.
    auto killed_at = [&](const std::string& point, bool written) {
        SCOPED_TRACE(point);
        restart({"QUORVEX_KILL_PACKAGE_WRITE=" + point});
        EXPECT_TRUE(export_gig().is_null());
        restart();
        const Json told = engine_.result("engine.info");
        EXPECT_EQ(told["stoppedExport"], stopped(package, written));
        EXPECT_EQ(told["lastExport"], last);
        EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
        expect_whole_package();
        engine_.result("plexa.export_told");
    };
    // While it deletes the package it replaced, the new one stands; while it writes its staging
    // folder, the earlier one.
    killed_at("replaced removal", true);
    killed_at("README_LOAD_INSTRUCTIONS.txt", false);

    restart();
    EXPECT_FALSE(engine_.result("engine.info").contains("stoppedExport"));
    EXPECT_EQ(engine_.result("engine.info")["lastExport"], last);

    // The user renames the output folder while the start mends it: the mend goes on in the folder
    // where it went, and the start says the earlier package is whole there.
    if (testkit::release_build()) return;
    restart({"QUORVEX_KILL_PACKAGE_WRITE=README_LOAD_INSTRUCTIONS.txt"});
    EXPECT_TRUE(export_gig().is_null());
    restart({"QUORVEX_PAUSE_REMOVE=.Gig.partial-"});
    const fs::path renamed = base_ / "renamed out";
    Json told;
    std::thread request([&] { told = engine_.result("engine.info"); });
    siginfo_t stop {};
    const bool held = ::waitid(P_PID, static_cast<id_t>(engine_.pid()), &stop, WSTOPPED | WNOWAIT) == 0;
    if (held) fs::rename(out_, renamed);
    ::kill(engine_.pid(), SIGCONT);
    request.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(told["stoppedExport"], stopped((renamed / "Gig").string(), false));
    EXPECT_EQ(sweep_entries(renamed), std::set<std::string>{"Gig"});
    fs::rename(renamed, out_);
    expect_whole_package();
}

// An export that replied ok has its last-export record whole by then: the engine killed the moment
// the reply is read leaves the record naming the new package, its mark answered and no temporary
// beside it. The app never said it told the user: the next start tells the package finished and
// whole, and the last export; once the app says it told, nothing more. An earlier package
// replaced, and none: both moments of the reply alike.
TEST_F(ExportStagingSweep, AnEngineKilledRightAfterAnExportsReplyTellsThePackageFinished) {
    const Json last = Json::object({{"path", (out_ / "Gig").string()}, {"packageName", "Gig"}});
    engine_.launch();
    package_ = engine_.place_first_sound(set_.root);
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "over an earlier package" : "a first package");
        const Json exported = export_gig();
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        EXPECT_EQ(exported["result"]["replacedEarlier"], replacing);
        ASSERT_EQ(::kill(engine_.pid(), SIGKILL), 0);
        engine_.stop();
        const Json record = parse_json(testkit::read_file(engine_.data() / "last-export.json"));
        EXPECT_EQ(record.value("underWay", Json()).value("answered", false), true) << dump_json(record);
        EXPECT_EQ(record.value("path", Json()), last["path"]);
        for (const std::string& name : sweep_entries(engine_.data()))
            EXPECT_FALSE(name.starts_with(".last-export.json.")) << name;
        restart();
        const Json told = engine_.result("engine.info");
        EXPECT_EQ(told["stoppedExport"],
                  Json::object({{"packageName", "Gig"}, {"packageFolder", last["path"]}, {"written", true}}));
        EXPECT_EQ(told["lastExport"], last);
        EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
        expect_whole_package();
        engine_.result("plexa.export_told");
        restart();
        EXPECT_FALSE(engine_.result("engine.info").contains("stoppedExport"));
    }
}

// The pause hook "<start>#<n>" holds the n-th removal of a replaced package, before any of its files
// go: each removal is held once, so with "#2" the second export replaces its package unheld and the
// third is held with the first earlier package already gone.
TEST_F(ExportStagingSweep, ThePauseHoldsEachReplacedPackagesRemovalOnce) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_REMOVE";
    first_export();
    restart({"QUORVEX_PAUSE_REMOVE=.Gig.replaced-#2"});
    // Exports, and whether the engine stopped before it replied (then let go).
    const auto export_or_stop = [&](Json& reply, std::set<std::string>& held) {
        std::atomic<bool> replied{false};
        std::thread request([&] {
            reply = export_gig();
            replied = true;
        });
        bool stopped = false;
        while (!replied && !stopped) {
            siginfo_t info {};
            stopped = ::waitid(P_PID, static_cast<id_t>(engine_.pid()), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
                      info.si_pid != 0;
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (stopped) held = sweep_entries(out_);
        ::kill(engine_.pid(), SIGCONT);
        request.join();
        return stopped;
    };
    Json reply;
    std::set<std::string> held;
    EXPECT_FALSE(export_or_stop(reply, held)) << "held within the first removal";
    EXPECT_EQ(reply["ok"], true) << dump_json(reply);
    ASSERT_TRUE(export_or_stop(reply, held));
    EXPECT_EQ(reply["ok"], true) << dump_json(reply);
    // Held at the second removal: its earlier package whole beside the new one, the first gone.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_TRUE(held.contains("Gig"));
    EXPECT_TRUE(std::any_of(held.begin(), held.end(), [](const std::string& name) { return name.starts_with(".Gig.replaced-"); }));
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
    expect_whole_package();
}

// An export that replied and settled (its earlier package kept under its hidden name, the keyboard
// having saved over its .PCG there as it was removed), the engine then killed before the app told
// the user, who then deletes the new package: the next start tells the export finished and sweeps
// nothing of it again, so the kept folder stays hidden as it is and no package comes back.
TEST_F(ExportStagingSweep, ASettledExportIsNotSweptAgainAtTheNextStart) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_REMOVE";
    first_export();
    const std::string saved = "the keyboard's own save";
    fs::path hidden;
    auto [reply, stopped] = export_held("QUORVEX_PAUSE_REMOVE=.Gig.replaced-", ".Gig.replaced-", [&](const std::string& found) {
        if (found.empty()) return;
        hidden = out_ / found;
        testkit::write_file(hidden / "Gig.PCG", saved);
    });
    ASSERT_TRUE(stopped);
    ASSERT_FALSE(hidden.empty());
    ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    const Json record = parse_json(testkit::read_file(engine_.data() / "last-export.json"));
    EXPECT_EQ(record.value("underWay", Json()).value("settled", false), true) << dump_json(record);
    ASSERT_EQ(::kill(engine_.pid(), SIGKILL), 0);
    engine_.stop();
    const auto kept = sweep_snapshot(hidden);
    fs::remove_all(out_ / "Gig");
    restart();
    EXPECT_EQ(engine_.result("engine.info")["stoppedExport"],
              Json::object({{"packageName", "Gig"}, {"packageFolder", ""}, {"written", false}}));
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{hidden.filename().string()});
    EXPECT_EQ(sweep_snapshot(hidden), kept);
    EXPECT_EQ(testkit::read_file(hidden / "Gig.PCG"), saved);
}

// A last-export record this engine cannot read (empty, cut short, a mark of an export under way
// whose words are not what it writes) proves nothing of what an export left: the start acts on none
// of it, keeps it byte for byte beside under a name that says so, logs it, and tells the app where
// it is kept and what it may mean (never a word of it) at each start until the app says it told the
// user. One that turns up while the engine runs is kept so by the next export, never written over.
TEST_F(ExportStagingSweep, AnUnreadableRecordIsKeptBesideAndToldUntilTheAppToldIt) {
    const fs::path record = engine_.data() / "last-export.json";
    const std::string marks[] = {
        "",
        "{\"underWay\": {\"outputRoot\": ",
        "{\"underWay\": {\"outputRoot\": \"" + out_.string() +
            "\", \"packageName\": \"Gig\", \"folderName\": \"Gig\", \"earlierFolder\": 7, \"answered\": \"yes\"}}",
    };
    const auto kept_as = [&](int number) {
        return engine_.data() / ("last-export.damaged-" + std::to_string(number) + ".json");
    };
    // What engine.info says of a record kept as `kept`.
    const auto expect_told = [&](const Json& info, const fs::path& kept) {
        ASSERT_TRUE(info.contains("damagedExportRecord")) << dump_json(info);
        EXPECT_FALSE(info.contains("stoppedExport"));
        EXPECT_EQ(info["damagedExportRecord"]["keptAs"], kept.string());
        const std::string words = info["damagedExportRecord"].value("words", "");
        EXPECT_NE(words.find("'" + kept.string() + "'"), std::string::npos) << words;
        EXPECT_NE(words.find("cut short"), std::string::npos) << words;
        EXPECT_EQ(words.find(out_.string()), std::string::npos) << words;
        EXPECT_EQ(words.find("underWay"), std::string::npos) << words;
    };
    engine_.launch();
    int number = 0;
    for (const std::string& mark : marks) {
        SCOPED_TRACE(mark);
        const fs::path kept = kept_as(++number);
        engine_.stop();
        testkit::write_file(record, mark);
        fs::remove(engine_.data() / "logs" / "engine.log");
        engine_.launch();
        expect_told(engine_.result("engine.info"), kept);
        EXPECT_EQ(testkit::read_file(kept), mark);
        EXPECT_NE(testkit::read_file(engine_.data() / "logs" / "engine.log").find("export_mark_unreadable"),
                  std::string::npos);
        // Untold, it is said again: by this engine, and by the next one.
        restart();
        expect_told(engine_.result("engine.info"), kept);
        engine_.result("plexa.export_told", Json::object({{"damagedKeptAs", kept.string()}}));
        EXPECT_FALSE(engine_.result("engine.info").contains("damagedExportRecord"));
        EXPECT_EQ(testkit::read_file(kept), mark);
    }

    package_ = engine_.place_first_sound(set_.root);
    testkit::write_file(record, marks[1]);
    ASSERT_EQ(export_gig()["ok"], true);
    EXPECT_EQ(testkit::read_file(kept_as(4)), marks[1]);
    engine_.result("plexa.export_told");  // the app showed the export's result, which says nothing of it
    restart();
    const Json info = engine_.result("engine.info");
    expect_told(info, kept_as(4));
    EXPECT_EQ(info["lastExport"], Json::object({{"path", (out_ / "Gig").string()}, {"packageName", "Gig"}}));
    for (int earlier = 1; earlier <= 3; ++earlier) EXPECT_EQ(testkit::read_file(kept_as(earlier)), marks[earlier - 1]);
}

// An engine killed between keeping a damaged record aside and writing the note of where: the next
// start finds the name it recorded first, and tells it as the kept record until the app told it.
TEST_F(ExportStagingSweep, AnEngineKilledAsItKeepsADamagedRecordAsideTellsWhereItIsAtTheNextStart) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    const fs::path record = engine_.data() / "last-export.json";
    const fs::path kept = engine_.data() / "last-export.damaged-1.json";
    const std::string damaged = "{\"underWay\": {\"outputRoot\": ";
    engine_.launch();
    engine_.stop();
    testkit::write_file(record, damaged);
    engine_.launch({"QUORVEX_KILL_PACKAGE_WRITE=damaged record kept"});
    EXPECT_TRUE(engine_.call("engine.info").is_null());  // the engine died
    ASSERT_EQ(testkit::read_file(kept), damaged);
    EXPECT_FALSE(fs::exists(record));
    restart();
    const Json info = engine_.result("engine.info");
    ASSERT_TRUE(info.contains("damagedExportRecord")) << dump_json(info);
    EXPECT_EQ(info["damagedExportRecord"]["keptAs"], kept.string());
    EXPECT_NE(info["damagedExportRecord"].value("words", "").find("'" + kept.string() + "'"), std::string::npos);
    engine_.result("plexa.export_told", Json::object({{"damagedKeptAs", kept.string()}}));
    restart();
    EXPECT_FALSE(engine_.result("engine.info").contains("damagedExportRecord"));
    EXPECT_EQ(testkit::read_file(kept), damaged);
    for (const std::string& name : sweep_entries(engine_.data())) EXPECT_FALSE(name.starts_with("work-")) << name;
}

// A read of the record the computer refuses (a disk failing, memory out, a drive busy) is no damage
// of the record: nothing is moved aside, the start tells it as the computer's fault, and an export
// meanwhile leaves the record byte for byte.
TEST_F(ExportStagingSweep, ARecordTheComputerCannotReadIsLeftAsItIsAndToldAsTheComputersFault) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_FAIL_READ";
    const fs::path record = engine_.data() / "last-export.json";
    first_export();
    const std::string written = testkit::read_file(record);
    const std::pair<int, const char*> faults[] = {
        {EIO, "the disk did not give its bytes back"},
        {EINTR, "the drive was busy"},
        {EBUSY, "the drive was busy"},
        {ENOMEM, "this computer ran out of memory"},
    };
    for (const auto& [error, why] : faults) {
        SCOPED_TRACE(why);
        restart({"QUORVEX_FAIL_READ=last-export.json:" + std::to_string(error)});
        const Json info = engine_.result("engine.info");
        EXPECT_FALSE(info.contains("damagedExportRecord")) << dump_json(info);
        ASSERT_TRUE(info.contains("exportRecordUnread")) << dump_json(info);
        const std::string words = info["exportRecordUnread"].value("words", "");
        EXPECT_NE(words.find("'" + record.string() + "'"), std::string::npos) << words;
        EXPECT_NE(words.find(why), std::string::npos) << words;
        EXPECT_NE(words.find("left as it is"), std::string::npos) << words;
        EXPECT_EQ(export_gig()["ok"], true);
        EXPECT_EQ(testkit::read_file(record), written);
        for (const std::string& name : sweep_entries(engine_.data()))
            EXPECT_FALSE(name.starts_with("last-export.damaged-")) << name;
    }
    // Read again, it is the record as it was, and the next export writes it.
    restart();
    const Json info = engine_.result("engine.info");
    EXPECT_FALSE(info.contains("exportRecordUnread")) << dump_json(info);
    EXPECT_FALSE(info.contains("damagedExportRecord")) << dump_json(info);
    EXPECT_EQ(export_gig()["ok"], true);
    EXPECT_EQ(engine_.result("engine.info").value("lastExport", Json()),
              Json::object({{"path", (out_ / "Gig").string()}, {"packageName", "Gig"}}));
}

// A damaged record that cannot be kept aside (every name it could take is taken) is left as it is,
// byte for byte, and the start says so in words for the user and in the log, until the app told it;
// the note it holds of a record kept aside before is told beside it, under its own key.
TEST_F(ExportStagingSweep, ADamagedRecordThatCannotBeKeptAsideIsLeftAsItIsAndTold) {
    const fs::path record = engine_.data() / "last-export.json";
    const fs::path earlier = engine_.data() / "last-export.damaged-5.json";
    const std::string damaged = "{\"untoldDamage\": \"last-export.damaged-5.json\", \"underWay\": 7}";
    engine_.launch();
    engine_.stop();
    for (int number = 1; number <= 999; ++number)
        testkit::write_file(engine_.data() / ("last-export.damaged-" + std::to_string(number) + ".json"), "{}");
    testkit::write_file(record, damaged);
    fs::remove(engine_.data() / "logs" / "engine.log");
    engine_.launch();
    const Json info = engine_.result("engine.info");
    ASSERT_TRUE(info.contains("damagedExportRecordUnsettled")) << dump_json(info);
    EXPECT_EQ(info["damagedExportRecordUnsettled"]["keptAs"], "");
    const std::string words = info["damagedExportRecordUnsettled"].value("words", "");
    EXPECT_NE(words.find("'" + record.string() + "'"), std::string::npos) << words;
    EXPECT_NE(words.find("stays as it is"), std::string::npos) << words;
    EXPECT_NE(words.find("cut short"), std::string::npos) << words;
    EXPECT_EQ(words.find("underWay"), std::string::npos) << words;
    ASSERT_TRUE(info.contains("damagedExportRecord")) << dump_json(info);
    EXPECT_EQ(info["damagedExportRecord"]["keptAs"], earlier.string());
    EXPECT_FALSE(info.contains("exportRecordUnread")) << dump_json(info);
    EXPECT_EQ(testkit::read_file(record), damaged);
    EXPECT_NE(testkit::read_file(engine_.data() / "logs" / "engine.log").find("export_record_unsettled"), std::string::npos);
    engine_.result("plexa.export_told", Json::object({{"damagedKeptAs", ""}}));
    const Json told = engine_.result("engine.info");
    EXPECT_FALSE(told.contains("damagedExportRecordUnsettled")) << dump_json(told);
    ASSERT_TRUE(told.contains("damagedExportRecord")) << dump_json(told);
    EXPECT_EQ(told["damagedExportRecord"].value("keptAs", ""), earlier.string());
    EXPECT_EQ(testkit::read_file(record), damaged);
}

// The app's word that it told a damaged record's notice goes for the record it was shown alone: a
// record an export kept aside since, told by engine.info meanwhile, is told until its own word.
TEST_F(ExportStagingSweep, ToldOfOneDamagedRecordANewerOneIsStillTold) {
    const fs::path record = engine_.data() / "last-export.json";
    const auto kept_as = [&](int number) {
        return engine_.data() / ("last-export.damaged-" + std::to_string(number) + ".json");
    };
    engine_.launch();
    engine_.stop();
    testkit::write_file(record, "");
    engine_.launch();
    EXPECT_EQ(engine_.result("engine.info")["damagedExportRecord"]["keptAs"], kept_as(1).string());
    package_ = engine_.place_first_sound(set_.root);
    testkit::write_file(record, "{\"path\": ");
    ASSERT_EQ(export_gig()["ok"], true);
    EXPECT_EQ(engine_.result("engine.info")["damagedExportRecord"]["keptAs"], kept_as(2).string());
    engine_.result("plexa.export_told", Json::object({{"damagedKeptAs", kept_as(1).string()}}));
    EXPECT_EQ(engine_.result("engine.info")["damagedExportRecord"]["keptAs"], kept_as(2).string());
    engine_.result("plexa.export_told", Json::object({{"damagedKeptAs", kept_as(2).string()}}));
    EXPECT_FALSE(engine_.result("engine.info").contains("damagedExportRecord"));
}

// A start that finds both an export it tells as stopped and the note of a record kept aside: the
// app tells what it showed at once in one word, the kept records by a list of their names, and
// neither is told again, by this engine or the next.
TEST_F(ExportStagingSweep, NoticesShownAtOnceAreToldInOneWord) {
    const fs::path record = engine_.data() / "last-export.json";
    const fs::path kept = engine_.data() / "last-export.damaged-5.json";
    engine_.launch();
    engine_.stop();
    testkit::write_file(kept, "{\"path\": ");
    testkit::write_file(record, R"({"untoldDamage": "last-export.damaged-5.json",
                                    "untold": {"packageName": "Gig", "packageFolder": "", "written": false}})");
    engine_.launch();
    const Json info = engine_.result("engine.info");
    EXPECT_EQ(info.value("stoppedExport", Json()),
              Json::object({{"packageName", "Gig"}, {"packageFolder", ""}, {"written", false}}));
    ASSERT_TRUE(info.contains("damagedExportRecord")) << dump_json(info);
    EXPECT_EQ(info["damagedExportRecord"]["keptAs"], kept.string());
    engine_.result("plexa.export_told", Json::object({{"damagedKeptAs", Json::array({kept.string()})}}));
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted);
        if (restarted) restart();
        const Json told = engine_.result("engine.info");
        EXPECT_FALSE(told.contains("damagedExportRecord")) << dump_json(told);
        EXPECT_FALSE(told.contains("stoppedExport")) << dump_json(told);
    }
    EXPECT_EQ(testkit::read_file(kept), "{\"path\": ");
}

// The folder the export chose for a name the engine changed ("Ｇｉｇ" beside the package "Gig"
// takes "Gig_2") is the one its under-way mark names: a start after the export was killed says
// that folder, and the package of the other name stays whole.
TEST_F(ExportStagingSweep, AKilledExportUnderAChangedNameIsToldInTheFolderItChose) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    first_export();
    const auto gig = testkit::tree_digest(out_ / "Gig");
    const std::string typed = "\uff27\uff49\uff47";
    const auto export_typed = [&] {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", typed}}));
    };
    // Before its package stands, then (once one of its name stands) while it removes the one it replaced.
    for (const auto& [point, written] : {std::pair{"README_LOAD_INSTRUCTIONS.txt", false}, {"replaced removal", true}}) {
        SCOPED_TRACE(point);
        if (written) {
            restart();
            ASSERT_EQ(export_typed()["ok"], true);
        }
        restart({std::string("QUORVEX_KILL_PACKAGE_WRITE=") + point});
        EXPECT_TRUE(export_typed().is_null());  // the engine died
        restart();
        const Json told = engine_.result("engine.info");
        ASSERT_TRUE(told.contains("stoppedExport")) << dump_json(told);
        EXPECT_EQ(told["stoppedExport"],
                  Json::object({{"packageName", typed},
                                {"packageFolder", written ? (out_ / "Gig_2").string() : std::string()},
                                {"written", written}}));
        const std::set<std::string> standing = written ? std::set<std::string>{"Gig", "Gig_2"} : std::set<std::string>{"Gig"};
        EXPECT_EQ(sweep_entries(out_), standing);
        EXPECT_EQ(testkit::tree_digest(out_ / "Gig"), gig);
    }
}

// With no package under its name, a folder under the name a promotion gives the package it
// replaces is brought back only when it holds the proof written for that name. Look-alikes stay
// byte for byte, and so do the user's files they lead to; the export makes a new package.
TEST_F(ExportStagingSweep, OnlyASetAsidePackageHoldingItsProofIsBroughtBack) {
    first_export();
    const std::string marker(STAGING_MARKER_FILE);
    const fs::path copy = base_ / "copy of Gig";
    fs::copy(out_ / "Gig", copy, fs::copy_options::recursive);
    testkit::write_file(user_ / "notes.txt", "my notes");
    enum class Proof { None, Forged, SecondNameOfUsersFile, LinkToCopy };
    const struct {
        const char* label;
        Proof proof;
    } cases[] = {
        {"a copy the user made, no proof", Proof::None},
        {"a proof in the marker's shape that no engine made",  Proof::Forged},
        {"a proof that is a second name of the user's file", Proof::SecondNameOfUsersFile},
        {"a link to a copy elsewhere", Proof::LinkToCopy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path look_alike = out_ / ".Gig.replaced-00000004";
        fs::remove_all(out_ / "Gig");
        if (c.proof == Proof::LinkToCopy) {
            fs::copy(copy, user_ / "aside", fs::copy_options::recursive);
            fs::create_directory_symlink(user_ / "aside", look_alike);
        } else {
            fs::copy(copy, look_alike, fs::copy_options::recursive);
        }
        if (c.proof == Proof::Forged)
            testkit::write_file(look_alike / marker, "plexa-mark " + std::string(32, 'a') + " " + std::string(64, 'b') + "\n");
        if (c.proof == Proof::SecondNameOfUsersFile) fs::create_hard_link(user_ / "notes.txt", look_alike / marker);
        const auto before = sweep_snapshot(out_);
        const auto users = users_files();

        restart();
        const Json exported = export_gig();
        ASSERT_EQ(exported["ok"], true) << dump_json(exported);
        auto after = sweep_snapshot(out_);
        std::erase_if(after, [](const auto& entry) { return fs::path(entry.first).begin()->string() == "Gig"; });
        EXPECT_EQ(after, before);
        EXPECT_EQ(users_files(), users);
        expect_whole_package();
        if (c.proof == Proof::LinkToCopy) {
            fs::remove(look_alike);
            fs::remove_all(user_ / "aside");
        } else {
            fs::remove_all(look_alike);
        }
    }
}

// Under a limit on the size of the files the engine may write, the export answers with a sentence
// naming the folder the user chose, not the hidden working folder; the earlier package stays.
TEST_F(ExportStagingSweep, AFileSizeLimitIsToldInASentence) {
    first_export();
    const auto earlier = sweep_snapshot(out_ / "Gig");
    const auto users = users_files();
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    {
        // The engine takes the limit with it; this process has it back before it writes again.
        struct rlimit limited = was;
        limited.rlim_cur = fs::file_size(out_ / "Gig" / "Gig.PCG") / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        engine_.stop();
        engine_.launch();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
    }
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    const std::string message = exported["error"]["message"].get<std::string>();
    EXPECT_EQ(message, "A file of your new set is larger than this computer lets Plexa Studio write in " +
                           out_.string() + " (a limit on the size of files), so your new set was not exported. Your "
                           "earlier package 'Gig' was kept. Raise that limit or choose a folder on another disk, then "
                           "export again.");
    EXPECT_EQ(message.find(".Gig"), std::string::npos);
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
    EXPECT_EQ(sweep_snapshot(out_ / "Gig"), earlier);
    EXPECT_EQ(users_files(), users);
}

// Three engines (three data folders, the same set) export "Gig" into one output folder at once,
// again and again: they take turns, so every export is done (none finds the package changed under
// it), and once the last is done the output folder holds the package alone, nothing hidden beside it.
TEST(ExportsIntoOneFolder, EnginesTakeTurnsAndLeaveNothingHidden) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path out = base / "out";
    fs::create_directories(out);
    std::vector<std::unique_ptr<testkit::OwnerEngine>> engines;
    for (int number = 0; number < 3; ++number) {
        const fs::path own = base / ("engine " + std::to_string(number));
        engines.push_back(std::make_unique<testkit::OwnerEngine>(own));
        testkit::OwnerEngine& engine = *engines.back();
        engine.launch();
        const testkit::SetFolder set = testkit::piano_set_folder(own / "sets", "Gm", testkit::gm_setlist_pcg());
        engine.place_first_sound(set.root);
    }
    const Json params = Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}});
    std::vector<std::vector<Json>> replies(engines.size());
    {
        std::vector<std::thread> exporting;
        for (std::size_t number = 0; number < engines.size(); ++number)
            exporting.emplace_back([&, number] {
                for (int round = 0; round < 5; ++round) replies[number].push_back(engines[number]->call("plexa.export", params));
            });
        for (std::thread& thread : exporting) thread.join();
    }
    for (const std::vector<Json>& of_one : replies)
        for (const Json& reply : of_one) EXPECT_EQ(reply["ok"], true) << dump_json(reply);
    EXPECT_EQ(engines[0]->call("plexa.export", params)["ok"], true);
    EXPECT_EQ(sweep_entries(out), std::set<std::string>{"Gig"});
    const Json manifest = parse_json(testkit::read_file(out / "Gig" / "manifest.json"));
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out / "Gig"))
        if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(out / "Gig").generic_string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Json(files), manifest["packageFiles"]);

    // Held by another export (a lock on the folder itself), the folder is waited for, not written in.
    std::optional<UniqueFd> held(UniqueFd(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    ASSERT_TRUE(lock_without_waiting(*held));
    std::atomic<bool> done{false};
    Json waited;
    std::thread waiting([&] {
        waited = engines[1]->call("plexa.export", params);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(done);
    held.reset();  // closed, its lock let go
    waiting.join();
    EXPECT_EQ(waited["ok"], true) << dump_json(waited);
    EXPECT_NE(testkit::read_file(engines[1]->data() / "logs" / "engine.log").find("export_waits_for_folder"),
              std::string::npos);
    EXPECT_EQ(sweep_entries(out), std::set<std::string>{"Gig"});
}

// The earlier package a mount point (a folder of the user's bound there): it cannot be set aside,
// and the export says so in words, never as an internal error; the package stays as it was.
TEST_F(ExportStagingSweep, AnEarlierPackageThatIsAMountPointIsToldInWords) {
    first_export();
    const fs::path bound = base_ / "bound";
    fs::copy(out_ / "Gig", bound, fs::copy_options::recursive);
    if (std::system(("mount --bind '" + bound.string() + "' '" + (out_ / "Gig").string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine does not let the tests mount a folder";
    const auto before = sweep_snapshot(out_ / "Gig");
    const Json reply = export_gig();
    const std::string message = reply["ok"] == true ? std::string() : reply["error"]["message"].get<std::string>();
    std::system(("umount '" + (out_ / "Gig").string() + "'").c_str());
    EXPECT_EQ(message, "A file or folder in " + out_.string() + " is in use by the system (a disk may be mounted on "
                       "it), so this was not done. Unmount it or move it away, then try again.")
        << dump_json(reply);
    EXPECT_EQ(sweep_snapshot(bound), before);
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
}

// Under a low limit on the files the engine may hold open, every export answers: done, or with a
// sentence saying the computer ran out of open files in the folder the user chose, never naming a
// hidden working file; the earlier package stays. An import says the same, never blaming the set.
// Each reply names what the fault is beside its words.
TEST_F(ExportStagingSweep, AComputerOutOfOpenFilesIsToldInASentence) {
    if (const char* why = testkit::OwnerEngine::why_no_open_file_limit()) GTEST_SKIP() << why;
    first_export();
    const testkit::SetFolder alone = testkit::piano_set_folder(base_ / "more", "ALONE", testkit::gm_setlist_pcg());
    const std::string exporting = "This computer ran out of open files while Plexa Studio was writing your new set in " +
                                  out_.string() + ", so your new set was not exported.";
    const std::string exporting_end = "Close some programs, or raise the limit on open files, then export again.";
    const std::string importing = "This computer ran out of open files while Plexa Studio was reading 'ALONE', so it "
                                  "was not imported. Close some programs, or raise the limit on open files, then "
                                  "import it again.";
    bool refused_export = false;
    bool refused_import = false;
    for (std::size_t room = 0; room < 20; ++room) {
        SCOPED_TRACE("room for " + std::to_string(room) + " more open files");
        const auto earlier = sweep_snapshot(out_ / "Gig");
        // Each request under a limit of its own: what one failed request let go, the next would use.
        const Json exported = engine_.call_with_open_files(
            room, "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
        const Json imported =
            engine_.call_with_open_files(room, "donor.import", Json::object({{"path", alone.root.string()}}));
        ASSERT_TRUE(exported.is_object() && imported.is_object()) << dump_json(exported) << dump_json(imported);
        if (exported["ok"] != true) {
            ASSERT_TRUE(exported.contains("error")) << dump_json(exported);
            const std::string message = exported["error"]["message"];
            EXPECT_TRUE(message.starts_with(exporting) && message.ends_with(exporting_end)) << message;
            EXPECT_EQ(exported["error"].value("reason", ""), "outOfOpenFiles") << dump_json(exported);
            EXPECT_EQ(message.find(".Gig"), std::string::npos) << message;
            EXPECT_EQ(sweep_snapshot(out_ / "Gig"), earlier);
            refused_export = true;
        }
        if (imported["ok"] != true) {
            ASSERT_TRUE(imported.contains("error")) << dump_json(imported);
            EXPECT_EQ(imported["error"]["message"], importing) << dump_json(imported);
            EXPECT_EQ(imported["error"].value("reason", ""), "outOfOpenFiles") << dump_json(imported);
            refused_import = true;
        } else {
            engine_.result("donor.remove", Json::object({{"packageId", imported["result"]["packageId"]}}));
        }
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    }
    EXPECT_TRUE(refused_export);
    EXPECT_TRUE(refused_import);
    // An export refused for want of open files may find none left to take its working folder away
    // with (on a loaded machine the last ones are still being closed): the next export sweeps it.
    const Json again = engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    EXPECT_EQ(again["ok"], true) << dump_json(again);
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
}

// Held at a step (while it rewrites its .PCG in place; as it writes its read-me; just before the
// staging folder takes the package's name, the earlier package already set aside), the export's
// staging folder is swapped by whoever may rename entries in the output folder for a link to
// another folder of the user's holding a Gig.PCG of its own. The writes go on into the folder the
// engine made, wherever it now is; nothing is written through the link, the package is not made of
// it (a link renamed into the package's name goes back), the export refuses instead of passing,
// and the earlier package stays.
TEST_F(ExportStagingSweep, AStagingFolderSwappedForALinkWhileAStepIsHeldChangesNothingOutside) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hooks QUORVEX_PAUSE_WRITE and QUORVEX_PAUSE_RENAME";
    first_export();
    const fs::path victim = user_ / "victim";
    fs::create_directories(victim);
    fs::copy_file(out_ / "Gig" / "Gig.PCG", victim / "Gig.PCG");
    testkit::write_file(victim / "notes.txt", "my notes");
    struct stat was {};
    ASSERT_EQ(::stat((victim / "Gig.PCG").c_str(), &was), 0);
    const auto victims = sweep_snapshot(victim);
    const auto sets = sweep_snapshot(base_ / "sets");
    const auto earlier = sweep_snapshot(out_ / "Gig");

    for (const std::string pause : {"QUORVEX_PAUSE_WRITE=Gig.PCG", "QUORVEX_PAUSE_WRITE=README_LOAD_INSTRUCTIONS.txt",
                                    "QUORVEX_PAUSE_RENAME=.Gig.partial-"}) {
        SCOPED_TRACE(pause);
        std::string staging;
        auto [reply, stopped] = export_held(pause, ".Gig.partial-", [&](const std::string& found) {
            staging = found;
            if (staging.empty()) return;
            fs::rename(out_ / staging, user_ / "moved");
            fs::create_directory_symlink(victim, out_ / staging);
        });
        ASSERT_TRUE(stopped);
        ASSERT_FALSE(staging.empty());

        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        // Refused as it took its name, the earlier package had its hidden name and was put back.
        const bool promoting = pause.starts_with("QUORVEX_PAUSE_RENAME");
        EXPECT_EQ(reply["error"]["message"], "The folder Plexa Studio was putting your new set together in, in " +
                                                 out_.string() + ", was moved or replaced while it was written, so your "
                                                 "new set was not exported. Nothing outside it was written; export again." +
                                                 (promoting ? " Your earlier package 'Gig' was kept under its own name." : ""));
        EXPECT_EQ(sweep_snapshot(victim), victims);
        struct stat now {};
        ASSERT_EQ(::stat((victim / "Gig.PCG").c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
        EXPECT_EQ(sweep_snapshot(base_ / "sets"), sets);
        EXPECT_FALSE(fs::is_symlink(out_ / "Gig"));
        EXPECT_EQ(sweep_snapshot(out_ / "Gig"), earlier);
        EXPECT_EQ(fs::read_symlink(out_ / staging), victim);
        EXPECT_EQ(sweep_entries(out_), (std::set<std::string>{staging, "Gig"}));
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        fs::remove(out_ / staging);
        fs::remove_all(user_ / "moved");
    }
}

// Held as it writes its read-me, the export has its staged .PCG swapped for a link to the user's own
// copy of the very same bytes. The package check reads what the staging folder holds: the link is
// no file of the package, so the check fails naming the .PCG and nothing is exported: the earlier
// package and the user's copy stay.
TEST_F(ExportStagingSweep, AStagedFileSwappedForALinkIsNoFileOfThePackage) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_WRITE";
    first_export();
    const auto earlier = sweep_snapshot(out_ / "Gig");
    std::map<std::string, std::string> users;
    auto [reply, stopped] = export_held("QUORVEX_PAUSE_WRITE=README_LOAD_INSTRUCTIONS.txt", ".Gig.partial-",
                                        [&](const std::string& found) {
                                            if (found.empty()) return;
                                            fs::rename(out_ / found / "Gig.PCG", user_ / "Gig.PCG");
                                            fs::create_symlink(user_ / "Gig.PCG", out_ / found / "Gig.PCG");
                                            users = sweep_snapshot(user_);
                                        });
    ASSERT_TRUE(stopped);
    ASSERT_FALSE(users.empty());
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    const std::string said = reply["error"]["message"].get<std::string>();
    EXPECT_NE(said.find("PCG file: Gig.PCG is missing from the package."), std::string::npos) << said;
    EXPECT_EQ(sweep_snapshot(out_ / "Gig"), earlier);
    EXPECT_EQ(sweep_snapshot(user_), users);
}

// While a sweep removes a folder an export made, held as it starts removing, a folder inside it is
// swapped for a link to the user's own copy of that folder, or has that copy bind-mounted over it
// (where the test runs as root): inside the earlier package a promotion set aside (this export's
// own), and inside a staging folder an export killed part way left. The removal goes through the
// folders it opened, never through the link nor into another mount; the user's copy stays byte
// for byte, the leftover with the link or the mount is kept, and the export still makes its package.
TEST_F(ExportStagingSweep, AFolderSwappedForALinkWhileASweepRemovesChangesNothingOutside) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_REMOVE";
    const struct {
        const char* label;
        const char* swept;  // the start of the swept folder's name
        bool leftover;      // left by an export killed part way, else set aside by this one
        bool mount;         // the user's copy bind-mounted over the folder, else a link in its place
    } cases[] = {
        {"a link in the earlier package set aside", ".Gig.replaced-", false, false},
        {"a link in a staging folder left by a killed export", ".Gig.partial-", true, false},
        {"a mount in the earlier package set aside", ".Gig.replaced-", false, true},
        {"a mount in a staging folder left by a killed export", ".Gig.partial-", true, true},
    };
    first_export();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.mount && ::geteuid() != 0) continue;  // only root may bind-mount a folder
        if (c.leftover) {
            // Killed as it writes its manifest, last: its Logs are written by then.
            fs::remove_all(out_ / "Gig");
            engine_.launch({"QUORVEX_KILL_PACKAGE_WRITE=manifest.json"});
            EXPECT_TRUE(export_gig().is_null());  // the engine died
        }
        const fs::path copy = user_ / "copy";
        std::string swept;
        fs::path inside;
        bool mounted = false;
        std::map<std::string, std::string> users;
        auto [reply, stopped] =
            export_held(std::string("QUORVEX_PAUSE_REMOVE=") + c.swept, c.swept, [&](const std::string& found) {
                swept = found;
                if (swept.empty()) return;
                for (const fs::directory_entry& entry : fs::directory_iterator(out_ / swept))
                    if (entry.is_directory() && !fs::is_empty(entry.path())) inside = entry.path();
                if (inside.empty()) return;
                // The user's own copy holds the very names the sweep listed.
                fs::copy(inside, copy, fs::copy_options::recursive);
                users = users_files();
                if (c.mount) {
                    mounted = ::mount(copy.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) == 0;
                    return;
                }
                fs::rename(inside, base_ / "moved");
                fs::create_directory_symlink(copy, inside);
            });
        ASSERT_TRUE(stopped);
        ASSERT_FALSE(inside.empty());
        ASSERT_TRUE(mounted || !c.mount) << "this machine refuses a bind mount";

        EXPECT_EQ(reply["ok"], true) << dump_json(reply);
        EXPECT_EQ(users_files(), users);
        if (mounted) EXPECT_EQ(::umount2(inside.c_str(), MNT_DETACH), 0);
        else EXPECT_EQ(fs::read_symlink(inside), copy);
        EXPECT_EQ(sweep_entries(out_), (std::set<std::string>{swept, "Gig"}));
        expect_whole_package();
        fs::remove_all(out_ / swept);
        fs::remove_all(copy);
        fs::remove_all(base_ / "moved");
    }
}

// The user renames the output folder while the export puts its package in place (held as the
// earlier package goes under its hidden name, or as the new folder takes the package's name, the
// earlier package already hidden): the new package takes its name in the folder where it went, the
// earlier one goes, nothing hidden is left, and the reply says where the package is.
TEST_F(ExportStagingSweep, AnOutputFolderRenamedDuringThePromotionGetsThePackageWhereItWent) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_RENAME";
    first_export();
    const fs::path renamed = base_ / "renamed out";
    for (const std::string held : {"Gig", ".Gig.partial-"}) {
        SCOPED_TRACE(held);
        auto [reply, stopped] = export_held("QUORVEX_PAUSE_RENAME=" + held, held,
                                            [&](const std::string&) { fs::rename(out_, renamed); });
        ASSERT_TRUE(stopped);
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        EXPECT_EQ(reply["result"]["outputPath"], (renamed / "Gig").string()) << dump_json(reply["result"]);
        EXPECT_NE(dump_json(reply["result"]).find("your package is in " + (renamed / "Gig").string()), std::string::npos)
            << dump_json(reply["result"]);
        EXPECT_EQ(sweep_entries(renamed), (std::set<std::string>{"Gig"}));
        EXPECT_FALSE(fs::exists(out_));
        fs::rename(renamed, out_);
        expect_whole_package();
    }
}

// A failed export sets its work aside as "Gig - not exported", emptying the earlier such folder of
// ours first. Held once that folder was judged ours, as it starts emptying it: the user renames
// that folder away and a folder of their own into its name; or swaps the whole output folder for a
// link to a folder of theirs holding a "Gig - not exported" (a copy of the failed package, with
// their notes in it). The emptying goes through the folder judged, in the output folder the export
// held, so the user's folders stay byte for byte, and the new work is set aside beside them.
TEST_F(ExportStagingSweep, ASetAsideFolderSwappedAfterItWasJudgedKeepsTheUsersFiles) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_MISS_CHECKSUM and QUORVEX_PAUSE_REMOVE";
    const std::string aside = "Gig - not exported";
    const std::string fail = "QUORVEX_MISS_CHECKSUM=SBK1";
    first_export();
    const auto earlier = sweep_snapshot(out_ / "Gig");
    restart({fail});
    const Json failed = export_gig();
    ASSERT_EQ(failed["ok"], false) << dump_json(failed);
    ASSERT_TRUE(fs::is_regular_file(out_ / aside / "Gig.PCG")) << dump_json(failed);

    const fs::path mine = user_ / "mine";
    testkit::write_file(mine / "notes.txt", "my notes");
    testkit::write_file(mine / "sub" / "song.txt", "la la");
    const fs::path linked = user_ / "linked";
    fs::create_directories(linked);
    fs::copy(out_ / aside, linked / aside, fs::copy_options::recursive);
    testkit::write_file(linked / aside / "notes.txt", "my notes");
    const auto users = users_files();
    const fs::path moved = base_ / "moved out";

    for (const bool swap_output : {false, true}) {
        SCOPED_TRACE(swap_output ? "the output folder swapped for a link" : "a folder of the user's renamed in");
        bool swapped = false;
        auto [reply, stopped] = export_held("QUORVEX_PAUSE_REMOVE=" + aside, aside, [&](const std::string& found) {
            if (found != aside) return;
            swapped = true;
            if (swap_output) {
                fs::rename(out_, moved);
                fs::create_directory_symlink(linked, out_);
            } else {
                fs::rename(out_ / aside, base_ / "judged");
                fs::rename(mine, out_ / aside);
            }
        }, {fail});
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(reply["ok"], false) << dump_json(reply);
        if (swap_output) {
            EXPECT_EQ(users_files(), users);
            EXPECT_EQ(sweep_entries(moved), (std::set<std::string>{"Gig", aside}));
            EXPECT_TRUE(fs::is_regular_file(moved / aside / "Gig.PCG"));
            EXPECT_EQ(sweep_snapshot(moved / "Gig"), earlier);
            fs::remove(out_);
            fs::rename(moved, out_);
        } else {
            // The user's folder stands under the name, whole; the work went beside it.
            EXPECT_EQ(sweep_entries(out_), (std::set<std::string>{"Gig", aside, aside + " (2)"}));
            fs::rename(out_ / aside, mine);
            EXPECT_EQ(users_files(), users);
            EXPECT_NE(dump_json(reply).find(aside + " (2)"), std::string::npos) << dump_json(reply);
            EXPECT_EQ(sweep_snapshot(out_ / "Gig"), earlier);
            fs::rename(out_ / (aside + " (2)"), out_ / aside);
            fs::remove_all(base_ / "judged");
        }
    }
}

// The folder a failed export was set aside in holds a .PCG the keyboard lists beside the package:
// the next clean export under the name says what it is and that it can go. A folder of the user's
// at that name, or none, is not told.
TEST_F(ExportStagingSweep, AFailedExportsFolderIsToldBesideTheNextPackage) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_MISS_CHECKSUM";
    const std::string aside = "Gig - not exported";
    engine_.launch({"QUORVEX_MISS_CHECKSUM=SBK1"});
    package_ = engine_.place_first_sound(set_.root);
    const Json failed = export_gig();
    ASSERT_EQ(failed["ok"], false) << dump_json(failed);
    ASSERT_TRUE(fs::is_regular_file(out_ / aside / "Gig.PCG")) << dump_json(failed);

    restart();
    const Json clean = export_gig();
    ASSERT_EQ(clean["ok"], true) << dump_json(clean);
    EXPECT_EQ(clean["result"]["setAsideNote"],
              "The folder \"Gig - not exported\" beside it is an earlier export that stopped, not a set to load: you "
              "can delete it.");
    EXPECT_EQ(sweep_entries(out_), (std::set<std::string>{"Gig", aside}));

    fs::remove_all(out_ / aside);
    testkit::write_file(out_ / aside / "notes.txt", "my notes");
    for (const bool users : {true, false}) {
        SCOPED_TRACE(users ? "a folder of the user's at that name" : "none there");
        if (!users) fs::remove_all(out_ / aside);
        const Json again = export_gig();
        ASSERT_EQ(again["ok"], true) << dump_json(again);
        EXPECT_EQ(again["result"]["setAsideNote"], "") << dump_json(again["result"]);
    }
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
}

// A first export whose package fails its checks sets it aside as "Gig - not exported". Held as it
// is renamed there, the user renames it away and a folder of their own into its name: the rename
// goes through the folder the export opened, so the user's folder stays under the name byte for
// byte, and the reply says the work could not be set aside and where it is now.
TEST_F(ExportStagingSweep, AFailedPackageSwappedAsItIsSetAsideIsToldWhereItWent) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_MISS_CHECKSUM and QUORVEX_PAUSE_RENAME";
    engine_.launch();
    package_ = engine_.place_first_sound(set_.root);
    const fs::path mine = user_ / "mine";
    testkit::write_file(mine / "notes.txt", "my notes");
    testkit::write_file(mine / "sub" / "song.txt", "la la");
    const auto theirs = sweep_snapshot(mine);
    const fs::path moved = base_ / "moved";

    bool swapped = false;
    auto [reply, stopped] = export_held("QUORVEX_PAUSE_RENAME=Gig", "Gig", [&](const std::string& found) {
        if (found != "Gig") return;
        swapped = true;
        fs::rename(out_ / "Gig", moved);
        fs::rename(mine, out_ / "Gig");
    }, {"QUORVEX_MISS_CHECKSUM=SBK1"});
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_NE(dump_json(reply).find("could not be set aside (it was moved while it was being set aside), so it is in "
                                    "the folder \\\"" + moved.string() + "\\\""),
              std::string::npos)
        << dump_json(reply);
    EXPECT_EQ(sweep_entries(out_), std::set<std::string>{"Gig"});
    EXPECT_EQ(sweep_snapshot(out_ / "Gig"), theirs);
    EXPECT_TRUE(fs::is_regular_file(moved / "Gig.PCG"));
}

// A leftover staging folder that is a mount point (a folder of the user's bound at its name,
// holding a copy of that very leftover, its marker proven for the name included) is never
// entered: the sweep leaves it, the user's folder stays byte for byte, and the export goes on.
TEST_F(ExportStagingSweep, ALeftoverThatIsAMountPointIsNeverEntered) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    if (::geteuid() != 0) GTEST_SKIP() << "only root may bind-mount a folder";
    const fs::path left = killed_export();
    ASSERT_FALSE(left.empty());
    const fs::path copy = user_ / "copy";
    fs::copy(left, copy, fs::copy_options::recursive);
    fs::remove_all(left);
    fs::create_directories(left);
    const auto users = users_files();
    ASSERT_EQ(::mount(copy.c_str(), left.c_str(), nullptr, MS_BIND, nullptr), 0);
    restart();
    const Json reply = export_gig();
    const int unmounted = ::umount2(left.c_str(), MNT_DETACH);
    EXPECT_EQ(reply["ok"], true) << dump_json(reply);
    EXPECT_EQ(unmounted, 0);
    EXPECT_EQ(users_files(), users);
    EXPECT_EQ(sweep_entries(out_), (std::set<std::string>{left.filename().string(), "Gig"}));
    expect_whole_package();
}

}  // namespace
}  // namespace quorvex
