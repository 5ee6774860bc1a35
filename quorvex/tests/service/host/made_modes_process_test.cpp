// Every file and folder the engine makes for itself is asked 0600 or 0700 from the first call that
// makes it, whatever the umask: through the real engine process under umask 000, traced by strace
// (a mode tightened later would leave its first bytes open to others meanwhile).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {
// Its own names: the unity build puts this file beside others of its folder.
namespace made_modes {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;
using testkit::TempDir;

constexpr const char* STRACE = "/usr/bin/strace";

// The engine run under strace, each process's calls in a file of its own beside `trace`.
EngineRun traced(const std::string& script, const fs::path& data, const fs::path& base, const fs::path& trace) {
    EngineOptions options{{"-ff", "-qq", "-y", "-s", "512", "-o", trace.string(), "-e",
                           "trace=open,openat,creat,mkdir,mkdirat", testkit::engine_host_path(), data.string()},
                          {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string(),
                           "XDG_CACHE_HOME=" + (base / "cache").string()}};
    options.program = STRACE;
    // The leak check of a sanitizer build cannot run under a tracer; the rest of its checks do.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.extra_env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                "detect_leaks=0");
    return testkit::run_engine(script, options);
}

// Each place made (a file opened with O_CREAT, a folder made) with the mode its first such call
// asked ("standing" when that call found it there), from the trace files beside `trace`.
std::map<std::string, std::string> first_modes(const fs::path& trace) {
    static const std::regex opened(
        R"(^(?:open|openat)\((.*), (O_[A-Z_|]+), (0[0-7]+)\)\s+=\s+(\d+|-1 EEXIST).*$)");
    static const std::regex made(R"(^(?:mkdir|mkdirat)\((.*), (0[0-7]+)\)\s+=\s+0.*$)");
    std::map<std::string, std::string> modes;
    for (const auto& entry : fs::directory_iterator(trace.parent_path())) {
        if (!entry.path().filename().string().starts_with(trace.filename().string() + ".")) continue;
        std::istringstream lines(testkit::read_file(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            // A file an O_EXCL open found standing was made before this run.
            if (std::regex_match(line, m, opened) && m[2].str().find("O_CREAT") != std::string::npos)
                modes.emplace(m[1].str(), m[4].str().starts_with("-1") ? "standing" : m[3].str());
            else if (std::regex_match(line, m, made))
                modes.emplace(m[1].str() + " (folder)", m[2].str());
        }
    }
    return modes;
}

TEST(MadeModes, EveryFileAndFolderTheEngineMakesIsPrivateFromItsFirstCallUnderUmask000) {
    if (::access(STRACE, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp");
    const fs::path fresh = base / "fresh";
    const fs::path seeded = base / "seeded";
    testkit::seed_owner_data(seeded);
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
}

}  // namespace made_modes
}  // namespace
}  // namespace quorvex
