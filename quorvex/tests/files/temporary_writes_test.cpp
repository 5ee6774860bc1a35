// Writes into a working folder held: a file that stands is written over its own pages, a new one
// made at its name, anything else through a temporary and a rename, and nothing is reached outside
// the folder held.
#include "files/whole/temporary_writes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/whole/whole_file.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::entry_names;
using testkit::read_file;
using testkit::write_file;

struct stat entry_status(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool written_later(const struct stat& after, const struct stat& before) {
    return after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
           (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec > before.st_mtim.tv_nsec);
}

void write_working(const Dir& folder, const fs::path& relative, std::string_view text) {
    write_whole(folder, relative, ByteView(text), {.flush = false, .over_own_pages = true});
}

TEST(DirStaging, AStandingFileIsRewrittenInPlaceAndAnythingElseAnew) {
    testkit::TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "work" / "Gig.PCG", "the first version, the longer");
    write_file(top / "users" / "key", "the user's key");
    const Dir work = quorvex::testkit::open_recorded_folder(top / "work");

    // Shorter bytes, then the same bytes again: the same file, its time always later.
    for (const char* text : {"second", "second"}) {
        const struct stat before = entry_status(top / "work" / "Gig.PCG");
        write_working(work, "Gig.PCG", text);
        const struct stat after = entry_status(top / "work" / "Gig.PCG");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(written_later(after, before));
        EXPECT_EQ(read_file(top / "work" / "Gig.PCG"), text);
    }
    // A new file, below a folder of its own; a link at the name is replaced, never followed.
    fs::create_directories(top / "work" / "Logs");
    write_working(work, "Logs/export.log", "new");
    EXPECT_EQ(read_file(top / "work" / "Logs" / "export.log"), "new");
    fs::create_symlink(top / "users" / "key", top / "work" / "README.txt");
    write_working(work, "README.txt", "read me");
    EXPECT_FALSE(fs::is_symlink(top / "work" / "README.txt"));
    EXPECT_EQ(read_file(top / "work" / "README.txt"), "read me");
    // A folder on the way swapped for a link to the user's folder is refused.
    fs::rename(top / "work" / "Logs", top / "moved");
    fs::create_directory_symlink(top / "users", top / "work" / "Logs");
    EXPECT_THROW(write_working(work, "Logs/key", "overwritten"), FileError);
    // The working folder itself renamed and replaced by a link: the writes follow the folder held.
    fs::rename(top / "work", top / "went");
    fs::create_directory_symlink(top / "users", top / "work");
    write_working(work, "key", "ours");
    EXPECT_EQ(read_file(top / "went" / "key"), "ours");
    EXPECT_EQ(read_file(top / "users" / "key"), "the user's key");
    EXPECT_EQ(entry_names(top / "users"), std::vector<std::string>{"key"});
    // No temporary is left beside what was written.
    EXPECT_EQ(entry_names(top / "went"), (std::vector<std::string>{"Gig.PCG", "Logs", "README.txt", "key"}));
}

TEST(FileIo, AFileThatStandsInAWorkingFolderIsWrittenOverItsOwnPages) {
    TempDir dir, elsewhere;
    const auto set = dir / "Gig.PCG";
    write_file_atomic(set, std::string_view("the first version, the longer"));
    const Dir working = quorvex::testkit::open_recorded_folder(dir.path());
    // Shorter bytes, then the same bytes again: the same file, its time always later, so its
    // identity moves on even where its size and bytes do not.
    for (const char* text : {"second", "second"}) {
        const struct stat before = entry_status(set);
        write_working(working, "Gig.PCG", text);
        const struct stat after = entry_status(set);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(written_later(after, before));
        EXPECT_EQ(testkit::read_file(set), text);
    }
    // A time ahead of the clock still moves on.
    const struct timespec ahead[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 3600, 999'999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, set.c_str(), ahead, 0), 0);
    const struct stat before = entry_status(set);
    write_working(working, "Gig.PCG", "third");
    EXPECT_TRUE(written_later(entry_status(set), before));
    EXPECT_EQ(entry_status(set).st_ino, before.st_ino);

    // Written anew: a file not there yet, one linked from elsewhere (the other name keeps its
    // bytes), a link (its target keeps its bytes).
    write_working(working, "new.txt", "new");
    EXPECT_EQ(testkit::read_file(dir / "new.txt"), "new");
    const auto twin = elsewhere / "twin";
    ASSERT_EQ(::link(set.c_str(), twin.c_str()), 0);
    const auto linked = entry_status(set).st_ino;
    write_working(working, "Gig.PCG", "fourth");
    EXPECT_NE(entry_status(set).st_ino, linked);
    EXPECT_EQ(testkit::read_file(twin), "third");
    const auto target = elsewhere / "target";
    testkit::write_file(target, "theirs");
    std::filesystem::create_symlink(target, dir / "link");
    write_working(working, "link", "ours");
    EXPECT_FALSE(S_ISLNK(entry_status(dir / "link").st_mode));
    EXPECT_EQ(testkit::read_file(target), "theirs");
    // A fault half way through a rewrite leaves no half-written file: here the system refuses a
    // file longer than 4 KB, and the rewrite of 64 KB stops after the first 4.
    testkit::write_file(set, std::string(1000, 'a'));
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string long_text(65536, 'b');
    EXPECT_THROW(write_working(working, "Gig.PCG", long_text), FileError);
    // Nor does one of a new file, made at its name.
    EXPECT_THROW(write_working(working, "export.log", long_text), FileError);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(set)));
    EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{"link", "new.txt"}));
}

// A new file in a working folder is made at its name: no temporary and no rename, so a drive
// through FUSE is asked for no more than the file itself. Told by the names the folder's watch saw
// made there.
TEST(FileIo, ANewFileInAWorkingFolderIsMadeAtItsName) {
    TempDir dir;
    const Dir working = quorvex::testkit::open_recorded_folder(dir.path());
    fs::create_directory(dir / "Reports");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "Reports").c_str(), IN_CREATE | IN_MOVED_TO), 0);
    write_working(working, "Reports/summary.json", "{}\n");
    // Written again: over its own pages, the same file.
    const struct stat made = entry_status(dir / "Reports" / "summary.json");
    write_working(working, "Reports/summary.json", "{\"placed\": 3}\n");
    EXPECT_EQ(entry_status(dir / "Reports" / "summary.json").st_ino, made.st_ino);
    EXPECT_EQ(testkit::read_file(dir / "Reports" / "summary.json"), "{\"placed\": 3}\n");
    std::vector<std::string> seen;
    alignas(struct inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            seen.push_back(std::string(event->mask & IN_MOVED_TO ? "moved " : "made ") + event->name);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    ::close(watch);
    EXPECT_EQ(seen, std::vector<std::string>{"made summary.json"});
}

}  // namespace
}  // namespace quorvex
