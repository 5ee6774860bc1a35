// Writing straight onto the USB stick the keyboard reads, through the real engine process: a FAT32
// file system (an image made with mkfs.vfat -F 32 and mounted through FUSE with fusefat, as a
// stick formatted by the keyboard or a computer is), an exFAT one (mkfs.exfat, on a loop device
// through exfat-fuse), and any disk with the engine made to answer as FAT does (no hard links, no unnamed temporaries, no modes, no no-replace rename). A first
// export, one over an earlier package and one after each kill -9 while a staging folder or a proof
// stands are each read back whole as the keyboard reads them, with nothing hidden left beside
// them; a user's look-alike folders stay byte for byte; a tidied and an edited copy are saved
// there, into a new folder and into one that stands. On a drive the system calls removable, "How
// to load" says the package is ready there and each result says when the stick may be pulled out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/export/loading_guide.hpp"
#include "core/package/packager.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/chunk_reader.hpp"
#include "service/edit/edit_my_set.hpp"
#include "service/project/project_state.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/file_reads.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/traced_calls.hpp"
#include "support/engine/typed_names.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/removable_sys_tree.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/tidy_set_fixture.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/name_case.hpp"
#include "parsers/set_files.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgModel;

constexpr long FUSE_MAGIC = 0x65735546;

std::string stick_quoted(const fs::path& path) { return "'" + path.string() + "'"; }
int stick_run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The drives tried: any disk with the engine answering as FAT does, a FAT32 image through fusefat,
// an exFAT image on a loop device through exfat-fuse; and this computer's own disk as it is, for
// what every drive must do alike.
enum class Drive { AnsweringAsFat, Fat32, Exfat, ThisDisk };

// What this machine lacks to mount the drive's image through FUSE, in a sentence; empty when nothing.
std::string image_missing(Drive drive) {
    std::vector<std::string> missing;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) missing.emplace_back("/dev/fuse");
    if (drive == Drive::Exfat && (::geteuid() != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0))
        missing.emplace_back("loop devices of its own (root and /dev/loop-control)");
    const std::vector<const char*> tools = drive == Drive::Fat32
                                               ? std::vector<const char*>{"mkfs.vfat", "fusefat", "fusermount"}
                                               : std::vector<const char*>{"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"};
    for (const char* tool : tools)
        if (stick_run(std::string("command -v ") + tool) != 0) missing.emplace_back(tool);
    if (missing.empty()) return {};
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? ", " : "") + missing[i];
    return std::string(drive == Drive::Fat32 ? "a FAT32" : "an exFAT") +
           " image cannot be mounted through FUSE here: this machine lacks " + names +
           (drive == Drive::Fat32 ? " (scripts/setup installs fusefat and dosfstools)"
                                  : " (scripts/setup installs exfat-fuse and exfatprogs)");
}

// A set that a Save All gives: every bank, USER-A holding three named Programs, one Set List.
std::string stick_save_all_pcg() {
    PcgFixture set(PcgModel::Duderu);
    for (int bank = 0; bank < 20; ++bank) {
        testkit::PcgBankWriter& programs = set.program_bank();
        if (bank != 6) continue;
        for (std::size_t slot = 3; slot < 128; ++slot) programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        programs.names({"Zero", "One", "Two"});
    }
    for (int bank = 0; bank < 14; ++bank) set.combination_bank();
    set.sbk1(128).list_name(0, "Gig").slot(0, 0, {.name = "Zero", .bank = 17, .patch = 0});
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Every entry below `root`, files by their digest.
std::map<std::string, std::string> stick_snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        out[entry.path().lexically_relative(root).generic_string()] =
            entry.is_regular_file() ? testkit::file_sha256(entry.path()) : std::string("folder");
    return out;
}

// Hidden entries (a name starting with a dot) anywhere below `root`, but for `kept`.
std::vector<std::string> stick_hidden(const fs::path& root, const std::set<std::string>& kept = {}) {
    std::vector<std::string> out;
    for (const auto& [name, digest] : stick_snapshot(root)) {
        const std::string top = fs::path(name).begin()->string();
        if (kept.contains(top)) continue;
        for (const fs::path& part : fs::path(name))
            if (part.string().starts_with(".")) {
                out.push_back(name);
                break;
            }
    }
    return out;
}

class UsbStick : public ::testing::TestWithParam<Drive> {
protected:
    UsbStick() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    void SetUp() override {
        if (GetParam() == Drive::ThisDisk) {
            stick_ = base_ / "disk";
            fs::create_directories(stick_);
            return;
        }
        if (GetParam() == Drive::AnsweringAsFat) {
            if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_FS_LACKS";
            stick_ = base_ / "disk";
            fs::create_directories(stick_);
            // The system's device tree as a stick's: the disk the test folder is on calls itself removable.
            sys_ = testkit::removable_sys_tree(base_ / "sys", base_);
            environment_ = {"QUORVEX_FS_LACKS=fat", "QUORVEX_SYS_ROOT=" + sys_.root.string()};
            removable_ = true;
            return;
        }
        if (const std::string missing = image_missing(GetParam()); !missing.empty()) GTEST_SKIP() << missing;
        image_ = base_ / "stick.img";
        stick_ = base_ / "stick";
        fs::create_directories(stick_);
        ASSERT_EQ(stick_run("truncate -s " + image_size_ + " " + stick_quoted(image_)), 0);
        ASSERT_EQ(stick_run(GetParam() == Drive::Fat32 ? "mkfs.vfat -F 32 -n STICK " + stick_quoted(image_)
                                                       : "mkfs.exfat -L STICK " + stick_quoted(image_)),
                  0);
        // A stick's image is read for its serial only where no other account could write it.
        ASSERT_EQ(::chmod(image_.c_str(), 0644), 0);
        mount();
    }
    void TearDown() override {
        engine_.stop();
        if (mounted_) unmount();
        if (loop_.empty()) return;
        // exfat-fuse lets go of the loop device a moment after the unmount.
        int detached = -1;
        for (int attempt = 0; attempt < 50 && detached != 0; ++attempt) {
            if (attempt) ::usleep(100000);
            detached = stick_run("losetup -d " + stick_quoted(loop_));
        }
        EXPECT_EQ(detached, 0) << "losetup -d " << loop_;
    }

    void mount() {
        std::string command = "fusefat -o rw+ " + stick_quoted(image_) + " " + stick_quoted(stick_);
        if (GetParam() == Drive::Exfat && loop_.empty()) {
            // exfat-fuse reads a block device: the image on a loop device of its own, kept until
            // the test ends.
            const std::string listed = (base_ / "loop").string();
            if (std::system(("losetup -f --show " + stick_quoted(image_) + " > " + stick_quoted(listed) + " 2>/dev/null").c_str()) != 0)
                GTEST_SKIP() << "no loop device could be set up for the exFAT image here";
            loop_ = testkit::read_file(listed);
            while (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
        }
        if (GetParam() == Drive::Exfat)
            command = "mount.exfat-fuse " + exfat_options_ + stick_quoted(loop_) + " " + stick_quoted(stick_);
        const fs::path said = base_ / "mount.txt";
        // A driver killed before it had written all it held may leave an image its next driver
        // dies on as it first answers (the mount then answers nothing: "Transport endpoint is not
        // connected"): the image is checked and repaired, as a computer offers to for such a stick,
        // and mounted again.
        for (int attempt = 1;; ++attempt) {
            if (std::system((command + " > " + stick_quoted(said) + " 2>&1").c_str()) != 0)
                GTEST_SKIP() << "the image could not be mounted through FUSE here (FUSE mounts may be refused in this "
                                "container): "
                             << testkit::read_file(said);
            mounted_ = true;
            const int answer = answer_of_mount();
            if (answer == 0) break;
            stick_run("fusermount -u -z " + stick_quoted(stick_));
            mounted_ = false;
            ASSERT_LT(attempt, 3) << "the image mounted at " << stick_ << " does not answer: " << std::strerror(answer);
            stick_run(GetParam() == Drive::Exfat ? "fsck.exfat -y " + stick_quoted(loop_)
                                                 : "fsck.vfat -a " + stick_quoted(image_));
        }
        // fusefat 0.1a drops what a renamed folder holds (gone once mounted again).
        fs::create_directories(stick_ / "trial-a");
        testkit::write_file(stick_ / "trial-a" / "kept", "");
        fs::rename(stick_ / "trial-a", stick_ / "trial-b");
        renames_whole_ = !fs::is_empty(stick_ / "trial-b");  // listed: a look-up by name still finds it
        fs::remove_all(stick_ / "trial-b");
    }
    // 0 once the mount at the stick's folder answers as the image's FUSE drive, waiting while the
    // driver starts (never for ever); else the error it answers with.
    int answer_of_mount() const {
        int error = ETIMEDOUT;
        for (int look = 0; look < 100; ++look) {
            struct statfs info {};
            if (::statfs(stick_.c_str(), &info) == 0 && info.f_type == FUSE_MAGIC) return 0;
            if (errno == ENOTCONN) return ENOTCONN;  // its driver is gone: it never answers
            ::usleep(50000);
        }
        return error;
    }
    // Unmounted and mounted again: what is read after this was on the image itself. Only once the
    // folder is no FUSE drive's any more: an unmount refused while files stay open on a drive whose
    // driver was killed is tried again, and a mount left under it goes too.
    void unmount() {
        int done = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            done = stick_run("fusermount -u " + stick_quoted(stick_));
            struct statfs info {};
            const bool gone = ::statfs(stick_.c_str(), &info) == 0 && info.f_type != FUSE_MAGIC;
            if (done == 0 && gone) break;
            if (done == 0) continue;  // another mount was under it
            ::usleep(100000);
        }
        EXPECT_EQ(done, 0) << "fusermount -u " << stick_;
        mounted_ = false;
    }
    // What `drive_gone_while_held` saw: the reply, whether the engine stopped at its pause hook, and
    // the FUSE process killed there (-1 when none).
    struct DriveGone {
        Json reply;
        bool held = false;
        int fuse = -1;
    };
    // `request` sent on a thread of its own while the engine stops at its pause hook; once it has
    // stopped, the stick's FUSE process is killed, as a stick pulled out, and the engine let go on.
    // A request answered without stopping is told as not held.
    DriveGone drive_gone_while_held(const std::function<Json()>& request) {
        DriveGone seen;
        std::atomic<bool> answered{false};
        std::thread sent([&] {
            seen.reply = request();
            answered = true;
        });
        // Until it stops, or answers without stopping (a pause never reached): never for ever.
        while (!seen.held && !answered) {
            siginfo_t info {};
            if (::waitid(P_PID, static_cast<id_t>(engine_.pid()), &info, WSTOPPED | WNOWAIT | WNOHANG) != 0) break;
            seen.held = info.si_pid != 0;
            if (!seen.held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        seen.fuse = seen.held ? fuse_process() : -1;
        if (seen.fuse > 0) {
            end_driver(seen.fuse);
        }
        ::kill(engine_.pid(), SIGCONT);
        sent.join();
        return seen;
    }
    // The id of the FUSE process serving this test's mount point (it names it among its arguments).
    int fuse_process() const {
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string line;
            try {
                line = testkit::read_file(entry.path() / "cmdline");
            } catch (const std::exception&) {
                continue;
            }
            std::vector<std::string> args;
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t end = line.find('\0', at);
                args.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
                at = end == std::string::npos ? line.size() : end + 1;
            }
            if (!args.empty() && args.front().find("exfat") != std::string::npos &&
                std::find(args.begin(), args.end(), stick_.string()) != args.end())
                return std::stoi(name);
        }
        return -1;
    }
    // Kills the FUSE process `fuse`, as a stick pulled out, and waits (two seconds at most) until it
    // has ended: reaped when it is this test's child, and a zombie no one reaps counted as ended.
    static void end_driver(int fuse) {
        ::kill(fuse, SIGKILL);
        const auto ended = [fuse] {
            if (::waitpid(fuse, nullptr, WNOHANG) == fuse) return true;
            std::string stat;
            try {
                stat = testkit::read_file("/proc/" + std::to_string(fuse) + "/stat");
            } catch (const std::exception&) {
                return true;
            }
            // The state follows the name, which is in parentheses and may hold any character.
            const std::size_t name_end = stat.rfind(')');
            return stat.empty() || (name_end != std::string::npos && name_end + 2 < stat.size() &&
                                    (stat[name_end + 2] == 'Z' || stat[name_end + 2] == 'X'));
        };
        for (int attempt = 0; attempt < 100 && !ended(); ++attempt) ::usleep(20000);
    }
    // What a result says of pulling out the drive `folder` is on.
    std::string drive_note(const fs::path& folder) const {
        return removable_ ? "Everything is written onto the USB drive " + folder.string() +
                                ": you may pull it out now (your computer may ask you to eject it first)."
                          : std::string();
    }
    void launch(std::vector<std::string> more = {}) {
        more.insert(more.end(), environment_.begin(), environment_.end());
        engine_.launch(std::move(more));
    }
    // The tidy set imported and its USER-A sorted, a change its copy saves; its id.
    std::string import_tidied(const testkit::SetFolder& tidy) {
        const std::string tidy_id = engine_.import(tidy.root);
        const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                        {"banks", Json::array({Json::array({"Program", testkit::TIDY_SET_USER_A})})}};
        EXPECT_EQ(engine_.result("donor.tidy_apply", Json{{"packageId", tidy_id}, {"op", sort}})["applied"], true);
        return tidy_id;
    }
    // The user's set imported for a DUDERU and opened in Edit my set with one Program renamed; its id.
    std::string import_edited(const testkit::SetFolder& mine) {
        engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        const std::string mine_id = engine_.import(mine.root);
        engine_.result("donor.edit_open", Json{{"packageId", mine_id}});
        const Json rename{{"op", Json{{"type", "renameObject"},
                                      {"params", Json{{"item", Json{{"kind", "Program"}, {"bank", 17}, {"slot", 1}}},
                                                      {"name", "Lead Keys"}}}}}};
        EXPECT_EQ(engine_.result("donor.edit_apply", rename)["applied"], true);
        return mine_id;
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    fs::path image_;
    fs::path stick_;
    std::string loop_;  // the exFAT image's loop device while it is set up
    bool mounted_ = false;
    bool removable_ = false;     // the system calls the drive removable
    testkit::RemovableSysTree sys_;  // the system's device tree as a stick's, where the drive answers as FAT
    bool renames_whole_ = true;  // a folder renamed on the drive keeps what it holds
    std::vector<std::string> environment_;
    std::string image_size_ = "256M";
    std::string exfat_options_;  // more options for mount.exfat-fuse, each followed by a space
};

// strace run with `args` and attached to the engine `target`; the tracer, or -1 when it did not
// attach within ten seconds (strace attaches within a few milliseconds).
pid_t attach_strace(std::vector<std::string> args, const std::string& target) {
    args.insert(args.end(), {"-p", target});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t tracer = ::fork();
    if (tracer < 0) return -1;
    if (tracer == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    for (int i = 0; i < 2000; ++i) {
        if (testkit::read_file("/proc/" + target + "/status").find("TracerPid:\t" + std::to_string(tracer) + "\n") !=
            std::string::npos)
            return tracer;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(tracer, SIGKILL);
    ::waitpid(tracer, nullptr, 0);
    return -1;
}

// strace attached to the engine `target`, failing its `nth` `call` on a path below one of `below`
// with EIO and killing it there (SIGKILL).
pid_t kill_at_call(const std::string& strace, const std::vector<fs::path>& below, const std::string& call,
                   const std::string& nth, const std::string& target) {
    std::vector<std::string> args = {strace, "-f", "-qq"};
    for (const fs::path& folder : below) args.insert(args.end(), {"-P", folder.string()});
    args.insert(args.end(), {"-e", "trace=" + call, "-e", "inject=" + call + ":error=EIO:signal=SIGKILL:when=" + nth,
                             "-o", "/dev/null"});
    return attach_strace(std::move(args), target);
}

// strace attached to the engine `target`, writing each of its threads' `calls` into `log` with the
// path of each descriptor.
pid_t trace_calls(const std::string& strace, const std::string& calls, const fs::path& log, const std::string& target) {
    return attach_strace({strace, "-f", "-qq", "-y", "-e", "trace=" + calls, "-o", log.string()}, target);
}

// The places flushed (fsync or fdatasync answered 0, each by the path of its descriptor) in a log
// of trace_calls, up to the first rename of one of our staging folders to `name`, in the order each
// call ended; nothing when no such rename is found.
std::optional<std::set<std::string>> flushed_before_named(const fs::path& log, const std::string& name) {
    std::set<std::string> flushed;
    std::map<std::string, std::string> waiting;  // a thread's flush not yet answered, by its thread
    std::map<std::string, std::string> waiting_renames;  // and its rename's first line
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::string thread = line.substr(0, line.find(' '));
        const std::size_t begins = line.find_first_not_of(' ', thread.size());
        if (begins == std::string::npos) continue;
        const std::string call = line.substr(begins);
        const bool answered = call.size() > 4 && call.compare(call.size() - 4, 4, " = 0") == 0;
        if (call.rfind("fsync(", 0) == 0 || call.rfind("fdatasync(", 0) == 0) {
            const std::size_t from = call.find('<'), to = call.find('>');
            if (from == std::string::npos || to == std::string::npos || to < from) continue;
            const std::string place = call.substr(from + 1, to - from - 1);
            if (answered) flushed.insert(place);
            else if (call.find("<unfinished ...>") != std::string::npos) waiting[thread] = place;
        } else if (call.rfind("<... fsync resumed>", 0) == 0 || call.rfind("<... fdatasync resumed>", 0) == 0) {
            if (answered && waiting.count(thread)) flushed.insert(waiting[thread]);
            waiting.erase(thread);
        } else if (call.rfind("rename", 0) == 0 || call.rfind("<... rename", 0) == 0) {
            // A rename cut by another thread's call is told in two lines: its names, then its answer.
            const std::string named = call.rfind("<... ", 0) == 0 ? waiting_renames[thread] : call;
            if (call.find("<unfinished ...>") != std::string::npos) {
                waiting_renames[thread] = call;
                continue;
            }
            waiting_renames.erase(thread);
            if (answered && named.find("\"." + name + ".partial-") != std::string::npos &&
                named.find(", \"" + name + "\"") != std::string::npos)
                return flushed;
        }
    }
    return std::nullopt;
}

// The lines of a log that hold `what`, to tell what a trace saw.
std::string lines_with(const fs::path& log, const std::string& what) {
    std::string found;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) found += line + "\n";
    return found;
}

const auto DRIVES = ::testing::Values(Drive::AnsweringAsFat, Drive::Fat32, Drive::Exfat);
// The drives that keep what a renamed folder holds: fusefat 0.1a does not.
const auto RENAMING_DRIVES = ::testing::Values(Drive::AnsweringAsFat, Drive::Exfat);
std::string drive_name(const ::testing::TestParamInfo<Drive>& info) {
    switch (info.param) {
        case Drive::AnsweringAsFat: return "DiskAnsweringAsFat";
        case Drive::Fat32: return "Fat32Fusefat";
        case Drive::Exfat: return "ExfatFuse";
        case Drive::ThisDisk: return "ThisDisk";
    }
    return "";
}

// Said where a drive given only to the tests that need a renamed folder kept whole does not keep it.
constexpr const char* DROPS_RENAMED_ENTRIES = "this drive drops a renamed folder's entries";

class UsbStickExport : public UsbStick {
protected:
    fs::path out() const { return stick_ / "Exports"; }
    Json export_as(const std::string& name) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", name}}));
    }
    // Exports `name` with the engine's flushes and renames traced by `strace` into `log`: the reply,
    // none when strace could not attach to the engine.
    std::optional<Json> export_traced(const std::string& strace, const fs::path& log, const std::string& name) {
        const pid_t tracer =
            trace_calls(strace, "fsync,fdatasync,rename,renameat,renameat2", log, std::to_string(engine_.pid()));
        if (tracer < 0) return std::nullopt;
        Json exported = export_as(name);
        ::kill(tracer, SIGTERM);
        ::waitpid(tracer, nullptr, 0);
        return exported;
    }
    // Starts the engine (with `more` in its environment), imports LIVE_2024 and places its three
    // sounds once.
    void start(std::vector<std::string> more = {}) {
        launch(std::move(more));
        if (!package_.empty()) return;
        engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        package_ = engine_.import(set_.root);
        const std::int64_t bank = parse_pcg_inventory(set_.pcg).bank_maps.front().device_bank_id;
        for (int slot = 1; slot <= 3; ++slot)
            engine_.result("plexa.place_object", Json::object({{"packageId", package_}, {"objectType", "Program"},
                                                              {"deviceBankId", bank}, {"slot", slot},
                                                              {"targetSlot", slot - 1}}));
    }
    // LIVE_2024 made, the stick's export folder ready, the engine started and the sounds placed.
    void start_with_live_set() {
        set_ = testkit::bank_mix_sets(base_ / "sets").live;
        fs::create_directories(out());
        start();
    }
    // An export of "Gig" held at its pause hook while `file` of the earlier package is saved with
    // `bytes`: refused as the folder changed while the new set was written.
    void expect_refused_as_changed_while_saving(const fs::path& file, const std::string& bytes) {
        const auto [reply, stopped] = engine_.call_held(
            "plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}),
            [&] { testkit::write_file(out() / "Gig" / file, bytes); });
        ASSERT_TRUE(stopped) << dump_json(reply);
        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        const std::string said = reply["error"]["message"].get<std::string>();
        EXPECT_NE(said.find("The folder 'Gig' in " + out().string() + " changed while your new set was written"),
                  std::string::npos)
            << said;
    }
    // The package reads back whole as the keyboard reads it, holds exactly what its manifest lists,
    // and nothing hidden stands beside it or in it but the user's own.
    void expect_clean(const std::string& when) {
        SCOPED_TRACE(when);
        const fs::path package = out() / "Gig";
        ASSERT_TRUE(fs::is_regular_file(package / "Gig.PCG"));
        EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(package / "Gig.PCG"))).problems, std::vector<std::string>{});
        const testkit::PackageRead read = testkit::read_package(package, "Gig", PcgModel::Duderu);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        for (const auto& [program, kmp] : {std::pair{"Vox Choir Pad", "VOX_C001.KMP"}, {"Bell Keys", "BELLS003.KMP"}}) {
            ASSERT_EQ(read.zones_of(program).size(), 1u) << program;
            EXPECT_EQ(read.audio_of(read.zones_of(program)[0]), testkit::multisample_audio(set_.root / "LIVE_2024" / kmp));
        }
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(package))
            if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(package).generic_string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(Json(files), parse_json(testkit::read_file(package / "manifest.json"))["packageFiles"]);
        EXPECT_EQ(stick_hidden(out(), users_), std::vector<std::string>{});
        for (const auto& [name, files_before] : looks_) EXPECT_EQ(stick_snapshot(out() / name), files_before) << name;
    }
    // Exports `name` onto the stick once, then starts the engine again with the test hook `hook`:
    // the earlier package's manifest.
    std::string exported_then_started_with(const std::string& name, const std::string& hook) {
        start_with_live_set();
        EXPECT_EQ(export_as(name)["ok"], true);
        const std::string manifest = testkit::read_file(out() / name / "manifest.json");
        engine_.stop();
        start({hook});
        return manifest;
    }
    // Exports "Gig" with the engine started again with the test hook `hook`, which stops it:
    // `meanwhile` runs while it is stopped, then it is sent `signal` (SIGCONT goes on, SIGKILL ends
    // it). Whether it stopped; its reply in `reply`.
    bool export_stopped_by(const std::string& hook, const std::function<void()>& meanwhile, int signal, Json& reply) {
        engine_.stop();
        start({hook});
        std::thread request([&] { reply = export_as("Gig"); });
        siginfo_t info {};
        const bool stopped = ::waitid(P_PID, static_cast<id_t>(engine_.pid()), &info, WSTOPPED | WNOWAIT) == 0;
        if (stopped) meanwhile();
        ::kill(engine_.pid(), signal);
        request.join();
        return stopped;
    }
    // Exports "Gig" twice, the second removal of the replaced package paused once it is judged
    // under its hidden name: `bytes` are saved at `file` in that folder meanwhile. Whether the pause
    // came and the folder was found (`hidden`); the reply in `reply`.
    // With `as_new_file`, saved as a keyboard that writes a new file and renames it over the old one.
    bool exported_then_saved_into_replaced(const std::string& file, const std::string& bytes, fs::path& hidden, Json& reply,
                                           bool as_new_file = false) {
        start_with_live_set();
        EXPECT_EQ(export_as("Gig")["ok"], true);
        const bool stopped = export_stopped_by("QUORVEX_PAUSE_REMOVE=.Gig.replaced-", [&] {
            for (const fs::directory_entry& entry : fs::directory_iterator(out()))
                if (entry.path().filename().string().starts_with(".Gig.replaced-")) hidden = entry.path();
            if (hidden.empty()) return;
            if (!as_new_file) return testkit::write_file(hidden / file, bytes);
            testkit::write_file(hidden / "SAVING.TMP", bytes);
            fs::rename(hidden / "SAVING.TMP", hidden / file);
        }, SIGCONT, reply);
        return stopped && !hidden.empty();
    }
    // A folder of the user's beside the package, named like ours.
    void look_alike(const std::string& name, const std::string& marker_text) {
        fs::create_directories(out() / name / "Gig");
        testkit::write_file(out() / name / std::string(STAGING_MARKER_FILE), marker_text);
        testkit::write_file(out() / name / "Gig.PCG", "my own notes");
        looks_[name] = stick_snapshot(out() / name);
        users_.insert(name);
    }

    testkit::SetFolder set_;
    std::string package_;
    std::map<std::string, std::map<std::string, std::string>> looks_;
    std::set<std::string> users_;
};

TEST_P(UsbStickExport, ExportsOntoTheStickLeaveTheEarlierOrTheNewPackageWholeAndNothingHidden) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    fs::create_directories(out());
    look_alike(".Gig.partial-0badc0de", "plexa-mark 00000000000000000000000000000000 " + std::string(64, '0') + "\n");
    look_alike(".gig.partial-12345678", "");
    look_alike(".Gig.replaced-abcdef01", "");

    start();
    if (!renames_whole_) {
        // A driver that drops a renamed folder's entries would leave an empty package: the export is
        // refused before anything is written, with the way that works instead; the folder question
        // says so first, in the same words.
        const std::string refusal =
            "The drive " + out().string() +
            " loses what a folder holds when the folder is renamed (its file system's driver does), so your new set "
            "cannot be put there whole. Export it to a folder on this computer, then copy that folder onto the drive.";
        const Json told = engine_.result("plexa.export_folder",
                                         Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}));
        EXPECT_EQ(told["refusal"], refusal) << dump_json(told);
        EXPECT_EQ(told["replaces"], false);
        const Json refused = export_as("Gig");
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_EQ(refused["error"]["message"], refusal);
        EXPECT_FALSE(fs::exists(out() / "Gig"));
        EXPECT_EQ(stick_hidden(out(), users_), std::vector<std::string>{});
        for (const auto& [name, files_before] : looks_) EXPECT_EQ(stick_snapshot(out() / name), files_before) << name;
        return;
    }
    EXPECT_EQ(engine_.result("plexa.export_folder",
                             Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}))["refusal"],
              "");
    const Json first = export_as("Gig");
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    EXPECT_EQ(first["result"]["outputPath"], (out() / "Gig").string());
    expect_clean("a first export");
    // Where the drive's identities cannot tell a rewrite, each read-me, log and report is marked by
    // the digest of the bytes that stand on the stick: a later sweep proves them the export's.
    const Json manifest = parse_json(testkit::read_file(out() / "Gig" / "manifest.json"));
    for (const auto& [name, mark] : manifest["fileMarks"].items())
        if (mark.contains("sha256")) EXPECT_EQ(mark["sha256"], testkit::file_sha256(out() / "Gig" / name)) << name;
    // Written straight onto a stick, the package is ready there, and the result says when the
    // stick may be pulled out.
    EXPECT_EQ(first["result"]["driveNote"], drive_note(out()));
    const Json& before = first["result"]["loadingGuide"]["before"];
    ASSERT_TRUE(before.is_array() && !before.empty()) << dump_json(first["result"]["loadingGuide"]);
    EXPECT_EQ(before[0] == ready_on_drive({}), removable_) << dump_json(before);
    const std::string read_me = testkit::read_file(out() / "Gig" / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_EQ(read_me.find(ready_on_drive({})) != std::string::npos, removable_);
    // Elsewhere the first step copies the folder onto the drive the keyboard reads.
    EXPECT_EQ(before[0] == copy_onto_drive("Gig"), !removable_) << dump_json(before);
    EXPECT_EQ(read_me.find(copy_onto_drive("Gig")) != std::string::npos, !removable_);

    const Json again = export_as("Gig");
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    expect_clean("an export over an earlier package");

    if (!testkit::release_build()) {
        // Killed while the staging folder stands (as its marker is named, as its read-me is
        // written), while the earlier package takes its proof, and with the earlier package's
        // hidden name taken by an empty folder: the earlier package stays whole, and the next
        // export sweeps what is left and writes its own.
        for (const char* point :
             {"README_LOAD_INSTRUCTIONS.txt", "staging marker", "empty replaced proof", "replaced proof", "hidden name taken"}) {
            SCOPED_TRACE(point);
            const std::string before = testkit::read_file(out() / "Gig" / "manifest.json");
            engine_.stop();
            start({"QUORVEX_KILL_PACKAGE_WRITE=" + std::string(point)});
            EXPECT_TRUE(export_as("Gig").is_null());  // the engine died
            EXPECT_EQ(testkit::read_file(out() / "Gig" / "manifest.json"), before);
            EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out() / "Gig" / "Gig.PCG"))).problems,
                      std::vector<std::string>{});
            engine_.stop();
            start();
            const Json after = export_as("Gig");
            ASSERT_EQ(after["ok"], true) << dump_json(after);
            expect_clean(std::string("an export after a kill at ") + point);
        }
    }
    if (GetParam() != Drive::AnsweringAsFat) {
        // A folder of the user's whose name differs only in case is the same folder on the stick:
        // it is refused as one, never replaced.
        fs::create_directories(out() / "MINE");
        testkit::write_file(out() / "MINE" / "song.txt", "mine");
        const Json refused = export_as("Mine");
        EXPECT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_EQ(testkit::read_file(out() / "MINE" / "song.txt"), "mine");
        users_.insert("MINE");
        // Read from the image itself, mounted afresh.
        engine_.stop();
        unmount();
        mount();
        expect_clean("the stick mounted again");
    }
}

// "Gig", then "GIG": on a drive without case the two names are one, so the second package takes
// the free "GIG_2" and says so; neither hides nor replaces the other. Each reads back whole from
// the image mounted afresh, and nothing hidden stands beside them.
// The exports only a drive that keeps a renamed folder's entries takes: onto fusefat every export
// is refused before anything is written (ExportsOntoTheStickLeave... sees it refused there).
class UsbStickRenamingExport : public UsbStickExport {};

TEST_P(UsbStickRenamingExport, PackagesWhoseNamesMeetOnTheStickNeverHideEachOther) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    const Json first = export_as("Gig");
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    const std::map<std::string, std::string> gig = stick_snapshot(out() / "Gig");
    const bool caseless = fs::exists(out() / "GIG");  // a look-up by either name finds the one folder
    const std::string folder = caseless ? "GIG_2" : "GIG";
    const Json told = engine_.result("plexa.export_folder",
                                     Json::object({{"outputRoot", out().string()}, {"packageName", "GIG"}}));
    EXPECT_EQ(told["folderName"], folder) << dump_json(told);
    EXPECT_EQ(told["replaces"], false);
    const Json second = export_as("GIG");
    ASSERT_EQ(second["ok"], true) << dump_json(second);
    EXPECT_EQ(second["result"]["outputPath"], (out() / folder).string());
    EXPECT_EQ(second["result"]["folderNote"],
              caseless ? "Your package is in the folder \"GIG_2\": the folder \"Gig\" (the same name as \"GIG\" on "
                         "this drive) holds the package \"Gig\", which is kept as it is."
                       : "");
    engine_.stop();
    if (GetParam() != Drive::AnsweringAsFat) {
        unmount();
        mount();
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(out())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GIG" + std::string(caseless ? "_2" : ""), "Gig"}));
    EXPECT_EQ(stick_snapshot(out() / "Gig"), gig);
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    for (const std::string& name : {std::string("Gig"), folder}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out() / name / (name + ".PCG")))).problems,
                  std::vector<std::string>{});
        const testkit::PackageRead read = testkit::read_package(out() / name, name, PcgModel::Duderu);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        ASSERT_EQ(read.zones_of("Vox Choir Pad").size(), 1u);
        EXPECT_EQ(read.audio_of(read.zones_of("Vox Choir Pad")[0]),
                  testkit::multisample_audio(set_.root / "LIVE_2024" / "VOX_C001.KMP"));
    }
}

// Names users type, one after another into one folder of the stick: each takes the folder told
// before anything is written, and only the package of its own name is replaced; read again from
// the image mounted afresh, every package is whole.
TEST_P(UsbStickRenamingExport, TypedNamesExportedOntoTheStickReplaceOnlyThePackageOfTheirOwnName) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    std::set<std::string> folders;
    const auto whole = [&](const std::string& folder) {
        folders.insert(folder);
        EXPECT_EQ(testkit::read_package(out() / folder, folder, PcgModel::Duderu).problems, std::vector<std::string>{});
    };
    testkit::export_typed_names(engine_, out(), whole);
    engine_.stop();
    if (GetParam() != Drive::AnsweringAsFat) {
        unmount();
        mount();
    }
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    for (const std::string& folder : folders) whole(folder);
}

// An export killed while it tries how the drive renames a folder, and one killed while the data
// folder's record of it is written, then a start with no export after it: the start removes the
// trial folders and the record's temporary that the kill left, by the names recorded, so the
// stick is byte for byte as it was (a look-alike trial folder of the user's stays), and the data
// folder holds no temporary.
TEST_P(UsbStickExport, ExportsKilledPartWayLeaveNothingOnceTheEngineStartsAgain) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    fs::create_directories(out());
    fs::create_directories(out() / ".plexa-rename-trial-1-2-a");
    testkit::write_file(out() / ".plexa-rename-trial-1-2-a" / "kept", "");
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(engine_.data()))
            if (const std::string name = entry.path().filename().string(); name.ends_with(".tmp") || name.starts_with("work-"))
                found.push_back(name);
        return found;
    };
    {
        const auto before = stick_snapshot(out());
        start({"QUORVEX_KILL_PACKAGE_WRITE=rename trial"});
        EXPECT_TRUE(export_as("Gig").is_null());  // the engine died
        EXPECT_NE(stick_snapshot(out()), before);  // what the kill leaves
        engine_.stop();
        start();
        EXPECT_EQ(stick_snapshot(out()), before);
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        engine_.stop();
    }
    if (!renames_whole_) return;  // the export is refused there before anything is written
    start({"QUORVEX_KILL_PACKAGE_WRITE=last-export record"});
    EXPECT_TRUE(export_as("Gig").is_null());
    EXPECT_NE(temporaries(), std::vector<std::string>{});
    engine_.stop();
    const auto before = stick_snapshot(out());
    start();
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(stick_snapshot(out()), before);
    EXPECT_TRUE(fs::is_directory(out() / ".plexa-rename-trial-1-2-a"));
}

// Without the no-replace rename (FUSE drives, and the disk answering as FAT), the package's name is
// taken before the staging folder is renamed to it; a folder of the user's put over that name
// meanwhile stays as it is, with what it holds, and the export says where its own files went.
TEST_P(UsbStickRenamingExport, AFolderPutAtThePackagesNameAsItIsRenamedStaysTheUsers) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_NO_REPLACE";
    start_with_live_set();
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    Json reply;
    std::map<std::string, std::string> mine;
    const bool stopped = export_stopped_by("QUORVEX_PAUSE_NO_REPLACE=Gig", [&] {
        fs::create_directories(out() / "mine");
        testkit::write_file(out() / "mine" / "notes.txt", "my own notes");
        fs::rename(out() / "mine", out() / "Gig");  // over the empty folder the export took
        mine = stick_snapshot(out() / "Gig");
    }, SIGCONT, reply);
    ASSERT_TRUE(stopped);
    ASSERT_FALSE(reply.is_null());
    EXPECT_EQ(stick_snapshot(out() / "Gig"), mine) << dump_json(reply);
    EXPECT_EQ(testkit::read_file(out() / "Gig" / "notes.txt"), "my own notes");
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{}) << dump_json(reply);
    const std::string said = dump_json(reply);
    EXPECT_NE(said.find("Gig - not exported"), std::string::npos) << said;
}

// Without the no-replace rename the earlier package's hidden name is taken before it is moved
// there; a folder of the user's put at that name meanwhile stays as it is, the earlier package
// stays whole under its name, nothing of the export's is left beside them, and the reply says so
// in words.
TEST_P(UsbStickRenamingExport, AFolderPutAtTheEarlierPackagesHiddenNameLeavesBothAndIsToldInWords) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_NO_REPLACE";
    start_with_live_set();
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    ASSERT_EQ(export_as("Gig")["ok"], true);
    const std::map<std::string, std::string> earlier = stick_snapshot(out() / "Gig");
    Json reply;
    std::string hidden;
    const bool stopped = export_stopped_by("QUORVEX_PAUSE_NO_REPLACE=.Gig.replaced-", [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(out()))
            if (entry.path().filename().string().starts_with(".Gig.replaced-")) hidden = entry.path().filename().string();
        if (hidden.empty()) return;
        fs::remove(out() / hidden);
        fs::create_directory(out() / hidden);
        testkit::write_file(out() / hidden / "notes.txt", "my own notes");
    }, SIGCONT, reply);
    ASSERT_TRUE(stopped);
    ASSERT_FALSE(hidden.empty());
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    const std::string said = reply["error"]["message"].get<std::string>();
    EXPECT_EQ(said.find("internal error"), std::string::npos) << said;
    EXPECT_NE(said.find("Your earlier package 'Gig' was kept under its own name."), std::string::npos) << said;
    EXPECT_EQ(testkit::read_file(out() / hidden / "notes.txt"), "my own notes");
    engine_.stop();
    start();
    EXPECT_EQ(stick_snapshot(out() / "Gig"), earlier);
    EXPECT_EQ(stick_hidden(out(), {hidden}), std::vector<std::string>{});
    EXPECT_EQ(testkit::read_file(out() / hidden / "notes.txt"), "my own notes");
}

// An engine stopped once the empty folder that takes the package's name is made (without the
// no-replace rename) leaves it recorded with what it is known by: the next start removes that very
// folder, and keeps an empty folder made at the name since (as another drive mounted there would
// show one), logging it. So for a later export too, whose name is recorded while the earlier
// package is judged under its hidden name: that package comes back to its name in its place.
TEST_P(UsbStickRenamingExport, AStoppedRenamesEmptyFolderGoesAtTheNextStartOnlyWhileItIsTheOneMade) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_NO_REPLACE";
    start_with_live_set();
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    for (const bool later : {false, true})
    for (const bool made_again : {false, true}) {
        SCOPED_TRACE(later ? "a later export" : "a first export");
        SCOPED_TRACE(made_again ? "an empty folder made at the name since" : "the folder the rename made");
        std::map<std::string, std::string> earlier;
        if (later) {
            ASSERT_EQ(export_as("Gig")["ok"], true);
            earlier = stick_snapshot(out() / "Gig");
        }
        Json reply;
        const bool stopped = export_stopped_by("QUORVEX_PAUSE_NO_REPLACE=Gig", [] {}, SIGKILL, reply);
        engine_.stop();
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(fs::is_directory(out() / "Gig"));
        ASSERT_TRUE(fs::is_empty(out() / "Gig"));
        if (made_again) {
            // A drive that keeps times to the second tells apart only a folder made in another second.
            ::usleep(1100000);
            fs::remove(out() / "Gig");
            fs::create_directory(out() / "Gig");
        }
        // Only what this start logs.
        const fs::path engine_log = engine_.data() / "logs" / "engine.log";
        const std::size_t logged = fs::exists(engine_log) ? testkit::read_file(engine_log).size() : 0;
        start();
        // The first signed-in call mends the output folder of the export stopped.
        if (later) EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        if (later && !made_again) EXPECT_EQ(stick_snapshot(out() / "Gig"), earlier);
        else EXPECT_EQ(fs::exists(out() / "Gig"), made_again);
        if (made_again) EXPECT_TRUE(fs::is_empty(out() / "Gig"));
        const std::string log = testkit::read_file(engine_log);
        EXPECT_EQ(log.find("left_work_kept", std::min(logged, log.size())) != std::string::npos, made_again);
        bool recorded = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(engine_.data()))
            recorded = recorded || entry.path().filename().string().starts_with("work-");
        EXPECT_FALSE(recorded);
        fs::remove_all(out() / "Gig");
        for (const fs::directory_entry& entry : fs::directory_iterator(out()))
            if (entry.path().filename().string().starts_with(".")) fs::remove_all(entry.path());
    }
}

// A sample of 4 GiB or more (a sparse file: it costs no disk) is refused before anything is
// written onto a FAT drive, the export's and the dry run's sentence naming it and the drive's
// limit; an exFAT drive holds such a file, and only its room is short.
TEST_P(UsbStickExport, ASampleOfFourGibibytesOrMoreIsRefusedBeforeAnythingIsWrittenOntoFat) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    const auto ksf = std::find_if(set_.ksf_files.begin(), set_.ksf_files.end(),
                                  [](const fs::path& file) { return file.filename() == "BELLS_C5.KSF"; });
    ASSERT_NE(ksf, set_.ksf_files.end());
    const std::uint64_t size = testkit::write_sparse_largest_ksf(*ksf, 16, "BELLS_C5", 24);
    ASSERT_GT(size, FAT_LARGEST_FILE);
    ASSERT_LE(size, KSF_MAX_BYTES);
    const bool fat = GetParam() != Drive::Exfat;
    const std::string refusal =
        "The sample BELLS_C5.KSF of the set LIVE_2024 is " + group_thousands(static_cast<std::int64_t>(size)) +
        " bytes, and the drive of " + out().string() +
        " holds no file larger than 4,294,967,295 bytes (4 GiB less one byte: its file system is FAT), so your new "
        "set cannot be exported there. Choose a folder on this computer or on a drive formatted as exFAT, or take out "
        "the sounds that play this sample, then export again.";
    fs::create_directories(out());
    start();
    const auto before = stick_snapshot(stick_);
    const Json dry = engine_.result("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"},
                                                                  {"dryRun", true}}));
    const std::vector<std::string> blocking = dry["blockingErrors"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(blocking.begin(), blocking.end(), refusal), fat ? 1 : 0) << dump_json(dry);
    const Json refused = export_as("Gig");
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    if (fat) {
        EXPECT_EQ(refused["error"]["type"], "ValueError") << dump_json(refused);
        EXPECT_EQ(refused["error"]["message"], refusal);
    } else {
        EXPECT_TRUE(refused["error"]["message"].get<std::string>().starts_with(
            "There is not enough free space in " + out().string() + " for your new set"))
            << dump_json(refused);
    }
    EXPECT_EQ(stick_snapshot(stick_), before);
}

// Two sets whose samples are named alike but for case (BELLS_C5.KSF and bells_c5.ksf, other
// audio): on a drive whose names have no case they would be one file, so neither sound ever
// plays the other's sample.
TEST_P(UsbStickRenamingExport, SampleNamesThatDifferOnlyInCaseNeverBecomeOneFile) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    constexpr std::string_view AUTUMN_BANK = "9a9b9c9d-0000-4000-8000-00000000c003";
    const testkit::SetFolder autumn = testkit::banked_donor_set(
        base_ / "sets", "AUTUMN", AUTUMN_BANK, {{1, "AUT_BEL001.KMP", "Autumn Bells", {"bells_c5.ksf"}, 941}},
        testkit::bank_sounds_pcg("AUTUMN", {{"Autumn Bells", {{AUTUMN_BANK, 1}}}}));
    fs::create_directories(out());
    start();
    const std::string other = engine_.import(autumn.root);
    const std::int64_t bank = parse_pcg_inventory(autumn.pcg).bank_maps.front().device_bank_id;
    engine_.result("plexa.place_object", Json::object({{"packageId", other}, {"objectType", "Program"},
                                                      {"deviceBankId", bank}, {"slot", 1}, {"targetSlot", 3}}));
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const Json exported = export_as("Gig");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const testkit::PackageRead read = testkit::read_package(out() / "Gig", "Gig", PcgModel::Duderu);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    const auto own = testkit::multisample_audio(set_.root / "LIVE_2024" / "BELLS003.KMP");
    const auto autumns = testkit::multisample_audio(autumn.root / "AUTUMN" / "AUT_BEL001.KMP");
    ASSERT_NE(own, autumns);
    for (const auto& [program, audio] : {std::pair{"Bell Keys", own}, {"Autumn Bells", autumns}}) {
        ASSERT_EQ(read.zones_of(program).size(), 1u) << program;
        EXPECT_EQ(read.audio_of(read.zones_of(program)[0]), audio) << program;
    }
    std::vector<std::string> bells;
    for (const auto& [name, digest] : stick_snapshot(out() / "Gig"))
        if (lower_name(fs::path(name).filename().string()) == "bells_c5.ksf") bells.push_back(name);
    EXPECT_EQ(bells.size(), 2u) << Json(bells).dump();
}

// The engine killed (strace stops it with SIGKILL) at each rename in the output folder of an export
// over an earlier package, on a drive that knows no no-replace rename: a fresh engine's trial of the
// drive's renames, the earlier package's rename aside, the new one's rename over the empty folder it
// took the name with. Once it starts again, the stick holds a whole package under the name, the
// earlier one or the new, and the next export is written there.
TEST_P(UsbStickRenamingExport, AnExportKilledAsThePackageTakesItsNameLeavesAWholePackageOnceTheEngineStartsAgain) {
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    start_with_live_set();
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    ASSERT_EQ(export_as("Gig")["ok"], true);
    for (const char* rename : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("killed at rename ") + rename);
        engine_.stop();
        start();
        const std::string target = std::to_string(engine_.pid());
        const pid_t tracer = kill_at_call(strace, {out()}, "renameat", rename, target);
        ASSERT_GE(tracer, 0) << "strace could not attach to the engine";
        const Json killed = export_as("Gig");
        // An engine that lives on is let go of.
        if (!killed.is_null()) ::kill(tracer, SIGTERM);
        int status = 0;
        ::waitpid(tracer, &status, 0);
        ASSERT_TRUE(killed.is_null()) << "the engine was not stopped at the rename: " << dump_json(killed);
        engine_.stop();
        start();
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        expect_clean("after the start");
        const Json again = export_as("Gig");
        EXPECT_EQ(again["ok"], true) << dump_json(again);
        expect_clean("after the next export");
    }
}

// An export over an earlier package killed before each folder it makes, renames or removes in the
// output folder (the drive's rename trials, the staging folder, the earlier package's move to its
// hidden name, the package's name taken and the staging folder's move onto it), and at the hook's
// moments on the other threads (the hidden name taken, the proof, the earlier package's removal):
// each time the next start leaves the earlier package or the new one whole under its name and
// nothing of ours beside it, and the next export writes its own.
TEST_P(UsbStickRenamingExport, AnExportKilledBeforeEachMoveInTheOutputFolderLeavesOneWholePackageOnceTheEngineStartsAgain) {
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    start_with_live_set();
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    ASSERT_EQ(export_as("Gig")["ok"], true);
    const auto started_again = [&](const std::string& when) {
        SCOPED_TRACE(when);
        engine_.stop();
        start();
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        expect_clean("after the start");
        const Json again = export_as("Gig");
        ASSERT_EQ(again["ok"], true) << dump_json(again);
        expect_clean("after the next export");
    };
    // strace counts each call of each thread on its own: the n-th of one call, until an export
    // runs past the last.
    for (const std::string call : {"mkdirat", "renameat", "renameat2", "unlinkat"}) {
        bool finished = false;
        int moves = 0;
        for (int nth = 1; nth <= 20 && !finished; ++nth) {
            const std::string when = "killed before " + call + " " + std::to_string(nth);
            engine_.stop();
            start();
            const std::string target = std::to_string(engine_.pid());
            const pid_t tracer = kill_at_call(strace, {out()}, call, std::to_string(nth), target);
            ASSERT_GE(tracer, 0) << "strace could not attach to the engine";
            const Json killed = export_as("Gig");
            // The export that ran past every such call ends this call's moments; its engine is let go of.
            finished = !killed.is_null();
            if (finished) ::kill(tracer, SIGTERM);
            int status = 0;
            ::waitpid(tracer, &status, 0);
            if (finished) EXPECT_EQ(killed["ok"], true) << when << ": " << dump_json(killed);
            else ++moves;
            started_again(when);
        }
        EXPECT_TRUE(finished) << call;
        // The disk made to answer as FAT does refuses the no-replace rename before it is asked.
        if (call != "renameat2") EXPECT_GT(moves, 0) << call;
    }
    if (testkit::release_build()) return;
    // The staging marker's name taken by an empty file (proven by the marker's temporary beside
    // it, no record), and the earlier package's hidden name and the package's own taken by an empty
    // folder, each before its record knows that folder.
    const std::vector<std::string> hooks = {
        "QUORVEX_KILL_NAME_TAKEN=.plexa-partial", "QUORVEX_KILL_NAME_TAKEN=.Gig.replaced-", "QUORVEX_KILL_PACKAGE_WRITE=hidden name taken",
        "QUORVEX_KILL_PACKAGE_WRITE=empty replaced proof", "QUORVEX_KILL_PACKAGE_WRITE=replaced proof",
        "QUORVEX_KILL_NAME_TAKEN=Gig", "QUORVEX_KILL_PACKAGE_WRITE=replaced removal"};
    for (const std::string& hook : hooks) {
        engine_.stop();
        start({hook});
        EXPECT_TRUE(export_as("Gig").is_null()) << hook;  // the engine died
        started_again("killed at " + hook);
    }
}

// The set itself on the stick, every file dated 2010-01-01 as a keyboard without a clock dates it,
// exported; then its .PCG rewritten in place at the same size ("Vox Choir Pad" made "Vox Choir
// PAD") and its time set back. The drive keeps no status-change time (exFAT, FAT, or the disk made
// to answer so), so the file looks as it did: the next export tells the set saved again, as on
// ext4, and ships nothing of the bytes it had.
TEST_P(UsbStickExport, ASetRewrittenInPlaceAtItsSizeAndDateIsToldAsSavedAgain) {
    if (GetParam() == Drive::AnsweringAsFat) environment_.front() = "QUORVEX_FS_LACKS=fat,changetimes";
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    const auto date_back = [](const fs::path& file) {
        const timespec times[2] = {{1262304000, 0}, {1262304000, 0}};  // 2010-01-01 00:00:00 UTC
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    };
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(set_.root))
        if (entry.is_regular_file()) date_back(entry.path());
    // Exported onto this computer's disk: the set on the stick is what is tried (a FAT32 stick
    // through fusefat takes no package).
    const fs::path exports = base_ / "Exports";
    fs::create_directories(exports);
    const auto export_to = [&](const std::string& name) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", exports.string()}, {"packageName", name}}));
    };
    start();
    const Json first = export_to("Gig");
    ASSERT_TRUE(first.value("ok", false)) << dump_json(first);

    struct stat before {};
    ASSERT_EQ(::stat(set_.pcg.c_str(), &before), 0);
    std::string bytes = testkit::read_file(set_.pcg);
    const std::size_t at = bytes.find("Vox Choir Pad");
    ASSERT_NE(at, std::string::npos);
    {
        std::fstream in_place(set_.pcg, std::ios::in | std::ios::out | std::ios::binary);
        in_place.seekp(static_cast<std::streamoff>(at + 10));
        in_place.write("PAD", 3);
    }
    date_back(set_.pcg);
    struct stat after {};
    ASSERT_EQ(::stat(set_.pcg.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);

    const Json second = export_to("Gig2");
    EXPECT_FALSE(second.value("ok", true)) << dump_json(second).substr(0, 2000);
    const std::string words = second.value("error", Json::object()).value("message", std::string());
    EXPECT_NE(words.find("The set 'LIVE_2024' was saved again since you imported it: LIVE_2024.PCG is no longer what "
                         "your sounds came from."),
              std::string::npos)
        << words;
    if (fs::exists(exports / "Gig2" / "Gig2.PCG"))
        EXPECT_EQ(testkit::read_file(exports / "Gig2" / "Gig2.PCG").find("Vox Choir Pad"), std::string::npos);
}

// What the keyboard saved over a package on the stick is the user's: the package's Gig.PCG (a set
// saved there with Save All) and then its Gig.KSC saved over, an export under its name is refused,
// naming them, and leaves them byte for byte (read again from the image mounted afresh); the
// folder question names them first, and the export replaces them only once the user agreed to
// lose every one of them. A package holding only what the export wrote is replaced, and the result
// says which one.
using KeyboardSavesOverAPackage = UsbStickExport;

TEST_P(KeyboardSavesOverAPackage, AnExportKeepsWhatTheKeyboardSavedOverItsPackageUnlessTheUserAgreedToLoseIt) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    const fs::path package = out() / "Gig";
    ASSERT_TRUE(fs::is_regular_file(package / "Gig.KSC"));
    const std::string saved_pcg = stick_save_all_pcg();
    const std::string saved_ksc = "#KORG Script Version 1.0\r\nGig/MY_OWN.KMP\r\n";
    const auto asked = [&] {
        return engine_.result("plexa.export_folder", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}));
    };
    const auto export_agreeing = [&](const Json& agreed) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"},
                                                          {"agreedToLose", agreed}}));
    };
    const auto kept = [&](const char* when, bool ksc_saved) {
        SCOPED_TRACE(when);
        if (GetParam() == Drive::Exfat) {
            engine_.stop();
            unmount();
            mount();
            launch();
        }
        EXPECT_EQ(testkit::read_file(package / "Gig.PCG"), saved_pcg);
        if (ksc_saved) EXPECT_EQ(testkit::read_file(package / "Gig.KSC"), saved_ksc);
        EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    };

    testkit::write_file(package / "Gig.PCG", saved_pcg);
    EXPECT_EQ(asked()["savedOver"], Json::array({"Gig.PCG"}));
    const Json one = export_as("Gig");
    ASSERT_EQ(one["ok"], false) << dump_json(one);
    EXPECT_EQ(one["error"]["message"],
              "The package 'Gig' in " + out().string() +
                  " holds a file that was saved over since Plexa Studio exported it (Gig.PCG): your keyboard may have "
                  "saved your set there. It was kept, and nothing was changed. Export under another name, or move it "
                  "out of the folder 'Gig' first.");
    kept("the .PCG saved over", false);
    // The checks before an export replace nothing: they say what the export asks.
    const Json dry = engine_.call("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"},
                                                                {"dryRun", true}}));
    ASSERT_EQ(dry["ok"], true) << dump_json(dry);
    const Json warned = Json(
        "The package 'Gig' in " + out().string() +
        " holds a file that was saved over since Plexa Studio exported it (Gig.PCG): your keyboard may have saved your "
        "set there. An export under this name replaces it only once you agree to lose it; to keep it, export under "
        "another name, or move it out of the folder 'Gig' first.");
    const Json& warnings = dry["result"]["warnings"];
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), warned), warnings.end()) << dump_json(warnings);
    kept("a dry run", false);

    testkit::write_file(package / "Gig.KSC", saved_ksc);
    EXPECT_EQ(asked()["savedOver"], Json::array({"Gig.KSC", "Gig.PCG"}));
    for (const Json& agreed : {Json::array(), Json::array({"Gig.PCG"})}) {
        const Json two = export_agreeing(agreed);
        ASSERT_EQ(two["ok"], false) << dump_json(two);
        EXPECT_EQ(two["error"]["message"],
                  "The package 'Gig' in " + out().string() +
                      " holds files that were saved over since Plexa Studio exported it (Gig.KSC, Gig.PCG): your "
                      "keyboard may have saved your set there. They were kept, and nothing was changed. Export under "
                      "another name, or move them out of the folder 'Gig' first.");
        kept("the .PCG and the .KSC saved over", true);
    }

    const std::string earlier = "Your earlier package 'Gig' in " + out().string() + ", exported ";
    const Json agreed = export_agreeing(Json::array({"Gig.KSC", "Gig.PCG"}));
    ASSERT_EQ(agreed["ok"], true) << dump_json(agreed);
    EXPECT_EQ(agreed["result"]["replacedEarlier"], true);
    const std::string lost = agreed["result"]["replacedNote"].get<std::string>();
    EXPECT_TRUE(lost.starts_with(earlier)) << lost;
    EXPECT_TRUE(lost.ends_with(" UTC, was replaced: it held what Plexa Studio wrote there, and Gig.KSC, Gig.PCG saved "
                               "over since, which you agreed to lose."))
        << lost;
    expect_clean("an export the user agreed to");
    EXPECT_EQ(asked()["savedOver"], Json::array());

    const Json again = export_as("Gig");
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    const std::string only = again["result"]["replacedNote"].get<std::string>();
    EXPECT_TRUE(only.starts_with(earlier)) << only;
    EXPECT_TRUE(only.ends_with(" UTC, was replaced: it held only what Plexa Studio wrote there.")) << only;
    expect_clean("an export over a package that held only what it wrote");
}

using testkit::FileReads;

// An export over its earlier package reads that package's .PCG only where nothing else tells it
// still holds what was written: on the stick, where only the bytes tell, at the export's look,
// again once the package has its hidden name and once more as it is removed; on this computer's disk not at all by the engine
// that wrote it and left it as it was, and once by an engine started afresh (its second look finds
// the same file by its identity).
TEST_P(KeyboardSavesOverAPackage, AnExportReadsTheEarlierPackageOnlyWhereNothingElseTellsItIsAsWritten) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    const auto readings_of_the_earlier_pcg = [&] {
        FileReads reads(out() / "Gig" / "Gig.PCG");
        EXPECT_TRUE(reads.watching());
        const Json again = export_as("Gig");
        EXPECT_EQ(again["ok"], true) << dump_json(again).substr(0, 2000);
        EXPECT_EQ(again["result"]["replacedEarlier"], true);
        return reads.readings();
    };
    const bool stick = GetParam() == Drive::Exfat;
    EXPECT_EQ(readings_of_the_earlier_pcg(), stick ? 3 : 0);
    engine_.stop();
    start();
    EXPECT_EQ(readings_of_the_earlier_pcg(), stick ? 3 : 1);
    expect_clean("two exports over the earlier package");
}

// The last question before an export looks once at the earlier package the keyboard saved over:
// its dry run's look names the files saved over, and the answer takes that look, on the stick and
// on this computer's disk alike.
TEST_P(KeyboardSavesOverAPackage, TheFolderQuestionReadsASavedOverPackageOnce) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    testkit::write_file(out() / "Gig" / "Gig.PCG", stick_save_all_pcg());
    FileReads reads(out() / "Gig" / "Gig.PCG");
    ASSERT_TRUE(reads.watching());
    const Json told =
        engine_.result("plexa.export_folder", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}));
    EXPECT_EQ(told["replaces"], true) << dump_json(told);
    EXPECT_EQ(told["savedOver"], Json::array({"Gig.PCG"}));
    EXPECT_EQ(reads.readings(), 1);
}

// The keyboard's save over the package's .PCG at its very size, one byte of it changed (where the
// set's own bytes stand, where its Set Lists do, at its end), is told after the export that wrote it
// and by the engine started afresh alike: refused, and kept byte for byte.
TEST_P(KeyboardSavesOverAPackage, ASaveOverThePcgAtItsSizeIsToldWhereverItsByteChanged) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    const fs::path pcg = out() / "Gig" / "Gig.PCG";
    for (const bool afresh : {false, true}) {
        ASSERT_EQ(export_as("Gig")["ok"], true);
        const std::string written = testkit::read_file(pcg);
        ASSERT_GT(written.size(), 2u);
        if (afresh) {
            engine_.stop();
            start();
        }
        for (const std::size_t at : {std::size_t{16}, written.size() / 2, written.size() - 1}) {
            SCOPED_TRACE(std::string(afresh ? "afresh, " : "") + "byte " + std::to_string(at));
            std::string saved = written;
            saved[at] = static_cast<char>(saved[at] ^ 0x01);
            testkit::write_file(pcg, saved);
            const Json refused = export_as("Gig");
            ASSERT_EQ(refused["ok"], false) << dump_json(refused).substr(0, 2000);
            EXPECT_NE(refused["error"]["message"].get<std::string>().find("saved over since Plexa Studio exported it (Gig.PCG)"),
                      std::string::npos);
            EXPECT_EQ(testkit::read_file(pcg), saved);
        }
        testkit::write_file(pcg, written);
    }
    expect_clean("saves over the .PCG at its size");
}

// The keyboard's save put over the earlier package's .PCG while the export stands just before the
// earlier package takes its hidden name (after the export looked at it): judged again once it has
// that name, it goes back under its own, the keyboard's save byte for byte, and the new package is
// set aside.
TEST_P(KeyboardSavesOverAPackage, ASaveOverThePackageWhileTheExportWritesIsKept) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_RENAME";
    const std::string earlier = exported_then_started_with("Gig", "QUORVEX_PAUSE_RENAME=Gig");
    const std::string saved = stick_save_all_pcg();
    expect_refused_as_changed_while_saving("Gig.PCG", saved);
    EXPECT_EQ(testkit::read_file(out() / "Gig" / "Gig.PCG"), saved);
    EXPECT_EQ(testkit::read_file(out() / "Gig" / "manifest.json"), earlier);
}

// A file the keyboard or the user saved into the earlier package after the export looked at it
// (while the new package is written, and just before the earlier one takes its hidden name), at
// its top or into its Logs folder: judged once it has that name, the earlier package goes back
// under its own with the file byte for byte, and the new package is set aside.
TEST_P(KeyboardSavesOverAPackage, AFileSavedIntoThePackageWhileTheExportWritesIsKept) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hooks";
    struct Case {
        const char* hook;
        const char* file;
    };
    for (const Case& when : {Case{"QUORVEX_PAUSE_WRITE=README_LOAD_INSTRUCTIONS.txt", "SONG2.PCG"},
                             Case{"QUORVEX_PAUSE_RENAME=Gig", "Logs/my notes.txt"}}) {
        SCOPED_TRACE(when.hook);
        const std::string earlier = exported_then_started_with("Gig", when.hook);
        const std::string saved = stick_save_all_pcg();
        expect_refused_as_changed_while_saving(when.file, saved);
        EXPECT_EQ(testkit::read_file(out() / "Gig" / when.file), saved);
        EXPECT_EQ(testkit::read_file(out() / "Gig" / "manifest.json"), earlier);
        engine_.stop();
        fs::remove_all(out());
    }
}

// A file saved into the earlier package just before it takes its hidden name, and a folder made at
// its name once it has gone, before it is put back: judged changed, it cannot be put back, so the refusal says it is
// kept whole in its hidden folder (never that it was left as it is), and it loses its proof: the
// next export keeps it there with the file byte for byte.
TEST_P(KeyboardSavesOverAPackage, AnEarlierPackageThatCannotBePutBackStaysInItsHiddenFolder) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_RENAME";
    // Held just before the earlier package takes its hidden name, and again just before it is put
    // back under its name: the user's folder is made there while the engine waits, on a loaded
    // machine too.
    exported_then_started_with("Gig", "QUORVEX_PAUSE_RENAME=Gig|.Gig.replaced-");
    bool made = false;
    const auto [reply, stopped] = engine_.call_held(
        "plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}),
        std::vector<std::function<void()>>{[&] { testkit::write_file(out() / "Gig" / "SONG2.PCG", "my song"); },
                                           [&] { made = ::mkdir((out() / "Gig").c_str(), 0755) == 0; }});
    ASSERT_TRUE(stopped) << dump_json(reply);
    ASSERT_TRUE(made);
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    fs::path hidden;
    for (const fs::directory_entry& entry : fs::directory_iterator(out()))
        if (entry.path().filename().string().starts_with(".Gig.replaced-")) hidden = entry.path();
    ASSERT_FALSE(hidden.empty());
    const std::string said = reply["error"]["message"].get<std::string>();
    EXPECT_EQ(said.find("left as it is"), std::string::npos) << said;
    EXPECT_NE(said.find("Your earlier package 'Gig' could not be put back under its name, so it is kept, whole, in the "
                        "hidden folder \"" + hidden.string() + "\"."),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(hidden / std::string(STAGING_MARKER_FILE)));
    // The user's empty folder taken away, a package of ours stands at the name again: the next
    // export sweeps beside it and keeps the earlier one.
    fs::remove(out() / "Gig");
    ASSERT_EQ(export_as("Gig")["ok"], true);
    ASSERT_EQ(export_as("Gig")["ok"], true);
    EXPECT_EQ(testkit::read_file(hidden / "SONG2.PCG"), "my song");
}

// What the keyboard saves into the earlier package once it was judged under its hidden name, as its
// removal begins (a file of its own, or its .PCG saved over in place, its very file with new bytes):
// the removal takes only what was judged, each .PCG judged again just before it goes, so the save
// stays byte for byte with the folder it is in, and the next export's sweep keeps it too; the new
// package stands whole under the name, and the reply says where the earlier one stays, and why
// (the keyboard named only for a file found saved over), never that it was replaced.
TEST_P(KeyboardSavesOverAPackage, WhatIsSavedIntoTheReplacedPackageAsItIsRemovedIsKept) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_REMOVE";
    const std::string saved = stick_save_all_pcg();
    struct Case {
        const char* file;
        bool as_new_file;
        const char* why;
    };
    constexpr const char* SAVED_OVER = "it holds something that is not what Plexa Studio exported (your keyboard may have "
                                       "saved into it), so it stays there with everything Plexa Studio could not prove its own.";
    for (const Case& saving :
         {Case{"SONG2.PCG", false, "it could not be removed (something in it could not be deleted: it was put there "
                                   "meanwhile, or the drive refused to delete it), so it stays there with everything "
                                   "Plexa Studio could not remove."},
          Case{"Gig.PCG", false, SAVED_OVER}, Case{"Gig.PCG", true, SAVED_OVER}, Case{"Gig.KSC", true, SAVED_OVER}}) {
        const std::string file = saving.file;
        SCOPED_TRACE(file + (saving.as_new_file ? " as a new file" : ""));
        Json reply;
        fs::path hidden;
        ASSERT_TRUE(exported_then_saved_into_replaced(file, saved, hidden, reply, saving.as_new_file));
        ASSERT_EQ(reply["ok"], true) << dump_json(reply).substr(0, 2000);
        EXPECT_EQ(reply["result"]["replacedNote"], "Your earlier package 'Gig' was kept in the hidden folder \"" +
                                                       hidden.string() + "\": " + saving.why +
                                                       " Take out what you want to keep, then delete that folder.");
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);  // the removal is over once the next request is answered
        EXPECT_EQ(testkit::read_file(hidden / file), saved);
        EXPECT_EQ(testkit::read_package(out() / "Gig", "Gig", PcgModel::Duderu).problems, std::vector<std::string>{});
        engine_.stop();
        start();
        ASSERT_EQ(export_as("Gig")["ok"], true);
        EXPECT_EQ(testkit::read_file(hidden / file), saved);
        EXPECT_NE(testkit::read_file(engine_.data() / "logs" / "engine.log").find("export_staging_kept"), std::string::npos);
        engine_.stop();
        fs::remove_all(out());
    }
}

// A file of the earlier package that its removal cannot read to prove it unchanged (the computer
// refuses the read, its drive still there) stays with its folder, told as not read, never as the
// keyboard's save; the new package stands whole.
TEST_P(KeyboardSavesOverAPackage, AFileTheRemovalCannotReadIsToldAsNotReadAndKept) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_FAIL_READ";
    (void)exported_then_started_with("Gig", "QUORVEX_FAIL_READ=Gig.PCG:" + std::to_string(EACCES));
    const std::string earlier_pcg = testkit::read_file(out() / "Gig" / "Gig.PCG");
    const Json reply = export_as("Gig");
    ASSERT_EQ(reply["ok"], true) << dump_json(reply).substr(0, 2000);
    fs::path kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(out()))
        if (entry.path().filename().string().starts_with(".Gig.replaced-")) kept = entry.path();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(reply["result"]["replacedNote"],
              "Your earlier package 'Gig' was kept in the hidden folder \"" + kept.string() +
                  "\": it could not be removed (a file in it could not be read, so nothing proves it is still what "
                  "Plexa Studio exported), so it stays there with everything Plexa Studio could not remove. Take out "
                  "what you want to keep, then delete that folder.");
    EXPECT_EQ(testkit::read_file(kept / "Gig.PCG"), earlier_pcg);
    EXPECT_EQ(testkit::read_package(out() / "Gig", "Gig", PcgModel::Duderu).problems, std::vector<std::string>{});
}

// A package whose manifest holds no digest of a .PCG or .KSC that can be read (taken out, not a
// digest at all, or every digest taken out) proves nothing of what the keyboard saved there since:
// the folder question names the file, the export refuses naming it and keeps it byte for byte.
TEST_P(KeyboardSavesOverAPackage, AFileWhoseDigestIsGoneIsTheUsersUntilTheyAgreeToLoseIt) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    const fs::path package = out() / "Gig";
    const std::string saved = stick_save_all_pcg();
    const struct {
        const char* label;
        std::function<void(Json&)> edit;
        Json named;
    } cases[] = {
        {"its digest taken out", [](Json& manifest) { manifest["fileSha256"].erase("Gig.PCG"); }, Json::array({"Gig.PCG"})},
        {"its digest a number", [](Json& manifest) { manifest["fileSha256"]["Gig.PCG"] = 7; }, Json::array({"Gig.PCG"})},
        {"every digest taken out",
         [](Json& manifest) {
             manifest.erase("fileSha256");
             manifest.erase("pcgSha256");
         },
         Json::array({"Gig.KSC", "Gig.PCG"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(package);
        ASSERT_EQ(export_as("Gig")["ok"], true);
        Json manifest = parse_json(testkit::read_file(package / "manifest.json"));
        c.edit(manifest);
        testkit::write_file(package / "manifest.json", dump_json(manifest));
        testkit::write_file(package / "Gig.PCG", saved);
        EXPECT_EQ(engine_.result("plexa.export_folder",
                                 Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}))["savedOver"],
                  c.named);
        const Json refused = export_as("Gig");
        ASSERT_EQ(refused["ok"], false) << dump_json(refused).substr(0, 2000);
        EXPECT_NE(refused["error"]["message"].get<std::string>().find("saved over since Plexa Studio exported it"),
                  std::string::npos)
            << refused["error"]["message"];
        EXPECT_EQ(testkit::read_file(package / "Gig.PCG"), saved);
        EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    }
    const Json agreed = engine_.call("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"},
                                                                   {"agreedToLose", Json::array({"Gig.KSC", "Gig.PCG"})}}));
    ASSERT_EQ(agreed["ok"], true) << dump_json(agreed).substr(0, 2000);
    expect_clean("an export the user agreed to");
}


// The removal of the replaced package cut short (the engine killed after its first file went): at
// the next start and export, the sweep removes only what the package's manifest still proves the
// export's. A file the keyboard saved there at a name the package had and one the user put into
// its Logs folder stay byte for byte, with the folder, and the engine log says so.
TEST_P(KeyboardSavesOverAPackage, ASweepAfterARemovalCutShortKeepsWhatTheUserPutThere) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    (void)exported_then_started_with("Gig", "QUORVEX_KILL_PACKAGE_WRITE=replaced removal");
    EXPECT_TRUE(export_as("Gig").is_null());  // the engine died
    fs::path hidden;
    for (const fs::directory_entry& entry : fs::directory_iterator(out()))
        if (entry.path().filename().string().starts_with(".Gig.replaced-")) hidden = entry.path();
    ASSERT_FALSE(hidden.empty());
    ASSERT_TRUE(fs::is_regular_file(hidden / "manifest.json"));
    const std::string saved = stick_save_all_pcg();
    testkit::write_file(hidden / "Gig.PCG", saved);
    testkit::write_file(hidden / "Logs" / "my notes.txt", "my notes");
    const auto users = stick_snapshot(hidden);
    engine_.stop();
    start();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    EXPECT_EQ(stick_snapshot(hidden), users);
    EXPECT_NE(testkit::read_file(engine_.data() / "logs" / "engine.log").find("export_staging_kept"), std::string::npos);
    EXPECT_EQ(testkit::read_package(out() / "Gig", "Gig", PcgModel::Duderu).problems, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Drives, KeyboardSavesOverAPackage, ::testing::Values(Drive::Exfat, Drive::ThisDisk),
                         drive_name);

// A promotion refused once the earlier package has its hidden name puts that package back under its
// own name, and its refusal says where the earlier package is: under its own name when the folder
// the new package was put together in was moved away meanwhile, whole in its hidden folder when a
// folder of the user's took the package's name meanwhile, that folder left as it is.
using RefusedPromotion = UsbStickExport;

TEST_P(RefusedPromotion, SaysWhereTheEarlierPackageIs) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_RENAME";
    const auto only = [&](const std::string& prefix) {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(out()))
            if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
        EXPECT_EQ(found.size(), 1u) << prefix;
        return found.empty() ? fs::path() : found.front();
    };
    const struct {
        const char* label;
        bool name_taken;  // else the new package's folder moved away
    } cases[] = {{"the folder moved away", false}, {"the name taken", true}};
    start_with_live_set();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        engine_.stop();
        fs::remove_all(out());
        fs::create_directories(out());
        start();
        ASSERT_EQ(export_as("Gig")["ok"], true);
        const std::string earlier = testkit::read_file(out() / "Gig" / "manifest.json");
        Json reply;
        const bool stopped = export_stopped_by("QUORVEX_PAUSE_RENAME=.Gig.partial-", [&] {
            if (c.name_taken) testkit::write_file(out() / "Gig" / "my notes.txt", "my notes");
            else fs::rename(only(".Gig.partial-"), out() / "moved away");
        }, SIGCONT, reply);
        ASSERT_TRUE(stopped);
        ASSERT_EQ(reply["ok"], false) << dump_json(reply).substr(0, 2000);
        const std::string said = reply["error"]["message"].get<std::string>();
        if (c.name_taken) {
            const fs::path hidden = only(".Gig.replaced-");
            EXPECT_NE(said.find("Your earlier package 'Gig' could not be put back under its name, so it is kept, "
                                "whole, in the hidden folder \"" + hidden.string() + "\"."),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("kept under its own name"), std::string::npos) << said;
            EXPECT_EQ(testkit::read_file(hidden / "manifest.json"), earlier);
            EXPECT_EQ(testkit::read_package(hidden, "Gig", PcgModel::Duderu).problems, std::vector<std::string>{});
            EXPECT_EQ(testkit::read_file(out() / "Gig" / "my notes.txt"), "my notes");
        } else {
            EXPECT_NE(said.find("Your earlier package 'Gig' was kept under its own name."), std::string::npos) << said;
            EXPECT_EQ(testkit::read_file(out() / "Gig" / "manifest.json"), earlier);
            EXPECT_EQ(testkit::read_package(out() / "Gig", "Gig", PcgModel::Duderu).problems, std::vector<std::string>{});
            EXPECT_EQ(stick_hidden(out(), {"moved away"}), std::vector<std::string>{});  // the folder as it was moved
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, RefusedPromotion, ::testing::Values(Drive::Exfat, Drive::ThisDisk), drive_name);

class RemovableDriveExport : public UsbStickExport {};

// One export asks the system once whether its folder's drive is removable: the load guide's first
// step and the result's word on pulling the stick out take that one answer.
TEST_P(RemovableDriveExport, AnExportAsksOnceWhetherItsDriveIsRemovable) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    FileReads reads(sys_.removable);
    ASSERT_TRUE(reads.watching());
    const Json exported = export_as("Gig");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported).substr(0, 2000);
    EXPECT_EQ(exported["result"]["driveNote"], drive_note(out()));
    const Json& before = exported["result"]["loadingGuide"]["before"];
    ASSERT_TRUE(before.is_array() && !before.empty()) << dump_json(exported["result"]["loadingGuide"]);
    EXPECT_EQ(before[0], ready_on_drive({}));
    EXPECT_EQ(reads.readings(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drives, RemovableDriveExport, ::testing::Values(Drive::AnsweringAsFat), drive_name);


// A Save All folder of LIVE_2024 and SPRING on the stick, imported (each set copied into the
// engine's folder); the user renames it, then moves it into another folder of the stick: an export
// into a folder inside it is refused in the words its first name gave, and nothing is written there.
TEST_P(UsbStickRenamingExport, ASaveAllFolderRenamedOrMovedOnTheStickIsStillTheUsers) {
    if (!renames_whole_) GTEST_SKIP() << DROPS_RENAMED_ENTRIES;
    const testkit::BankMixSets made = testkit::bank_mix_sets(base_ / "made");
    const fs::path save = stick_ / "GIGS_2025";
    for (const testkit::SetFolder* set : {&made.live, &made.spring})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(set->root)) {
            const fs::path to = save / entry.path().lexically_relative(set->root);
            if (entry.is_directory()) fs::create_directories(to);
            else testkit::write_file(to, testkit::read_file(entry.path()));
        }
    launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    ASSERT_EQ(engine_.call("donor.import", Json::object({{"path", save.string()}}))["ok"], true);
    const fs::path renamed = stick_ / "GIGS_2025 old";
    const fs::path moved = stick_ / "Old gigs" / "GIGS_2025 old";
    fs::create_directories(moved.parent_path());
    for (const auto& [what, from, to] : {std::tuple{"renamed", save, renamed}, std::tuple{"moved", renamed, moved}}) {
        SCOPED_TRACE(what);
        fs::rename(from, to);
        fs::create_directories(to / "out");
        const auto before = stick_snapshot(to);
        const Json refused =
            engine_.call("plexa.export", Json::object({{"outputRoot", (to / "out").string()}, {"packageName", "Gig"}}));
        ASSERT_FALSE(refused.value("ok", true)) << dump_json(refused).substr(0, 2000);
        EXPECT_EQ(refused["error"].value("message", std::string()),
                  "The package cannot go inside the folder your set 'LIVE_2024' was imported from (" + save.string() +
                      "). Choose another output folder.");
        EXPECT_EQ(stick_snapshot(to), before);
    }
}

// Every file of the package flushed by its own descriptor and every folder by its own before the
// package takes its name, the one it replaces set aside meanwhile: the engine traced through an
// export over the package an export made before.
TEST_P(UsbStickRenamingExport, EveryFileAndFolderIsFlushedBeforeThePackageTakesItsName) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    start_with_live_set();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    const fs::path log = base_ / "flushes.log";
    const std::optional<Json> traced = export_traced(strace, log, "Gig");
    ASSERT_TRUE(traced) << "strace could not attach to the engine";
    const Json& exported = *traced;
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const std::optional<std::set<std::string>> flushed = flushed_before_named(log, "Gig");
    ASSERT_TRUE(flushed) << "no staging folder took the name Gig; the renames traced:\n" << lines_with(log, "rename");
    // Each place by the name it had in the staging folder, as its descriptor told it then.
    std::string staging;
    for (const std::string& place : *flushed)
        if (const std::size_t at = place.find("/.Gig.partial-"); at != std::string::npos)
            staging = place.substr(0, place.find('/', at + 1));
    ASSERT_FALSE(staging.empty()) << "nothing was flushed in the staging folder";
    EXPECT_TRUE(flushed->count(staging));
    std::vector<std::string> unflushed;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out() / "Gig")) {
        const std::string place = staging + "/" + entry.path().lexically_relative(out() / "Gig").generic_string();
        if (!flushed->count(place)) unflushed.push_back(place);
    }
    EXPECT_EQ(unflushed, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Drives, UsbStickExport, DRIVES, drive_name);

// An export killed while it removes the earlier package it replaced leaves that package under its
// hidden name; a file of it is saved over there before the engine starts again: a sample at its
// size with its date kept, as a keyboard's save may leave it, or a log with other words. The
// start's sweep proves each file by what the manifest kept of it as it was written, so it keeps
// the folder whole, saying why in the engine's log; once the save is moved out, the next export's
// sweep takes the rest. On this computer's disk and on an exFAT stick through FUSE.
class SweepOfASetAsidePackage : public UsbStickExport {
protected:
    // The earlier package an engine killed as it removed it left under its hidden name (none when
    // it left none), the engine stopped.
    fs::path set_aside_by_a_killed_export() {
        engine_.stop();
        start({"QUORVEX_KILL_PACKAGE_WRITE=replaced removal"});
        EXPECT_TRUE(export_as("Gig").is_null());  // the engine died
        engine_.stop();
        for (const fs::directory_entry& entry : fs::directory_iterator(out()))
            if (entry.path().filename().string().starts_with(".Gig.replaced-")) return entry.path();
        return {};
    }
    // The live set exported, then set aside by a killed export: where, and a sample of it (none,
    // told, when either is missing).
    std::pair<fs::path, fs::path> set_aside_with_a_sample();
};

// The sample's bytes turned over in place, its size and date as they were.
void save_sample_over(const fs::path& sample) {
    std::string bytes = testkit::read_file(sample);
    const fs::file_time_type written = fs::last_write_time(sample);
    for (char& byte : bytes) byte = static_cast<char>(~byte);
    {
        std::fstream over(sample, std::ios::in | std::ios::out | std::ios::binary);
        over.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::last_write_time(sample, written);
}

// A sample of the package set aside at `aside`; none when it holds none.
fs::path sample_in(const fs::path& aside) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(aside))
        if (entry.path().extension() == ".KSF") return entry.path();
    return {};
}

std::pair<fs::path, fs::path> SweepOfASetAsidePackage::set_aside_with_a_sample() {
    start_with_live_set();
    EXPECT_EQ(export_as("Gig")["ok"], true);
    const fs::path aside = set_aside_by_a_killed_export();
    if (aside.empty()) {
        ADD_FAILURE() << "no package was set aside";
        return {};
    }
    const fs::path sample = sample_in(aside);
    if (sample.empty()) ADD_FAILURE() << dump_json(Json(stick_snapshot(aside)));
    return {aside, sample};
}

TEST_P(SweepOfASetAsidePackage, KeepsASampleOrLogSavedUnderItsNameSinceTheExportWroteIt) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    start_with_live_set();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    for (const bool sample_saved : {true, false}) {
        SCOPED_TRACE(sample_saved ? "a sample saved in place" : "a log saved with other words");
        const fs::path aside = set_aside_by_a_killed_export();
        ASSERT_FALSE(aside.empty());
        const fs::path saved = sample_saved ? sample_in(aside) : aside / "Logs" / "export.log";
        ASSERT_TRUE(fs::is_regular_file(saved)) << dump_json(Json(stick_snapshot(aside)));
        if (sample_saved) save_sample_over(saved);
        else testkit::write_file(saved, "my notes from the gig\n");
        const auto before = stick_snapshot(aside);

        launch();
        (void)engine_.result("engine.info");
        ASSERT_TRUE(fs::is_directory(aside));
        EXPECT_EQ(stick_snapshot(aside), before);
        bool told = false;
        for (const Json& line : testkit::engine_log(engine_.data()))
            told = told || (line.value("event", std::string()) == "export_staging_kept" &&
                            line.value("why", std::string()).find(saved.lexically_relative(aside).generic_string()) !=
                                std::string::npos);
        EXPECT_TRUE(told);

        // Moved out, the save leaves only what the export wrote: the next export's sweep takes it.
        fs::remove(saved);
        const Json again = export_as("Gig");
        ASSERT_EQ(again["ok"], true) << dump_json(again);
        EXPECT_FALSE(fs::exists(aside));
        expect_clean("the sweep after the save was moved out");
    }
}

// A sample the sweep cannot read is kept as that, never as one the keyboard saved over: nothing
// proves it either way, and the engine log says it could not be read.
TEST_P(SweepOfASetAsidePackage, KeepsASampleItCannotReadAsNotRead) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_KILL_PACKAGE_WRITE and QUORVEX_FAIL_READ";
    const std::pair<fs::path, fs::path> set_aside = set_aside_with_a_sample();
    const fs::path& aside = set_aside.first;
    ASSERT_FALSE(set_aside.second.empty());
    const std::string sample = set_aside.second.lexically_relative(aside).generic_string();
    const auto before = stick_snapshot(aside);

    launch({"QUORVEX_FAIL_READ=" + sample + ":" + std::to_string(EACCES)});
    (void)engine_.result("engine.info");
    ASSERT_TRUE(fs::is_directory(aside));
    EXPECT_EQ(stick_snapshot(aside), before);
    std::string why;
    for (const Json& line : testkit::engine_log(engine_.data()))
        if (line.value("event", std::string()) == "export_staging_kept") why += line.value("why", std::string()) + "\n";
    EXPECT_NE(why.find("could not be read: " + sample), std::string::npos) << why;
    EXPECT_EQ(why.find("saved there"), std::string::npos) << why;
}

// The sweep reads a sample the manifest marks only where its bytes are the proof: on the stick, to
// judge it and again as it removes it (a rewrite in place keeps its identity there); on this
// computer's disk, where its identity tells, not at all.
TEST_P(SweepOfASetAsidePackage, ReadsAMarkedSampleOnlyWhereItsBytesAreTheProof) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    const std::pair<fs::path, fs::path> set_aside = set_aside_with_a_sample();
    const fs::path& aside = set_aside.first;
    const fs::path& sample = set_aside.second;
    ASSERT_FALSE(sample.empty());
    FileReads reads(sample);
    ASSERT_TRUE(reads.watching());

    launch();
    (void)engine_.result("engine.info");
    const Json again = export_as("Gig");
    ASSERT_EQ(again["ok"], true) << dump_json(again).substr(0, 2000);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(reads.readings(), GetParam() == Drive::Exfat ? 2 : 0);
    expect_clean("the sweep of the set-aside package");
}

// A sample saved over in place at its size, a second or more after the export wrote it, once the
// sweep judged it and before the sweep removes it, is not the file judged: it stays byte for byte,
// and the engine log says why.
TEST_P(SweepOfASetAsidePackage, ASampleSavedOverOnceJudgedStays) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash and pause hooks";
    const std::pair<fs::path, fs::path> set_aside = set_aside_with_a_sample();
    const fs::path& aside = set_aside.first;
    const fs::path& sample = set_aside.second;
    ASSERT_FALSE(sample.empty());
    std::string saved;

    launch({"QUORVEX_PAUSE_REMOVE=.Gig.replaced-"});
    const auto [info, held] = engine_.call_held("engine.info", Json::object(), [&] {
        // A second later than the export wrote it: a drive of whole seconds dates the save apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        saved = testkit::read_file(sample);
        for (char& byte : saved) byte = static_cast<char>(~byte);
        std::fstream over(sample, std::ios::in | std::ios::out | std::ios::binary);
        over.write(saved.data(), static_cast<std::streamsize>(saved.size()));
    });
    ASSERT_TRUE(held) << "the sweep did not stop before it removed the set-aside package";
    ASSERT_EQ(info["ok"], true) << dump_json(info);
    EXPECT_EQ(testkit::read_file(sample), saved);
    bool told = false;
    for (const Json& line : testkit::engine_log(engine_.data()))
        told = told || (line.value("event", std::string()) == "export_staging_kept" &&
                        line.value("path", std::string()) == aside.string());
    EXPECT_TRUE(told);
}

INSTANTIATE_TEST_SUITE_P(Drives, SweepOfASetAsidePackage, ::testing::Values(Drive::ThisDisk, Drive::Exfat), drive_name);
INSTANTIATE_TEST_SUITE_P(Drives, UsbStickRenamingExport, RENAMING_DRIVES, drive_name);

// Sets on the drive saved again in place by the keyboard, as one with no clock leaves them: every
// file dated 2010-01-01 00:00, a file rewritten at its size and that date. Where the drive keeps no
// status-change time (exFAT, FAT, the disk made to answer so) only the bytes tell; this computer's
// own disk is the control.
class SetsSavedAgainInPlace : public UsbStickExport {
protected:
    static void date_back(const fs::path& file) {
        const timespec times[2] = {{1262304000, 0}, {1262304000, 0}};  // 2010-01-01 00:00:00 UTC
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }
    static void date_all_back(const fs::path& root) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) date_back(entry.path());
    }
    // `file` rewritten in place as the keyboard saves it again: its last `count` bytes changed
    // (each one flipped), its size and date kept, its inode the same.
    static void save_again_in_place(const fs::path& file, std::size_t count) {
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        std::string bytes = testkit::read_file(file);
        ASSERT_GE(bytes.size(), count);
        std::string tail = bytes.substr(bytes.size() - count);
        for (char& c : tail) c = static_cast<char>(~static_cast<unsigned char>(c));
        {
            std::fstream in_place(file, std::ios::in | std::ios::out | std::ios::binary);
            in_place.seekp(static_cast<std::streamoff>(bytes.size() - count));
            in_place.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        }
        date_back(file);
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
    void SetUp() override {
        UsbStickExport::SetUp();
        if (GetParam() == Drive::AnsweringAsFat && !environment_.empty())
            environment_.front() = "QUORVEX_FS_LACKS=fat,changetimes";
    }
};

// `file` saved again in place with the name `from` given as `to` (as long): its size and date kept.
void rename_in_place(const fs::path& file, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string bytes = testkit::read_file(file);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    {
        std::fstream in_place(file, std::ios::in | std::ios::out | std::ios::binary);
        in_place.seekp(static_cast<std::streamoff>(at));
        in_place.write(to.data(), static_cast<std::streamsize>(to.size()));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
}

// A Save All folder of LIVE_2024 and SPRING on the drive, imported: each set is copied into
// "Imported sets". One of SPRING's samples is saved again in place and the folder imported again:
// the earlier copy holds what the sample was, so SPRING is copied afresh, and the export of its
// sounds carries the sample as it is now, byte for byte.
TEST_P(SetsSavedAgainInPlace, ASampleSavedAgainIsCopiedAgainAndExportedAsItIsNow) {
    const testkit::BankMixSets made = testkit::bank_mix_sets(base_ / "made");
    const fs::path save = stick_ / "SAVE";
    fs::create_directories(save);
    // Written file by file: a FUSE drive may lack the kernel's copy calls.
    for (const testkit::SetFolder* set : {&made.live, &made.spring})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(set->root)) {
            const fs::path to = save / entry.path().lexically_relative(set->root);
            if (entry.is_directory()) fs::create_directories(to);
            else testkit::write_file(to, testkit::read_file(entry.path()));
        }
    date_all_back(save);
    fs::path sample;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(save / "SPRING"))
        if (entry.path().filename() == "SPAD_C3.KSF") sample = entry.path();
    ASSERT_FALSE(sample.empty());
    const fs::path kmp = save / "SPRING" / "SPR_PAD001.KMP";
    ASSERT_TRUE(fs::is_regular_file(kmp));
    const std::vector<std::string> audio_before = testkit::multisample_audio(kmp);

    launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const auto spring_of = [](const Json& imported) {
        for (const Json& package : imported.value("packages", Json::array()))
            if (package.value("copiedFrom", "").ends_with("/SPRING.PCG")) return package;
        return Json();
    };
    const Json first = engine_.result("donor.import", Json::object({{"path", save.string()}}));
    const Json first_spring = spring_of(first);
    ASSERT_TRUE(first_spring.is_object()) << dump_json(first);
    const fs::path first_copy = first_spring.value("rootPath", "");

    save_again_in_place(sample, std::min<std::size_t>(4096, fs::file_size(sample) / 2));
    const std::string sample_now = testkit::read_file(sample);
    ASSERT_NE(testkit::multisample_audio(kmp), audio_before);

    const Json again = engine_.result("donor.import", Json::object({{"path", save.string()}}));
    const Json spring = spring_of(again);
    ASSERT_TRUE(spring.is_object()) << dump_json(again);
    const fs::path copy = spring.value("rootPath", "");
    EXPECT_NE(copy, first_copy) << "the copy of the sample as it was is used again";
    EXPECT_EQ(testkit::read_file(copy / fs::relative(sample, save)), sample_now);
    // The earlier copy is left as it was: a project that placed from it still tells it saved again.
    EXPECT_NE(testkit::read_file(first_copy / fs::relative(sample, save)), sample_now);

    const std::int64_t bank = parse_pcg_inventory(save / "SPRING.PCG").bank_maps.front().device_bank_id;
    for (int slot = 1; slot <= 2; ++slot)
        engine_.result("plexa.place_object", Json::object({{"packageId", spring.value("packageId", "")},
                                                          {"objectType", "Program"}, {"deviceBankId", bank},
                                                          {"slot", slot}, {"targetSlot", slot - 1}}));
    const fs::path exports = base_ / "Exports";
    fs::create_directories(exports);
    const Json exported =
        engine_.call("plexa.export", Json::object({{"outputRoot", exports.string()}, {"packageName", "Gig"}}));
    ASSERT_TRUE(exported.value("ok", false)) << dump_json(exported).substr(0, 2000);
    const testkit::PackageRead read = testkit::read_package(exports / "Gig", "Gig", PcgModel::Duderu);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    ASSERT_EQ(read.zones_of("Spring Pad").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Spring Pad")[0]), testkit::multisample_audio(kmp));
}

// LIVE_2024 on the drive, its sounds placed and exported; then the keyboard saves one of its samples
// again in place (its last bytes changed, size and date kept) and the set is exported again: the
// package carries that sample as it is now and the others as they were, read back as the keyboard
// reads them.
TEST_P(SetsSavedAgainInPlace, ASampleSavedAgainInPlaceIsExportedAsItIsNow) {
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    date_all_back(set_.root);
    const fs::path exports = base_ / "Exports";
    fs::create_directories(exports);
    const auto exported = [&](const std::string& name) {
        const Json reply =
            engine_.call("plexa.export", Json::object({{"outputRoot", exports.string()}, {"packageName", name}}));
        EXPECT_TRUE(reply.value("ok", false)) << dump_json(reply).substr(0, 2000);
        return testkit::read_package(exports / name, name, PcgModel::Duderu);
    };
    const fs::path choir = set_.root / "LIVE_2024" / "VOX_C001.KMP";
    const fs::path bells = set_.root / "LIVE_2024" / "BELLS003.KMP";
    start();
    const std::vector<std::string> choir_before = testkit::multisample_audio(choir);
    const std::vector<std::string> bells_before = testkit::multisample_audio(bells);
    {
        const testkit::PackageRead read = exported("Gig");
        ASSERT_EQ(read.zones_of("Vox Choir Pad").size(), 1u);
        EXPECT_EQ(read.audio_of(read.zones_of("Vox Choir Pad")[0]), choir_before);
    }
    fs::path sample;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(set_.root))
        if (entry.path().filename() == "BELLS_C5.KSF") sample = entry.path();
    ASSERT_FALSE(sample.empty());
    save_again_in_place(sample, std::min<std::size_t>(4096, fs::file_size(sample) / 2));
    ASSERT_NE(testkit::multisample_audio(bells), bells_before);

    const testkit::PackageRead read = exported("Gig2");
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    ASSERT_EQ(read.zones_of("Bell Keys").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Bell Keys")[0]), testkit::multisample_audio(bells));
    ASSERT_EQ(read.zones_of("Vox Choir Pad").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Vox Choir Pad")[0]), choir_before);
}

// LIVE_2024 on the drive, its sounds placed and exported; the keyboard saves LIVE_2024.PCG again in
// place at its size and date: a Program renamed, and Bell Keys made to play the flute's multisample
// instead of the bells'. The export refuses it once, and its advice works: imported again, the set
// exports its Programs and the samples they play as the file holds them now.
TEST_P(SetsSavedAgainInPlace, ASetSavedAgainIsRefusedOnceAndExportsAsItIsNowOnceImportedAgain) {
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    const std::string saved_again = testkit::bank_sounds_pcg(
        "LIVE_2024", {{"Vox Choir PAD", {{testkit::LIVE_BANK, 1}}},
                      {"Flute & Choir", {{testkit::LIVE_BANK, 2}, {testkit::LIVE_BANK, 1}}},
                      {"Bell Keys", {{testkit::LIVE_BANK, 2}}}});
    ASSERT_EQ(saved_again.size(), fs::file_size(set_.pcg));
    date_all_back(set_.root);
    const fs::path exports = base_ / "Exports";
    fs::create_directories(exports);
    const auto export_to = [&](const std::string& name) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", exports.string()}, {"packageName", name}}));
    };
    start();
    const Json first = export_to("Gig");
    ASSERT_TRUE(first.value("ok", false)) << dump_json(first).substr(0, 2000);
    {
        std::fstream in_place(set_.pcg, std::ios::in | std::ios::out | std::ios::binary);
        in_place.write(saved_again.data(), static_cast<std::streamsize>(saved_again.size()));
    }
    date_back(set_.pcg);

    const Json refused = export_to("Gig2");
    EXPECT_FALSE(refused.value("ok", true)) << dump_json(refused).substr(0, 2000);
    const std::string words = refused.value("error", Json::object()).value("message", std::string());
    EXPECT_NE(words.find("The set 'LIVE_2024' was saved again since you imported it: LIVE_2024.PCG is no longer what "
                         "your sounds came from. Import the set again, then export."),
              std::string::npos)
        << words;
    ASSERT_FALSE(engine_.import(set_.root).empty());
    const Json again = export_to("Gig3");
    ASSERT_TRUE(again.value("ok", false)) << dump_json(again).substr(0, 2000);
    const std::string gig = testkit::read_file(exports / "Gig3" / "Gig3.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(std::string_view(gig))).problems, std::vector<std::string>{});
    EXPECT_NE(gig.find("Vox Choir PAD"), std::string::npos);
    EXPECT_EQ(gig.find("Vox Choir Pad"), std::string::npos);
    const testkit::PackageRead read = testkit::read_package(exports / "Gig3", "Gig3", PcgModel::Duderu);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    ASSERT_EQ(read.zones_of("Bell Keys").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Bell Keys")[0]),
              testkit::multisample_audio(set_.root / "LIVE_2024" / "FLUTE002.KMP"));
}


// LIVE_2024 and SPRING on the drive, imported, LIVE_2024's sounds placed and the set opened in Edit
// my set; the keyboard then saves LIVE_2024.PCG again in place, a Program renamed. Its Programs are
// listed as the file is now, the edited copy saved onto this computer carries the keyboard's save
// and the edit, and so does SPRING's, opened in Edit my set after its own save; an import again
// reads the file as it is now.
TEST_P(SetsSavedAgainInPlace, ASetSavedAgainIsListedEditedAndImportedAsItIsNow) {
    const testkit::BankMixSets made = testkit::bank_mix_sets(stick_ / "sets");
    set_ = made.live;
    date_all_back(made.live.root);
    date_all_back(made.spring.root);
    start();
    const std::string spring_id = engine_.import(made.spring.root);
    const std::int64_t bank = parse_pcg_inventory(set_.pcg).bank_maps.front().device_bank_id;
    const auto listed = [&](const std::string& id) {
        std::map<std::int64_t, std::string> names;
        const Json programs = engine_.result("donor.programs", Json::object({{"packageId", id}}));
        for (const Json& item : programs["items"])
            if (item.value("deviceBankId", -1) == bank) names[item.value("slot", -1)] = item.value("name", std::string());
        return names;
    };
    // One rename in Edit my set, and the edited copy saved into `folder` on this computer: its bytes.
    const auto edited_copy = [&](int slot, const std::string& name, const fs::path& folder) {
        const Json rename{{"op", Json{{"type", "renameObject"},
                                      {"params", Json{{"item", Json{{"kind", "Program"}, {"bank", bank}, {"slot", slot}}},
                                                      {"name", name}}}}}};
        const Json applied = engine_.call("donor.edit_apply", rename);
        EXPECT_TRUE(applied.value("ok", false)) << dump_json(applied).substr(0, 2000);
        fs::create_directories(folder);
        const Json saved = engine_.call("donor.edit_save", Json{{"folder", folder.string()}});
        EXPECT_TRUE(saved.value("ok", false)) << dump_json(saved).substr(0, 2000);
        const std::string pcg = saved.value("result", Json::object()).value("pcgPath", "");
        return pcg.empty() ? std::string() : testkit::read_file(pcg);
    };
    EXPECT_EQ(listed(package_)[1], "Vox Choir Pad");
    EXPECT_EQ(listed(spring_id)[1], "Spring Pad");

    engine_.result("donor.edit_open", Json{{"packageId", package_}});
    rename_in_place(set_.pcg, "Vox Choir Pad", "Vox Choir PAD");
    EXPECT_EQ(listed(package_)[1], "Vox Choir PAD");
    const std::string live = edited_copy(3, "Bell Tones", base_ / "Edited");
    EXPECT_NE(live.find("Vox Choir PAD"), std::string::npos);
    EXPECT_EQ(live.find("Vox Choir Pad"), std::string::npos);
    EXPECT_NE(live.find("Bell Tones"), std::string::npos);
    engine_.result("donor.edit_close");

    rename_in_place(made.spring.pcg, "Spring Pad", "Spring PAD");
    engine_.result("donor.edit_open", Json{{"packageId", spring_id}});
    const std::string spring = edited_copy(2, "Spring Bows", base_ / "Edited");
    EXPECT_NE(spring.find("Spring PAD"), std::string::npos);
    EXPECT_EQ(spring.find("Spring Pad"), std::string::npos);
    engine_.result("donor.edit_close");

    const std::string again = engine_.import(set_.root);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(listed(again)[1], "Vox Choir PAD");
}

// A set on the drive saved again in place before a tidy, then one saved again after it: the tidy made
// after the keyboard's save is saved with it; the one made before is refused once, in words whose
// advice works: the change taken back and tidied again, it is saved with the keyboard's save.
TEST_P(SetsSavedAgainInPlace, ATidyOfASetSavedAgainIsSavedWithItOrRefusedOnceInWordsThatWork) {
    const testkit::SetFolder tidy = testkit::piano_set_folder(stick_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    date_all_back(tidy.root);
    launch();
    const std::string id = engine_.import(tidy.root);
    std::vector<std::string> names;
    for (const PcgBankMap& bank : parse_pcg_inventory(tidy.pcg).bank_maps)
        if (bank.device_bank_id == testkit::TIDY_SET_USER_A)
            for (const auto& slot : bank.slots)
                if (slot.name.size() >= 4 && slot.name.find_first_not_of(' ') != std::string::npos) names.push_back(slot.name);
    ASSERT_GE(names.size(), 2u);
    const auto renamed = [](std::string name) {
        name[0] = name[0] == 'Q' ? 'Z' : 'Q';
        return name;
    };
    const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                    {"banks", Json::array({Json::array({"Program", testkit::TIDY_SET_USER_A})})}};
    const fs::path folder = base_ / "Tidied";
    fs::create_directories(folder);
    const auto tidied_copy = [&]() {
        const Json saved = engine_.call("donor.tidy_save", Json{{"packageId", id}, {"folder", folder.string()}});
        const std::string pcg = saved.value("result", Json::object()).value("pcgPath", "");
        return std::pair{saved, pcg.empty() ? std::string() : testkit::read_file(pcg)};
    };
    (void)engine_.result("donor.programs", Json::object({{"packageId", id}}));

    // Saved again before the tidy: the tidy is of the set as it is now.
    rename_in_place(tidy.pcg, names[0], renamed(names[0]));
    ASSERT_EQ(engine_.result("donor.tidy_apply", Json{{"packageId", id}, {"op", sort}})["applied"], true);
    const auto [first, first_bytes] = tidied_copy();
    EXPECT_TRUE(first.value("ok", false)) << dump_json(first).substr(0, 2000);
    EXPECT_NE(first_bytes.find(renamed(names[0])), std::string::npos);

    // Saved again after it: refused once, and the advice lifts the refusal.
    rename_in_place(tidy.pcg, names[1], renamed(names[1]));
    const auto [refused, refused_bytes] = tidied_copy();
    EXPECT_FALSE(refused.value("ok", true)) << dump_json(refused).substr(0, 2000);
    EXPECT_EQ(refused.value("error", Json::object()).value("message", ""), std::string(set_tidying::DRIFT_MESSAGE));
    const Json taken_back = engine_.call("donor.tidy_remove", Json{{"packageId", id}});
    EXPECT_TRUE(taken_back.value("ok", false)) << dump_json(taken_back).substr(0, 2000);
    ASSERT_EQ(engine_.result("donor.tidy_apply", Json{{"packageId", id}, {"op", sort}})["applied"], true);
    const auto [second, second_bytes] = tidied_copy();
    EXPECT_TRUE(second.value("ok", false)) << dump_json(second).substr(0, 2000);
    EXPECT_NE(second_bytes.find(renamed(names[0])), std::string::npos);
    EXPECT_NE(second_bytes.find(renamed(names[1])), std::string::npos);
}

// LIVE_2024 on the drive, its multisamples listed in My Samples; the keyboard saves one of them again
// in place (renamed, size and date kept): the list names it as the file does now.
TEST_P(SetsSavedAgainInPlace, AMultisampleSavedAgainIsListedAsItIsNow) {
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    date_all_back(set_.root);
    start();
    const auto names = [&] {
        std::set<std::string> out;
        const Json listed = engine_.result("sample.multisamples", Json::object({{"packageId", package_}}));
        for (const Json& row : listed["multisamples"]) out.insert(row.value("name", std::string()));
        return out;
    };
    ASSERT_TRUE(names().contains("Vox Choir"));
    // Its header and its name chunk both name it.
    for (int named = 0; named < 2; ++named)
        rename_in_place(set_.root / "LIVE_2024" / "VOX_C001.KMP", "Vox Choir", "Vox CHOIR");
    EXPECT_TRUE(names().contains("Vox CHOIR"));
    EXPECT_FALSE(names().contains("Vox Choir"));
}

// LIVE_2024 on the drive, its sounds placed and exported; the keyboard saves its UserBank script again
// in place, the Bells multisample's label renamed (size and date kept). The export refuses it once,
// and its advice works: imported again, the set exports, the package read back as the keyboard reads
// it.
TEST_P(SetsSavedAgainInPlace, AScriptSavedAgainIsRefusedOnceAndExportsAsItIsNowOnceImportedAgain) {
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    ASSERT_FALSE(set_.userbank_ksc.empty());
    date_all_back(set_.root);
    const fs::path exports = base_ / "Exports";
    fs::create_directories(exports);
    const auto export_to = [&](const std::string& name) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", exports.string()}, {"packageName", name}}));
    };
    start();
    const Json first = export_to("Gig");
    ASSERT_TRUE(first.value("ok", false)) << dump_json(first).substr(0, 2000);
    rename_in_place(set_.userbank_ksc, ".Bells", ".BELLS");

    const Json refused = export_to("Gig2");
    EXPECT_FALSE(refused.value("ok", true)) << dump_json(refused).substr(0, 2000);
    const std::string words = refused.value("error", Json::object()).value("message", std::string());
    const std::string script = set_.userbank_ksc.filename().string();
    EXPECT_NE(words.find("The set 'LIVE_2024' was saved again since you imported it: " + script +
                         " is no longer what your sounds came from. Import the set again, then export."),
              std::string::npos)
        << words;
    ASSERT_FALSE(engine_.import(set_.root).empty());
    const Json again = export_to("Gig3");
    ASSERT_TRUE(again.value("ok", false)) << dump_json(again).substr(0, 2000);
    const testkit::PackageRead read = testkit::read_package(exports / "Gig3", "Gig3", PcgModel::Duderu);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    ASSERT_EQ(read.zones_of("Bell Keys").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Bell Keys")[0]),
              testkit::multisample_audio(set_.root / "LIVE_2024" / "BELLS003.KMP"));
}

// LIVE_2024 on the drive, opened in Edit my set and a Program renamed; the keyboard then saves the
// set again in place (another Program renamed, size and date kept). Saving the edited copy is refused
// once, in words whose advice works: the change taken back and made again, the copy carries both the
// keyboard's save and the edit.
TEST_P(SetsSavedAgainInPlace, AnEditOfASetSavedAgainIsRefusedOnceInWordsThatWork) {
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    date_all_back(set_.root);
    start();
    const std::int64_t bank = parse_pcg_inventory(set_.pcg).bank_maps.front().device_bank_id;
    const Json rename{{"op", Json{{"type", "renameObject"},
                                  {"params", Json{{"item", Json{{"kind", "Program"}, {"bank", bank}, {"slot", 3}}},
                                                  {"name", "Bell Tones"}}}}}};
    const fs::path folder = base_ / "Edited";
    fs::create_directories(folder);
    const auto save = [&] { return engine_.call("donor.edit_save", Json{{"folder", folder.string()}}); };
    engine_.result("donor.edit_open", Json{{"packageId", package_}});
    ASSERT_EQ(engine_.result("donor.edit_apply", rename)["applied"], true);
    rename_in_place(set_.pcg, "Vox Choir Pad", "Vox Choir PAD");

    const Json refused = save();
    EXPECT_FALSE(refused.value("ok", true)) << dump_json(refused).substr(0, 2000);
    EXPECT_EQ(refused.value("error", Json::object()).value("message", ""), std::string(EditMySet::DRIFT_MESSAGE));
    EXPECT_EQ(engine_.result("donor.edit_state")["driftMessage"], std::string(EditMySet::DRIFT_MESSAGE));

    const Json taken_back = engine_.call("donor.edit_remove", Json::object());
    EXPECT_TRUE(taken_back.value("ok", false)) << dump_json(taken_back).substr(0, 2000);
    ASSERT_EQ(engine_.result("donor.edit_apply", rename)["applied"], true);
    const Json saved = save();
    ASSERT_TRUE(saved.value("ok", false)) << dump_json(saved).substr(0, 2000);
    const std::string copy = testkit::read_file(saved["result"].value("pcgPath", ""));
    EXPECT_NE(copy.find("Vox Choir PAD"), std::string::npos);
    EXPECT_EQ(copy.find("Vox Choir Pad"), std::string::npos);
    EXPECT_NE(copy.find("Bell Tones"), std::string::npos);
    EXPECT_EQ(copy.find("Bell Keys"), std::string::npos);
}

// A set on the drive tidied, then saved again in place by the keyboard: the tidy's save is refused,
// and the set imported again is tidied and saved with the keyboard's save.
TEST_P(SetsSavedAgainInPlace, ATidyRefusedForASetSavedAgainIsSavedWithItOnceTheSetIsImportedAgain) {
    const testkit::SetFolder tidy = testkit::piano_set_folder(stick_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    date_all_back(tidy.root);
    launch();
    const std::string id = engine_.import(tidy.root);
    std::string name;
    for (const PcgBankMap& bank : parse_pcg_inventory(tidy.pcg).bank_maps)
        if (bank.device_bank_id == testkit::TIDY_SET_USER_A)
            for (const auto& slot : bank.slots)
                if (name.empty() && slot.name.size() >= 4 && slot.name.find_first_not_of(' ') != std::string::npos)
                    name = slot.name;
    ASSERT_FALSE(name.empty());
    std::string renamed = name;
    renamed[0] = renamed[0] == 'Q' ? 'Z' : 'Q';
    const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                    {"banks", Json::array({Json::array({"Program", testkit::TIDY_SET_USER_A})})}};
    const fs::path folder = base_ / "Tidied";
    fs::create_directories(folder);
    const auto tidied = [&](const std::string& package) {
        EXPECT_EQ(engine_.result("donor.tidy_apply", Json{{"packageId", package}, {"op", sort}})["applied"], true);
        return engine_.call("donor.tidy_save", Json{{"packageId", package}, {"folder", folder.string()}});
    };
    ASSERT_EQ(engine_.result("donor.tidy_apply", Json{{"packageId", id}, {"op", sort}})["applied"], true);
    rename_in_place(tidy.pcg, name, renamed);
    const Json refused = engine_.call("donor.tidy_save", Json{{"packageId", id}, {"folder", folder.string()}});
    EXPECT_FALSE(refused.value("ok", true)) << dump_json(refused).substr(0, 2000);
    EXPECT_EQ(refused.value("error", Json::object()).value("message", ""), std::string(set_tidying::DRIFT_MESSAGE));

    const std::string again = engine_.import(tidy.root);
    ASSERT_FALSE(again.empty());
    const Json saved = tidied(again);
    ASSERT_TRUE(saved.value("ok", false)) << dump_json(saved).substr(0, 2000);
    const std::string copy = testkit::read_file(saved["result"].value("pcgPath", ""));
    EXPECT_NE(copy.find(renamed), std::string::npos);
    EXPECT_EQ(copy.find(name), std::string::npos);
}

// A set on the stick, the stick pulled out and plugged in again: a FAT or exFAT drive numbers its
// folders afresh, and the set's folder is still read as the set imported.
TEST_P(SetsSavedAgainInPlace, ASetIsItsOwnOnceTheStickIsPluggedInAgain) {
    if (GetParam() == Drive::ThisDisk || GetParam() == Drive::AnsweringAsFat) GTEST_SKIP() << "no stick to plug in again";
    const testkit::SetFolder tidy = testkit::piano_set_folder(stick_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    launch();
    const std::string id = engine_.import(tidy.root);
    fs::create_directories(stick_ / "other");
    for (int file = 0; file < 8; ++file) testkit::write_file(stick_ / "other" / std::to_string(file), "");
    engine_.stop();
    unmount();
    mount();
    // Other entries looked at first take the numbers the set's folder had.
    for (const fs::directory_entry& entry : fs::directory_iterator(stick_ / "other")) (void)entry.status();
    launch();
    const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                    {"banks", Json::array({Json::array({"Program", testkit::TIDY_SET_USER_A})})}};
    const Json applied = engine_.call("donor.tidy_apply", Json{{"packageId", id}, {"op", sort}});
    EXPECT_TRUE(applied.value("ok", false)) << dump_json(applied).substr(0, 2000);
}

// A set on the drive whose Piano and Copy multisamples share LOW's audio: the doctor names that pair.
// The keyboard then saves Copy's HIGH2.KSF again in place with Piano's HIGH audio, its size and date
// kept: the doctor, asked again, reads it as it is now and names both pairs.
TEST_P(SetsSavedAgainInPlace, TheDoctorReadsASampleSavedAgainAsItIsNow) {
    const auto sample = [](int step) {
        testkit::KsfFixture made;
        made.audio = testkit::test_audio(96, step);
        return made;
    };
    testkit::SetFolderFixture fixture;
    fixture.name = "DOC";
    fixture.pcg_bytes = testkit::tidy_sample_pcg();
    testkit::MultisampleFixture piano;
    piano.samples = {{"LOW.KSF", sample(3)}, {"HIGH.KSF", sample(5)}};
    testkit::MultisampleFixture copy;
    copy.kmp_name = "Copy.KMP";
    copy.samples = {{"LOW2.KSF", sample(3)}, {"HIGH2.KSF", sample(11)}};
    fixture.multisamples = {piano, copy};
    const testkit::SetFolder doc = testkit::build_set_folder(stick_ / "sets", fixture);
    date_all_back(doc.root);
    launch();
    const std::string id = engine_.import(doc.root);
    const auto pairs = [&] {
        std::set<std::set<std::string>> out;
        const Json report = engine_.result("doctor.duplicates", Json{{"packageId", id}, {"across", false}});
        for (const Json& members : report["samples"]) {
            std::set<std::string> pair;
            for (const Json& member : members) pair.insert(member.value("sample", std::string()));
            out.insert(pair);
        }
        return out;
    };
    using Pairs = std::set<std::set<std::string>>;
    EXPECT_EQ(pairs(), (Pairs{{"DOC/Piano/LOW.KSF", "DOC/Copy/LOW2.KSF"}}));

    const fs::path high = doc.root / "DOC" / "Piano" / "HIGH.KSF";
    const fs::path high2 = doc.root / "DOC" / "Copy" / "HIGH2.KSF";
    const std::string now = testkit::read_file(high);
    ASSERT_EQ(now.size(), fs::file_size(high2));
    ASSERT_NE(now, testkit::read_file(high2));
    {
        std::fstream in_place(high2, std::ios::in | std::ios::out | std::ios::binary);
        in_place.write(now.data(), static_cast<std::streamsize>(now.size()));
    }
    date_back(high2);
    EXPECT_EQ(pairs(), (Pairs{{"DOC/Piano/LOW.KSF", "DOC/Copy/LOW2.KSF"}, {"DOC/Piano/HIGH.KSF", "DOC/Copy/HIGH2.KSF"}}));
}

// MINE as the keyboard saves it (bank_mix_sets' own set: USER-A an Init, My Lead, Inits; Set List
// 005 "Ballads" playing My Lead), with the sound `name` saved into USER-A's slot `slot` when given.
std::string mine_as_saved(std::optional<std::size_t> slot = std::nullopt, const std::string& name = {}) {
    constexpr PcgModel model = PcgModel::Duderu;
    PcgFixture pcg(model);
    auto& bank = pcg.program_bank(testkit::PcgIdentity::user(0)).count(16);
    for (std::size_t at = 0; at < 16; ++at) bank.object(at, testkit::pcg_init_program_record(model));
    bank.object(1, testkit::pcg_program_record(model, {.name = "My Lead"}));
    if (slot) bank.object(*slot, testkit::pcg_program_record(model, {.name = name, .fill_seed = 5}));
    pcg.combination_bank(testkit::PcgIdentity::user(0)).count(4);
    auto& sbk1 = pcg.sbk1(8).list_name(0, "Mine");
    auto& sdb1 = pcg.sdb1(8).list_name(0, "Mine");
    const int p = testkit::first_program_bank(pcg.bytes());
    sbk1.list_name(5, "Ballads").slot(5, 0, {.name = "My Lead", .bank = p, .patch = 1});
    sdb1.list_name(5, "Ballads").slot(5, 0, testkit::Sdb1Slot{"My Lead", {1, static_cast<std::uint8_t>(p), 1, 6}});
    return pcg.build().as_string();
}

// The user's own set MINE on the drive, imported with LIVE_2024; Add to my set ▸ MINE with Vox Choir
// Pad placed, and exported. The keyboard then saves a new sound into the very Init slot the package
// took, MINE.PCG rewritten in place at its size and date. The same engine lists that slot as the
// sound it is now, as an engine started afresh on its own data folder lists every slot, and the
// next export keeps the keyboard's sound and takes a slot that is free now.
TEST_P(SetsSavedAgainInPlace, ASlotTheKeyboardFilledIsASoundAndTheNextExportLeavesIt) {
    const testkit::BankMixSets made = testkit::bank_mix_sets(stick_ / "sets");
    ASSERT_EQ(testkit::read_file(made.mine.pcg), mine_as_saved());
    date_all_back(made.mine.root);
    const std::int64_t user_a = parse_pcg_inventory(made.mine.pcg).bank_maps.front().device_bank_id;
    using Slots = std::map<std::int64_t, std::pair<std::string, std::string>>;  // slot: name, condition
    const auto slots_of = [&](testkit::OwnerEngine& engine, const std::string& id) {
        Slots out;
        const Json listed = engine.result("donor.programs", Json::object({{"packageId", id}, {"includePlaceholders", true}}));
        for (const Json& item : listed["items"])
            if (item.value("deviceBankId", -1) == user_a)
                out[item.value("slot", -1)] = {item.value("name", std::string()), item.value("slotCondition", std::string())};
        return out;
    };
    const fs::path exports = base_ / "Exports";
    fs::create_directories(exports);
    const auto exported_slot = [&](const std::string& name, const std::string& program) -> std::int64_t {
        const Json reply =
            engine_.call("plexa.export", Json::object({{"outputRoot", exports.string()}, {"packageName", name}}));
        EXPECT_TRUE(reply.value("ok", false)) << dump_json(reply).substr(0, 2000);
        if (!reply.value("ok", false)) return -1;
        for (const PcgBankMap& bank : parse_pcg_inventory(exports / name / (name + ".PCG")).bank_maps)
            if (bank.object_type == "Program" && bank.device_bank_id == user_a)
                for (const auto& slot : bank.slots)
                    if (slot.name == program) return slot.index;
        return -1;
    };
    launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string mine = engine_.import(made.mine.root);
    const std::string live = engine_.import(made.live.root);
    const Slots before = slots_of(engine_, mine);
    ASSERT_EQ(before.at(1), (std::pair<std::string, std::string>("My Lead", "sound")));
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine}, {"intoSetList", "005"}}));
    engine_.result("plexa.place_object",
                   Json::object({{"packageId", live}, {"objectType", "Program"},
                                 {"deviceBankId", parse_pcg_inventory(made.live.pcg).bank_maps.front().device_bank_id},
                                 {"slot", 1}, {"targetSetList", "005"}, {"targetSlot", 1}}));
    // Where the keyboard's preview of Set List 005 says its slot 001 plays from.
    const auto planned = [&] {
        const Json preview = engine_.result("plexa.keyboard_preview", Json::object({{"targetSetList", "005"}}));
        return preview["slots"][1].value("number", std::int64_t{-1});
    };
    const std::int64_t taken = exported_slot("Gig", "Vox Choir Pad");
    ASSERT_GE(taken, 0);
    ASSERT_EQ(before.at(taken).second, "free");
    ASSERT_EQ(planned(), taken);

    const std::string saved = mine_as_saved(static_cast<std::size_t>(taken), "Kbd Strings");
    ASSERT_EQ(saved.size(), fs::file_size(made.mine.pcg));
    {
        std::fstream in_place(made.mine.pcg, std::ios::in | std::ios::out | std::ios::binary);
        in_place.write(saved.data(), static_cast<std::streamsize>(saved.size()));
    }
    date_back(made.mine.pcg);

    const Slots after = slots_of(engine_, mine);
    EXPECT_EQ(after.at(taken), (std::pair<std::string, std::string>("Kbd Strings", "sound")));
    {
        testkit::OwnerEngine fresh(base_ / "fresh");
        std::vector<std::string> environment = environment_;
        fresh.launch(environment);
        fresh.result("plexa.set_device", Json::object({{"device", "duderu"}}));
        EXPECT_EQ(slots_of(fresh, fresh.import(made.mine.root)), after);
    }

    const std::int64_t shown = planned();
    EXPECT_NE(shown, taken);
    const std::int64_t again = exported_slot("Gig2", "Vox Choir Pad");
    EXPECT_EQ(again, shown);
    EXPECT_GE(again, 0);
    EXPECT_NE(again, taken);
    if (again >= 0) EXPECT_EQ(after.at(again).second, "free");
    const std::string package = testkit::read_file(exports / "Gig2" / "Gig2.PCG");
    EXPECT_NE(package.find("Kbd Strings"), std::string::npos);
    // Started again on its data folder, the engine lists the slots as they are.
    engine_.stop();
    launch();
    EXPECT_EQ(slots_of(engine_, mine), after);
}

// A set whose USER-A holds My Lead, nine copies of an Init Program, then sounds; with `sounds`, the
// first of those copies saved over with sounds.
std::string own_inits_pcg(std::size_t sounds) {
    constexpr PcgModel model = PcgModel::Duderu;
    PcgFixture pcg(model);
    auto& bank = pcg.program_bank(testkit::PcgIdentity::user(0)).count(16);
    const auto sound = [&](const std::string& name) { return testkit::pcg_program_record(model, {.name = name, .fill_seed = 5}); };
    bank.object(0, sound("My Lead"));
    for (std::size_t slot = 1; slot < 10; ++slot)
        bank.object(slot, slot <= sounds ? sound("Kbd " + std::to_string(slot)) : testkit::pcg_init_program_record(model));
    for (std::size_t slot = 10; slot < 16; ++slot) bank.object(slot, sound("Pad " + std::to_string(slot)));
    pcg.combination_bank(testkit::PcgIdentity::user(0)).count(4);
    pcg.sbk1(8).list_name(0, "Own");
    return pcg.build().as_string();
}

// That set on the drive, imported: its nine copies are free slots, as the set holds its Init that
// often. The keyboard then saves two of them over with sounds in place (size and date kept): the
// seven left are too few to tell an Init from one edited, so they are listed as edited Inits, by
// the same engine, by one started again on its data folder (once an export of Pad 10 looked at the
// sets) and by one started afresh.
TEST_P(SetsSavedAgainInPlace, InitsTheSetHoldsLessOftenSinceItsSaveAreListedAsItIsNow) {
    testkit::SetFolderFixture fixture;
    fixture.name = "OWN";
    fixture.pcg_bytes = own_inits_pcg(0);
    const testkit::SetFolder own = testkit::build_set_folder(stick_ / "sets", fixture);
    date_all_back(own.root);
    const std::int64_t user_a = parse_pcg_inventory(own.pcg).bank_maps.front().device_bank_id;
    const auto conditions = [&](testkit::OwnerEngine& engine, const std::string& id) {
        std::map<std::int64_t, std::string> out;
        const Json listed = engine.result("donor.programs", Json::object({{"packageId", id}, {"includePlaceholders", true}}));
        for (const Json& item : listed["items"])
            if (item.value("deviceBankId", -1) == user_a) out[item.value("slot", -1)] = item.value("slotCondition", std::string());
        return out;
    };
    launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string id = engine_.import(own.root);
    engine_.result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"}, {"deviceBankId", user_a},
                                                      {"slot", 10}, {"targetSlot", 0}}));
    const std::map<std::int64_t, std::string> before = conditions(engine_, id);
    for (std::int64_t slot = 1; slot < 10; ++slot) ASSERT_EQ(before.at(slot), "free") << slot;

    const std::string saved = own_inits_pcg(2);
    ASSERT_EQ(saved.size(), fs::file_size(own.pcg));
    {
        std::fstream in_place(own.pcg, std::ios::in | std::ios::out | std::ios::binary);
        in_place.write(saved.data(), static_cast<std::streamsize>(saved.size()));
    }
    date_back(own.pcg);

    std::map<std::int64_t, std::string> now{{0, "sound"}, {1, "sound"}, {2, "sound"}};
    for (std::int64_t slot = 3; slot < 10; ++slot) now[slot] = "editedInit";
    for (std::int64_t slot = 10; slot < 16; ++slot) now[slot] = "sound";
    EXPECT_EQ(conditions(engine_, id), now) << "the engine that imported it";
    engine_.stop();
    launch();
    // Its first export takes back what the import noted of each set, where the set is as noted; this
    // one refuses the set saved again.
    const fs::path exports = base_ / "Exports";
    fs::create_directories(exports);
    const Json exported =
        engine_.call("plexa.export", Json::object({{"outputRoot", exports.string()}, {"packageName", "Gig"}}));
    EXPECT_NE(exported.value("error", Json::object()).value("message", std::string()).find(
                  "The set 'OWN' was saved again since you imported it: OWN.PCG is no longer what your sounds came from."),
              std::string::npos)
        << dump_json(exported).substr(0, 2000);
    EXPECT_EQ(conditions(engine_, id), now) << "started again";
    testkit::OwnerEngine fresh(base_ / "fresh");
    fresh.launch(environment_);
    fresh.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    EXPECT_EQ(conditions(fresh, fresh.import(own.root)), now) << "started afresh";
}

INSTANTIATE_TEST_SUITE_P(Drives, SetsSavedAgainInPlace,
                         ::testing::Values(Drive::AnsweringAsFat, Drive::Fat32, Drive::Exfat, Drive::ThisDisk), drive_name);

// A stick of its own size: exFAT through FUSE, small enough to be filled.
class SmallStick : public UsbStickExport {
protected:
    SmallStick() { image_size_ = "24M"; }
    // Every byte of the files below `folder`.
    static std::uint64_t bytes_below(const fs::path& folder) {
        std::uint64_t total = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) total += entry.file_size();
        return total;
    }
    static std::uint64_t free_on(const fs::path& folder) {
        struct statfs info {};
        EXPECT_EQ(::statfs(folder.c_str(), &info), 0);
        return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_bsize);
    }
    // Fills the stick with a file of the user's until `left` bytes are free, about.
    void leave_free(std::uint64_t left) {
        const std::uint64_t now = free_on(stick_);
        ASSERT_GT(now, left);
        std::string block(1 << 16, 'u');
        std::FILE* file = std::fopen((stick_ / "filler.bin").c_str(), "ab");
        ASSERT_NE(file, nullptr);
        for (std::uint64_t written = 0; written + block.size() <= now - left; written += block.size())
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
        std::fclose(file);
    }
    // Keys placed in slot 000 of a new set, the engine started with `more` in its environment: a
    // sound playing a multisample of about 5 MB of the set's own bank, beside eight Program banks
    // of Init Programs that nothing plays. The set.
    testkit::SetFolder big_keys_placed(std::vector<std::string> more = {}) {
        testkit::BankedMultisample keys = testkit::KEYS_MULTISAMPLE;
        keys.frames = std::size_t{5} << 19;
        PcgFixture pcg(PcgModel::Nautilus);
        auto& programs = pcg.program_bank(testkit::PcgIdentity::user(0)).count(8);
        programs.object(0, testkit::pcg_init_program_record(PcgModel::Nautilus));
        testkit::PcgProgramRecord record{.name = "Big Keys"};
        record.drum_track = {{0, 6}};
        record.hd1_zones.push_back({1, 0, 1, testkit::pcg_user_bank_field(testkit::KEYS_SET_BANK), 7});
        programs.object(1, testkit::pcg_program_record(PcgModel::Nautilus, record));
        for (int bank = 1; bank <= 8; ++bank) {
            auto& filler = pcg.program_bank(testkit::PcgIdentity::user(bank)).count(128);
            for (std::size_t slot = 0; slot < 128; ++slot)
                filler.object(slot, testkit::pcg_init_program_record(PcgModel::Nautilus));
        }
        pcg.combination_bank(testkit::PcgIdentity::user(0)).count(4).name(3, "Init Combination");
        pcg.sbk1(1).list_name(0, "Keys");
        pcg.sdb1(1).list_name(0, "Keys");
        const testkit::SetFolder set =
            testkit::banked_donor_set(base_ / "sets", "Keys", testkit::KEYS_SET_BANK, {keys}, pcg.build().as_string());
        fs::create_directories(out());
        launch(std::move(more));
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        const std::string package = engine_.import(set.root);
        engine_.result("plexa.place_object",
                       Json::object({{"packageId", package}, {"objectType", "Program"},
                                     {"deviceBankId", testkit::first_program_bank(read_file_bytes(set.pcg))},
                                     {"slot", 1}, {"targetSlot", 0}}));
        return set;
    }
    // The set exported into a folder on this computer: the package's bytes.
    std::uint64_t package_bytes() {
        const fs::path local = base_ / "local";
        fs::create_directories(local);
        const Json exported =
            engine_.call("plexa.export", Json::object({{"outputRoot", local.string()}, {"packageName", "Gig"}}));
        EXPECT_EQ(exported["ok"], true) << dump_json(exported);
        return bytes_below(local / "Gig");
    }
};

// A stick whose free space lies between the package's size and three times it takes the package;
// one with less room than the package refuses it before anything is written, in words.
TEST_P(SmallStick, AStickWithRoomForThePackageTakesIt) {
    start_with_live_set();
    const std::uint64_t package = package_bytes();
    ASSERT_GT(package, 0u);
    leave_free(package * 27 / 10);
    const std::uint64_t room = free_on(stick_);
    ASSERT_GT(room, package);
    ASSERT_LT(room, 3 * package);
    const Json exported = export_as("Gig");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported) << " (package " << package << " bytes, free " << room << ")";
    expect_clean("an export onto a stick with room for it");

    const auto before = stick_snapshot(out());
    leave_free(package / 2);
    const Json refused = export_as("Other");
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_TRUE(refused["error"]["message"].get<std::string>().starts_with(
        "There is not enough free space in " + out().string() + " for your new set: it needs "))
        << dump_json(refused);
    EXPECT_EQ(stick_snapshot(out()), before);

    // The checks asked for that folder say the export's own refusal, and write nothing there;
    // asked for no folder they cannot know its room.
    const auto room_refusals = [](const Json& checks) {
        std::vector<std::string> said;
        for (const Json& finding : checks["findings"])
            if (finding["level"] == "error" &&
                finding["message"].get<std::string>().starts_with("There is not enough free space in "))
                said.push_back(finding["message"].get<std::string>());
        return said;
    };
    const Json checked = engine_.result("validation.run", Json::object({{"outputRoot", out().string()}}));
    EXPECT_EQ(room_refusals(checked), std::vector<std::string>{refused["error"]["message"].get<std::string>()})
        << dump_json(checked);
    EXPECT_EQ(checked["exportRefused"], true) << dump_json(checked);
    EXPECT_EQ(stick_snapshot(out()), before);
    EXPECT_TRUE(room_refusals(engine_.result("validation.run")).empty());
    // The folder question before an export says it too, before Export is pressed.
    const Json folder = engine_.result("plexa.export_folder", Json::object({{"outputRoot", out().string()}, {"packageName", "Other"}}));
    EXPECT_EQ(folder["refusal"], refused["error"]["message"]) << dump_json(folder);
    EXPECT_EQ(stick_snapshot(out()), before);
}

// The free space an export asks is what its package takes on the stick (each file and folder in
// whole clusters, the .PCG once) and at most the margin the README names beyond it (17 clusters
// and 256 KB, and half a megabyte for the sentence's rounding), for packages of one and of three
// sounds.
TEST_P(SmallStick, TheFreeSpaceAskedIsWhatThePackageTakes) {
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    fs::create_directories(out());
    launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    package_ = engine_.import(set_.root);
    const std::int64_t bank = parse_pcg_inventory(set_.pcg).bank_maps.front().device_bank_id;
    struct statfs drive {};
    ASSERT_EQ(::statfs(stick_.c_str(), &drive), 0);
    const std::uint64_t cluster = static_cast<std::uint64_t>(drive.f_bsize);
    const auto in_clusters = [cluster](std::uint64_t bytes) { return (bytes + cluster - 1) / cluster * cluster; };
    int placed = 0;
    for (const int sounds : {1, 3}) {
        SCOPED_TRACE(std::to_string(sounds) + " sound(s)");
        for (; placed < sounds; ++placed)
            engine_.result("plexa.place_object", Json::object({{"packageId", package_}, {"objectType", "Program"},
                                                              {"deviceBankId", bank}, {"slot", placed + 1},
                                                              {"targetSlot", placed}}));
        const fs::path local = base_ / ("local" + std::to_string(sounds));
        fs::create_directories(local);
        ASSERT_EQ(engine_.call("plexa.export", Json::object({{"outputRoot", local.string()}, {"packageName", "Gig"}}))["ok"],
                  true);
        std::uint64_t takes = cluster;  // the package's folder
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(local / "Gig"))
            takes += entry.is_directory() ? cluster : in_clusters(entry.file_size());
        fs::remove(stick_ / "filler.bin");
        leave_free(takes / 2);
        const auto before = stick_snapshot(out());
        const Json refused = export_as("Gig");
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        const std::string message = refused["error"]["message"];
        const std::string lead = "There is not enough free space in " + out().string() + " for your new set: it needs ";
        ASSERT_TRUE(message.starts_with(lead)) << message;
        // A tenth of a kilobyte or megabyte of 2^10 or 2^20 bytes, or bytes where the two sizes would
        // read alike.
        const std::size_t space = message.find(' ', lead.size());
        ASSERT_NE(space, std::string::npos) << message;
        const std::string figure = message.substr(lead.size(), space - lead.size());
        const std::string word = message.substr(space + 1, message.find(' ', space + 1) - space - 1);
        const std::map<std::string, double> units{{"bytes", 1.0}, {"KB", 1024.0}, {"MB", 1024.0 * 1024.0}};
        ASSERT_TRUE(units.contains(word)) << message;
        const double megabyte = units.at(word);
        const double rounding = word == "bytes" ? 0.0 : 0.05;
        const double asked = std::stod(figure);
        EXPECT_GE(asked + rounding, static_cast<double>(takes) / megabyte)
            << message << " (the package takes " << takes << " bytes)";
        EXPECT_LE(asked - rounding, static_cast<double>(takes + 17 * cluster + (256u << 10)) / megabyte)
            << message << " (the package takes " << takes << " bytes)";
        EXPECT_EQ(stick_snapshot(out()), before);
    }
}

// A stick with a tenth more room than the package takes on it (each file and folder in whole
// clusters) takes it: the .PCG counts at its size as written, the banks nothing plays left out,
// where its base would ask more than that tenth again.
TEST_P(SmallStick, AStickWithATenthMoreRoomThanThePackageTakesIt) {
    const testkit::SetFolder set = big_keys_placed();
    const fs::path local = base_ / "local";
    fs::create_directories(local);
    ASSERT_EQ(engine_.call("plexa.export", Json::object({{"outputRoot", local.string()}, {"packageName", "Gig"}}))["ok"], true);
    struct statfs drive {};
    ASSERT_EQ(::statfs(stick_.c_str(), &drive), 0);
    const std::uint64_t cluster = static_cast<std::uint64_t>(drive.f_bsize);
    const auto in_clusters = [cluster](std::uint64_t bytes) { return (bytes + cluster - 1) / cluster * cluster; };
    std::uint64_t takes = cluster;  // the package's folder
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(local / "Gig"))
        takes += entry.is_directory() ? cluster : in_clusters(entry.file_size());
    const Json manifest = parse_json(testkit::read_file(local / "Gig" / "manifest.json"));
    ASSERT_EQ(manifest["base"]["pruned"], true) << dump_json(manifest["base"]);
    const std::uint64_t base = fs::file_size(manifest["base"]["path"].get<std::string>());
    ASSERT_GT(in_clusters(base), in_clusters(fs::file_size(local / "Gig" / "Gig.PCG")) + takes / 10);

    // Filled to the cluster: a tenth more than the package takes is free, no more.
    const std::uint64_t room = takes * 11 / 10 / cluster * cluster;
    const std::uint64_t now = free_on(stick_);
    ASSERT_GT(now, room);
    {
        std::ofstream filler(stick_ / "filler.bin", std::ios::binary);
        const std::string block(cluster, 'u');
        for (std::uint64_t written = 0; written < now - room; written += cluster) filler.write(block.data(), block.size());
        ASSERT_TRUE(filler.good());
    }
    ASSERT_LE(free_on(stick_), room);
    ASSERT_GE(free_on(stick_), takes);
    const Json exported = export_as("Gig");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported) << " (the package takes " << takes << " bytes, free "
                                    << free_on(stick_) << ")";
    EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out() / "Gig" / "Gig.PCG"))).problems, std::vector<std::string>{});
    const testkit::PackageRead read = testkit::read_package(out() / "Gig", "Gig", PcgModel::Nautilus);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    ASSERT_EQ(read.zones_of("Big Keys").size(), 1u);
    EXPECT_EQ(read.audio_of(read.zones_of("Big Keys")[0]), testkit::multisample_audio(set.root / "Keys" / "Keys_007.KMP"));
}

// The stick filled up by another program while the export writes its .PCG, the samples on it
// already: the export says the disk filled up, and its staging folder with those samples is gone
// by its answer, within a second of the write that failed.
TEST_P(SmallStick, AStickFilledWhileThePcgIsWrittenLeavesNothingWithinASecond) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_WRITE";
    big_keys_placed({"QUORVEX_PAUSE_WRITE=Gig.PCG"});
    std::chrono::steady_clock::time_point filled;
    const auto [reply, stopped] = engine_.call_held("plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Gig"}}), [&] {
        ASSERT_FALSE(stick_hidden(out()).empty()) << "the staging folder holds the samples";
        std::ofstream filler(stick_ / "filler.bin", std::ios::binary);
        const std::string block(1 << 16, 'u');
        while (filler.write(block.data(), block.size())) {
        }
        filled = std::chrono::steady_clock::now();
    });
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(stopped) << dump_json(reply);
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_EQ(reply["error"]["type"], "NotEnoughSpace") << dump_json(reply);
    EXPECT_NE(reply["error"]["message"].get<std::string>().find("the disk filled up while it was written"), std::string::npos)
        << dump_json(reply);
    EXPECT_LT(answered - filled, std::chrono::seconds(1));
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(out() / "Gig"));
}

// The drive's FUSE process ended while an export wrote (as a stick pulled out answers): the
// export says the drive went away or stopped answering and that the earlier package is kept, and
// the stick, mounted again, holds that package whole, and after the next start nothing else.
TEST_P(SmallStick, ADriveThatGoesAwayDuringAnExportIsToldInWordsAndWhatItBeganGoesOnceItIsBack) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_WRITE";
    const std::string manifest = exported_then_started_with("Gig", "QUORVEX_PAUSE_WRITE=README_LOAD_INSTRUCTIONS.txt");
    const DriveGone gone = drive_gone_while_held([&] { return export_as("Gig"); });
    const Json& reply = gone.reply;
    ASSERT_TRUE(gone.held) << "the export did not stop as it wrote";
    ASSERT_GT(gone.fuse, 0);
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_EQ(reply["error"]["message"],
              "The drive of " + out().string() + " went away or stopped answering while your new set was written (it "
              "may have been pulled out), so your new set was not exported. Your earlier package 'Gig' was kept. Plug "
              "the drive in again, then export again.");
    engine_.result("plexa.export_told");  // the app showed the reply
    engine_.stop();
    unmount();
    mount();
    EXPECT_EQ(testkit::read_file(out() / "Gig" / "manifest.json"), manifest);
    EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out() / "Gig" / "Gig.PCG"))).problems, std::vector<std::string>{});
    // What the export had begun on the stick stays there until the stick is back; the next start
    // finds it back and removes it, telling no export stopped (the reply told how it ended).
    EXPECT_NE(stick_hidden(out()), std::vector<std::string>{});
    start();
    const Json told = engine_.result("engine.info");
    EXPECT_FALSE(told.contains("stoppedExport")) << dump_json(told);
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    EXPECT_EQ(testkit::read_file(out() / "Gig" / "manifest.json"), manifest);
}

// The drive's FUSE process ended as the earlier package, set aside under its hidden name, is
// removed once the new one has its name: the export is no export left settled, so once the stick is
// mounted again the next start sweeps what the removal left, though the app told the reply.
TEST_P(SmallStick, ADriveThatGoesAwayAsTheReplacedPackageIsRemovedLeavesNothingOnceItIsBack) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_REMOVE";
    (void)exported_then_started_with("Gig", "QUORVEX_PAUSE_REMOVE=.Gig.replaced-");
    const DriveGone gone = drive_gone_while_held([&] { return export_as("Gig"); });
    ASSERT_TRUE(gone.held) << "the export did not stop as it removed the earlier package";
    ASSERT_GT(gone.fuse, 0);
    const Json record = parse_json(testkit::read_file(engine_.data() / "last-export.json"));
    EXPECT_EQ(record.value("underWay", Json()).value("settled", true), false) << dump_json(record);
    engine_.result("plexa.export_told");  // the app showed the reply
    engine_.stop();
    unmount();
    mount();
    EXPECT_NE(stick_hidden(out()), std::vector<std::string>{});
    start();
    engine_.result("engine.info");
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    EXPECT_EQ(testkit::read_package(out() / "Gig", "Gig", PcgModel::Duderu).problems, std::vector<std::string>{});
}

// The drive's FUSE process ended as the export tried how the drive renames a folder (its trial
// folder made, the name it is renamed to taken): the export says the drive went away, and once the
// stick is mounted again the next start removes the trial's folders by their recorded names.
TEST_P(SmallStick, ADriveThatGoesAwayAsItsRenameIsTriedLeavesNoTrialOnceItIsBack) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_NO_REPLACE";
    const std::string manifest = exported_then_started_with("Gig", "QUORVEX_PAUSE_NO_REPLACE=.plexa-rename-trial-");
    const DriveGone gone = drive_gone_while_held([&] { return export_as("Gig"); });
    const Json& reply = gone.reply;
    ASSERT_TRUE(gone.held) << "the export did not stop at its rename trial";
    ASSERT_GT(gone.fuse, 0);
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_NE(reply["error"]["message"].get<std::string>().find("went away or stopped answering"), std::string::npos)
        << dump_json(reply);
    engine_.stop();
    unmount();
    mount();
    EXPECT_NE(stick_hidden(out()), std::vector<std::string>{});
    start();
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    EXPECT_EQ(testkit::read_file(out() / "Gig" / "manifest.json"), manifest);
}

// The drive's FUSE process ended as an export or a save wrote there, at each moment it leaves
// something of its own on the stick (the package's staging folder, the drive's rename trial, a
// tidy or an edit save's hidden stage, a project file's temporary), then the stick mounted again at
// its folder: the next request removes what was left, whether the engine kept running while the
// stick was away or was started while it was away (a start that could not reach the stick), and
// the earlier package stands whole.
TEST_P(SmallStick, WhatADriveGoneMidRequestKeptGoesAtTheNextRequestOnceItIsBack) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hooks";
    start_with_live_set();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    const std::string manifest = testkit::read_file(out() / "Gig" / "manifest.json");
    const testkit::SetFolder tidy = testkit::piano_set_folder(base_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    const std::string tidy_id = import_tidied(tidy);
    const testkit::SetFolder mine = testkit::piano_set_folder(base_ / "sets", "MYSET", stick_save_all_pcg());
    (void)import_edited(mine);
    enum class Request { Export, TidySave, EditSave, ProjectSave };
    const struct {
        const char* what;
        std::string hook;
        Request request;
        std::string told = "went away or stopped answering";
    } moments[] = {
        {"an export as it writes its package", "QUORVEX_PAUSE_WRITE=README_LOAD_INSTRUCTIONS.txt", Request::Export},
        {"an export as it tries how the drive renames", "QUORVEX_PAUSE_NO_REPLACE=.plexa-rename-trial-", Request::Export},
        {"an export as it sets the earlier package aside", "QUORVEX_PAUSE_NO_REPLACE=.Gig.replaced-", Request::Export},

        {"a tidy save as it writes its copy", "QUORVEX_PAUSE_WRITE=" + tidy.pcg.stem().string() + "_TIDY.PCG",
         Request::TidySave},
        {"a tidy save as its copy takes its name", "QUORVEX_PAUSE_NO_REPLACE=" + tidy.pcg.stem().string() + "_TIDY.PCG",
         Request::TidySave},
        {"an edit save as it writes its copy", "QUORVEX_PAUSE_WRITE=MYSET_EDITED.PCG", Request::EditSave},
        {"a Save As of the project as its temporary is written", "QUORVEX_PAUSE_TEMPORARY=.Mine.psproj.", Request::ProjectSave,
         "Check that the drive is connected"}};
    const auto before = stick_snapshot(stick_);
    // The engine running on, started again while the stick is away, or started again once it is back.
    enum class Then { RunsOn, StartedWhileAway, StartedOnceBack };
    for (const auto& moment : moments)
        for (const Then then : {Then::RunsOn, Then::StartedWhileAway, Then::StartedOnceBack}) {
            SCOPED_TRACE(std::string(moment.what) + (then == Then::StartedWhileAway  ? ", the engine started while the stick was away"
                                                     : then == Then::StartedOnceBack ? ", the engine started once the stick was back"
                                                                                     : ""));
            engine_.stop();
            launch({moment.hook});
            const DriveGone gone = drive_gone_while_held([&] {
                switch (moment.request) {
                    case Request::TidySave:
                        return engine_.call("donor.tidy_save", Json{{"packageId", tidy_id}, {"folder", stick_.string()}});
                    case Request::EditSave: return engine_.call("donor.edit_save", Json{{"folder", stick_.string()}});
                    case Request::ProjectSave:
                        return engine_.call("plexa.save_as", Json::object({{"path", (stick_ / "Mine.psproj").string()},
                                                                           {"overwrite", true}}));
                    case Request::Export: break;
                }
                return export_as("Gig");
            });
            ASSERT_TRUE(gone.held) << "the request did not stop at its pause: " << dump_json(gone.reply);
            ASSERT_GT(gone.fuse, 0);
            ASSERT_EQ(gone.reply["ok"], false) << dump_json(gone.reply);
            EXPECT_NE(gone.reply["error"]["message"].get<std::string>().find(moment.told), std::string::npos)
                << dump_json(gone.reply);
            if (then != Then::RunsOn) engine_.stop();
            unmount();
            if (then == Then::StartedWhileAway) {
                launch();
                EXPECT_EQ(engine_.call("engine.info")["ok"], true);
            }
            mount();
            EXPECT_NE(stick_hidden(stick_), std::vector<std::string>{}) << "the drive gone left nothing to sweep";
            // Started, the window first asks what the engine is, as it does at every start.
            if (then == Then::StartedOnceBack) {
                launch();
                EXPECT_EQ(engine_.call("engine.info")["ok"], true);
            }
            // A request that does not touch the stick finds it back.
            EXPECT_EQ(engine_.call("plexa.state")["ok"], true);
            EXPECT_EQ(stick_snapshot(stick_), before);
        }
}

INSTANTIATE_TEST_SUITE_P(Drives, SmallStick, ::testing::Values(Drive::Exfat), drive_name);

// The stick unmounted lazily (umount -l, as a desktop does for a stick pulled out): its mount point
// stays behind as an empty folder of the computer's own disk. An export sent for the folder the
// user chose writes nothing into that empty folder and says the drive went away; one under way as
// it goes is told so too, never "complete", and nothing of it stays on the stick.
class PulledStick : public UsbStickExport {
protected:
    void pull() {
        ASSERT_EQ(stick_run("umount -l " + stick_quoted(stick_)), 0);
        mounted_ = false;
    }
    Json export_into(const fs::path& folder, const std::string& name) {
        return engine_.call("plexa.export", Json::object({{"outputRoot", folder.string()}, {"packageName", name}}));
    }
    std::string gone_words(const fs::path& folder) const {
        return "The drive of " + folder.string() + " went away or stopped answering while your new set was written (it "
               "may have been pulled out), so your new set was not exported. Plug the drive in again, then export again.";
    }
    // The stick's driver ended as the earlier package of "Pull" goes under its hidden name, then
    // plugged in again: the next export finishes the removal, or the next start when `then_started`.
    void pull_as_the_earlier_package_goes(bool then_started) {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can end the stick's driver";
        if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_REMOVE";
        exported_then_started_with("Pull", "QUORVEX_PAUSE_REMOVE=.Pull.replaced-");
        fs::path hidden;
        const auto [reply, stopped] = engine_.call_held(
            "plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Pull"}}), [&] {
                for (const fs::directory_entry& entry : fs::directory_iterator(out()))
                    if (entry.path().filename().string().starts_with(".Pull.replaced-")) hidden = entry.path();
                const int fuse = fuse_process();
                ASSERT_GT(fuse, 0);
                end_driver(fuse);
            });
        ASSERT_TRUE(stopped) << dump_json(reply);
        ASSERT_FALSE(hidden.empty());
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        EXPECT_EQ(reply["result"]["replacedNote"],
                  "Your earlier package 'Pull' could not be removed yet: it stays in the hidden folder \"" +
                      hidden.string() +
                      "\", and the next export here or the next start of Plexa Studio finishes removing it.");
        engine_.stop();
        if (mounted_) unmount();
        fs::create_directories(stick_);
        mount();
        ASSERT_TRUE(fs::is_directory(hidden));
        if (then_started) {
            const auto written = stick_snapshot(out() / "Pull");
            launch();
            EXPECT_EQ(engine_.call("engine.info")["ok"], true);
            engine_.stop();
            EXPECT_FALSE(fs::exists(hidden));
            EXPECT_EQ(stick_snapshot(out() / "Pull"), written);
        } else {
            start();
            ASSERT_EQ(export_as("Pull")["ok"], true);
        }
        EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
        EXPECT_EQ(testkit::read_package(out() / "Pull", "Pull", PcgModel::Duderu).problems, std::vector<std::string>{});
    }
};

TEST_P(PulledStick, AStickPulledBeforeTheExportIsToldAsADriveGoneAndNothingIsWrittenOnTheComputer) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount the stick lazily";
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start();
    const Json told = engine_.result("plexa.export_folder",
                                     Json::object({{"outputRoot", stick_.string()}, {"packageName", "Pull"}}));
    ASSERT_EQ(told["opened"], true) << dump_json(told);
    pull();
    ASSERT_TRUE(fs::is_empty(stick_));
    const Json refused = export_into(stick_, "Pull");
    ASSERT_EQ(refused["ok"], false) << dump_json(refused);
    EXPECT_EQ(refused["error"]["message"],
              "The output folder " + stick_.string() + " is not the folder you chose any more: its drive went away (it may "
              "have been pulled out), so your new set was not exported and nothing was written. Plug the drive in "
              "again, then export again.");
    EXPECT_TRUE(fs::is_empty(stick_)) << "nothing on the computer's own disk";
    // The folder the question answers for now is another: asked again, the export goes there.
    const Json again = engine_.result("plexa.export_folder",
                                      Json::object({{"outputRoot", stick_.string()}, {"packageName", "Pull"}}));
    ASSERT_EQ(again["opened"], true) << dump_json(again);
    EXPECT_EQ(export_into(stick_, "Pull")["ok"], true);
    EXPECT_TRUE(fs::is_regular_file(stick_ / "Pull" / "Pull.PCG"));
}

TEST_P(PulledStick, AStickPulledDuringTheExportIsNeverAnExportComplete) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount the stick lazily";
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_WRITE";
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    start({"QUORVEX_PAUSE_WRITE=README_LOAD_INSTRUCTIONS.txt"});
    const Json told = engine_.result("plexa.export_folder",
                                     Json::object({{"outputRoot", stick_.string()}, {"packageName", "Pull"}}));
    const auto [reply, stopped] = engine_.call_held(
        "plexa.export",
        Json::object({{"outputRoot", stick_.string()}, {"packageName", "Pull"}}),
        [&] { pull(); });
    ASSERT_TRUE(stopped) << dump_json(reply);
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    EXPECT_EQ(reply["error"]["message"], gone_words(stick_));
    EXPECT_TRUE(fs::is_empty(stick_)) << "nothing on the computer's own disk";
    engine_.stop();
    // The FUSE drive lets go once nothing holds it; mounted again, it holds nothing of the export.
    for (int attempt = 0; attempt < 50 && fuse_process() > 0; ++attempt) ::usleep(100000);
    mount();
    EXPECT_EQ(stick_hidden(stick_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(stick_ / "Pull"));
}

// The stick pulled (umount -l) just as the new package takes its earlier one's name: the package
// was whole by then, so the export is done, told with a note that the drive went away; the earlier
// package goes as after any export over it and the last export's record names the new one. Mounted
// again, the stick holds the new package whole and nothing hidden.
TEST_P(PulledStick, AStickPulledAsThePackageTakesItsNameIsAnExportDoneWithANote) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount the stick lazily";
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_RENAME";
    const std::string earlier = exported_then_started_with("Pull", "QUORVEX_PAUSE_RENAME=.Pull.partial-");
    const auto [reply, stopped] = engine_.call_held(
        "plexa.export", Json::object({{"outputRoot", out().string()}, {"packageName", "Pull"}}), [&] { pull(); });
    ASSERT_TRUE(stopped) << dump_json(reply);
    ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    EXPECT_EQ(reply["result"]["replacedEarlier"], true);
    EXPECT_EQ(reply["result"]["outputPath"], (out() / "Pull").string());
    const std::string note = "The output folder " + out().string() +
                             " went away or was moved just after your new set was exported into it (its drive may have "
                             "been pulled out); the package 'Pull' was whole by then. Plug the drive in again, or look "
                             "where the folder went, to find it.";
    EXPECT_NE(std::find(reply["result"]["warnings"].begin(), reply["result"]["warnings"].end(), Json(note)),
              reply["result"]["warnings"].end())
        << dump_json(reply["result"]["warnings"]);
    engine_.result("plexa.export_told");
    engine_.stop();
    // Recorded as written, the mark of the export under way gone once the reply was told (the
    // app's proposal of the next export vouches for the record once the stick is back).
    const Json record = parse_json(testkit::read_file(engine_.data() / "last-export.json"));
    EXPECT_EQ(record.value("path", Json()), (out() / "Pull").string()) << dump_json(record);
    EXPECT_FALSE(record.contains("underWay")) << dump_json(record);
    for (int attempt = 0; attempt < 50 && fuse_process() > 0; ++attempt) ::usleep(100000);
    mount();
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    EXPECT_NE(testkit::read_file(out() / "Pull" / "manifest.json"), earlier);
    EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out() / "Pull" / "Pull.PCG"))).problems, std::vector<std::string>{});
    EXPECT_EQ(testkit::read_package(out() / "Pull", "Pull", PcgModel::Duderu).problems, std::vector<std::string>{});
}

// The stick's driver ends (the stick pulled out) while the earlier package is removed under its
// hidden name: the reply never tells it as replaced, but where it stays and that it is removed
// later. Plugged in again, the next export finishes its removal, or the next start (no export
// asked), which leaves the new package as the export wrote it.
TEST_P(PulledStick, AStickGoneWhileTheEarlierPackageIsRemovedIsToldAsNotRemovedYet) {
    pull_as_the_earlier_package_goes(false);
}

TEST_P(PulledStick, AnEarlierPackageLeftHiddenByAStickGoneIsRemovedAtTheNextStart) {
    pull_as_the_earlier_package_goes(true);
}

INSTANTIATE_TEST_SUITE_P(Drives, PulledStick, ::testing::Values(Drive::Exfat), drive_name);

// A set imported from the stick, the stick then pulled out: its driver ended (the mount answers
// nothing), unmounted with its mount folder left behind, or that folder removed too. Placing a
// sound of the set, the checks and an export onto the computer's own disk each name the set whose
// drive is gone, never the set as deleted nor a bank missing from it, and write nothing. Plugged in
// again, the set is its own and the export goes ahead.
class SetOnAPulledStick : public UsbStickExport {};

TEST_P(SetOnAPulledStick, EachRequestOnTheSetNamesTheSetWhoseDriveIsGone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount the stick lazily";
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    start();
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const std::int64_t bank = parse_pcg_inventory(set_.pcg).bank_maps.front().device_bank_id;
    const std::string gone = "The drive that holds your set 'LIVE_2024' (" + set_.root.string() +
                             ") is not connected (it may have been pulled out)";
    const auto pulled = [&](const std::string& how) {
        if (how == "its driver ended") {
            const int fuse = fuse_process();
            ASSERT_GT(fuse, 0);
            end_driver(fuse);
            return;
        }
        ASSERT_EQ(stick_run("umount -l " + stick_quoted(stick_)), 0);
        mounted_ = false;
        if (how == "its mount folder removed") fs::remove(stick_);
    };
    for (const std::string how : {"its driver ended", "unmounted, its mount folder left", "its mount folder removed"}) {
        SCOPED_TRACE(how);
        pulled(how);
        const Json placed = engine_.call("plexa.place_object", Json::object({{"packageId", package_}, {"objectType", "Program"},
                                                                             {"deviceBankId", bank}, {"slot", 1}, {"targetSlot", 5}}));
        ASSERT_EQ(placed["ok"], false) << dump_json(placed);
        EXPECT_EQ(placed["error"]["message"], gone + ", so nothing was placed. Plug it in again, then try again.");
        const Json checked = engine_.result("validation.run");
        bool told = false;
        for (const Json& finding : checked["findings"])
            told = told || (finding["check"] == "Set's drive not connected" &&
                            finding["message"] == gone + ". Plug it in again, then run the checks again.");
        EXPECT_TRUE(told) << dump_json(checked).substr(0, 3000);
        const Json refused = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_NE(refused["error"]["message"].get<std::string>().find(gone + ". Plug it in again, then try again."),
                  std::string::npos)
            << dump_json(refused);
        EXPECT_TRUE(fs::is_empty(out));
        // Plugged in again.
        if (mounted_) unmount();
        fs::create_directories(stick_);
        mount();
    }
    const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(testkit::read_package(out / "Gig", "Gig", PcgModel::Duderu).problems, std::vector<std::string>{});
}


// The stick pulled out while the export copies the set's sample from it (the engine held as it
// starts to read the sample, the stick's driver ended meanwhile): no way leads into the set's
// folder any more, and the refusal still names the set whose drive is gone, never the drive of
// the output folder, which is on the computer's own disk.
TEST_P(SetOnAPulledStick, ASetsStickPulledOutAsItsSampleIsCopiedIsNamedNotTheOutputDrive) {
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    set_ = testkit::bank_mix_sets(stick_ / "sets").live;
    start();
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const fs::path sample = set_.root / "LIVE_2024" / "VOX_C001" / "VOXC_C3.KSF";
    ASSERT_TRUE(fs::is_regular_file(sample));
    const std::string calls = "read,pread64,copy_file_range,sendfile";
    std::vector<std::string> args = {strace, "-f", "-qq", "-P", sample.string(), "-e", "trace=" + calls,
                                     "-e", "inject=" + calls + ":signal=SIGSTOP:when=1", "-o", "/dev/null",
                                     "-p", std::to_string(engine_.pid())};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ASSERT_GT(tracer, 0);
    const std::string status = "/proc/" + std::to_string(engine_.pid()) + "/status";
    bool attached = false;
    for (int i = 0; i < 200 && !attached; ++i) {
        attached = testkit::read_file(status).find("TracerPid:\t" + std::to_string(tracer) + "\n") != std::string::npos;
        if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    Json reply;
    std::thread sent([&] {
        reply = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    });
    // Until the engine stops at the sample's read (never for ever).
    bool stopped = false;
    for (int i = 0; attached && i < 400 && !stopped; ++i) {
        const std::string state = testkit::read_file(status);
        stopped = state.find("State:\tT") != std::string::npos || state.find("State:\tt") != std::string::npos;
        if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const int fuse = stopped ? fuse_process() : -1;
    if (fuse > 0) end_driver(fuse);
    ::kill(engine_.pid(), SIGCONT);
    sent.join();
    ::kill(tracer, SIGTERM);
    ::waitpid(tracer, nullptr, 0);
    ASSERT_TRUE(attached) << "strace could not attach to the engine";
    ASSERT_TRUE(stopped) << "the export did not stop as it read the sample: " << dump_json(reply);
    ASSERT_GT(fuse, 0);
    ASSERT_EQ(reply["ok"], false) << dump_json(reply);
    // The sample's first read may be the plan's look at it or the copy's: either way the set is named,
    // never the output folder's drive.
    const std::string message = reply["error"].value("message", std::string());
    EXPECT_NE(message.find("The drive that holds your set 'LIVE_2024' (" + set_.root.string() +
                           ") is not connected (it may have been pulled out)"),
              std::string::npos)
        << dump_json(reply);
    EXPECT_EQ(message.find(out.string()), std::string::npos) << dump_json(reply);
    EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(Drives, SetOnAPulledStick, ::testing::Values(Drive::Exfat), drive_name);

// A stick mounted for all users (umask=000), every file showing the mounter's owner, which is not
// the engine's user: the staging folder the export makes is taken as its own, and an export over
// the earlier package replaces it and leaves nothing hidden, as on a stick of the user's own.
class AllUsersStick : public UsbStickExport {
protected:
    AllUsersStick() { exfat_options_ = "-o uid=" + std::to_string(MOUNTER) + ",gid=" + std::to_string(MOUNTER) + ",umask=000 "; }
    static constexpr uid_t MOUNTER = 4321;
};

TEST_P(AllUsersStick, ExportsOntoAStickMountedForAllUsersAreWhole) {
    struct stat info {};
    ASSERT_EQ(::stat(stick_.c_str(), &info), 0);
    if (info.st_uid != MOUNTER || ::geteuid() == MOUNTER)
        GTEST_SKIP() << "exfat-fuse here does not show the stick as another user's (uid " << info.st_uid << ")";
    start_with_live_set();
    for (const char* when : {"a first export", "an export over the earlier package"}) {
        const Json exported = export_as("Gig");
        ASSERT_EQ(exported["ok"], true) << when << ": " << dump_json(exported);
        expect_clean(when);
    }
}

// The engine killed while its probe of who the stick shows as owner stands there (an empty file it
// makes to learn it): the next start removes that probe by its recorded name, and the export after
// it leaves nothing of ours either.
TEST_P(AllUsersStick, AProbeOfTheSticksOwnerAKillLeftGoesAtTheNextStart) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PACKAGE_WRITE";
    struct stat info {};
    ASSERT_EQ(::stat(stick_.c_str(), &info), 0);
    if (info.st_uid != MOUNTER || ::geteuid() == MOUNTER)
        GTEST_SKIP() << "exfat-fuse here does not show the stick as another user's (uid " << info.st_uid << ")";
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    fs::create_directories(out());
    start({"QUORVEX_KILL_PACKAGE_WRITE=owner probe"});
    EXPECT_TRUE(export_as("Gig").is_null());  // the engine died
    engine_.stop();
    EXPECT_NE(stick_hidden(stick_), std::vector<std::string>{}) << "the kill left no probe";
    start();
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    EXPECT_EQ(stick_hidden(stick_), std::vector<std::string>{});
    const Json exported = export_as("Gig");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    expect_clean("the export after the start");
}

INSTANTIATE_TEST_SUITE_P(Drives, AllUsersStick, ::testing::Values(Drive::Exfat), drive_name);




using UsbStickSave = UsbStick;

TEST_P(UsbStickSave, TidiedAndEditedCopiesAreSavedOntoTheStickWhole) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const testkit::SetFolder tidy = testkit::piano_set_folder(base_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    const testkit::SetFolder mine = testkit::piano_set_folder(base_ / "sets", "MYSET", stick_save_all_pcg());
    launch();
    const std::string tidy_id = import_tidied(tidy);
    const std::string mine_id = import_edited(mine);

    // Into a folder made for the copy, then into the stick's top folder, which stands already.
    for (const fs::path& folder : {stick_ / "Copies" / "Tidied", stick_}) {
        SCOPED_TRACE(folder.string());
        const Json tidied = engine_.result("donor.tidy_save", Json{{"packageId", tidy_id}, {"folder", folder.string()}});
        EXPECT_EQ(tidied["folder"], folder.string());
        EXPECT_EQ(tidied["driveNote"], drive_note(folder));
        const Bytes tidied_pcg = read_file_bytes(tidied["pcgPath"].get<std::string>());
        EXPECT_EQ(testkit::check_pcg(ByteView(tidied_pcg)).problems, std::vector<std::string>{});
        EXPECT_TRUE(fs::is_regular_file(tidied["readmePath"].get<std::string>()));
        const Json edited = engine_.result("donor.edit_save", Json{{"folder", folder.string()}});
        EXPECT_EQ(edited["folder"], folder.string());
        EXPECT_EQ(edited["driveNote"], drive_note(folder));
        const Bytes edited_pcg = read_file_bytes(edited["pcgPath"].get<std::string>());
        EXPECT_EQ(testkit::check_pcg(ByteView(edited_pcg)).problems, std::vector<std::string>{});
        EXPECT_NE(std::string(edited_pcg.begin(), edited_pcg.end()).find("Lead Keys"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(edited["readmePath"].get<std::string>()));
        EXPECT_EQ(stick_hidden(stick_), std::vector<std::string>{});
    }
    // A second save beside the first takes the next free name, as names compare on the stick.
    const Json second = engine_.result("donor.tidy_save", Json{{"packageId", tidy_id}, {"folder", stick_.string()}});
    EXPECT_EQ(fs::path(second["pcgPath"].get<std::string>()).filename(), tidy.pcg.stem().string() + "_TIDY_2.PCG");
    EXPECT_EQ(stick_hidden(stick_), std::vector<std::string>{});
}

// The stick's FUSE process ended while a save onto it stands at a step of its stage: as the stage's
// first entry (its marker) is made, as the marker takes its name, as its copy is written there, and
// as the stage takes the name of the folder the save makes. The save says the drive went away; once
// the stick is mounted again, the first request of the engine that ran on, of one started while the
// stick was away, or of one started once it is back leaves nothing of the save on the stick.
// Only the exFAT image has a FUSE process of its own to end, and stands for the drives without links.
using ExfatStickSave = UsbStick;

TEST_P(ExfatStickSave, ASaveWhoseDriveWentAwayLeavesNothingOnceTheStickIsBack) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hooks";
    const testkit::SetFolder tidy = testkit::piano_set_folder(base_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    const testkit::SetFolder mine = testkit::piano_set_folder(base_ / "sets", "MYSET", stick_save_all_pcg());
    testkit::write_file(stick_ / "Mine" / "notes.txt", "mine");
    launch();
    const std::string tidy_id = import_tidied(tidy);
    (void)import_edited(mine);
    const auto before = stick_snapshot(stick_);
    const struct {
        const char* what;
        std::string hook;
        bool edit;
        fs::path folder;
    } moments[] = {
        {"a tidy save as its stage's first entry, its marker, is made", "QUORVEX_PAUSE_TEMPORARY=..plexa-stage.", false,
         stick_ / "Mine"},
        {"an edit save as its stage's marker takes its name", "QUORVEX_PAUSE_NO_REPLACE=.plexa-stage", true, stick_ / "Mine"},
        {"a tidy save as it writes its copy", "QUORVEX_PAUSE_WRITE=" + tidy.pcg.stem().string() + "_TIDY.PCG", false, stick_},
        {"an edit save as its stage takes the name of the folder it makes", "QUORVEX_PAUSE_NO_REPLACE=Fresh", true,
         stick_ / "Fresh"},
    };
    enum class Then { RunsOn, StartedWhileAway, StartedOnceBack };
    for (const auto& moment : moments)
        for (const Then then : {Then::RunsOn, Then::StartedWhileAway, Then::StartedOnceBack}) {
            SCOPED_TRACE(std::string(moment.what) + (then == Then::StartedWhileAway  ? ", the engine started while the stick was away"
                                                     : then == Then::StartedOnceBack ? ", the engine started once the stick was back"
                                                                                     : ", the engine running on"));
            engine_.stop();
            launch({moment.hook});
            const DriveGone gone = drive_gone_while_held([&] {
                return moment.edit ? engine_.call("donor.edit_save", Json{{"folder", moment.folder.string()}})
                                   : engine_.call("donor.tidy_save", Json{{"packageId", tidy_id}, {"folder", moment.folder.string()}});
            });
            ASSERT_TRUE(gone.held) << "the save did not stop at its pause: " << dump_json(gone.reply);
            ASSERT_GT(gone.fuse, 0);
            ASSERT_EQ(gone.reply["ok"], false) << dump_json(gone.reply);
            EXPECT_NE(gone.reply["error"]["message"].get<std::string>().find("went away or stopped answering"),
                      std::string::npos)
                << dump_json(gone.reply);
            if (then != Then::RunsOn) engine_.stop();
            unmount();
            if (then == Then::StartedWhileAway) {
                launch();
                EXPECT_EQ(engine_.call("engine.info")["ok"], true);
            }
            mount();
            EXPECT_NE(stick_hidden(stick_), std::vector<std::string>{}) << "the drive gone left nothing to sweep";
            if (then == Then::StartedOnceBack) launch();
            // A request that does not touch the stick finds it back.
            EXPECT_EQ(engine_.call("plexa.state")["ok"], true);
            EXPECT_EQ(stick_snapshot(stick_), before);
        }
}

// A tidy save and an edit save onto a folder of the stick that holds the user's files, each killed
// at every moment it takes one of its names (on a drive without the no-replace rename, the empty
// entry that takes the name first, in its stage and as the copy moves in), then a start: nothing of
// the save stands there, visible or hidden, and the user's files are byte for byte as they were.
TEST_P(UsbStickSave, ASaveKilledAsItTakesEachOfItsNamesLeavesNothingOnceTheEngineStartsAgain) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the pause hook QUORVEX_PAUSE_NO_REPLACE";
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const testkit::SetFolder tidy = testkit::piano_set_folder(base_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    const testkit::SetFolder mine = testkit::piano_set_folder(base_ / "sets", "MYSET", stick_save_all_pcg());
    const fs::path folder = stick_ / "Mine";
    testkit::write_file(folder / "MYSET_EDITED.PCG", "the user's own file");
    testkit::write_file(folder / "notes.txt", "mine");
    const auto before = stick_snapshot(stick_);
    // The sets imported and changed once: a save and its kill leave the project as it was (the copy
    // goes elsewhere), which each start checks, so every try saves from the same library.
    launch();
    const std::string tidy_id = import_tidied(tidy);
    (void)import_edited(mine);
    engine_.stop();
    const std::string project = testkit::read_file(engine_.data() / PROJECT_FILE);
    const fs::path fresh = stick_ / "Fresh";  // made by the save: the stage takes its name
    const struct {
        bool edit;
        const char* names;  // the beginning of the names counted
        fs::path folder;
    } saves[] = {{false, "TIDY_TIDY", folder}, {false, "READ ME", folder}, {true, "MYSET_EDITED", folder},
                 {true, "READ ME", folder},    {false, "Fresh", fresh},    {true, "Fresh", fresh}};
    std::string last_kill;  // what the last try killed, while no start has swept after it
    // A start sweeps what the kill left before it answers.
    const auto start_sweeping = [&](std::vector<std::string> more) {
        launch(std::move(more));
        if (last_kill.empty()) return;
        EXPECT_EQ(stick_snapshot(stick_), before) << "after the kill of the " << last_kill;
        EXPECT_EQ(testkit::read_file(engine_.data() / PROJECT_FILE), project) << "after the kill of the " << last_kill;
        last_kill.clear();
    };
    for (const auto& save : saves) {
        const std::string method = save.edit ? "donor.edit_save" : "donor.tidy_save";
        const Json params = save.edit ? Json{{"folder", save.folder.string()}}
                                      : Json{{"packageId", tidy_id}, {"folder", save.folder.string()}};
        int killed = 0;
        for (int moment = 1; moment <= 12; ++moment) {
            const std::string tried = std::string(save.edit ? "edit save" : "tidy save") + ", the name " + save.names +
                                      " taken for the " + std::to_string(moment) + ". time";
            SCOPED_TRACE(tried);
            start_sweeping({"QUORVEX_PAUSE_NO_REPLACE=" + std::string(save.names) + "#" + std::to_string(moment)});
            const auto [reply, stopped] = engine_.call_held(method, params, [&] { ::kill(engine_.pid(), SIGKILL); });
            engine_.stop();
            if (!stopped) {
                // Every moment was tried: the save went through whole.
                EXPECT_EQ(reply["ok"], true) << dump_json(reply);
                EXPECT_GT(killed, 0) << "the save took no name the hook saw";
                for (const char* key : {"pcgPath", "readmePath"}) {
                    const fs::path written = reply["result"][key].get<std::string>();
                    EXPECT_TRUE(fs::is_regular_file(written)) << written;
                    fs::remove(written);
                }
                if (save.folder == fresh) fs::remove(fresh);
                break;
            }
            ++killed;
            last_kill = tried;
        }
    }
    if (!last_kill.empty()) start_sweeping({});
}

// An edit save onto the exFAT stick (a tidy save makes its copy through the same stage), into a
// folder that stands and into one the save makes, killed before every folder it makes, renames or
// removes there and as a name taken by an empty folder is not yet known to its record, then a
// start: the stick is as it was, but for a copy that got as far as its names, whole.
TEST_P(ExfatStickSave, ASaveKilledBeforeEachMoveOnTheStickLeavesNothingOnceTheEngineStartsAgain) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_NAME_TAKEN";
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    const testkit::SetFolder mine = testkit::piano_set_folder(base_ / "sets", "MYSET", stick_save_all_pcg());
    const fs::path folder = stick_ / "Mine";
    testkit::write_file(folder / "notes.txt", "mine");
    const auto before = stick_snapshot(stick_);
    launch();
    (void)import_edited(mine);
    engine_.stop();
    const fs::path fresh = stick_ / "Fresh";
    // After each try: a start, then the stick as it was but for the copy of a save that got as far
    // as its names (whole, each .PCG as the keyboard reads it), which is then removed.
    const auto started_again = [&](const std::string& tried, const Json& reply, const fs::path& into) {
        SCOPED_TRACE(tried);
        if (!reply.is_null()) EXPECT_EQ(reply["ok"], true) << dump_json(reply);
        launch();
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        engine_.stop();
        std::vector<fs::path> saved;
        for (const auto& [name, digest] : stick_snapshot(stick_)) {
            const fs::path path = stick_ / name;
            if (before.contains(name) || path.parent_path() != into || !fs::is_regular_file(path) ||
                path.filename().string().starts_with("."))
                continue;
            if (path.extension() == ".PCG")
                EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(path))).problems, std::vector<std::string>{}) << name;
            saved.push_back(path);
        }
        for (const fs::path& path : saved) fs::remove(path);
        if (fs::is_directory(fresh) && fs::is_empty(fresh)) fs::remove(fresh);
        EXPECT_EQ(stick_snapshot(stick_), before);
    };
    for (const fs::path& into : {folder, fresh}) {
        const std::string method = "donor.edit_save";
        const Json params = Json{{"folder", into.string()}};
        const std::string what = method + " into " + into.filename().string();
        for (const std::string call : {"mkdirat", "renameat", "unlinkat"}) {
            bool finished = false;
            for (int nth = 1; nth <= 20 && !finished; ++nth) {
                launch();
                const std::string target = std::to_string(engine_.pid());
                const pid_t tracer = kill_at_call(strace, {into, stick_}, call, std::to_string(nth), target);
                ASSERT_GE(tracer, 0) << "strace could not attach to the engine";
                const Json reply = engine_.call(method, params);
                finished = !reply.is_null();
                if (finished) ::kill(tracer, SIGTERM);
                int status = 0;
                ::waitpid(tracer, &status, 0);
                engine_.stop();
                started_again(what + ", killed before " + call + " " + std::to_string(nth), reply, into);
            }
            EXPECT_TRUE(finished) << what << ", " << call;
        }
        for (const std::string& name : {into.filename().string(), std::string(".") + into.filename().string() + ".plexa-"}) {
            launch({"QUORVEX_KILL_NAME_TAKEN=" + name});
            const Json reply = engine_.call(method, params);
            engine_.stop();
            started_again(what + ", killed as " + name + " was taken", reply, into);
        }
    }
}

// fusefat 0.1a drops a renamed folder's entries and refuses to remove a folder that once held files:
// a save cannot be made whole on it.
INSTANTIATE_TEST_SUITE_P(Drives, UsbStickSave, RENAMING_DRIVES, drive_name);
INSTANTIATE_TEST_SUITE_P(Drives, ExfatStickSave, ::testing::Values(Drive::Exfat), drive_name);


// Added to the user's own set MINE, whose Save All stands on the stick, and exported there under
// the set's own name: the package takes a folder and .PCG named apart from the save, which stays
// byte for byte (read again from the image mounted afresh), and its read-me says first that the
// save is kept; the package reads back whole.
using AddedBesideTheUsersSave = UsbStickExport;

TEST_P(AddedBesideTheUsersSave, APackageAddedToTheUsersSetNeverStandsWhereTheirSaveStands) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const testkit::BankMixSets sets = testkit::bank_mix_sets(base_ / "sets");
    fs::create_directories(out());
    fs::copy(sets.mine.root, out() / "MINE", fs::copy_options::recursive);
    const std::map<std::string, std::string> save = stick_snapshot(out() / "MINE");
    launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string mine = engine_.import(sets.mine.root);
    const std::string live = engine_.import(sets.live.root);
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", mine}, {"intoSetList", "005"},
                                                         {"samples", "link"}}));
    const std::int64_t bank = parse_pcg_inventory(sets.live.pcg).bank_maps.front().device_bank_id;
    engine_.result("plexa.place_object", Json::object({{"packageId", live}, {"objectType", "Program"},
                                                       {"deviceBankId", bank}, {"slot", 1}, {"targetSetList", "005"},
                                                       {"targetSlot", 1}}));
    const Json exported = export_as("MINE");
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    EXPECT_EQ(exported["result"]["outputPath"], (out() / "MINE_ADD").string());
    engine_.stop();
    if (GetParam() == Drive::Exfat) {
        unmount();
        mount();
    }
    EXPECT_EQ(stick_snapshot(out() / "MINE"), save);
    EXPECT_EQ(testkit::check_pcg(ByteView(read_file_bytes(out() / "MINE_ADD" / "MINE_ADD.PCG"))).problems,
              std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(out() / "MINE_ADD" / "MINE.PCG"));
    const std::string read_me = testkit::read_file(out() / "MINE_ADD" / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find("\nWHAT THIS IS\n   Your own save of MINE stays as it is, and this package never replaces it:"),
              std::string::npos)
        << read_me;
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Drives, AddedBesideTheUsersSave, ::testing::Values(Drive::Exfat, Drive::ThisDisk), drive_name);

// A project saved onto the stick as "Gig.psproj", then saved as each other spelling of that name,
// with its ending and without it, never asked to replace: on the exFAT stick each names that very
// file, so each is refused in the words that name it, and the project stays byte for byte (read
// again from the image mounted afresh) until a save says to overwrite; so on the FAT32 one; on
// this computer's disk each stands beside it.
using SaveInOtherLetters = UsbStick;

TEST_P(SaveInOtherLetters, ASaveInOtherLettersNeverReplacesAnotherProjectOnADriveThatFoldsNames) {
    const testkit::SetFolder set = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
    launch();
    engine_.place_first_sound(set.root);
    const fs::path folder = stick_ / "Projects";
    const Json first = engine_.call("plexa.save_as", Json::object({{"path", (folder / "Gig.psproj").string()}}));
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    const std::string project = testkit::read_file(folder / "Gig.psproj");
    const bool folds = GetParam() != Drive::ThisDisk;
    std::set<std::string> names{"Gig.psproj"};
    for (const std::string& spelling : {"gig.PSPROJ", "Gig.Psproj", "GIG.PSPROJ", "gig", "GIG"}) {
        SCOPED_TRACE(spelling);
        const Json saved = engine_.call("plexa.save_as", Json::object({{"path", (folder / spelling).string()}}));
        if (folds) {
            ASSERT_EQ(saved["ok"], false) << dump_json(saved);
            EXPECT_EQ(saved["error"]["message"],
                      "A file of that name is already in this folder, so the project was not saved over it. Choose "
                      "another name, or choose that file itself to replace it, then save again.");
        } else {
            ASSERT_EQ(saved["ok"], true) << dump_json(saved);
            names.insert(fs::path(saved["result"]["path"].get<std::string>()).filename().string());
        }
    }
    engine_.stop();
    if (folds) {
        unmount();
        mount();
    }
    std::set<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) listed.insert(entry.path().filename().string());
    const std::set<std::string> beside{"Gig.psproj", "gig.PSPROJ", "Gig.Psproj", "GIG.PSPROJ", "gig.psproj", "GIG.psproj"};
    EXPECT_EQ(listed, folds ? std::set<std::string>{"Gig.psproj"} : beside);
    EXPECT_EQ(names, listed);
    EXPECT_EQ(testkit::read_file(folder / "Gig.psproj"), project);
    if (!folds) return;
    // Said to overwrite, the save replaces it.
    launch();
    const Json over = engine_.call("plexa.save_as",
                                   Json::object({{"path", (folder / "gig.PSPROJ").string()}, {"overwrite", true}}));
    ASSERT_EQ(over["ok"], true) << dump_json(over);
    EXPECT_TRUE(fs::is_regular_file(folder / "gig.PSPROJ"));
    EXPECT_EQ(stick_hidden(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Drives, SaveInOtherLetters, ::testing::Values(Drive::Fat32, Drive::Exfat, Drive::ThisDisk),
                         drive_name);

// Edit my set's and the tidy's saves onto the stick, into a folder of the user's and into one they
// make, each killed at every step of its stage (the stage made, its marker whole, the marker's name
// taken on a drive without links, each copy whole before its name, each copy or the stage taking
// its name), then a start: nothing of the save stands, no record of its work waits, and the user's
// files and a look-alike of a stage of theirs stay byte for byte. This computer's own disk is the
// control.
using StickSaveSteps = UsbStick;

TEST_P(StickSaveSteps, ASaveKilledAtEachStepOfItsStageLeavesNothingOnceTheEngineStartsAgain) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the hooks QUORVEX_KILL_SAVE_AT and QUORVEX_PAUSE_NO_REPLACE";
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const testkit::SetFolder tidy = testkit::piano_set_folder(base_ / "sets", "TIDY", testkit::tidy_sample_pcg());
    const testkit::SetFolder mine = testkit::piano_set_folder(base_ / "sets", "MYSET", stick_save_all_pcg());
    const fs::path folder = stick_ / "Mine";
    const fs::path fresh = stick_ / "Fresh";
    testkit::write_file(folder / "notes.txt", "mine");
    // The user's own folders named as a stage is, each holding an empty file at the marker's name.
    for (const fs::path& look : {folder / ".Mine.plexa-a1b2c3", stick_ / ".Fresh.plexa-a1b2c3"}) {
        testkit::write_file(look / ".plexa-stage", "");
        testkit::write_file(look / "READ ME - TIDIED SET.txt", "my own notes");
    }
    const auto before = stick_snapshot(stick_);
    launch();
    const std::string tidy_id = import_tidied(tidy);
    (void)import_edited(mine);
    // The names each save gives its copy, from a save that went through, then removed.
    std::map<std::string, std::vector<std::string>> copies;
    for (const bool edit : {false, true}) {
        const Json saved = edit ? engine_.result("donor.edit_save", Json{{"folder", folder.string()}})
                                : engine_.result("donor.tidy_save", Json{{"packageId", tidy_id}, {"folder", folder.string()}});
        for (const char* key : {"readmePath", "pcgPath"}) {
            const fs::path written = saved[key].get<std::string>();
            copies[edit ? "edit" : "tidy"].push_back(written.filename().string());
            fs::remove(written);
        }
    }
    engine_.stop();
    ASSERT_EQ(stick_snapshot(stick_), before);
    // What stands of the save after a start, and the records of work left.
    const auto started_again = [&](const std::string& tried, const Json& reply) {
        SCOPED_TRACE(tried);
        // A save that went through (the step is not one this drive takes) is removed first.
        if (reply.is_object() && reply["ok"] == true) {
            for (const char* key : {"readmePath", "pcgPath"}) fs::remove(reply["result"][key].get<std::string>());
            if (fs::is_directory(fresh) && fs::is_empty(fresh)) fs::remove(fresh);
        }
        launch();
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        engine_.stop();
        EXPECT_EQ(stick_snapshot(stick_), before);
        for (const fs::directory_entry& entry : fs::directory_iterator(engine_.data()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("work-")) << testkit::read_file(entry.path());
    };
    for (const bool edit : {false, true})
        for (const fs::path& into : {folder, fresh}) {
            const std::string method = edit ? "donor.edit_save" : "donor.tidy_save";
            const Json params = edit ? Json{{"folder", into.string()}} : Json{{"packageId", tidy_id}, {"folder", into.string()}};
            const std::vector<std::string>& names = copies.at(edit ? "edit" : "tidy");
            std::vector<std::pair<std::string, std::string>> steps = {
                {"the stage made", "QUORVEX_KILL_SAVE_AT=.plexa-stage"},
                {"its marker whole", "QUORVEX_KILL_SAVE_AT=stage marker"},
                {"its marker taking its name", "QUORVEX_PAUSE_NO_REPLACE=.plexa-stage"}};
            for (const std::string& name : names) steps.push_back({name + " whole", "QUORVEX_KILL_SAVE_AT=" + name});
            if (into == fresh) steps.push_back({"the stage taking the folder's name", "QUORVEX_PAUSE_NO_REPLACE=Fresh"});
            else
                for (const std::string& name : names) steps.push_back({name + " taking its name", "QUORVEX_PAUSE_NO_REPLACE=" + name});
            for (const auto& [step, hook] : steps) {
                const std::string tried = method + " into " + into.filename().string() + ", killed at " + step;
                launch({hook});
                Json reply;
                if (hook.starts_with("QUORVEX_PAUSE_"))
                    reply = engine_.call_held(method, params, [&] { ::kill(engine_.pid(), SIGKILL); }).first;
                else
                    reply = engine_.call(method, params);
                engine_.stop();
                started_again(tried, reply);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Drives, StickSaveSteps, ::testing::Values(Drive::Exfat, Drive::ThisDisk), drive_name);

// A project saved into a folder of the stick is written through a temporary beside its name. The
// engine killed once that temporary is whole (just before its rename), then what stands at the
// temporary's exact name changed or not, then a start: the start removes the file the save made,
// and keeps a file of the user's put at that name or the temporary rewritten in place at its size
// and date (told apart by its identity on this computer's disk, by its bytes where times cannot
// tell).
class StickProjectFile : public UsbStick {
protected:
    // The stick's folder a project is saved into, holding a file of the user's, the project one
    // sound placed and the engine stopped.
    fs::path folder_with_a_project_to_save() {
        const testkit::SetFolder set = testkit::piano_set_folder(base_ / "sets", "Gm", testkit::gm_setlist_pcg());
        launch();
        engine_.place_first_sound(set.root);
        engine_.stop();
        const fs::path folder = stick_ / "Projects";
        testkit::write_file(folder / "notes.txt", "mine");
        return folder;
    }

    // The one temporary beside "Mine.psproj" that a save_as into `folder`, killed by the crash
    // hook `kill` ("NAME=Mine.psproj"), left; the engine stopped.
    fs::path temporary_a_killed_save_as_left(const fs::path& folder, const std::string& kill) {
        launch({kill + "=Mine.psproj"});
        EXPECT_TRUE(engine_.call("plexa.save_as", Json::object({{"path", (folder / "Mine.psproj").string()},
                                                                {"overwrite", true}}))
                        .is_null());  // the engine died
        engine_.stop();
        std::vector<fs::path> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".Mine.psproj.")) left.push_back(entry.path());
        EXPECT_EQ(left.size(), 1u) << "the kill left no temporary";
        return left.empty() ? fs::path() : left.front();
    }

    // The user's file in `folder` as it was, and no record of work waiting in the data folder.
    void expect_the_users_file_and_no_record(const fs::path& folder) {
        EXPECT_EQ(testkit::read_file(folder / "notes.txt"), "mine");
        for (const fs::directory_entry& entry : fs::directory_iterator(engine_.data()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("work-")) << entry.path();
    }
};

TEST_P(StickProjectFile, AStartRemovesOnlyTheVeryTemporaryAKilledSaveAsMade) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_BEFORE_NAME";
    const fs::path folder = folder_with_a_project_to_save();
    const enum class Then { Left, PutByTheUser, RewrittenInPlace } thens[] = {Then::Left, Then::PutByTheUser,
                                                                             Then::RewrittenInPlace};
    for (const Then then : thens) {
        SCOPED_TRACE(then == Then::Left ? "as the kill left it"
                     : then == Then::PutByTheUser ? "a file of the user's put at its name"
                                                  : "rewritten in place at its size");
        const fs::path temporary = temporary_a_killed_save_as_left(folder, "QUORVEX_KILL_BEFORE_NAME");
        ASSERT_FALSE(temporary.empty());
        std::string users;
        if (then == Then::PutByTheUser) {
            fs::remove(temporary);
            users = "the user's own file";
            testkit::write_file(temporary, users);
        } else if (then == Then::RewrittenInPlace) {
            // Its modification time set back as it was: only the status-change time or the bytes tell.
            const fs::file_time_type written = fs::last_write_time(temporary);
            users = std::string(fs::file_size(temporary), 'u');
            {
                std::fstream rewrite(temporary, std::ios::in | std::ios::out | std::ios::binary);
                rewrite.write(users.data(), static_cast<std::streamsize>(users.size()));
            }
            fs::last_write_time(temporary, written);
        }
        launch();
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        engine_.stop();
        if (then == Then::Left) {
            EXPECT_FALSE(fs::exists(temporary));
        } else {
            ASSERT_TRUE(fs::exists(temporary));
            EXPECT_EQ(testkit::read_file(temporary), users);
            fs::remove(temporary);
        }
        // The record went with the temporary or its look-alike: nothing waits in the data folder.
        expect_the_users_file_and_no_record(folder);
        EXPECT_FALSE(fs::exists(folder / "Mine.psproj"));
    }
}

// The engine killed part way through the temporary's bytes, then a start: where the drive tells a
// file's birth and its times show a rewrite (this computer's disk, answering as FAT does or not),
// the start proves the temporary the very file the save made and removes it, and keeps a file of
// the user's put at its name (a new file, whatever inode it is given); elsewhere (FAT32, exFAT)
// nothing proves a part-written file the save's: it is kept and the log says so.
TEST_P(StickProjectFile, AStartRemovesAPartWrittenTemporaryOnlyWhereTheDriveProvesItTheOneMade) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_PART_WRITTEN";
    const fs::path folder = folder_with_a_project_to_save();
    const bool proves = GetParam() == Drive::ThisDisk || GetParam() == Drive::AnsweringAsFat;
    for (const bool put_by_the_user : {false, true}) {
        SCOPED_TRACE(put_by_the_user ? "a shorter file of the user's put at its name" : "as the kill left it");
        const fs::path temporary = temporary_a_killed_save_as_left(folder, "QUORVEX_KILL_PART_WRITTEN");
        ASSERT_FALSE(temporary.empty());
        ASSERT_GT(fs::file_size(temporary), 0u) << "the kill came before any byte";
        std::string users;
        if (put_by_the_user) {
            users = testkit::read_file(temporary).substr(0, 1);
            // Given the very inode the save's file had where the disk hands it out again soon.
            struct stat was {};
            ASSERT_EQ(::stat(temporary.c_str(), &was), 0);
            fs::remove(temporary);
            const int tries = proves ? 200 : 1;
            for (int tried = 0; tried < tries && !fs::exists(temporary); ++tried) {
                const fs::path made = folder / ("made-" + std::to_string(tried));
                testkit::write_file(made, users);
                struct stat now {};
                ASSERT_EQ(::stat(made.c_str(), &now), 0);
                if (now.st_ino == was.st_ino || tried == tries - 1) fs::rename(made, temporary);
            }
            for (int tried = 0; tried < tries; ++tried) fs::remove(folder / ("made-" + std::to_string(tried)));
        }
        launch();
        EXPECT_EQ(engine_.call("engine.info")["ok"], true);
        engine_.stop();
        const bool removed = proves && !put_by_the_user;
        EXPECT_EQ(fs::exists(temporary), !removed);
        if (put_by_the_user) EXPECT_EQ(testkit::read_file(temporary), users);
        const std::string log = testkit::read_file(engine_.data() / "logs" / "engine.log");
        EXPECT_EQ(log.find("left_work_kept") != std::string::npos, !removed);
        fs::remove(temporary);
        fs::remove(engine_.data() / "logs" / "engine.log");
        expect_the_users_file_and_no_record(folder);
        EXPECT_FALSE(fs::exists(folder / "Mine.psproj"));
    }
}

// A drive without a rename that never replaces (FAT, exFAT): a project saved as a new file takes its
// name first with an empty file. The engine killed once that empty file stands, then a start: the
// empty file the save made goes with its temporary, and the user's files stay as they were.
// The drives that rename without replacing only by taking the name first (this disk needs not).
using StickProjectFileTakingItsName = StickProjectFile;

TEST_P(StickProjectFileTakingItsName, AStartRemovesTheEmptyFileAKilledSaveTookItsNameWith) {
    if (testkit::release_build()) GTEST_SKIP() << "release builds leave out the crash hook QUORVEX_KILL_NAME_TAKEN";
    const fs::path folder = folder_with_a_project_to_save();
    launch({"QUORVEX_KILL_NAME_TAKEN=Mine.psproj"});
    // A name given its ending by the engine never replaces a file standing at it.
    EXPECT_TRUE(engine_.call("plexa.save_as", Json::object({{"path", (folder / "Mine").string()}, {"overwrite", false}}))
                    .is_null());  // the engine died
    engine_.stop();
    ASSERT_TRUE(fs::exists(folder / "Mine.psproj")) << "the kill came before the name was taken";
    ASSERT_EQ(fs::file_size(folder / "Mine.psproj"), 0u);
    launch();
    EXPECT_EQ(engine_.call("engine.info")["ok"], true);
    engine_.stop();
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
    expect_the_users_file_and_no_record(folder);
}

INSTANTIATE_TEST_SUITE_P(Drives, StickProjectFile,
                         ::testing::Values(Drive::ThisDisk, Drive::AnsweringAsFat, Drive::Fat32, Drive::Exfat), drive_name);
INSTANTIATE_TEST_SUITE_P(Drives, StickProjectFileTakingItsName,
                         ::testing::Values(Drive::AnsweringAsFat, Drive::Fat32, Drive::Exfat), drive_name);


// Holds the first open of one file, by any process, through the kernel's permission events, until
// the file `named` takes its name in the folder `watched`; and the first open of a temporary of
// `named` there (the ".<named>.<random>.tmp" of a whole write) until that file's first open has
// been seen, so that the file is always opened first. Each hold lasts twenty seconds at most;
// every other open goes on at once.
class FirstOpenHeldUntilNamed {
public:
    FirstOpenHeldUntilNamed(const fs::path& file, const fs::path& watched, std::string named)
        : named_(std::move(named)),
          fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC)),
          names_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        struct stat seen {};
        if (fd_ < 0 || names_ < 0 || ::stat(file.c_str(), &seen) != 0 ||
            ::inotify_add_watch(names_, watched.c_str(), IN_MOVED_TO | IN_CREATE) < 0 ||
            ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0 ||
            ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, watched.c_str()) != 0)
            return;
        file_ = {seen.st_dev, seen.st_ino};
        ok_ = true;
        listener_ = std::thread([this] { listen(); });
    }
    ~FirstOpenHeldUntilNamed() {
        stop_ = true;
        if (listener_.joinable()) listener_.join();
        for (const int fd : {fd_, names_})
            if (fd >= 0) ::close(fd);
    }
    FirstOpenHeldUntilNamed(const FirstOpenHeldUntilNamed&) = delete;
    FirstOpenHeldUntilNamed& operator=(const FirstOpenHeldUntilNamed&) = delete;
    bool ok() const { return ok_; }
    // Whether an open of the file was held, and whether it still was when `named` took its name.
    bool held() const { return held_; }
    bool held_when_named() const { return held_when_named_; }
    // Whether an open of a temporary of `named` was held.
    bool temporary_held() const { return temporary_held_; }

private:
    struct Held {
        int fd = -1;
        std::chrono::steady_clock::time_point until;
    };
    void answer(int event_fd) const {
        const struct fanotify_response response{event_fd, FAN_ALLOW};
        (void)!::write(fd_, &response, sizeof response);
        ::close(event_fd);
    }
    bool named_now() const {
        alignas(struct inotify_event) char buffer[4096];
        bool named = false;
        for (ssize_t got; (got = ::read(names_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->len && named_ == event->name) named = true;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        return named;
    }
    bool is_file(int event_fd) const {
        struct stat seen {};
        return ::fstat(event_fd, &seen) == 0 && std::pair(seen.st_dev, seen.st_ino) == file_;
    }
    bool is_temporary(int event_fd) const {
        char target[4096];
        const ssize_t got = ::readlink(("/proc/self/fd/" + std::to_string(event_fd)).c_str(), target, sizeof target);
        if (got <= 0) return false;
        const std::string name = fs::path(std::string(target, static_cast<std::size_t>(got))).filename().string();
        return name.starts_with("." + named_ + ".") && name.ends_with(".tmp");
    }
    static Held hold(int event_fd) { return {event_fd, std::chrono::steady_clock::now() + std::chrono::seconds(20)}; }
    void listen() {
        Held file;
        Held temporary;
        bool file_seen = false;
        const auto timed_out = [](const Held& held) { return std::chrono::steady_clock::now() > held.until; };
        while (!stop_ || file.fd >= 0 || temporary.fd >= 0) {
            if (named_now()) {
                named_seen_ = true;
                if (file.fd >= 0) held_when_named_ = true;
            }
            if (file.fd >= 0 && (named_seen_ || stop_ || timed_out(file))) answer(std::exchange(file.fd, -1));
            if (temporary.fd >= 0 && (file_seen || stop_ || timed_out(temporary)))
                answer(std::exchange(temporary.fd, -1));
            struct pollfd ready[2] = {{fd_, POLLIN, 0}, {names_, POLLIN, 0}};
            if (::poll(ready, 2, 10) <= 0 || !(ready[0].revents & POLLIN)) continue;
            alignas(struct fanotify_event_metadata) char events[4096];
            const ssize_t got = ::read(fd_, events, sizeof events);
            if (got <= 0) continue;
            const auto* event = reinterpret_cast<const struct fanotify_event_metadata*>(events);
            for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0) continue;
                if (is_file(event->fd)) {
                    file_seen = true;
                    if (!held_ && !named_seen_) {
                        held_ = true;
                        file = hold(event->fd);
                        continue;
                    }
                } else if (!temporary_held_ && !file_seen && !named_seen_ && is_temporary(event->fd)) {
                    temporary_held_ = true;
                    temporary = hold(event->fd);
                    continue;
                }
                answer(event->fd);
            }
        }
    }
    std::string named_;
    int fd_;
    int names_;
    std::pair<dev_t, ino_t> file_{};
    bool ok_ = false;
    std::thread listener_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> held_when_named_{false};
    std::atomic<bool> temporary_held_{false};
    bool named_seen_ = false;
};

// The keyboard saved over the earlier package's .PCG on the stick; the export's look at that
// package, begun while it plans, is still reading the .PCG when the names step has chosen the
// folder (its mark made in the last-export record). That look is waited for, never skipped: the
// export is refused before its first byte, nothing is left beside the package, and the keyboard's
// save stays byte for byte.
using LookAtTheEarlierPackage = UsbStickExport;

TEST_P(LookAtTheEarlierPackage, ASaveOverThePackageIsRefusedThoughTheLookStillReadsAsTheFolderIsChosen) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    start_with_live_set();
    ASSERT_EQ(export_as("Gig")["ok"], true);
    const fs::path pcg = out() / "Gig" / "Gig.PCG";
    const std::string saved = stick_save_all_pcg();
    testkit::write_file(pcg, saved);
    const std::vector<std::string> entries = testkit::entry_names(out());

    FirstOpenHeldUntilNamed held(pcg, engine_.data(), "last-export.json");
    if (!held.ok()) GTEST_SKIP() << "this machine gives no permission events to hold a read with";
    // Every entry made in the export folder meanwhile, a staging folder made and removed too.
    const int made = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(made, 0);
    ASSERT_GE(::inotify_add_watch(made, out().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const Json refused = export_as("Gig");
    std::vector<std::string> created;
    alignas(struct inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(made, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            if (event->len) created.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    ::close(made);
    if (!held.held() && !held.temporary_held())
        GTEST_SKIP() << "the folder was chosen before the .PCG was read, and this machine gave no permission event "
                        "for the record's temporary to wait for the read with";
    EXPECT_EQ(created, std::vector<std::string>{});
    EXPECT_TRUE(held.held());
    EXPECT_TRUE(held.held_when_named()) << "the .PCG was not still being read as the folder was chosen";
    ASSERT_EQ(refused["ok"], false) << dump_json(refused).substr(0, 2000);
    EXPECT_EQ(refused["error"]["message"],
              "The package 'Gig' in " + out().string() +
                  " holds a file that was saved over since Plexa Studio exported it (Gig.PCG): your keyboard may have "
                  "saved your set there. It was kept, and nothing was changed. Export under another name, or move it "
                  "out of the folder 'Gig' first.");
    EXPECT_EQ(testkit::entry_names(out()), entries);
    EXPECT_EQ(stick_hidden(out()), std::vector<std::string>{});
    EXPECT_EQ(testkit::read_file(pcg), saved);
}

INSTANTIATE_TEST_SUITE_P(Drives, LookAtTheEarlierPackage, ::testing::Values(Drive::Exfat), drive_name);


// An engine that can start no thread (each new thread's stack is more than the computer can give,
// as when it is out of threads): every step done beside another is done in turn. The proof written
// into the earlier package before it is set aside is flushed once by its own descriptor, after
// the package, and takes its name: the earlier package goes with it, proven ours, and the new
// package reads back whole. Its flush and its rename seen through strace.
using NoThreadToSpare = UsbStickExport;

TEST_P(NoThreadToSpare, TheProofWrittenIntoTheEarlierPackageIsFlushedOnceAndNamed) {
    ASSERT_TRUE(renames_whole_) << DROPS_RENAMED_ENTRIES;
    const std::string strace = testkit::strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed here";
    set_ = testkit::bank_mix_sets(base_ / "sets").live;
    fs::create_directories(out());
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &was), 0);
    struct rlimit huge = was;
    huge.rlim_cur = rlim_t{1} << 50;  // a petabyte: no thread's stack is to be had
    if (huge.rlim_max != RLIM_INFINITY && huge.rlim_max < huge.rlim_cur) GTEST_SKIP() << "the stack limit cannot be raised here";
    ASSERT_EQ(::setrlimit(RLIMIT_STACK, &huge), 0);
    start();
    ::setrlimit(RLIMIT_STACK, &was);
    const auto threads = [&] {
        const std::string status = testkit::read_file("/proc/" + std::to_string(engine_.pid()) + "/status");
        const std::size_t at = status.find("Threads:\t");
        return at == std::string::npos ? std::string() : status.substr(at + 9, status.find('\n', at) - at - 9);
    };
    const Json first = export_as("Gig");
    ASSERT_EQ(first["ok"], true) << dump_json(first).substr(0, 2000);
    const fs::path log = base_ / "proof.log";
    const std::optional<Json> traced = export_traced(strace, log, "Gig");
    ASSERT_TRUE(traced) << "strace could not attach to the engine";
    const Json& exported = *traced;
    EXPECT_EQ(threads(), "1") << "the engine started a thread";
    ASSERT_EQ(exported["ok"], true) << dump_json(exported).substr(0, 2000);
    EXPECT_EQ(exported["result"]["replacedEarlier"], true);

    // The proof's temporary in the earlier package: flushed once, then given the proof's name there.
    const std::string marker(STAGING_MARKER_FILE);
    const std::string package = out().string() + "/Gig/";
    int flushes = 0;
    std::vector<std::string> named;
    std::string proof_temporary;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // "-f" begins each line with the thread's id.
        const std::size_t begins = line.find_first_not_of("0123456789 ");
        const std::optional<testkit::TracedCall> call = testkit::traced_call(line.substr(std::min(begins, line.size())));
        if (!call || call->result != 0) continue;
        const std::string place = testkit::first_descriptor_path(*call);
        if ((call->name == "fsync" || call->name == "fdatasync") && place.starts_with(package) &&
            place.find(marker) != std::string::npos && place != package + marker) {
            ++flushes;
            proof_temporary = fs::path(place).filename().string();
        }
        if (call->name.starts_with("rename") && !proof_temporary.empty() &&
            call->args.find("\"" + proof_temporary + "\"") != std::string::npos &&
            call->args.find("\"" + marker + "\"") != std::string::npos)
            named.push_back(call->args);
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(named.size(), 1u);
    expect_clean("an export over the earlier package with no thread to spare");
}

INSTANTIATE_TEST_SUITE_P(Drives, NoThreadToSpare, ::testing::Values(Drive::ThisDisk, Drive::Exfat), drive_name);



}  // namespace
}  // namespace quorvex
