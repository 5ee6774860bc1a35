#include "files/writes/no_replace_rename.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/json_text.hpp"
#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/drive/lacked_features.hpp"
#include "files/records/work_records.hpp"
#include "files/whole/whole_file.hpp"
#include "files/writes/placeholder_proofs.hpp"
#include "support/files/descriptor_writes.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/failing_calls.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// A forked child that a test holds stopped at a step: on every way out of the test (a check that
// fails included) it is woken, killed and reaped, never left stopped.
class HeldChild {
public:
    explicit HeldChild(pid_t pid) : pid_(pid) {}
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;
    ~HeldChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Waits for the child to stop (`stopped`) or to end, 20 seconds at most (killed then): false
    // when it did neither in time.
    bool wait(int& status, bool stopped) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            const pid_t seen = ::waitpid(pid_, &status, (stopped ? WUNTRACED : 0) | WNOHANG);
            if (seen == pid_) {
                if (!WIFSTOPPED(status)) pid_ = -1;  // reaped
                return true;
            }
            if (seen < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid_, SIGKILL);
        return false;
    }

private:
    pid_t pid_;
};

// A data folder for records and an output folder whose staging folder ".GIG.tmp" (one file) is to
// take the name "GIG".
struct StagedRename {
    testkit::TempDir temp;
    fs::path top = fs::canonical(temp.path());
    Dir data;
    Dir out;

    StagedRename() {
        fs::create_directories(top / "data");
        testkit::write_file(top / "out" / ".GIG.tmp" / "GIG.PCG", "set");
        data = testkit::open_recorded_folder(top / "data");
        out = testkit::open_recorded_folder(top / "out");
    }
};

TEST(FileFallbacks, AWholeFileTakesItsNameNeverOverAnything) {
    testkit::TempDir temp;
    const UniqueFd dir(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    write_through_descriptor(temp / ".marker.abc.tmp", "whole");
    EXPECT_EQ(name_whole_file(dir.raw(), ".marker.abc.tmp", "marker"), 0);
    EXPECT_EQ(testkit::read_file(temp / "marker"), "whole");
    EXPECT_FALSE(fs::exists(temp / ".marker.abc.tmp"));

    // A name taken stays as it was, a link included; the temporary stays for its writer to remove.
    fs::create_symlink(temp / "elsewhere", temp / "linked");
    for (const char* taken : {"marker", "linked"}) {
        write_through_descriptor(temp / ".next.tmp", "new");
        EXPECT_EQ(name_whole_file(dir.raw(), ".next.tmp", taken), EEXIST) << taken;
        EXPECT_EQ(rename_no_replace_at(dir.raw(), ".next.tmp", dir.raw(), taken), EEXIST) << taken;
        EXPECT_TRUE(fs::exists(temp / ".next.tmp"));
    }
    EXPECT_EQ(testkit::read_file(temp / "marker"), "whole");
    EXPECT_TRUE(fs::is_symlink(temp / "linked"));
    EXPECT_FALSE(fs::exists(temp / "elsewhere"));
    EXPECT_EQ(rename_no_replace_at(dir.raw(), ".next.tmp", dir.raw(), "free"), 0);
    EXPECT_EQ(testkit::read_file(temp / "free"), "new");
    EXPECT_TRUE(lacks_feature(EPERM) && lacks_feature(EOPNOTSUPP) && lacks_feature(ENOSYS) && lacks_feature(EINVAL));
    EXPECT_FALSE(lacks_feature(EEXIST) || lacks_feature(ENOSPC) || lacks_feature(EACCES));
}

// Whether the process `pid` holds a descriptor open at `place` for its place alone (O_PATH): one
// that pins the entry without opening it on a FUSE drive.
bool holds_place_of(pid_t pid, const fs::path& place) {
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator(fds, error)) {
        if (fs::read_symlink(fd.path(), error) != place || error) continue;
        const std::string info = testkit::read_file(fs::path("/proc") / std::to_string(pid) / "fdinfo" / fd.path().filename());
        const std::size_t flags = info.find("flags:");
        if (flags != std::string::npos && (std::stoul(info.substr(flags + 6), nullptr, 8) & O_PATH) != 0) return true;
    }
    return false;
}

// On a FUSE stick, which knows no rename flags, the name is taken first by an empty entry of the
// source's kind. That entry is held for its place until the rename, a file's as a folder's: the
// driver numbers an entry afresh once the kernel forgets it, and the check before the rename would
// take our own empty file for the user's and leave it standing at their name.
TEST(FileFallbacks, TheEntryTakingANameOnAStickIsHeldUntilTheRename) {
    testkit::TempDir temp;
    const testkit::ExfatStick stick(temp.path());
    if (!stick.mounted()) GTEST_SKIP() << stick.why();
    const fs::path top = *stick.mounted();
    struct Case {
        const char* what;
        bool folder;
    };
    for (const Case c : {Case{"a file", false}, Case{"a folder", true}}) {
        SCOPED_TRACE(c.what);
        const std::string name = c.folder ? "GIG" : "GIG.PCG";
        const std::string from = "." + name + ".tmp";
        if (c.folder)
            testkit::write_file(top / from / "GIG.PCG", "set");
        else
            testkit::write_file(top / from, "set");
        const UniqueFd dir(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            file_hooks_detail::stop_at_step("QUORVEX_PAUSE_NO_REPLACE", name);
            _exit(rename_no_replace_at(dir.raw(), from.c_str(), dir.raw(), name.c_str()));
        }
        HeldChild held(child);
        int status = 0;
        ASSERT_TRUE(held.wait(status, true));
        ASSERT_TRUE(WIFSTOPPED(status)) << "the rename took its name with no empty entry first";
        EXPECT_TRUE(holds_place_of(child, top / name));
        ::kill(child, SIGCONT);
        ASSERT_TRUE(held.wait(status, false));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(testkit::read_file(c.folder ? top / name / "GIG.PCG" : top / name), "set");
    }
}

// A name recorded ahead of its rename (while the name is not free yet) is written to its record
// before anything stands there; the rename makes its empty folder, known to its record by the time
// the rename may be stopped, and the record goes once renamed onto. Let go unmade, only its record
// goes, and nothing is made at the name.
TEST(FileFallbacks, ANameRecordedAheadIsMadeAndKnownBeforeItsRename) {
    const StagedRename rig;
    const fs::path& top = rig.top;
    const Dir& data = rig.data;
    const Dir& out = rig.out;
    const auto recorded = [&](const std::string& name) {
        std::optional<Json> detail;
        for (const RecordedWork& left : recorded_work(data))
            if (left.folder == top / "out" && left.names == std::vector<std::string>{name}) detail = left.detail;
        return detail;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        set_work_record_folder(data, &write_record_whole);
        file_hooks_detail::stop_at_step("QUORVEX_PAUSE_NO_REPLACE", "GIG");
        {
            TakenFolderName unused = record_folder_name(out, "UNUSED");
            if (unused.taken() || !recorded("UNUSED") || fs::exists(top / "out" / "UNUSED")) _exit(2);
        }
        if (recorded("UNUSED")) _exit(3);
        TakenFolderName own = record_folder_name(out, "GIG");
        if (own.taken() || !recorded("GIG") || fs::exists(top / "out" / "GIG")) _exit(4);
        const UniqueFd dir(::open((top / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        _exit(own.rename_onto(dir.raw(), ".GIG.tmp") == 0 ? 0 : 5);
    }
    HeldChild held(child);
    int status = 0;
    ASSERT_TRUE(held.wait(status, true)) << "neither stopped at the rename nor ended";
    ASSERT_TRUE(WIFSTOPPED(status)) << "exited with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    // Held at the rename: the empty folder made, its record knowing it by the second it was made.
    EXPECT_TRUE(fs::is_directory(top / "out" / "GIG") && fs::is_empty(top / "out" / "GIG"));
    const std::optional<Json> known = recorded("GIG");
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->contains("GIG") && known->at("GIG").contains("madeAt")) << dump_json(*known);
    ::kill(child, SIGCONT);
    ASSERT_TRUE(held.wait(status, false));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testkit::read_file(top / "out" / "GIG" / "GIG.PCG"), "set");
    EXPECT_FALSE(fs::exists(top / "out" / "UNUSED"));
    EXPECT_FALSE(recorded("GIG"));
}

// A name recorded ahead whose folder the drive could not make keeps its record when the drive is
// gone (a FUSE driver that died once it made the folder); refused otherwise, nothing stands and its
// record goes.
TEST(FileFallbacks, ANameUnmadeOnADriveGoneStaysRecorded) {
    struct Case {
        const char* what;
        int error;
        bool recorded;
    };
    for (const Case c : {Case{"the drive's driver ended", ENOTCONN, true}, Case{"the stick failing", EIO, true},
                         Case{"refused", EACCES, false}}) {
        SCOPED_TRACE(c.what);
        const StagedRename rig;
        const fs::path& top = rig.top;
        const Dir& data = rig.data;
        const Dir& out = rig.out;
        const int code = testkit::exit_code_in_child([&] {
            set_work_record_folder(data, &write_record_whole);
            TakenFolderName own = record_folder_name(out, "GIG");
            const UniqueFd dir(::open((top / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!testkit::fail_from_now_on(testkit::FailingCall{SYS_mkdirat, c.error, 2, 0700})) return 3;
            return own.rename_onto(dir.raw(), ".GIG.tmp") == c.error ? 0 : 4;
        });
        if (code == 3) GTEST_SKIP() << "this system refuses a filter of system calls to a test's child";
        ASSERT_EQ(code, 0);
        int records = 0;
        for (const RecordedWork& left : recorded_work(data))
            if (left.folder == top / "out" && left.names == std::vector<std::string>{"GIG"}) ++records;
        EXPECT_EQ(records, c.recorded ? 1 : 0);
        EXPECT_FALSE(fs::exists(top / "out" / "GIG"));
    }
}

// An empty folder taken for a name and let go stays recorded while it may still stand: a removal
// the drive refuses, or a look at it that fails, leaves its record, which the next start's sweep
// judges by the proof it keeps. Let go on a drive that answers, it goes with its record.
TEST(FileFallbacks, ATakenNameLetGoWhileItMayStandStaysRecorded) {
    struct Case {
        const char* what;
        std::optional<testkit::FailingCall> failing;
        bool stands;
    };
    const std::vector<Case> cases{
        {"let go on a drive that answers", std::nullopt, false},
        {"its removal refused as busy", testkit::FailingCall{SYS_unlinkat, EBUSY, 2, AT_REMOVEDIR}, true},
        {"its removal refused on a drive turned read-only", testkit::FailingCall{SYS_unlinkat, EROFS, 2, AT_REMOVEDIR}, true},
        {"the look at it refused", testkit::FailingCall{SYS_newfstatat, EACCES, 3, AT_SYMLINK_NOFOLLOW}, true},
        {"the look at it interrupted", testkit::FailingCall{SYS_newfstatat, EINTR, 3, AT_SYMLINK_NOFOLLOW}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir temp;
        const fs::path top = fs::canonical(temp.path());
        fs::create_directories(top / "data");
        fs::create_directories(top / "out");
        const Dir data = testkit::open_recorded_folder(top / "data");
        const Dir out = testkit::open_recorded_folder(top / "out");
        const int code = testkit::exit_code_in_child([&] {
            set_work_record_folder(data, &write_record_whole);
            {
                TakenFolderName taken = take_folder_name(out, "GIG");
                if (!taken.taken()) return 2;
                if (c.failing && !testkit::fail_from_now_on(*c.failing)) return 3;
            }
            return 0;
        });
        if (code == 3) GTEST_SKIP() << "this system refuses a filter of system calls to a test's child";
        ASSERT_EQ(code, 0);
        EXPECT_EQ(fs::is_directory(top / "out" / "GIG"), c.stands);
        std::vector<std::string> recorded;
        for (const RecordedWork& left : recorded_work(data))
            if (left.folder == top / "out") recorded.insert(recorded.end(), left.names.begin(), left.names.end());
        EXPECT_EQ(recorded, c.stands ? std::vector<std::string>{"GIG"} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace quorvex
