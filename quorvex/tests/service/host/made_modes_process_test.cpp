// Every file and folder the engine makes for itself is asked 0600 or 0700 from the first call that
// makes it, whatever the umask: through the real engine process under umask 000, traced by strace
// (a mode tightened later would leave its first bytes open to others meanwhile).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/owner_roads.hpp"
#include "support/engine/traced_calls.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {
// Its own names: the unity build puts this file beside others of its folder.
namespace made_modes {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;
using testkit::TempDir;

// strace's arguments before the engine's command line: each process's calls in a file of its own
// beside `trace`.
std::vector<std::string> strace_args(const fs::path& trace) {
    return {"-ff", "-qq", "-y", "-s", "512", "-o", trace.string(), "-e", "trace=open,openat,creat,mkdir,mkdirat"};
}

// The leak check of a sanitizer build cannot run under a tracer; the rest of its checks do.
std::string asan_without_leak_check() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
}

// The engine run under strace.
EngineRun traced(const std::string& script, const fs::path& data, const fs::path& base, const fs::path& trace) {
    std::vector<std::string> args = strace_args(trace);
    args.insert(args.end(), {testkit::engine_host_path(), data.string()});
    EngineOptions options{args,
                          {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string(),
                           "XDG_CACHE_HOME=" + (base / "cache").string(), asan_without_leak_check()}};
    options.program = testkit::strace_program();
    return testkit::run_engine(script, options);
}

// Each place made (a file opened with O_CREAT, a folder made) with the mode its first such call
// asked ("standing" when that call found it there), from the trace files beside `trace`.
std::map<std::string, std::string> first_modes(const fs::path& trace) {
    std::map<std::string, std::string> modes;
    for (const auto& [thread, calls] : testkit::traced_calls_by_thread(trace))
        for (const testkit::TracedCall& call : calls) {
            // The mode is a making call's last argument, the flags of an open the one before it.
            const std::size_t mode_at = call.args.rfind(", ");
            if (mode_at == std::string::npos) continue;
            const std::string mode = call.args.substr(mode_at + 2);
            const std::string before = call.args.substr(0, mode_at);
            if (call.name == "open" || call.name == "openat") {
                const std::size_t flags_at = before.rfind(", ");
                if (flags_at == std::string::npos || before.find("O_CREAT", flags_at) == std::string::npos) continue;
                // A file an O_EXCL open found standing was made before this run.
                const bool standing = call.result < 0 && call.returned.find("EEXIST") != std::string::npos;
                if (call.result >= 0 || standing) modes.emplace(before.substr(0, flags_at), standing ? "standing" : mode);
            } else if ((call.name == "mkdir" || call.name == "mkdirat") && call.result == 0) {
                modes.emplace(before + " (folder)", mode);
            }
        }
    return modes;
}

TEST(MadeModes, EveryFileAndFolderTheEngineMakesIsPrivateFromItsFirstCallUnderUmask000) {
    if (testkit::strace_program().empty()) GTEST_SKIP() << "strace is not installed";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp");
    const fs::path fresh = base / "fresh";
    const fs::path seeded = base / "seeded";
    testkit::seed_owner_data(seeded);
    // The road's sets, recording and data folder, made before the umask is set (what the engine
    // makes from here on is made under it).
    const fs::path road = base / "road";
    const testkit::RoadFiles files = testkit::road_files(road);
    testkit::seed_owner_data(road / "data");
    fs::create_directories(road / "tmp");
    testkit::UmaskScope scope(0);
    struct Run { const char* name; fs::path data; std::string script; };
    const Run runs[] = {
        {"a fresh data folder's first start", fresh, testkit::line(1, "engine.info")},
        {"its second start", fresh, testkit::line(1, "engine.info")},
        {"a session that saves", seeded,
         testkit::line(1, "auth.owner_session") + testkit::line(2, "plexa.save") +
             testkit::line(3, "plexa.set_device", Json::object({{"device", "nautilus"}}))},
    };
    int number = 0;
    std::set<std::string> databases;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const fs::path trace = base / ("trace" + std::to_string(++number));
        const EngineRun ran = traced(run.script, run.data, base, trace);
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
        EXPECT_EQ(ran.out.find("\"ok\": false"), std::string::npos) << ran.out;
        const auto modes = first_modes(trace);
        EXPECT_FALSE(modes.empty());
        for (const auto& [place, mode] : modes) {
            if (place.find(base.string()) == std::string::npos && place.find("/proc/self/fd/") == std::string::npos)
                continue;  // the system's (a sanitizer's, the loader's)
            if (mode == "standing") continue;
            if (place.find(".brndb") != std::string::npos) databases.insert(place);
            EXPECT_EQ(mode, place.ends_with(" (folder)") ? "0700" : "0600") << place;
        }
    }
    // The first start made the database: its making is among the calls looked at.
    EXPECT_FALSE(databases.empty());

    // An import, a sound made in My Samples (its library's database) and an export.
    SCOPED_TRACE("an import, My Samples and an export");
    testkit::OwnerEngine engine(road);
    const fs::path trace = base / "trace-road";
    engine.launch_through(testkit::strace_program(), strace_args(trace));
    engine.launch({"XDG_CACHE_HOME=" + (road / "cache").string(), asan_without_leak_check()});
    const Json exported = testkit::my_samples_and_export(engine, files);
    EXPECT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
    engine.stop();
    std::size_t made = 0;
    for (const auto& [place, mode] : first_modes(trace)) {
        if (mode == "standing" || place.find(files.out.string()) != std::string::npos) continue;  // the user's
        if (place.find(road.string()) == std::string::npos && place.find("/proc/self/fd/") == std::string::npos) continue;
        ++made;
        EXPECT_EQ(mode, place.ends_with(" (folder)") ? "0700" : "0600") << place;
    }
    EXPECT_GT(made, 10u);
}

}  // namespace made_modes
}  // namespace
}  // namespace quorvex
