#include "files/held/later_closes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "files/folder/dir.hpp"
#include "files/folder/flush_below.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// Only a regular file of one name whose bytes have blocks on the disk is held for close_later.
TEST(FileIo, BlocksAreHeldOnlyForARegularFileOfOneName) {
    TempDir dir;
    const Dir folder = quorvex::testkit::open_recorded_folder(std::filesystem::canonical(dir.path()));
    write_whole(folder, "record.json", ByteView(std::string_view("{\"done\": 1}")));
    write_whole(folder, "linked.json", ByteView(std::string_view("{\"done\": 2}")));
    std::filesystem::create_hard_link(dir / "linked.json", dir / "second name.json");
    write_whole(folder, "empty.json", ByteView(std::string_view()));
    std::filesystem::create_symlink(dir / "record.json", dir / "link.json");
    (void)folder.make_folder("folder");
    EXPECT_TRUE(hold_blocks_of(folder.fd(), "record.json").valid());
    for (const char* name : {"linked.json", "empty.json", "link.json", "folder", "missing.json"})
        EXPECT_FALSE(hold_blocks_of(folder.fd(), name).valid()) << name;
}

// A file replaced by a rename keeps no name, and the descriptor that held its blocks is closed on
// the engine's own thread soon after.
TEST(FileIo, AReplacedFileIsClosedOnItsOwnThread) {
    TempDir dir;
    const Dir folder = quorvex::testkit::open_recorded_folder(std::filesystem::canonical(dir.path()));
    write_whole(folder, "record.json", ByteView(std::string_view("old")));
    UniqueFd held = hold_blocks_of(folder.fd(), "record.json");
    ASSERT_TRUE(held.valid());
    struct stat before {};
    ASSERT_EQ(::fstat(held.raw(), &before), 0);
    write_whole(folder, "record.json", ByteView(std::string_view("new")));
    EXPECT_EQ(testkit::read_file(dir / "record.json"), "new");
    const int number = held.raw();
    close_later(std::move(held));
    const std::string shown = "/proc/self/fd/" + std::to_string(number);
    auto still_ours = [&] {
        struct stat now {};
        return ::stat(shown.c_str(), &now) == 0 && now.st_ino == before.st_ino && now.st_dev == before.st_dev;
    };
    for (int wait = 0; wait < 10000 && still_ours(); ++wait) ::usleep(1000);
    EXPECT_FALSE(still_ours());
    flush_together({folder.fd()});
}

// A process forked after descriptors were handed over closes its own as they are handed over:
// the closing thread is not copied by the fork, nor a lock it held.
TEST(FileIo, AForkedProcessClosesWhatItHandsOver) {
    TempDir dir;
    const Dir folder = quorvex::testkit::open_recorded_folder(std::filesystem::canonical(dir.path()));
    write_whole(folder, "record.json", ByteView(std::string_view("old")));
    // The parent's closing thread running and idle: a fork while a thread is still starting copies
    // the sanitizers' own locks held, which no code of ours can let go in the child.
    UniqueFd first = hold_blocks_of(folder.fd(), "record.json");
    ASSERT_TRUE(first.valid());
    const std::string first_shown = "/proc/self/fd/" + std::to_string(first.raw());
    close_later(std::move(first));
    struct stat gone {};
    for (int wait = 0; wait < 5000 && ::stat(first_shown.c_str(), &gone) == 0; ++wait) ::usleep(1000);
    ASSERT_NE(::stat(first_shown.c_str(), &gone), 0) << "the parent's closing thread never closed what it was handed";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UniqueFd held = hold_blocks_of(folder.fd(), "record.json");
        if (!held.valid()) ::_exit(2);
        const std::string shown = "/proc/self/fd/" + std::to_string(held.raw());
        close_later(std::move(held));
        struct stat now {};
        for (int wait = 0; wait < 5000 && ::stat(shown.c_str(), &now) == 0; ++wait) ::usleep(1000);
        ::_exit(::stat(shown.c_str(), &now) == 0 ? 1 : 0);
    }
    int status = -1;
    pid_t ended = 0;
    for (int wait = 0; wait < 10000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++wait) ::usleep(1000);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the forked process hung";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: what the child handed over stayed open";
}

// A file removed on a thread whose closes are held keeps its blocks after its name is gone, until
// they are let go; then it is closed on the engine's own thread. Another thread's removal meanwhile
// is not held, nor one after they were let go.
TEST(FileIo, ClosesHeldOnAThreadWaitUntilTheyAreLetGo) {
    TempDir dir;
    const Dir folder = quorvex::testkit::open_recorded_folder(std::filesystem::canonical(dir.path()));
    struct stat place {};
    ASSERT_EQ(::stat(dir.path().c_str(), &place), 0);
    auto inode_of = [&](const char* name) {
        write_whole(folder, name, ByteView(std::string_view(name)));
        struct stat info {};
        EXPECT_EQ(::stat((dir / name).c_str(), &info), 0);
        return info.st_ino;
    };
    // Whether a descriptor of this process still holds the file `inode`.
    auto open_here = [&](ino_t inode) {
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat now {};
            if (::stat(entry.path().c_str(), &now) == 0 && now.st_ino == inode && now.st_dev == place.st_dev) return true;
        }
        return false;
    };
    auto closed_soon = [&](ino_t inode) {
        for (int wait = 0; wait < 10000 && open_here(inode); ++wait) ::usleep(1000);
        return !open_here(inode);
    };
    const ino_t held = inode_of("held.json");
    const ino_t beside = inode_of("beside.json");
    const ino_t after = inode_of("after.json");
    HeldCloses closes;
    {
        const HeldCloses::Here here(closes);
        ASSERT_EQ(folder.remove_file("held.json"), 0);
        std::thread([&] { EXPECT_EQ(folder.remove_file("beside.json"), 0); }).join();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "held.json"));
    EXPECT_TRUE(closed_soon(beside));
    EXPECT_TRUE(open_here(held));
    {
        const HeldCloses::Here here(closes);
        closes.let_go();
        ASSERT_EQ(folder.remove_file("after.json"), 0);
    }
    EXPECT_TRUE(closed_soon(held));
    EXPECT_TRUE(closed_soon(after));
    flush_together({folder.fd()});
}

// On a stick through FUSE a large file's pages are held by a descriptor that opens nothing there,
// never a small file's: removed while held, the file leaves no hidden name behind, its folder goes
// at once, and the drive has its room back before the descriptor is closed.
TEST(FileIo, OnAFuseStickALargeRemovedFileLeavesNoHiddenNameWhileItsPagesAreHeld) {
    TempDir dir;
    const testkit::ExfatStick stick(dir.path());
    if (!stick.mounted()) GTEST_SKIP() << stick.why();
    const std::filesystem::path package = *stick.mounted() / "Gig";
    std::filesystem::create_directories(package);
    const Dir folder = quorvex::testkit::open_recorded_folder(package);
    write_whole(folder, "Gig.PCG", ByteView(std::string(std::size_t{4} << 20, 'p')));
    write_whole(folder, "Gig.KSC", ByteView(std::string_view("#KORG Script Version 1.0\n")));
    struct stat large {};
    struct stat small {};
    ASSERT_EQ(::fstatat(folder.fd(), "Gig.PCG", &large, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(::fstatat(folder.fd(), "Gig.KSC", &small, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_FALSE(hold_pages_of(folder.fd(), "Gig.KSC", small).valid());
    UniqueFd held = hold_pages_of(folder.fd(), "Gig.PCG", large);
    ASSERT_TRUE(held.valid());
    const auto free_bytes = [&] { return std::filesystem::space(*stick.mounted()).available; };
    const std::uintmax_t before = free_bytes();
    ASSERT_EQ(::unlinkat(folder.fd(), "Gig.PCG", 0), 0);
    ASSERT_EQ(::unlinkat(folder.fd(), "Gig.KSC", 0), 0);
    EXPECT_TRUE(std::filesystem::is_empty(package));
    EXPECT_GE(free_bytes(), before + (std::uintmax_t{4} << 20));
    std::filesystem::remove(package);
    EXPECT_FALSE(std::filesystem::exists(package));
}

}  // namespace
}  // namespace quorvex
