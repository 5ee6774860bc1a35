#include "files/writes/no_replace_rename.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/drive/lacked_features.hpp"
#include "support/files/descriptor_writes.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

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
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the rename took its name with no empty entry first";
        EXPECT_TRUE(holds_place_of(child, top / name));
        ::kill(child, SIGCONT);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(testkit::read_file(c.folder ? top / name / "GIG.PCG" : top / name), "set");
    }
}

}  // namespace
}  // namespace quorvex
