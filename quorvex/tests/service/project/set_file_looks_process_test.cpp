// What a request reads of the imported sets, through the real engine process, watched by inotify
// (and, where strace is installed, every open the engine makes, a look for a place alone included):
// an export reads nothing of the sets it does not use (a look at their folders aside), in the
// session that imported them and in a later one; a set's file changed on disk since it was last
// read is read again and the change is seen; a set's script and sample folder made links to
// places outside the set after the import are never opened, listed or read by any request; and a
// set's folder swapped for another during a request lends nothing of the other to a later one.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/traced_calls.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/file_answers.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::string_view KEYS_BANK = testkit::KEYS_SET_BANK;
const testkit::BankedMultisample& KEYS = testkit::KEYS_MULTISAMPLE;

// Every open and read the system sees of the watched files and folders (a folder's own listing and
// the files in it), one "<path> opened|read" line each.
class OpenWatch {
public:
    // `listed` are folders whose listing alone is watched (a look at their identity opens them).
    explicit OpenWatch(const std::vector<fs::path>& paths, const std::vector<fs::path>& listed = {})
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const auto& [watched, mask] : {std::pair{&paths, IN_OPEN | IN_ACCESS}, std::pair{&listed, IN_ACCESS}})
            for (const fs::path& path : *watched) {
                const int watch = fd_ < 0 ? -1 : ::inotify_add_watch(fd_, path.c_str(), mask | IN_DONT_FOLLOW);
                if (watch < 0) ok_ = false;
                else watched_[watch] = path;
            }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool ok() const { return fd_ >= 0 && ok_; }
    std::string seen() {
        std::string out;
        alignas(struct inotify_event) char events[8192];
        for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                const fs::path& where = watched_[event->wd];
                if (event->mask & (IN_OPEN | IN_ACCESS))
                    out += (event->len ? where / event->name : where).string() + (event->mask & IN_OPEN ? " opened; " : " read; ");
                at += sizeof(struct inotify_event) + event->len;
            }
        return out;
    }

private:
    int fd_;
    bool ok_ = true;
    std::map<int, fs::path> watched_;
};

// The program `name` on PATH; empty when it is not installed.
fs::path program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return {};
}

// Every open a running process makes (strace attached to all its threads, each descriptor shown by
// its place): what inotify cannot see, a folder or a file opened for its place alone (O_PATH).
class OpenTrace {
public:
    // `calls` as strace's -e takes them: the opens by default.
    OpenTrace(const fs::path& strace, int pid, fs::path log,
              const std::string& calls = "trace=open,openat,openat2,creat")
        : log_(std::move(log)) {
        const std::string target = std::to_string(pid);
        // One log a thread (-ff): no call cut by another thread's, no thread number before it.
        std::vector<std::string> args = {strace.string(), "-ff", "-qq", "-y", "-e", calls,
                                         "-o", log_.string(), "-p", target};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, strace.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Attached once every thread of the process names strace as its tracer.
        for (int i = 0; pid_ > 0 && i < 200 && !attached_; ++i) {
            attached_ = true;
            for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + target + "/task")) {
                std::ifstream status(task.path() / "status");
                std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
                if (text.find("TracerPid:\t" + std::to_string(pid_) + "\n") == std::string::npos) attached_ = false;
            }
            if (!attached_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~OpenTrace() { stop(); }
    OpenTrace(const OpenTrace&) = delete;
    OpenTrace& operator=(const OpenTrace&) = delete;
    bool ok() const { return attached_; }
    // The traced lines that name anything in `folder` (strace detached first).
    std::string lines_naming(const fs::path& folder) {
        return lines_where([&](const std::string& line) {
            for (const char* after : {"/", ">", "\""})
                if (line.find(folder.string() + after) != std::string::npos) return true;
            return false;
        });
    }
    // The traced calls that name anything below `folder` by its whole path from no folder held
    // (AT_FDCWD, or a call that takes a path alone).
    std::string whole_path_lines_into(const fs::path& folder) {
        const std::string whole = "\"" + folder.string() + "/";
        return lines_where([&](const std::string& line) {
            const std::size_t at = line.find(whole);
            if (at == std::string::npos) return false;
            // The path is the call's first argument, or follows AT_FDCWD (shown with the working folder).
            const std::string head = line.substr(0, at);
            const std::size_t cwd = head.rfind("AT_FDCWD");
            const bool after_cwd = cwd != std::string::npos && cwd > head.rfind('(') && head.ends_with(">, ");
            return head.ends_with("(") || after_cwd;
        });
    }
    // The traced calls that reach anything below `folder`: by a whole path, by a name beneath the
    // folder's descriptor, or on a descriptor of a file below it (a close aside). The folder's own
    // descriptor asked alone (the held folder) is not one, nor the second half of a call another
    // thread's call split.
    std::string looks_below(const fs::path& folder) {
        const std::string beneath = folder.string() + ">, \"";
        return lines_where([&](const std::string& line) {
            if (line.find("close(") != std::string::npos || line.find(" resumed>") != std::string::npos) return false;
            if (line.find(folder.string() + "/") != std::string::npos) return true;
            const std::size_t at = line.find(beneath);
            return at != std::string::npos && at + beneath.size() < line.size() && line[at + beneath.size()] != '"';
        });
    }

private:
    template <typename Test>
    std::string lines_where(const Test& test) {
        stop();
        std::string out;
        std::size_t calls = 0;
        const std::string start = log_.filename().string() + ".";
        for (const fs::directory_entry& thread_log : fs::directory_iterator(log_.parent_path())) {
            if (!thread_log.path().filename().string().starts_with(start)) continue;
            std::ifstream log(thread_log.path());
            for (std::string line; std::getline(log, line);) {
                calls += testkit::traced_call(line) ? 1 : 0;
                if (test(line)) out += line + "\n";
            }
        }
        // A trace that logged no call it can read would let every "nothing named" pass.
        if (calls == 0) ADD_FAILURE() << "strace logged no call at " << log_;
        return out;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    fs::path log_;
    pid_t pid_ = -1;
    bool attached_ = false;
};

// Everything below `root` (links not followed): its files and folders, `root` itself left out.
std::vector<fs::path> entries_below(const fs::path& root) {
    std::vector<fs::path> out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink()) out.push_back(entry.path());
    return out;
}

// Waits until every file and folder below `roots` has settled as the engine tells it: its
// status-change time, which no tool sets back, FILE_SETTLE_TIME old by the clock the engine reads.
void wait_until_settled(const std::vector<fs::path>& roots) {
    std::int64_t newest_ns = 0;
    for (const fs::path& root : roots) {
        std::vector<fs::path> entries = entries_below(root);
        entries.push_back(root);
        for (const fs::path& entry : entries) {
            struct stat status {};
            ASSERT_EQ(::lstat(entry.c_str(), &status), 0) << entry;
            newest_ns = std::max<std::int64_t>(newest_ns, std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec);
        }
    }
    const std::chrono::system_clock::time_point settled{std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(newest_ns) + FILE_SETTLE_TIME + std::chrono::milliseconds(10))};
    std::this_thread::sleep_until(settled);
}

// A tidy that sorts the bank the Keys Program stands in.
Json sort_keys_bank() {
    return Json{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true}, {"includeFactoryBanks", true},
                {"banks", Json::array({Json::array({"Program", 17})})}};
}

// The words of a failed request, or "" for one that succeeded; "no reply" when the engine gave none.
std::string refusal_of(const Json& reply) {
    if (!reply.is_object()) return "no reply";
    return reply["ok"] == true ? std::string() : reply["error"].value("message", dump_json(reply));
}

class SetFileLooks : public ::testing::Test {
protected:
    SetFileLooks() : base_(fs::canonical(temp_.path())), out_(base_ / "out"), engine_(base_) { fs::create_directories(out_); }

    void launch() {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    }
    // Imports the Gamma set (after the sets `before`) and places its Program; its package id.
    std::string place_gamma(const std::vector<fs::path>& before = {}) {
        launch();
        return place_gamma_in_running_engine(before);
    }
    std::string place_gamma_in_running_engine(const std::vector<fs::path>& before) {
        for (const fs::path& root : before) engine_.import(root);
        const std::string package = engine_.import(gamma_.root);
        engine_.result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                           {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", 0}}));
        return package;
    }
    Json export_gig() {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}));
    }
    // STUDIO_N imported into a running engine with a Set List 001 beside 000; its package id.
    std::string studio_with_list_001(const testkit::SetFolder& studio) {
        launch();
        wait_until_settled({studio.root});
        const std::string package = engine_.import(studio.root);
        EXPECT_EQ(engine_.result("plexa.add_setlist")["index"], 1);
        return package;
    }
    // STUDIO_N's Concert Grand `slot` placed into Set List 001 slot `target`.
    Json place_into_001(const std::string& package, int slot, int target) {
        return engine_.call("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                                {"deviceBankId", 0}, {"slot", slot},
                                                                {"targetSetList", "001"}, {"targetSlot", target}}));
    }
    testkit::SetFolder other_set(const std::string& name) {
        return testkit::banked_donor_set(base_ / "library", name, KEYS_BANK, {KEYS}, testkit::keys_set_pcg(name + " Keys", true));
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path out_;
    testkit::OwnerEngine engine_;
    testkit::SetFolder gamma_ = testkit::banked_donor_set(base_ / "sets", "Gamma", KEYS_BANK, {KEYS}, testkit::keys_set_pcg("Gamma Keys", true));
};

// With other sets imported beside the one whose sound is placed, one before it and one after, no
// export opens or reads any file or folder of theirs (the look at their folder's and files'
// identity aside): neither the session's first nor a later one, nor the first of the next session.
// Where strace is installed, every file call the engine makes at each export is seen too: nothing
// below their folders is opened, not even for its place alone, none (nor the .PCG of the set the
// export takes from, its sample folder or a file in it) is looked at by its whole path, and each
// is looked at once at most (the identity of its .PCG beneath its held folder).
TEST_F(SetFileLooks, AnExportReadsNothingOfTheSetsItDoesNotUse) {
    std::vector<fs::path> others;
    for (const std::string name : {"Other1", "Other2"}) others.push_back(other_set(name).root);
    // The sets have stood a while, as a musician's have, by the time they are imported: a file
    // written a moment ago is never taken as unchanged, so it would be read anew at every look.
    launch();
    wait_until_settled({gamma_.root, others[0], others[1]});
    place_gamma_in_running_engine({others[0]});
    engine_.import(others[1]);
    std::vector<fs::path> unused;
    for (const fs::path& root : others)
        for (const fs::path& entry : entries_below(root)) unused.push_back(entry);
    OpenWatch watch(unused);
    ASSERT_TRUE(watch.ok());
    const fs::path strace = program_on_path("strace");
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session == 0 ? "the session that imported them" : "the next session");
        if (session == 1) {
            engine_.stop();
            engine_.launch();
        }
        for (int run = 0; run < 2; ++run) {
            std::optional<OpenTrace> trace;
            if (!strace.empty()) {
                const std::string log = "calls" + std::to_string(session) + std::to_string(run) + ".txt";
                trace.emplace(strace, engine_.pid(), base_ / log, "trace=%file,%desc");
                ASSERT_TRUE(trace->ok()) << "strace could not attach to the engine";
            }
            const Json reply = export_gig();
            ASSERT_EQ(refusal_of(reply), "") << dump_json(reply);
            EXPECT_EQ(reply["result"]["validationStatus"], "Passed") << dump_json(reply);
            EXPECT_EQ(watch.seen(), "") << "export " << run;
            if (!trace) continue;
            // The .PCG of the set the export takes from is reached only through its held folder.
            const std::string into_gamma = trace->whole_path_lines_into(gamma_.root);
            EXPECT_EQ(into_gamma.find(gamma_.pcg.string() + "\""), std::string::npos) << into_gamma << "export " << run;
            // So is its sample folder, and each file in it.
            const std::string samples = "\"" + gamma_.kmp_files.front().parent_path().string();
            for (const std::string& form : {samples + "\"", samples + "/"})
                EXPECT_EQ(into_gamma.find(form), std::string::npos) << into_gamma << "export " << run;
            for (const fs::path& root : others) {
                EXPECT_EQ(trace->whole_path_lines_into(root), "") << root << ", export " << run;
                const std::string looks = trace->looks_below(root);
                EXPECT_LE(std::count(looks.begin(), looks.end(), '\n'), 1)
                    << root << ", export " << run << ":\n" << looks;
                EXPECT_EQ(looks.find(" open"), std::string::npos)
                    << root << " opened below, export " << run << ":\n" << looks;
            }
        }
    }
}

// A placement into a Set List beyond the first judges the file the new set is built on, before the
// change and after it: the Set List room check, the base's check and the plans of the export each
// ask of it, and the file is read whole once in the request.
TEST_F(SetFileLooks, APlacementReadsTheFileTheNewSetIsBuiltOnOnce) {
    const fs::path strace = program_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    const testkit::SetFolder studio = testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg());
    const std::string package = studio_with_list_001(studio);
    ASSERT_EQ(refusal_of(place_into_001(package, 1, 0)), "");
    OpenTrace trace(strace, engine_.pid(), base_ / "place.txt", "trace=read,pread64,preadv,preadv2");
    ASSERT_TRUE(trace.ok()) << "strace could not attach to the engine";
    const Json placed = place_into_001(package, 2, 1);
    ASSERT_EQ(refusal_of(placed), "");
    // Each whole read begins at the file's first byte.
    std::istringstream lines(trace.lines_naming(studio.root));
    std::string whole;
    for (std::string line; std::getline(lines, line);)
        if (line.find(studio.pcg.string() + ">") != std::string::npos && line.find(", 0) = ") != std::string::npos)
            whole += line.substr(0, 120) + "\n";
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1) << whole;
}

// The Set Lists page's listing asks of every row whether the file the new set is built on holds
// it, and of "+ New" too: the base is judged once for them all, so that file is reached as often
// for six Set Lists as for two.
TEST_F(SetFileLooks, TheSetListsListingJudgesTheBaseOnceForAllItsRows) {
    const fs::path strace = program_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    const testkit::SetFolder studio = testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg());
    const std::string package = studio_with_list_001(studio);
    // Concert Grand into Set List 001: a sound beyond Set List 000, so the rows ask of the base.
    ASSERT_EQ(refusal_of(place_into_001(package, 1, 0)), "");
    const auto reached = [&](const std::string& log, std::size_t rows) {
        OpenTrace trace(strace, engine_.pid(), base_ / log, "trace=%file,%desc");
        EXPECT_TRUE(trace.ok()) << "strace could not attach to the engine";
        const Json listed = engine_.result("plexa.setlists");
        EXPECT_EQ(listed["setLists"].size(), rows) << dump_json(listed);
        const std::string lines = trace.lines_naming(studio.root);
        std::size_t count = 0;
        for (std::size_t at = lines.find(studio.pcg.string()); at != std::string::npos;
             at = lines.find(studio.pcg.string(), at + 1))
            ++count;
        return count;
    };
    const std::size_t two = reached("two.txt", 2);
    for (int more = 2; more < 6; ++more) ASSERT_EQ(engine_.result("plexa.add_setlist")["index"], more);
    EXPECT_EQ(reached("six.txt", 6), two);
}

// The placed set's .PCG saved again in place at the same size, its modification time set back: the
// export reads it again and refuses it as no longer what the sound came from; put back as it was,
// it is read again and the export passes.
TEST_F(SetFileLooks, ASetFileChangedSinceItWasLastReadIsReadAgain) {
    place_gamma();
    ASSERT_EQ(refusal_of(export_gig()), "");
    const std::string imported = testkit::read_file(gamma_.pcg);
    std::string changed = imported;
    const std::size_t name = changed.find("Gamma Keys");
    ASSERT_NE(name, std::string::npos);
    changed[name + 6] = 'C';
    struct stat before {};
    ASSERT_EQ(::stat(gamma_.pcg.c_str(), &before), 0);
    OpenWatch watch({gamma_.pcg});
    ASSERT_TRUE(watch.ok());
    for (const std::string* bytes : {static_cast<const std::string*>(&changed), &imported}) {
        testkit::write_file(gamma_.pcg, *bytes);  // in place: the same inode and size
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, gamma_.pcg.c_str(), times, 0), 0);
        watch.seen();
        const Json reply = export_gig();
        EXPECT_NE(watch.seen().find(gamma_.pcg.string() + " read"), std::string::npos) << "the file was not read again";
        if (bytes == &changed)
            EXPECT_NE(refusal_of(reply).find("The set 'Gamma' was saved again since you imported it: Gamma.PCG is no "
                                             "longer what your sounds came from. Import the set again, then export."),
                      std::string::npos)
                << dump_json(reply);
        else
            EXPECT_EQ(refusal_of(reply), "") << dump_json(reply);
    }
}

// After the import the set's .KSC became a link to a file outside the set, and the folder of its
// multisamples a link to a folder outside: no import, export, edit or tidy (nor the copies they
// save), doctor's look, project load or library request opens, lists or reads anything there, not
// even for its place alone (strace, where it is installed, sees those opens). Each is answered,
// and the replies that meet what was left out say so.
TEST_F(SetFileLooks, AScriptAndASampleFolderLinkedOutAfterTheImportAreNeverOpened) {
    const std::string package = place_gamma();
    ASSERT_EQ(refusal_of(export_gig()), "");
    const fs::path outside = base_ / "outside";
    const fs::path samples = gamma_.root / "Gamma";
    fs::create_directories(outside);
    fs::copy_file(gamma_.ksc, outside / gamma_.ksc.filename());
    fs::rename(samples, outside / "Gamma");
    fs::remove(gamma_.ksc);
    fs::create_symlink(outside / gamma_.ksc.filename(), gamma_.ksc);
    fs::create_directory_symlink(outside / "Gamma", samples);
    const fs::path other = other_set("Other").root;
    std::vector<fs::path> watched = entries_below(outside);
    watched.push_back(outside);
    OpenWatch watch(watched);
    ASSERT_TRUE(watch.ok());
    // Where strace is installed, a look at every open: nothing outside is opened even for its place.
    std::optional<OpenTrace> trace;
    if (const fs::path strace = program_on_path("strace"); !strace.empty()) {
        trace.emplace(strace, engine_.pid(), base_ / "opens.txt");
        ASSERT_TRUE(trace->ok()) << "strace could not attach to the engine";
    }
    const fs::path project = base_ / "Gig.psproj";
    const Json program{{"kind", "Program"}, {"bank", 17}, {"slot", 1}};
    const Json renamed{{"type", "renameObject"}, {"params", {{"item", program}, {"name", "Renamed"}, {"includeFactoryBanks", true}}}};
    const Json sorted = sort_keys_bank();
    const struct {
        const char* label;
        const char* method;
        Json params;
        std::string said;  // what the reply tells of what was left out ("": nothing asked)
    } requests[] = {
        {"an import of another set", "donor.import", Json::object({{"path", other.string()}}), ""},
        {"an export", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}),
         "Gamma Keys (set Gamma): 'Keys_007.KMP' is a link to a file outside the set's folder, or lies on another "
         "disk mounted in it, so it was not read."},
        {"a dry run", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}, {"dryRun", true}}),
         "Gamma Keys (set Gamma): 'Keys_007.KMP' is a link to a file outside the set's folder, or lies on another "
         "disk mounted in it, so it was not read."},
        {"the check of the export", "validation.run", Json::object(),
         "'Gamma.KSC' is a link to a file outside the set's folder, or lies on another disk mounted in it, so it was "
         "not read."},
        {"an edit", "donor.edit_open", Json::object({{"packageId", package}}), ""},
        {"the edit's state", "donor.edit_state", Json::object({{"packageId", package}}), ""},
        {"an edit applied", "donor.edit_apply", Json::object({{"op", renamed}}), ""},
        {"the edited copy saved", "donor.edit_save", Json::object({{"packageId", package}, {"folder", (out_ / "Edited").string()}}), ""},
        {"the edit closed", "donor.edit_close", Json::object(), ""},
        {"a tidy preview", "donor.tidy_preview", Json::object({{"packageId", package}, {"op", sorted}}), ""},
        {"a tidy applied", "donor.tidy_apply", Json::object({{"packageId", package}, {"op", sorted}}), ""},
        {"the tidied copy saved", "donor.tidy_save", Json::object({{"packageId", package}, {"folder", (out_ / "Tidied").string()}}), ""},
        {"My Samples", "samples.library", Json::object(), ""},
        {"a save", "plexa.save_as", Json::object({{"path", project.string()}}), ""},
        {"a project load", "plexa.open", Json::object({{"path", project.string()}}), ""},
        {"the library", "donor.list", Json::object(), ""},
        {"the set's Programs", "donor.programs", Json::object({{"packageId", package}}), ""},
        {"the set's Set Lists", "donor.setlists", Json::object({{"packageId", package}}), ""},
        {"the set's files", "donor.files", Json::object({{"packageId", package}}), ""},
        {"the doctor's scan", "doctor.scan", Json::object({{"packageId", package}}),
         "'Gamma' is a link to a folder outside the set's folder, so it was left out."},
        {"the doctor's graph", "doctor.graph", Json::object({{"packageId", package}}),
         "'Gamma' is a link to a folder outside the set's folder, so it was left out."},
        {"the doctor's duplicates", "doctor.duplicates", Json::object({{"packageId", package}}), ""},
        {"the set imported again", "donor.import", Json::object({{"path", gamma_.root.string()}}),
         "'Gamma.KSC' is a link to a file outside the set's folder, so it was left out."},
        {"an export after it", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}),
         "Gamma Keys (set Gamma): some of its samples not found"},
    };
    for (const auto& request : requests) {
        const Json reply = engine_.call(request.method, request.params);
        EXPECT_TRUE(reply.is_object()) << request.label;
        EXPECT_EQ(watch.seen(), "") << request.label << ": " << dump_json(reply);
        if (!request.said.empty())
            EXPECT_NE(dump_json(reply).find(request.said), std::string::npos) << request.label << ": " << dump_json(reply);
    }
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    if (trace) EXPECT_EQ(trace->lines_naming(outside), "");
}

// The set's folder renamed away and another set's folder put at its name while a request holds it
// (the engine stopped at a pause hook as a tidy reads the set's .PCG, or as an export writes its
// package): every later request that reads the set refuses in words naming the folder, none is
// answered from what the engine kept of the set, and nothing of the folder put there is opened,
// listed or read. Put back, the set exports again.
TEST(SetFolderSwappedDuringARequest, LaterRequestsRefuseByNameReadNothingOfTheNewFolderAndAnswerNothingFromWhatWasKept) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hooks QUORVEX_PAUSE_TIDY_READ and QUORVEX_PAUSE_WRITE";
    const Json sorted = sort_keys_bank();
    const struct {
        const char* label;
        const char* hook;
        const char* method;
    } held_by[] = {
        {"a tidy reading the set", "QUORVEX_PAUSE_TIDY_READ=Gamma", "donor.tidy_preview"},
        {"an export writing its package", "QUORVEX_PAUSE_WRITE=Gig.PCG", "plexa.export"},
    };
    for (const auto& held_request : held_by) {
        SCOPED_TRACE(held_request.label);
        testkit::TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const fs::path out = base / "out";
        fs::create_directories(out);
        const testkit::SetFolder gamma =
            testkit::banked_donor_set(base / "sets", "Gamma", KEYS_BANK, {KEYS}, testkit::keys_set_pcg("Gamma Keys", true));
        const fs::path other = testkit::banked_donor_set(base / "library", "Other", KEYS_BANK, {KEYS},
                                                         testkit::keys_set_pcg("Other Keys", true)).root;
        testkit::OwnerEngine engine(base);
        engine.launch({held_request.hook});
        engine.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        const std::string package = engine.import(gamma.root);
        engine.result("plexa.place_object", Json::object({{"packageId", package}, {"objectType", "Program"},
                                                          {"deviceBankId", 17}, {"slot", 1}, {"targetSlot", 0}}));
        const Json gig = Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}});
        const Json tidy = Json::object({{"packageId", package}, {"op", sorted}});
        // A first look, so that whatever the engine keeps of the set is kept (the held request, which
        // stops at its hook the first time, looks for itself).
        EXPECT_EQ(refusal_of(engine.call("validation.run", Json::object())), "");
        EXPECT_EQ(refusal_of(engine.call("donor.programs", Json::object({{"packageId", package}}))), "");
        if (std::string(held_request.method) != "donor.tidy_preview") EXPECT_EQ(refusal_of(engine.call("donor.tidy_preview", tidy)), "");

        const fs::path aside = base / "sets" / "Gamma aside";
        std::optional<OpenWatch> watch;
        const auto [held, stopped] =
            engine.call_held(held_request.method, std::string(held_request.method) == "plexa.export" ? gig : tidy, [&] {
                fs::rename(gamma.root, aside);
                const testkit::SetFolder put = testkit::banked_donor_set(base / "sets", "Gamma", KEYS_BANK, {KEYS},
                                                                         testkit::keys_set_pcg("Swapped Keys", true));
                watch.emplace(entries_below(put.root), std::vector<fs::path>{put.root});
            });
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(watch && watch->ok());
        EXPECT_TRUE(held.is_object());
        EXPECT_EQ(watch->seen(), "") << "the held request: " << dump_json(held);

        const std::string words = "The folder '" + gamma.root.string() + "' is not the set's folder that was imported";
        const fs::path project = base / "Gig.psproj";
        const struct {
            const char* label;
            const char* method;
            Json params;
            bool refused;  // whether it reads the set, so must refuse in `words`
        } later[] = {
            {"an export", "plexa.export", gig, true},
            {"a dry run", "plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}, {"dryRun", true}}), true},
            {"the check of the export", "validation.run", Json::object(), true},
            {"a tidy preview", "donor.tidy_preview", tidy, true},
            {"an edit", "donor.edit_open", Json::object({{"packageId", package}}), true},
            {"an import of another set", "donor.import", Json::object({{"path", other.string()}}), false},
            {"the set's Programs", "donor.programs", Json::object({{"packageId", package}}), true},
            {"the library", "donor.list", Json::object(), false},
            {"a save", "plexa.save_as", Json::object({{"path", project.string()}}), false},
            {"a project load", "plexa.open", Json::object({{"path", project.string()}}), false},
            {"an export after the load", "plexa.export", gig, true},
        };
        for (const auto& request : later) {
            const Json reply = engine.call(request.method, request.params);
            ASSERT_TRUE(reply.is_object()) << request.label;
            EXPECT_EQ(watch->seen(), "") << request.label << ": " << dump_json(reply);
            EXPECT_EQ(dump_json(reply).find("Swapped Keys"), std::string::npos) << request.label << ": " << dump_json(reply);
            if (request.refused)
                EXPECT_NE(dump_json(reply).find(words), std::string::npos) << request.label << ": " << dump_json(reply);
        }

        // The folder imported put back at its name: the set is read and exported whole again.
        fs::rename(gamma.root, base / "sets" / "Swapped");
        fs::rename(aside, gamma.root);
        const Json again = engine.call("plexa.export", gig);
        EXPECT_EQ(refusal_of(again), "") << dump_json(again);
        EXPECT_EQ(again["result"]["validationStatus"], "Passed") << dump_json(again);
        engine.stop();
    }
}

// After the import the set's folder was renamed away and another folder with the same files put at
// its name: no request (an export, its dry run and check, the library's, an edit, a save, a project
// load) opens, lists or reads any file or folder in the look-alike (the look at the folder itself,
// which tells it is another, aside). The export and its dry run are refused in words naming the
// folder; the others answer without its files.
TEST_F(SetFileLooks, AFolderPutAtTheSetsNameSinceTheImportLendsNoneOfItsFiles) {
    const std::string package = place_gamma();
    ASSERT_EQ(refusal_of(export_gig()), "");
    const fs::path away = base_ / "sets" / "Gamma.away";
    fs::rename(gamma_.root, away);
    fs::copy(away, gamma_.root, fs::copy_options::recursive);
    const std::vector<fs::path> look_alike = entries_below(gamma_.root);
    ASSERT_FALSE(look_alike.empty());
    OpenWatch watch(look_alike);
    ASSERT_TRUE(watch.ok());
    const std::string refused = "The folder '" + gamma_.root.string() + "' is not the set's folder that was imported";
    const struct {
        const char* label;
        const char* method;
        Json params;
        bool refused;  // the reply is refused in words naming the folder
    } requests[] = {
        {"an export", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}), true},
        {"a dry run", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}, {"dryRun", true}}), true},
        {"the library", "donor.list", Json::object(), false},
        {"the set's Programs", "donor.programs", Json::object({{"packageId", package}}), false},
        {"the set's Set Lists", "donor.setlists", Json::object({{"packageId", package}}), false},
        {"the set's files", "donor.files", Json::object({{"packageId", package}}), false},
        {"the check of the export", "validation.run", Json::object(), false},
        {"an edit", "donor.edit_open", Json::object({{"packageId", package}}), false},
        {"the edit closed", "donor.edit_close", Json::object(), false},
        {"a save", "plexa.save_as", Json::object({{"path", (base_ / "Gig.psproj").string()}}), false},
        {"a project load", "plexa.open", Json::object({{"path", (base_ / "Gig.psproj").string()}}), false},
        {"an export again", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}), true},
    };
    for (const auto& request : requests) {
        const Json reply = engine_.call(request.method, request.params);
        ASSERT_TRUE(reply.is_object()) << request.label;
        EXPECT_EQ(watch.seen(), "") << request.label << ": " << dump_json(reply);
        if (request.refused) EXPECT_NE(dump_json(reply).find(refused), std::string::npos) << request.label << ": " << dump_json(reply);
    }
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
}

// After the import the folder that holds the set's folder was renamed away and a link to a copy of
// it put at its name: no request (an export, its dry run, its check, the library's list) opens or
// looks at anything in the copy, not even for its place alone or its identity (strace sees every
// file call). The export is refused in words naming the way to the set's folder.
TEST_F(SetFileLooks, AFolderOnTheWayToTheSetMadeALinkToACopyIsNeverLookedInto) {
    const fs::path strace = program_on_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    place_gamma();
    ASSERT_EQ(refusal_of(export_gig()), "");
    const fs::path sets = gamma_.root.parent_path();
    const fs::path copy = base_ / "copy of sets";
    fs::copy(sets, copy, fs::copy_options::recursive);
    fs::rename(sets, base_ / "sets moved");
    fs::create_directory_symlink(copy, sets);
    const struct {
        const char* label;
        const char* method;
        Json params;
        bool refused;  // the reply is refused in words naming the way to the set's folder
    } requests[] = {
        {"an export", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}}), true},
        {"a dry run", "plexa.export", Json::object({{"outputRoot", out_.string()}, {"packageName", "Gig"}, {"dryRun", true}}), true},
        {"the check of the export", "validation.run", Json::object(), false},
        {"the library", "donor.list", Json::object(), false},
    };
    const std::string refused = "The way to the folder '" + gamma_.root.string() + "' passes a link";
    for (const auto& request : requests) {
        OpenTrace trace(strace, engine_.pid(), base_ / "calls.txt", "trace=%file,%desc");
        ASSERT_TRUE(trace.ok()) << "strace could not attach to the engine";
        const Json reply = engine_.call(request.method, request.params);
        ASSERT_TRUE(reply.is_object()) << request.label;
        if (request.refused) EXPECT_NE(dump_json(reply).find(refused), std::string::npos) << request.label << ": " << dump_json(reply);
        EXPECT_EQ(trace.lines_naming(copy), "") << request.label;
    }
}

}  // namespace
}  // namespace quorvex
