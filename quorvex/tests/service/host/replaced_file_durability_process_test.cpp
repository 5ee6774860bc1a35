// A power cut between a replaced file's rename and its folder's flush could bring the old name
// back. Through the real engine process, traced by strace: every file the engine replaces in the
// data folder (the project, the audit head, the project-file record) and the support bundle is
// flushed by its own descriptor before its rename, and its folder by the descriptor the rename went
// through after it, on the same thread, before anything relies on it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "service/project/project_state.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/owner_roads.hpp"
#include "support/engine/traced_calls.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;
using testkit::TempDir;

using Call = testkit::TracedCall;

// The first argument (a descriptor) of a call.
long long first_fd(const Call& call) { return std::stoll(call.args.substr(0, call.args.find(','))); }

// The quoted strings among a call's arguments.
std::vector<std::string> quoted(const std::string& args) {
    std::vector<std::string> out;
    static const std::regex text("\"((?:[^\"\\\\]|\\\\.)*)\"");
    for (auto it = std::sregex_iterator(args.begin(), args.end(), text); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// For every rename (or second name) of one of our temporaries to a name in `names`: the temporary
// flushed by the descriptor it was made through before the rename, the folder after it by the
// descriptor the rename went through. The names so given, each with the faults found.
std::map<std::string, std::vector<std::string>> replacements(const fs::path& log, const std::set<std::string>& names) {
    std::map<std::string, std::vector<std::string>> found;
    for (const auto& [thread, calls] : testkit::traced_calls_by_thread(log)) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call& rename = calls[i];
            // A new file named never over anything takes its name by a second name (linkat) where
            // the drive has links.
            if ((rename.name != "renameat" && rename.name != "renameat2" && rename.name != "linkat") || rename.result != 0)
                continue;
            const std::vector<std::string> texts = quoted(rename.args);
            if (texts.size() != 2 || !names.count(texts[1]) || !is_temp_sibling_name(texts[0])) continue;
            std::vector<std::string>& faults = found[texts[1]];
            // The descriptor the temporary was made through, and its flush between the two.
            long long made = -1;
            std::size_t at = i;
            while (at-- > 0)
                if (calls[at].name == "openat" && calls[at].result >= 0 && quoted(calls[at].args) == std::vector{texts[0]}) {
                    made = calls[at].result;
                    break;
                }
            if (made < 0) {
                faults.push_back("its temporary was not made on the renaming thread");
                continue;
            }
            bool flushed = false;
            for (std::size_t k = at + 1; k < i; ++k)
                flushed = flushed || ((calls[k].name == "fsync" || calls[k].name == "fdatasync") && first_fd(calls[k]) == made &&
                                      calls[k].result == 0);
            if (!flushed) faults.push_back("the file was not flushed before its rename");
            const long long folder = first_fd(rename);
            bool folder_flushed = false;
            for (std::size_t k = i + 1; k < calls.size() && !folder_flushed; ++k)
                folder_flushed = calls[k].name == "fsync" && first_fd(calls[k]) == folder && calls[k].result == 0;
            if (!folder_flushed) faults.push_back("its folder was not flushed after the rename");
        }
    }
    return found;
}

TEST(ReplacedFileDurability, EachReplacedFileIsFlushedThenItsFolderAfterTheRename) {
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path data = base / "data";
    const fs::path tmp = base / "tmp";
    const fs::path bundle = base / "bundles" / "new" / "support.zip";
    fs::create_directories(tmp);
    testkit::seed_owner_data(data);
    const fs::path log = base / "trace";  // one log a thread
    std::string script = testkit::line(1, "auth.owner_session");
    script += testkit::line(2, "plexa.set_device", Json::object({{"device", "nautilus"}}));
    script += testkit::line(3, "plexa.set_device", Json::object({{"device", "duderu"}}));
    script += testkit::line(4, "support.bundle", Json::object({{"outputPath", bundle.string()}}));
    EngineOptions options{{"-ff", "-qq", "-s", "512", "-o", log.string(), "-e",
                           "trace=openat,fsync,fdatasync,rename,renameat,renameat2", testkit::engine_host_path(),
                           data.string()},
                          {"HOME=" + base.string(), "TMPDIR=" + tmp.string()}};
    options.program = strace;
    // The leak check of a sanitizer build cannot run under a tracer; the rest of its checks do.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.extra_env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                "detect_leaks=0");
    const EngineRun run = testkit::run_engine(script, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::set<std::int64_t> answered;
    std::istringstream replies(run.out);
    for (std::string reply; std::getline(replies, reply);) {
        const Json parsed = parse_json(reply);
        if (parsed.is_object() && parsed.value("ok", false)) answered.insert(parsed.value("id", std::int64_t{-1}));
    }
    EXPECT_EQ(answered, (std::set<std::int64_t>{1, 2, 3, 4})) << run.out;
    ASSERT_TRUE(fs::is_regular_file(bundle));

    const auto found = replacements(log, {PROJECT_FILE, "audit.head", "support.zip", "project_file.json"});
    for (const std::string& name : {std::string(PROJECT_FILE), std::string("support.zip")})
        EXPECT_TRUE(found.count(name)) << name << " was never replaced through a temporary";
    for (const auto& [name, faults] : found) EXPECT_EQ(faults, std::vector<std::string>{}) << name;
}

// A file that takes a name no file had is flushed, then its folder, as a replaced one is: the
// engine's marker key, made once by the first export and named never over anything (a second name,
// then the temporary goes), and the records of My Samples made new in their folder by a rename.
TEST(ReplacedFileDurability, ANewFileIsFlushedThenItsFolderAfterItTakesItsName) {
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const testkit::RoadFiles files = testkit::road_files(base / "files");
    testkit::OwnerEngine engine(base / "road");
    const fs::path log = base / "trace";  // one log a thread
    engine.launch_through(strace, {"-ff", "-qq", "-s", "512", "-o", log.string(), "-e",
                                   "trace=openat,fsync,fdatasync,rename,renameat,renameat2,linkat"});
    const char* asan = std::getenv("ASAN_OPTIONS");
    engine.launch({std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0"});
    ASSERT_FALSE(fs::exists(engine.data() / "marker.key"));
    const Json exported = testkit::my_samples_and_export(engine, files);
    EXPECT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
    engine.stop();
    ASSERT_TRUE(fs::is_regular_file(engine.data() / "marker.key"));

    const auto found = replacements(log, {"marker.key", "library.json"});
    for (const char* name : {"marker.key", "library.json"})
        EXPECT_TRUE(found.count(name)) << name << " never took its name from a temporary";
    for (const auto& [name, faults] : found) EXPECT_EQ(faults, std::vector<std::string>{}) << name;
}

}  // namespace
}  // namespace quorvex
