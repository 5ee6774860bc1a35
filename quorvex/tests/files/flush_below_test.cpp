#include "files/folder/flush_below.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"
#include "support/checks/page_cache.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/open_files.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// Every file below the folder, at any depth, is on the disk once flush_below returns; a pipe and
// a link on the way are passed over, neither opened nor followed.
TEST(FileIo, FlushBelowPutsEveryFileOfTheFolderOnTheDisk) {
    TempDir dir, elsewhere;
    if (const std::string why = testkit::why_unwritten_pages_are_unknown(dir.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string megabyte(std::size_t{1} << 20, 'x');
    {
        // Written as a package is, its flush left to its owner.
        const Dir package = quorvex::testkit::open_recorded_folder(std::filesystem::canonical(dir.path()));
        write_whole(package, "Gig.PCG", ByteView(std::string_view(megabyte)), {.flush = false});
        package.make_folders("Gig/Keys_001");
        write_whole(package, "Gig/Keys_001.KMP", ByteView(std::string_view("MSP1")), {.flush = false});
        write_whole(package, "Gig/Keys_001/KEYS_C2.KSF", ByteView(std::string_view(megabyte)), {.flush = false});
    }
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((elsewhere / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(elsewhere / "pipe", dir / "Gig" / "link");
    const UniqueFd held(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    flush_below(held.raw(), dir.path());
    EXPECT_EQ(testkit::files_not_on_disk(dir.path()), std::vector<std::string>{});
}

// A file its writer says was flushed whole already (a marker named on a drive without links) is
// left alone; every other file is flushed. A write says it flushed only where it did.
TEST(FileIo, FlushBelowLeavesAloneOnlyTheFilesNamedFlushedAlready) {
    TempDir dir;
    if (const std::string why = testkit::why_unwritten_pages_are_unknown(dir.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string megabyte(std::size_t{1} << 20, 'x');
    const Dir package = quorvex::testkit::open_recorded_folder(std::filesystem::canonical(dir.path()));
    bool flushed = true;
    write_whole(package, "Gig.PCG", ByteView(std::string_view(megabyte)), {.flush = false, .flushed = &flushed});
    EXPECT_FALSE(flushed);
    // On this disk a file never over anything takes its name by a link, unflushed.
    flushed = true;
    write_whole(package, ".plexa-partial", ByteView(std::string_view(megabyte)), {.replace = false, .flush = false, .flushed = &flushed});
    EXPECT_FALSE(flushed);
    write_whole(package, "manifest.json", ByteView(std::string_view(megabyte)), {.flush = true, .flushed = &flushed});
    EXPECT_TRUE(flushed);
    flush_below(package.fd(), dir.path(), {".plexa-partial"});
    EXPECT_EQ(testkit::files_not_on_disk(dir.path()), std::vector<std::string>{".plexa-partial"});
}

// A flush that runs out of descriptors tells it: it never returns with a file it could not open
// left unflushed, as if that file had gone since the folder was listed.
TEST(OutOfOpenFiles, AFlushNeverReturnsWithAFileUnflushed) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << "the sanitizers' own checks need free descriptors; the release pass of ./test runs this";
    int faults = 0, whole = 0;
    for (std::size_t room = 0; room < 24; ++room) {
        SCOPED_TRACE("room for " + std::to_string(room));
        TempDir dir;
        if (const std::string why = testkit::why_unwritten_pages_are_unknown(dir.path()); !why.empty()) GTEST_SKIP() << why;
        const Dir package = quorvex::testkit::open_recorded_folder(std::filesystem::canonical(dir.path()));
        const std::string bytes(std::size_t{64} << 10, 'x');
        for (int i = 0; i < 20; ++i)
            write_whole(package, "KEYS_" + std::to_string(i) + ".KSF", ByteView(std::string_view(bytes)), {.flush = false});
        bool thrown = false;
        try {
            testkit::OpenFileRoom limit(room);
            package.flush_all();
        } catch (const EngineError& fault) {
            EXPECT_TRUE(is_out_of_open_files(fault)) << fault.what();
            thrown = true;
        }
        if (thrown) {
            ++faults;
            continue;
        }
        ++whole;
        EXPECT_EQ(testkit::files_not_on_disk(dir.path()), std::vector<std::string>{});
    }
    EXPECT_GE(faults, 1);
    EXPECT_GE(whole, 1);
}

// A user's folder mounted in the folder flushed (here a bind mount, where the test runs as root) is
// never entered: none of its files is opened, to be flushed or started writing.
TEST(FileIo, FlushBelowNeverEntersAnotherMount) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    testkit::write_file(top / "package" / "Gig.PCG", "staged");
    fs::create_directories(top / "package" / "Gig");
    testkit::write_file(top / "users" / "A.KSF", "the user's");
    struct Mounted {
        fs::path at;
        bool on = false;
        ~Mounted() {
            if (on) (void)::umount2(at.c_str(), MNT_DETACH);
        }
    } mounted{top / "package" / "Gig"};
    mounted.on = ::mount((top / "users").c_str(), mounted.at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!mounted.on) GTEST_SKIP() << "this machine refuses a bind mount";
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.valid());
    ASSERT_GE(::inotify_add_watch(watch.raw(), (top / "users").c_str(), IN_OPEN), 0);
    const Dir package = quorvex::testkit::open_recorded_folder(top / "package");
    start_write_back_below(package);
    package.flush_all();
    char events[4096];
    EXPECT_LT(::read(watch.raw(), events, sizeof events), 0) << "a file or folder of the mount was opened";
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(testkit::read_file(top / "users" / "A.KSF"), "the user's");
}

}  // namespace
}  // namespace quorvex
