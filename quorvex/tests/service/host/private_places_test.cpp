// The engine's private places as another local account would try them: a name taken first in the
// temporary folder never stops a start and is left as it stands; what one session needs goes at
// its clean end while the caches stay in the cache folder; every file and folder the engine makes
// for itself is its user's alone whatever the umask; and nothing typed into sign-in stays in the
// log, the support bundle or the engine's memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "core/engine/build_stamp.hpp"
#include "files/log/json_logging.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/owner_roads.hpp"
#include "support/engine/sign_in_spellings.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/zip_archive.hpp"

namespace quorvex {
namespace private_places {

namespace fs = std::filesystem;
using testkit::EngineOptions;
using testkit::EngineRun;
using testkit::TempDir;

// Another account's id, for entries planted as if it had made them.
constexpr uid_t OTHER_ACCOUNT = 65534;

using testkit::UmaskScope;
using testkit::reply_lines;
using testkit::request_lines;

// What an entry is, as seen without following it: kind, owner, mode, identity, times and, for a
// folder, its names; for a link, where it leads.
std::string what_stands(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    std::string out = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
                      std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                      std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_nsec);
    if (S_ISLNK(info.st_mode)) out += " -> " + fs::read_symlink(path).string();
    if (S_ISDIR(info.st_mode))
        for (const auto& entry : fs::directory_iterator(path)) out += " " + entry.path().filename().string();
    return out;
}

// ---- The private temporary folder --------------------------------------------------------------

// Each kind of entry another account may have put at the old fixed name `quorvex-<uid>` before the
// user's first start: the engine starts all the same, says where it keeps its temporary files (a
// folder of a name made fresh, its user's alone), touches nothing of the planted entry and, at its
// clean end, leaves nothing of its own in the temporary folder.
TEST(EnginePrivateTemp, StartsPastWhatAnotherAccountPutAtTheOldNameAndLeavesItUntouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another account's entries needs root (chown)";
    struct Planted {
        const char* kind;
        std::function<void(const fs::path& at, const fs::path& base)> plant;
    };
    const auto folder_of_another = [](mode_t mode) {
        return [mode](const fs::path& at, const fs::path&) {
            fs::create_directory(at);
            ASSERT_EQ(::chmod(at.c_str(), mode), 0);
            ASSERT_EQ(::chown(at.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
        };
    };
    const std::vector<Planted> cases = {
        {"a 0777 folder of another account", folder_of_another(0777)},
        {"a 0700 folder of another account", folder_of_another(0700)},
        {"a link to another account's folder",
         [](const fs::path& at, const fs::path& base) {
             fs::create_directory(base / "theirs");
             ASSERT_EQ(::chown((base / "theirs").c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
             fs::create_directory_symlink(base / "theirs", at);
             ASSERT_EQ(::lchown(at.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
         }},
        {"a link to one of the user's own folders",
         [](const fs::path& at, const fs::path& base) {
             fs::create_directory(base / "home" / "Documents");
             fs::create_directory_symlink(base / "home" / "Documents", at);
             ASSERT_EQ(::lchown(at.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
         }},
        {"a file of another account",
         [](const fs::path& at, const fs::path&) {
             testkit::write_file(at, "theirs");
             ASSERT_EQ(::chown(at.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
         }},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.kind);
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const fs::path tmp = base / "tmp";
        fs::create_directories(base / "home");
        fs::create_directories(tmp);
        // A shared temporary folder, as /tmp is.
        ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
        const fs::path old_name = tmp / ("quorvex-" + std::to_string(::getuid()));
        planted.plant(old_name, base);
        const std::string before = what_stands(old_name);
        const std::string theirs_before = what_stands(base / "theirs");
        const std::string own_before = what_stands(base / "home" / "Documents");

        const EngineRun run = testkit::run_engine(
            request_lines({{"auth.owner_session", Json::object()}, {"engine.info", Json::object()}}),
            EngineOptions{{(base / "data").string()},
                          {"HOME=" + (base / "home").string(), "TMPDIR=" + tmp.string()}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(testkit::engine_words(run.err), "");
        const std::vector<Json> answers = reply_lines(run.out);
        ASSERT_EQ(answers.size(), 2u) << run.out;
        EXPECT_EQ(answers[0]["ok"], true) << run.out;
        const Json& said = answers[1]["result"]["tempDir"];
        ASSERT_TRUE(said.is_string()) << run.out;
        const fs::path used(said.get<std::string>());
        EXPECT_EQ(used.parent_path(), tmp);
        EXPECT_NE(used, old_name);
        EXPECT_TRUE(used.filename().string().starts_with("quorvex-" + std::to_string(::getuid()) + "-")) << used;

        EXPECT_EQ(what_stands(old_name), before);
        EXPECT_EQ(what_stands(base / "theirs"), theirs_before);
        EXPECT_EQ(what_stands(base / "home" / "Documents"), own_before);
        // A clean end: nothing of the engine's is left in the temporary folder.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{old_name.filename().string()});
    }
}

// When this process started, as the engine reads it of the process named in a folder's owner file.
std::string own_start() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int number = 3; number <= 22; ++number) fields >> field;
    return field;
}

// A start takes away the private temporary folders an engine that is gone left (killed, or the
// machine stopped), and only those: a folder whose owner file names a running process, one with no
// whole owner file, and one whose owner file cannot be read as one stay as they are.
TEST(EnginePrivateTemp, AStartRemovesWhatAGoneEngineLeftAndNothingItCannotProve) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path tmp = base / "tmp";
    fs::create_directories(base / "home");
    fs::create_directories(tmp);
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    const std::string stem = "quorvex-" + std::to_string(::getuid()) + "-";
    const std::string us = std::to_string(::getpid());
    struct Planted {
        const char* name;
        const char* file;  // the owner file's name in it; none for no file
        std::string text;
        bool removed;
    };
    const std::vector<Planted> cases = {
        {"gone0pid", ".quorvex-owner", "999999999 12345\n", true},
        {"reusedpid", ".quorvex-owner", us + " 1\n", true},
        {"running", ".quorvex-owner", us + " " + own_start() + "\n", false},
        {"nomarker", nullptr, "", false},
        {"halfmark", ".quorvex-owner.tmp", "999999999 12345\n", false},
        {"notamark", ".quorvex-owner", "999999999\n", false},
    };
    for (const Planted& planted : cases) {
        const fs::path folder = tmp / (stem + planted.name);
        fs::create_directory(folder);
        fs::create_directory(folder / "samples");
        testkit::write_file(folder / "samples" / "left.wav", "left behind");
        if (planted.file) testkit::write_file(folder / planted.file, planted.text);
    }
    // Look-alikes: a link at such a name to a folder whose owner file names a gone process, and
    // such a folder of another account's. Neither is taken, nor anything behind the link.
    const fs::path led_to = base / "home" / "kept";
    fs::create_directories(led_to / "samples");
    testkit::write_file(led_to / ".quorvex-owner", "999999999 12345\n");
    fs::create_directory_symlink(led_to, tmp / (stem + "alink"));
    const bool root = ::geteuid() == 0;
    if (root) {
        const fs::path theirs = tmp / (stem + "theirs");
        fs::create_directory(theirs);
        testkit::write_file(theirs / ".quorvex-owner", "999999999 12345\n");
        ASSERT_EQ(::chown((theirs / ".quorvex-owner").c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
        ASSERT_EQ(::chown(theirs.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
    }
    std::map<std::string, std::string> before;
    for (const Planted& planted : cases) before[planted.name] = what_stands(tmp / (stem + planted.name));
    const std::string link_before = what_stands(tmp / (stem + "alink"));
    const std::string led_before = what_stands(led_to);
    const std::string theirs_before = what_stands(tmp / (stem + "theirs"));

    const EngineRun run = testkit::run_engine(
        request_lines({{"auth.owner_session", Json::object()}, {"engine.info", Json::object()}}),
        EngineOptions{{(base / "data").string()}, {"HOME=" + (base / "home").string(), "TMPDIR=" + tmp.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.name);
        const fs::path folder = tmp / (stem + planted.name);
        if (planted.removed) EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
        else EXPECT_EQ(what_stands(folder), before[planted.name]);
    }
    EXPECT_EQ(what_stands(tmp / (stem + "alink")), link_before);
    EXPECT_EQ(what_stands(led_to), led_before);
    EXPECT_EQ(what_stands(tmp / (stem + "theirs")), theirs_before) << (root ? "" : "(not planted: needs root)");
}

// The user's runtime folder is taken when it is theirs and closed to others; one others may enter
// is passed over for the temporary folder, as is a runtime folder that is not there.
TEST(EnginePrivateTemp, KeepsItsFilesInTheRuntimeFolderOnlyWhenItIsTheUsersAlone) {
    struct Runtime {
        const char* kind;
        mode_t mode;  // 0: none made
        bool taken;
    };
    for (const Runtime& runtime : {Runtime{"the user's 0700 runtime folder", 0700, true},
                                   Runtime{"a runtime folder others may enter", 0755, false},
                                   Runtime{"no runtime folder", 0, false}}) {
        SCOPED_TRACE(runtime.kind);
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        fs::create_directories(base / "tmp");
        const fs::path run_folder = base / "run";
        if (runtime.mode != 0) {
            fs::create_directory(run_folder);
            ASSERT_EQ(::chmod(run_folder.c_str(), runtime.mode), 0);
        }
        const EngineRun run = testkit::run_engine(
            request_lines({{"auth.owner_session", Json::object()}, {"engine.info", Json::object()}}),
            EngineOptions{{(base / "data").string()},
                          {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string(),
                           "XDG_RUNTIME_DIR=" + run_folder.string()}});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::vector<Json> answers = reply_lines(run.out);
        ASSERT_EQ(answers.size(), 2u) << run.out;
        const fs::path used(answers[1]["result"]["tempDir"].get<std::string>());
        EXPECT_EQ(used.parent_path(), runtime.taken ? run_folder : base / "tmp");
        EXPECT_FALSE(fs::exists(used)) << "gone at the clean end";
    }
}

// Where the private temporary folder cannot be made in one place the next is taken: the user's own
// runtime folder reached with no other account's link, then TMPDIR, then /tmp; the start says
// where in `tempDir`, leaves what stood there untouched, and tells nothing on its standard error.
TEST(EnginePrivateTemp, APlaceThatCannotHoldItIsPassedOverForTheNext) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another account's folders and links needs root (chown)";
    enum class Used { Runtime, Tmpdir, SystemTmp };
    struct Case {
        const char* kind;
        std::function<void(const fs::path& base)> plant;  // makes base/run and base/tmp as the case has them
        Used used;
        // base/tmp a small disk of its own (a tmpfs), filled once the case is planted: a folder
        // could still be made there, but nothing written in it.
        bool full_disk = false;
    };
    const auto theirs = [](const fs::path& at, mode_t mode) {
        fs::create_directories(at);
        ASSERT_EQ(::chmod(at.c_str(), mode), 0);
        ASSERT_EQ(::chown(at.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
    };
    const auto own_run = [](const fs::path& base) {
        fs::create_directories(base / "mine");
        ASSERT_EQ(::chmod((base / "mine").c_str(), 0700), 0);
    };
    const auto shared = [](const fs::path& base) {
        fs::create_directories(base / "shared");
        ASSERT_EQ(::chmod((base / "shared").c_str(), 01777), 0);
    };
    const std::vector<Case> cases = {
        {"TMPDIR a folder that does not exist", [](const fs::path&) {}, Used::SystemTmp},
        {"TMPDIR a file", [](const fs::path& base) { testkit::write_file(base / "tmp", "x"); }, Used::SystemTmp},
        {"TMPDIR another account's 0755 folder in a shared folder",
         [&](const fs::path& base) {
             shared(base);
             theirs(base / "shared" / "tmp", 0755);
             fs::create_directory_symlink(base / "shared" / "tmp", base / "tmp");
         },
         Used::SystemTmp},
        {"TMPDIR another account's 0777 folder that is not sticky",
         [&](const fs::path& base) { theirs(base / "tmp", 0777); }, Used::SystemTmp},
        {"TMPDIR the user's own folder below another account's folder open to all, not sticky",
         [&](const fs::path& base) {
             theirs(base / "open", 0777);
             fs::create_directories(base / "open" / "mine");
             ASSERT_EQ(::chmod((base / "open" / "mine").c_str(), 0700), 0);
             fs::create_directory_symlink(base / "open" / "mine", base / "tmp");
         },
         Used::SystemTmp},
        {"TMPDIR the user's own folder in a sticky folder open to all",
         [&](const fs::path& base) {
             shared(base);
             fs::create_directories(base / "shared" / "mine");
             ASSERT_EQ(::chmod((base / "shared" / "mine").c_str(), 0700), 0);
             fs::create_directory_symlink(base / "shared" / "mine", base / "tmp");
         },
         Used::Tmpdir},
        {"TMPDIR a full disk", [](const fs::path&) {}, Used::SystemTmp, true},
        {"XDG_RUNTIME_DIR the user's own 0700 folder below another account's folder open to all",
         [&](const fs::path& base) {
             theirs(base / "open", 0777);
             fs::create_directories(base / "open" / "run");
             ASSERT_EQ(::chmod((base / "open" / "run").c_str(), 0700), 0);
             fs::create_directory_symlink(base / "open" / "run", base / "run");
             fs::create_directories(base / "tmp");
         },
         Used::Tmpdir},
        {"XDG_RUNTIME_DIR another account's own 0700 folder",
         [&](const fs::path& base) {
             theirs(base / "run", 0700);
             fs::create_directories(base / "tmp");
         },
         Used::Tmpdir},
        {"XDG_RUNTIME_DIR another account's link to the user's own 0700 folder",
         [&](const fs::path& base) {
             own_run(base);
             shared(base);
             fs::create_directory_symlink(base / "mine", base / "shared" / "run");
             ASSERT_EQ(::lchown((base / "shared" / "run").c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
             fs::create_directory_symlink(base / "shared" / "run", base / "run");
             fs::create_directories(base / "tmp");
         },
         Used::Tmpdir},
        {"XDG_RUNTIME_DIR the user's own link to the user's own 0700 folder",
         [&](const fs::path& base) {
             own_run(base);
             fs::create_directory_symlink(base / "mine", base / "run");
         },
         Used::Runtime},
        {"neither XDG_RUNTIME_DIR nor TMPDIR there", [](const fs::path&) {}, Used::SystemTmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        ::chmod(base.c_str(), 0755);
        std::optional<testkit::SmallDisk> disk;
        if (c.full_disk) {
            disk.emplace(base / "tmp", "1m");
            if (!disk->mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (mount needs the power to mount)";
        }
        c.plant(base);
        if (c.full_disk) testkit::fill_disk(base / "tmp" / "filler");
        const std::string shared_before = what_stands(base / "shared");
        EngineOptions options{{(base / "data").string()},
                              {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string(),
                               "XDG_RUNTIME_DIR=" + (base / "run").string()}};
        options.permissions_enforced = true;
        const EngineRun run = testkit::run_engine(
            request_lines({{"auth.owner_session", Json::object()}, {"engine.info", Json::object()}}), options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(testkit::engine_words(run.err), "");
        const std::vector<Json> answers = reply_lines(run.out);
        ASSERT_EQ(answers.size(), 2u) << run.out;
        ASSERT_TRUE(answers[1]["result"]["tempDir"].is_string()) << run.out;
        const fs::path used(answers[1]["result"]["tempDir"].get<std::string>());
        // Told where the folder made stands, a link the environment named followed to it.
        const fs::path expected = c.used == Used::Runtime  ? base / "run"
                                  : c.used == Used::Tmpdir ? base / "tmp"
                                                           : fs::path("/tmp");
        EXPECT_EQ(used.parent_path(), fs::canonical(expected));
        EXPECT_TRUE(used.filename().string().starts_with("quorvex-" + std::to_string(::getuid()) + "-")) << used;
        EXPECT_FALSE(fs::exists(used)) << "gone at the clean end";
        // The places passed over are told once in the log, by the variables' names, never their values.
        const std::string log = testkit::read_file(base / "data" / "logs" / "engine.log");
        std::vector<std::string> told;
        for (std::size_t at = log.find("\"temp_places_passed_over\""); at != std::string::npos;
             at = log.find("\"temp_places_passed_over\"", at + 1))
            told.push_back(log.substr(at, log.find('\n', at) - at));
        ASSERT_EQ(told.size(), c.used == Used::Runtime ? 0u : 1u) << log;
        if (!told.empty()) {
            EXPECT_NE(told[0].find("Plexa Studio keeps its temporary files in "), std::string::npos) << told[0];
            EXPECT_EQ(told[0].find(base.string()), std::string::npos) << told[0];
            if (c.used == Used::SystemTmp && fs::exists(base / "tmp"))
                EXPECT_NE(told[0].find("the folder TMPDIR names ("), std::string::npos) << told[0];
        }
        EXPECT_EQ(what_stands(base / "shared"), shared_before);
        for (const fs::path& planted : {base / "shared" / "tmp", base / "run"})
            if (fs::is_directory(planted) && !fs::is_symlink(planted) && fs::status(planted).permissions() != fs::perms::none)
                EXPECT_TRUE(fs::is_empty(planted)) << planted;
    }
}

// Where no place can hold the private temporary folder (no runtime folder, no TMPDIR folder, /tmp
// read-only), the start stops with one sentence naming each place and why, never a trace, nor the
// environment's values (the variables are named instead). A TMPDIR that is /tmp however spelt
// (with a slash after it, a link to it) is the one place /tmp. /tmp is made read-only in a mount
// namespace of the engine's own, the engine's folders kept in /dev/shm.
TEST(EnginePrivateTemp, WhereNoPlaceCanHoldItTheStartStopsWithOneSentence) {
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 || !fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "making /tmp read-only for the engine alone needs root, unshare and /dev/shm";
    std::string made = "/dev/shm/quorvex-notemp-XXXXXX";
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const fs::path base(made);
    struct Removed {
        fs::path path;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removed{base};
    fs::create_directory_symlink("/tmp", base / "to-tmp");
    // /tmp itself made read-only, not hidden: the engine and this checkout may lie below it.
    const std::string probe = "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp";
    if (std::system(("unshare -m sh -c '" + probe + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "this machine lets no mount namespace mount over /tmp";
    const std::string last = " or /tmp (its disk is read-only), so it did not start. Name a folder only you may write in "
                             "with TMPDIR, then start again.\n";
    const struct {
        std::string tmpdir;
        std::string places;
    } cases[] = {
        {(base / "tmp").string(),
         "the folder XDG_RUNTIME_DIR names (it does not exist), the folder TMPDIR names (it does not exist)"},
        {"/tmp/", "the folder XDG_RUNTIME_DIR names (it does not exist)"},
        {(base / "to-tmp").string(), "the folder XDG_RUNTIME_DIR names (it does not exist)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("TMPDIR " + c.tmpdir);
        EngineOptions options{{"-m", "sh", "-c", probe + " && exec \"$0\" \"$@\"", testkit::engine_host_path(),
                               (base / "data").string()},
                              {"HOME=" + base.string(), "TMPDIR=" + c.tmpdir,
                               "XDG_RUNTIME_DIR=" + (base / "run").string(), "XDG_CACHE_HOME=" + (base / "cache").string()}};
        options.program = "/usr/bin/unshare";
        const EngineRun run = testkit::run_engine(request_lines({{"engine.info", Json::object()}}), options);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(testkit::engine_words(run.err),
                  "Plexa Studio could not make its private temporary folder in " + c.places + last);
        EXPECT_EQ(run.err.find(base.string()), std::string::npos);
        EXPECT_EQ(run.err.find("Traceback"), std::string::npos);
        EXPECT_FALSE(fs::exists(base / "data")) << "nothing made before the start stopped";
    }
}

// A private temporary folder its app named that is not the user's own folder stops the start with
// the one sentence, as the window shows it, and no trace.
TEST(EnginePrivateTemp, AFolderNamedToItThatIsNotTheUsersStopsTheStartWithTheSentenceAlone) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp" / "elsewhere");
    const fs::path named = base / "tmp" / "quorvex-given";
    fs::create_directory_symlink(base / "tmp" / "elsewhere", named);
    const EngineRun run = testkit::run_engine(
        request_lines({{"engine.info", Json::object()}}),
        EngineOptions{{(base / "data").string()},
                      {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string(), "PLEXA_PRIVATE_TEMP=" + named.string()}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(testkit::engine_words(run.err), "The private temporary folder " + named.string() +
                                                  " is not a folder of this user; remove it and try again.\n");
    EXPECT_TRUE(fs::is_symlink(named));
    EXPECT_TRUE(fs::is_empty(base / "tmp" / "elsewhere"));
}

// ---- Modes of what the engine makes for itself --------------------------------------------------

// Every entry below `root` whose mode is not its user's alone (0600 files, 0700 folders), the root
// itself included; links are none of the engine's and are listed too.
std::vector<std::string> open_to_others(const fs::path& root) {
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    const auto judge = [&](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return;
        const mode_t mode = info.st_mode & 07777;
        const bool fine = S_ISDIR(info.st_mode) ? mode == 0700 : S_ISREG(info.st_mode) && mode == 0600;
        if (!fine) {
            char text[8];
            std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
            found.push_back(fs::relative(path, root.parent_path()).string() + " " + text);
        }
    };
    judge(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) judge(entry.path());
    return found;
}

// An import, a sound made in My Samples and an export, under umask 000 and 022: every file and
// folder made in the data folder, the private temporary folder and the cache is 0600 or 0700; the
// package written for the keyboard keeps the user's umask.
TEST(EnginePrivateModes, EveryFileAndFolderMadeForItselfIsTheUsersAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t(000), mode_t(022)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const testkit::RoadFiles files = testkit::road_files(base);
        // The data folder as a first start left it; what the engine makes from here on is made
        // under the umask.
        testkit::seed_owner_data(base / "data");
        fs::create_directories(base / "tmp");
        const UmaskScope scope(mask);
        testkit::OwnerEngine engine(base);
        engine.launch();
        const Json exported = testkit::my_samples_and_export(engine, files);
        EXPECT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
        engine.stop();

        ASSERT_TRUE(fs::exists(engine.data() / "sample_catalog" / "My Samples - Duderu" / "MY_SAMPLES"));
        ASSERT_TRUE(fs::exists(engine.private_temp() / "quorvex_donor_import.json"));
        ASSERT_TRUE(fs::exists(engine.private_temp() / "quorvex_export.json"));
        ASSERT_TRUE(fs::exists(engine.cache() / "bases"));
        for (const fs::path& root : {engine.data(), engine.private_temp(), engine.cache()})
            EXPECT_EQ(open_to_others(root), std::vector<std::string>{}) << root;
        // The package is the user's output, readable by the keyboard's copying tools:
        // its files are 0644 whatever the engine keeps to itself.
        for (const auto& entry : fs::recursive_directory_iterator(base / "out" / "Gig"))
            if (entry.is_regular_file())
                EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms(0644)) << entry.path();
    }
}

// ---- What sign-in is given ----------------------------------------------------------------------

// Every spelling a typed secret may come in, sent to every sign-in method (accepted or refused):
// none of the typed texts is in the engine's log, its rotated files or the support bundle; only an
// account's own name is kept as it is.
TEST(EngineSignInLog, KeepsNoTypedTextOfAnySignInMethodUnderAnyKeyOrDepth) {
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const fs::path data = base / "data";
    fs::create_directories(base / "tmp");
    // Nearly a whole log already: the requests below roll it over into a rotated file.
    fs::create_directories(data / "logs");
    testkit::write_file(data / "logs" / "engine.log",
                        std::string(LOG_ROTATE_BYTES - 2000, 'x') + "\n");
    const testkit::SignInSpellings spellings = testkit::sign_in_spellings();
    const std::vector<std::string>& typed = spellings.typed;
    std::vector<std::pair<std::string, Json>> calls = spellings.calls;
    calls.push_back({"support.bundle", Json::object({{"outputPath", (base / "bundle.zip").string()}})});
    const EngineRun run = testkit::run_engine(
        request_lines(calls), EngineOptions{{data.string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<Json> answers = reply_lines(run.out);
    ASSERT_EQ(answers.size(), calls.size()) << run.out;
    EXPECT_EQ(answers[0]["ok"], true) << dump_json(answers[0]);
    EXPECT_EQ(answers.back()["ok"], true) << dump_json(answers.back());

    std::map<std::string, std::string> kept;
    for (const auto& entry : fs::directory_iterator(data / "logs"))
        kept["logs/" + entry.path().filename().string()] = testkit::read_file(entry.path());
    ASSERT_TRUE(kept.contains("logs/engine.log.1")) << "the log rolled over";
    for (const testkit::ZipEntry& entry : testkit::read_zip(base / "bundle.zip")) kept["bundle/" + entry.name] = entry.content;
    for (const std::string& text : typed)
        for (const auto& [name, content] : kept) EXPECT_EQ(content.find(text), std::string::npos) << text << " in " << name;
    // The account's own name is kept as it is.
    EXPECT_NE(kept["logs/engine.log"].find("\"username\": \"admin\""), std::string::npos);
}

// ---- Typed secrets in memory --------------------------------------------------------------------

// Why an engine's memory tells nothing of the product's here: a sanitizer keeps every freed block
// whole for the run (its quarantine), where the product's allocator takes freed blocks back at once.
constexpr const char* SANITIZED_MEMORY = "the sanitizer keeps every freed block whole (its quarantine), which the "
                                         "product's allocator does not: the release pass runs this";

struct Passwords {
    std::string first = "First-password-typed-7c41e9";
    std::string second = "Second-password-typed-93d05a";
    std::string wrong = "Wrong-password-typed-5b2f88";
};

// The first administrator made, signed in, the password changed and a wrong one tried, each
// answered; the engine left running.
void sign_in_and_change(testkit::EngineSession& engine, const Passwords& typed) {
    const auto ok = [&](int id, const std::string& method, const Json& params) {
        std::string line = testkit::line(id, method, params);
        line.pop_back();
        return parse_json(engine.request(line))["ok"];
    };
    EXPECT_EQ(ok(1, "auth.create_first_admin", Json::object({{"username", "admin"}, {"password", typed.first}})), true);
    EXPECT_EQ(ok(2, "auth.login", Json::object({{"username", "admin"}, {"password", typed.first}})), true);
    EXPECT_EQ(ok(3, "auth.change_password", Json::object({{"current", typed.first}, {"new", typed.second}})), true);
    EXPECT_EQ(ok(4, "auth.login", Json::object({{"username", "admin"}, {"password", typed.wrong}})), false);
    EXPECT_EQ(ok(5, "auth.login", Json::object({{"username", "admin"}, {"password", typed.second}})), true);
}

// How many times each text stands in `bytes`.
std::map<std::string, int> times_found(std::string_view bytes, const Passwords& typed) {
    std::map<std::string, int> found;
    for (const std::string* text : {&typed.first, &typed.second, &typed.wrong})
        for (std::size_t at = bytes.find(*text); at != std::string_view::npos; at = bytes.find(*text, at + 1))
            ++found[*text];
    return found;
}

// The engine's memory once the passwords are used: none of them is left in what it writes to
// (its heap and the other memory it may write), as far as the process itself holds them. A
// release engine no other program may read (not dumpable) is told as such.
TEST(EngineTypedSecrets, NoPasswordIsLeftInTheEnginesMemoryOnceUsed) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << SANITIZED_MEMORY;
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp");
    const Passwords typed;
    testkit::EngineSession engine(EngineOptions{{(base / "data").string()},
                                                {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}});
    sign_in_and_change(engine, typed);
    const std::optional<std::string> memory = testkit::writable_memory(engine.pid());
    if (!memory) {
        if (testkit::release_build()) GTEST_SKIP() << "the release engine's memory is closed to this account (it is not dumpable)";
        FAIL() << "the engine's memory could not be read: " << std::strerror(errno);
    }
    ASSERT_GT(memory->size(), 1u << 20);
    EXPECT_EQ(times_found(*memory, typed), (std::map<std::string, int>{}));
    EXPECT_EQ(engine.finish(), 0);
}

// The first line of a file of the system's settings.
std::string system_setting(const char* path) {
    std::ifstream file(path);
    std::string value;
    std::getline(file, value);
    return value;
}

// Whether a program crashed in `folder` with core dumps on leaves a core there on this system.
bool cores_are_written_in(const fs::path& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::chdir(folder.c_str());
        const struct rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGABRT);
    int status = 0;
    ::waitpid(child, &status, 0);
    bool written = false;
    for (const auto& entry : fs::directory_iterator(folder)) written = written || fs::remove(entry.path());
    return written;
}

// With core dumps on, a crash after the passwords were used: the release engine writes no core at
// all (it is not dumpable); a test build's core holds none of them.
TEST(EngineTypedSecrets, ACrashLeavesNoCoreHoldingAPassword) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << SANITIZED_MEMORY;
    const std::string pattern = system_setting("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos)
        GTEST_SKIP() << "core files go to " << pattern << ", not to the crashing program's folder";
    // A system that dumps even programs that are not dumpable (as root's alone) is told so.
    if (testkit::release_build() && system_setting("/proc/sys/fs/suid_dumpable") != "0")
        GTEST_SKIP() << "this system dumps programs that are not dumpable too (fs.suid_dumpable)";
    TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    fs::create_directories(base / "tmp");
    fs::create_directories(base / "cwd");
    if (!cores_are_written_in(base / "cwd")) GTEST_SKIP() << "this system writes no core file in the program's folder";
    const Passwords typed;
    EngineOptions options{{(base / "data").string()}, {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    options.working_dir = (base / "cwd").string();
    testkit::EngineSession engine(options);
    sign_in_and_change(engine, typed);
    const struct rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(engine.pid(), RLIMIT_CORE, &unlimited, nullptr), 0);
    ASSERT_EQ(::kill(engine.pid(), SIGABRT), 0);
    EXPECT_EQ(engine.finish(), 128 + SIGABRT);
    std::vector<fs::path> cores;
    for (const auto& entry : fs::directory_iterator(base / "cwd")) cores.push_back(entry.path());
    if (testkit::release_build()) {
        EXPECT_EQ(cores, std::vector<fs::path>{}) << "the release engine is not dumpable";
    } else {
        ASSERT_FALSE(cores.empty()) << "a test build's engine stays dumpable";
        for (const fs::path& core : cores)
            EXPECT_EQ(times_found(testkit::read_file(core), typed), (std::map<std::string, int>{})) << core;
    }
}

}  // namespace private_places
}  // namespace quorvex
