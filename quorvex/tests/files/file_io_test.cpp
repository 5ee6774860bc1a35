#include "files/held/unique_fd.hpp"
#include "files/held/step_hooks.hpp"
#include "files/held/later_closes.hpp"
#include "files/held/drive_kind.hpp"
#include "files/folder/folder_drive.hpp"
#include "files/folder/flush_below.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/open_files.hpp"
#include "support/checks/page_cache.hpp"
#include "support/files/pipe_release.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/private_folders.hpp"
#include "files/named/named_places.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/own/own_paths.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/file_reads.hpp"
#include "files/writes/whole_file.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// The file `path` leads to (links followed) read into `into`, whose room is reused, at most `cap`.
void read_path_into(const std::filesystem::path& path, std::uint64_t cap, Bytes& into) {
    read_held_file_into(open_regular_following_links(path, cap).raw(), cap, into, path);
}

TEST(FileIo, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempDir temp;
    auto path = temp / "project.psproj";
    write_file_atomic(path, std::string_view("old"));
    write_file_atomic(path, std::string_view("new content"));
    EXPECT_EQ(testkit::read_file(path), "new content");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(temp.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

// A folder held since it was made, then swapped for a link to another folder (or a folder on the
// way below it swapped so): every write below it, a rewrite, a new file, a folder, a rename and a
// removal, lands in the folder held, or fails, and never changes the other folder.
TEST(FileIo, WritesBelowAHeldFolderNeverFollowASwappedLink) {
    namespace fs = std::filesystem;
    const struct {
        const char* label;
        const char* swapped;  // below the temporary folder: what is swapped for the link
        bool lands;           // whether the writes reach the held folder (else they fail)
    } cases[] = {
        {"the held folder itself", "work", true},
        {"a folder on the way below it", "work/Logs", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const fs::path top = fs::canonical(temp.path());
        const fs::path work = top / "work";
        fs::create_directories(work / "Logs");
        testkit::write_file(work / "Gig.PCG", "staged");
        testkit::write_file(work / "Logs" / "export.log", "staged");
        const fs::path users = top / "users";
        fs::create_directories(users / "Logs");
        for (const fs::path& name : {fs::path("Gig.PCG"), fs::path("Logs/export.log"), fs::path("notes.txt")})
            testkit::write_file(users / name, "the user's");
        const auto digest = [](const fs::path& root) {
            std::vector<std::string> out;
            for (const auto& entry : fs::recursive_directory_iterator(root))
                out.push_back(entry.path().lexically_relative(root).string() + "=" +
                              (entry.is_regular_file() ? testkit::read_file(entry.path()) : std::string("folder")));
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto before = digest(users);
        const Dir parent = quorvex::testkit::open_recorded_folder(top);
        const Dir held = parent.folder("work");
        const fs::path swapped = top / c.swapped;
        fs::rename(swapped, top / "moved");
        fs::create_directory_symlink(c.swapped == std::string("work") ? users : users / "Logs", swapped);
        EXPECT_EQ(names_held_folder(parent, "work", held), !c.lands);

        auto attempt = [&](const std::function<void()>& write) {
            try {
                write();
                return true;
            } catch (const std::exception& fault) {
                EXPECT_TRUE(is_os_error(fault)) << fault.what();
                return false;
            }
        };
        const fs::path deep = c.lands ? fs::path() : fs::path("Logs");
        EXPECT_EQ(attempt([&] { write_whole(held, deep / (c.lands ? "Gig.PCG" : "export.log"), ByteView(std::string_view("new"))); }),
                  c.lands);
        EXPECT_EQ(attempt([&] { write_whole(held, deep / "README.txt", ByteView(std::string_view("new"))); }), c.lands);
        EXPECT_EQ(attempt([&] { held.make_folders(deep / "Reports" / "deep"); }), c.lands);
        EXPECT_EQ(rename_no_replace(held, deep / "README.txt", held, deep / "READ ME.txt") == 0, c.lands);
        (void)held.remove_file(deep / "notes.txt");
        EXPECT_EQ(digest(users), before);
        if (c.lands) {
            EXPECT_EQ(testkit::read_file(top / "moved" / "Gig.PCG"), "new");
            EXPECT_EQ(testkit::read_file(top / "moved" / "READ ME.txt"), "new");
            EXPECT_TRUE(fs::is_directory(top / "moved" / "Reports" / "deep"));
        }
    }
}

// Removing a held folder goes through its descriptor: a folder below it swapped for a link loses
// the link only, and the folder's own name goes only while it names the folder held.
TEST(FileIo, RemovingAHeldFolderNeverFollowsASwappedLink) {
    namespace fs = std::filesystem;
    const struct {
        const char* label;
        const char* swapped;  // below the temporary folder: what is swapped for a link to the user's folder
        bool name_goes;       // whether the held folder's own name is removed
    } cases[] = {
        {"nothing swapped", "", true},
        {"a folder below it", "work/Logs", true},
        {"the held folder itself", "work", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const fs::path top = fs::canonical(temp.path());
        const fs::path work = top / "work";
        fs::create_directories(work / "Logs" / "deep");
        testkit::write_file(work / "Gig.PCG", "staged");
        testkit::write_file(work / "Logs" / "deep" / "export.log", "staged");
        const fs::path users = top / "users";
        fs::create_directories(users / "Songs");
        testkit::write_file(users / "Gig.PCG", "the user's");
        testkit::write_file(users / "Songs" / "a.txt", "the user's");
        const Dir parent = quorvex::testkit::open_recorded_folder(top);
        const Dir held = parent.folder("work");
        const std::string swapped = c.swapped;
        if (!swapped.empty()) {
            fs::rename(top / swapped, top / "moved");
            fs::create_directory_symlink(users, top / swapped);
        }
        EXPECT_EQ(parent.remove_tree("work", held), c.name_goes);
        EXPECT_EQ(testkit::read_file(users / "Gig.PCG"), "the user's");
        EXPECT_EQ(testkit::read_file(users / "Songs" / "a.txt"), "the user's");
        if (c.name_goes) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
        } else {
            // The held folder was emptied where it now stands; the link put at its name stays.
            EXPECT_TRUE(fs::is_symlink(work));
            EXPECT_TRUE(fs::is_empty(top / "moved"));
        }
    }
}

// A folder removed by its name in a held folder is opened beneath it with no link followed and
// emptied through its own descriptor: a link at its name, or at a folder below it, takes nothing
// of the user's folder with it.
TEST(FileIo, AFolderRemovedByNameTakesNothingThroughALink) {
    namespace fs = std::filesystem;
    const struct {
        const char* label;
        bool empty_folder_only;  // Dir::remove_empty_folder, else Dir::remove_tree
        const char* swapped;     // below the temporary folder, swapped for a link to the user's folder
        bool gone;               // what the call says and the name `work` is left
    } cases[] = {
        {"the whole tree, itself a link", false, "work", false},
        {"the whole tree, a folder below a link", false, "work/Logs", true},
        {"the empty folder, itself a link", true, "work", false},
        {"the empty folder, a folder below a link", true, "work/Logs", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const fs::path top = fs::canonical(temp.path());
        const fs::path work = top / "work";
        fs::create_directories(work / "Logs" / "deep");
        if (!c.empty_folder_only) testkit::write_file(work / "Logs" / "export.log", "staged");
        const fs::path users = top / "users";
        fs::create_directories(users / "deep");
        testkit::write_file(users / "export.log", "the user's");
        const Dir parent = quorvex::testkit::open_recorded_folder(top);
        fs::rename(top / c.swapped, top / "moved");
        fs::create_directory_symlink(users, top / c.swapped);
        EXPECT_EQ(c.empty_folder_only ? parent.remove_empty_folder("work") : parent.remove_tree("work"), c.gone);
        EXPECT_EQ(testkit::read_file(users / "export.log"), "the user's");
        EXPECT_TRUE(fs::is_directory(users / "deep"));
        EXPECT_EQ(fs::exists(fs::symlink_status(work)), !c.gone);
    }
}

// A whole removal holds the folder before anything of it goes: the folder swapped for a link, a
// folder below it swapped so, or the user's folder renamed into its name once it is held (in a
// child process stopped at the step QUORVEX_PAUSE_REMOVE_TREE names), nothing of the user's
// folder goes.
TEST(FileIo, AFolderRemovedWholeIsHeldFromItsCheck) {
    namespace fs = std::filesystem;
    const struct {
        const char* label;
        const char* swapped;  // below the temporary folder: moved away once the removal holds the folder
        bool link;            // a link to the user's folder put at its name, else the user's folder itself
        bool gone;            // what the call says
    } cases[] = {
        {"the folder itself, for a link", "work", true, false},
        {"a folder below it, for a link", "work/Logs", true, true},
        {"the folder itself, for the user's folder", "work", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const fs::path top = fs::canonical(temp.path());
        fs::create_directories(top / "work" / "Logs" / "deep");
        testkit::write_file(top / "work" / "Logs" / "export.log", "staged");
        const fs::path users = top / "users";
        testkit::write_file(users / "export.log", "the user's");
        testkit::write_file(users / "deep" / "notes.txt", "the user's");
        const Dir parent = quorvex::testkit::open_recorded_folder(top);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            file_hooks_detail::stop_at_step("QUORVEX_PAUSE_REMOVE_TREE", "work");
            _exit(parent.remove_tree("work") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
        fs::rename(top / c.swapped, top / "moved");
        if (c.link)
            fs::create_directory_symlink(users, top / c.swapped);
        else
            fs::rename(users, top / c.swapped);
        ::kill(child, SIGCONT);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.gone);
        const fs::path user_folder = c.link ? users : top / c.swapped;
        EXPECT_EQ(testkit::read_file(user_folder / "export.log"), "the user's");
        EXPECT_EQ(testkit::read_file(user_folder / "deep" / "notes.txt"), "the user's");
        EXPECT_EQ(testkit::entry_names(user_folder), (std::vector<std::string>{"deep", "export.log"}));
    }
}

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

// A flush that runs out of descriptors tells it: it never returns with a file it could not open
// left unflushed, as if that file had gone since the folder was listed.
TEST(FileIo, AFlushOutOfOpenFilesNeverReturnsWithAFileUnflushed) {
    if (testkit::sanitized_engine()) GTEST_SKIP() << "the sanitizers' own checks need free descriptors; a release build's tests_files runs this";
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
// The one reading of a drive's kind: the kernel's /proc, a disk, and no drive at all (FUSE drives are
// read so in the tests of exports onto exFAT through FUSE).
TEST(FileIo, ADrivesKindIsReadFromTheDescriptor) {
    TempDir temp;
    const Dir proc = open_named_folder("/proc");
    const Dir disk = open_named_folder(temp.path());
    EXPECT_EQ(drive_kind(proc.fd()), DriveKind::Proc);
    EXPECT_NE(drive_kind(disk.fd()), DriveKind::Proc);
    EXPECT_NE(drive_kind(disk.fd()), DriveKind::Unknown);
    EXPECT_EQ(drive_kind(-1), DriveKind::Unknown);
    EXPECT_FALSE(on_fuse_drive(disk));
}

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
    close_later(hold_blocks_of(folder.fd(), "record.json"));  // the parent's thread is running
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

TEST(FileIo, AFileThatStandsInAWorkingFolderIsWrittenOverItsOwnPages) {
    TempDir dir, elsewhere;
    auto status = [](const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info;
    };
    auto later = [](const struct stat& after, const struct stat& before) {
        return after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
               (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec > before.st_mtim.tv_nsec);
    };
    const auto set = dir / "Gig.PCG";
    write_file_atomic(set, std::string_view("the first version, the longer"));
    const Dir working = quorvex::testkit::open_recorded_folder(dir.path());
    auto write = [&](const char* name, std::string_view text) { 
        write_whole(working, name, ByteView(text), {.flush = false, .over_own_pages = true});
    };
    // Shorter bytes, then the same bytes again: the same file, its time always later, so its
    // identity moves on even where its size and bytes do not.
    for (const char* text : {"second", "second"}) {
        const struct stat before = status(set);
        write("Gig.PCG", text);
        const struct stat after = status(set);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(later(after, before));
        EXPECT_EQ(testkit::read_file(set), text);
    }
    // A time ahead of the clock still moves on.
    const struct timespec ahead[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 3600, 999'999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, set.c_str(), ahead, 0), 0);
    const struct stat before = status(set);
    write("Gig.PCG", "third");
    EXPECT_TRUE(later(status(set), before));
    EXPECT_EQ(status(set).st_ino, before.st_ino);

    // Written anew: a file not there yet, one linked from elsewhere (the other name keeps its
    // bytes), a link (its target keeps its bytes).
    write("new.txt", "new");
    EXPECT_EQ(testkit::read_file(dir / "new.txt"), "new");
    const auto twin = elsewhere / "twin";
    ASSERT_EQ(::link(set.c_str(), twin.c_str()), 0);
    const auto linked = status(set).st_ino;
    write("Gig.PCG", "fourth");
    EXPECT_NE(status(set).st_ino, linked);
    EXPECT_EQ(testkit::read_file(twin), "third");
    const auto target = elsewhere / "target";
    testkit::write_file(target, "theirs");
    std::filesystem::create_symlink(target, dir / "link");
    write("link", "ours");
    EXPECT_FALSE(S_ISLNK(status(dir / "link").st_mode));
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
    EXPECT_THROW(write("Gig.PCG", long_text), FileError);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(set)));
}

TEST(FileIo, FailedWriteKeepsTheOldFile) {
    TempDir temp;
    auto path = temp / "sub" / "x";
    std::filesystem::create_directories(temp / "sub");
    write_file_atomic(path, std::string_view("keep"));
    ::chmod((temp / "sub").c_str(), 0500);
    if (::geteuid() != 0) {
        EXPECT_THROW(write_file_atomic(path, std::string_view("lost")), PermissionError);
        EXPECT_EQ(testkit::read_file(path), "keep");
    }
    ::chmod((temp / "sub").c_str(), 0700);
    // Renaming over a folder fails; the temporary is removed and the folder stays.
    std::filesystem::create_directories(temp / "dir");
    testkit::write_file(temp / "dir" / "inside", "x");
    EXPECT_THROW(write_file_atomic(temp / "dir", std::string_view("x")), EngineError);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(temp.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(FileIo, ReadFaultsCarryTheirOsNames) {
    TempDir temp;
    try {
        read_file_bytes(temp / "missing");
        FAIL();
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "FileNotFoundError");
        EXPECT_EQ(std::string(fault.what()),
                  "[Errno 2] No such file or directory: '" + (temp / "missing").string() + "'");
    }
    try {
        read_file_bytes(temp.path());
        FAIL();
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "IsADirectoryError");
    }
}

TEST(FileIo, ChosenFilesMustBeOrdinaryAndWithinTheirCap) {
    TempDir temp;
    testkit::write_file(temp / "set.PCG", "PCG data");
    std::filesystem::create_directories(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", temp / "zero.PCG");
    std::filesystem::create_symlink(temp / "set.PCG", temp / "link.PCG");

    EXPECT_EQ(read_regular_text(temp / "set.PCG", 100), "PCG data");
    EXPECT_EQ(read_regular_text(temp / "link.PCG", 100), "PCG data");  // links are followed

    struct Case {
        std::filesystem::path path;
        std::uint64_t cap;
        FileRefusal::Reason reason;
    };
    const Case cases[] = {
        {temp / "folder", 100, FileRefusal::Reason::Folder},
        {temp / "pipe", 100, FileRefusal::Reason::NotRegular},  // must not wait for a writer
        {temp / "zero.PCG", 100, FileRefusal::Reason::NotRegular},
        {"/proc/self/fd/0", 100, FileRefusal::Reason::NotRegular},
        {temp / "set.PCG", 4, FileRefusal::Reason::TooLarge},
        {"/proc/self/status", 8, FileRefusal::Reason::TooLarge},  // its recorded size is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            (void)ChosenFiles().read(c.path, c.cap);
            if (c.path == "/proc/self/fd/0" && !std::filesystem::is_fifo(c.path) &&
                !std::filesystem::is_character_file(c.path))
                continue;  // the test runner's own input may be an ordinary file
            ADD_FAILURE() << "read";
        } catch (const FileRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), c.reason);
            EXPECT_EQ(std::string(refusal.type_name()), "ValueError");
        }
    }
}

// A file of several megabytes and a ragged end comes back whole and in order, read into fresh room
// and into room a larger file left.
TEST(FileIo, AFileOfManyPiecesReadsBackWhole) {
    TempDir temp;
    Bytes pattern((3u << 20) + 12'345);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 12));
    testkit::write_file(temp / "big.PCG", std::string(pattern.begin(), pattern.end()));
    EXPECT_TRUE(ChosenFiles().read(temp / "big.PCG", 8u << 20).bytes == pattern);  // no megabytes printed on failure
    Bytes reused(5u << 20, 0xAA);
    read_path_into(temp / "big.PCG", 8u << 20, reused);
    EXPECT_TRUE(reused == pattern);
}

// A file read only to be looked at reuses the process's kept buffer: the second reader finds the
// first one's room, an overlapping reader gets a buffer of its own, a shorter file leaves nothing
// of the longer one behind, and bytes a reader takes away are not handed to the next.
TEST(FileIo, ScratchReadsShareOneKeptBuffer) {
    TempDir temp;
    testkit::write_file(temp / "long.PCG", std::string(200'000, 'L'));
    testkit::write_file(temp / "short.PCG", "short");
    const std::uint8_t* first_room = nullptr;
    {
        ScratchBytes scratch;
        read_path_into(temp / "long.PCG", 1 << 20, scratch.bytes());
        EXPECT_EQ(scratch.bytes().size(), 200'000u);
        first_room = scratch.bytes().data();
        ScratchBytes overlapping;
        read_path_into(temp / "short.PCG", 1 << 20, overlapping.bytes());
        EXPECT_NE(overlapping.bytes().data(), first_room);
        EXPECT_EQ(std::string(overlapping.bytes().begin(), overlapping.bytes().end()), "short");
    }
    {
        ScratchBytes again;
        EXPECT_TRUE(again.bytes().empty());
        read_path_into(temp / "short.PCG", 1 << 20, again.bytes());
        EXPECT_EQ(again.bytes().data(), first_room);
        EXPECT_EQ(std::string(again.bytes().begin(), again.bytes().end()), "short");
        EXPECT_THROW(read_path_into(temp / "long.PCG", 100, again.bytes()), FileRefusal);
        const Bytes taken = std::move(again.bytes());
        EXPECT_EQ(taken.data(), first_room);
    }
    ScratchBytes after;
    EXPECT_TRUE(after.bytes().empty());
    EXPECT_EQ(after.bytes().capacity(), 0u);
}

// Every way of reaching a file a set names sees the same verdict, and none waits on a pipe.
TEST(FileIo, SetFilesAreOpenedWithoutWaitingAndMustBeOrdinary) {
    TempDir temp;
    testkit::write_file(temp / "KEYS.KSF", "KSF data");
    std::filesystem::create_directories(temp / "FOLDER.KSF");
    ASSERT_EQ(::mkfifo((temp / "PIPE.KSF").c_str(), 0600), 0);
    std::filesystem::create_symlink(temp / "PIPE.KSF", temp / "LINK.KSF");
    testkit::PipeRelease release(temp / "PIPE.KSF");
    const std::string not_ordinary = " is not an ordinary file (it is a device, a pipe or a socket), so it was not read.";
    struct Case {
        std::filesystem::path path;
        std::string refusal;  // empty: an ordinary file of 8 bytes
    };
    const Case cases[] = {
        {temp / "KEYS.KSF", ""},
        {temp / "PIPE.KSF", "'PIPE.KSF'" + not_ordinary},
        {temp / "FOLDER.KSF", "'FOLDER.KSF' is a folder, not a file."},
        {"/dev/null", "'null'" + not_ordinary},
        {temp / "LINK.KSF", "'LINK.KSF'" + not_ordinary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        if (c.refusal.empty()) {
            EXPECT_EQ(regular_file_size(c.path), 8u);
            const UniqueFd fd = open_regular_following_links(c.path, 100);
            EXPECT_EQ(::fcntl(fd.raw(), F_GETFL) & O_NONBLOCK, 0) << "reads of the file must wait for its data";
            continue;
        }
        for (const auto& reach : {std::function<void()>([&] { regular_file_size(c.path); }),
                                  std::function<void()>([&] { open_regular_following_links(c.path, 100); })}) {
            try {
                reach();
                ADD_FAILURE() << "not refused";
            } catch (const FileRefusal& refusal) {
                EXPECT_EQ(refusal.what(), c.refusal);
            }
        }
    }
    EXPECT_FALSE(release.released()) << "an open waited on the pipe";
}

TEST(FileIo, PrivateTempDirIsOursAndClosed) {
    TempDir temp;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> runtime_was = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv(PRIVATE_TEMP_VARIABLE);
    setenv("TMPDIR", temp.path().c_str(), 1);
    struct Restore {
        std::optional<std::string> runtime;
        ~Restore() {
            unsetenv("TMPDIR");
            unsetenv(PRIVATE_TEMP_VARIABLE);
            if (runtime) setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
            choose_private_temp_again();
        }
    } restore{runtime_was};
    choose_private_temp_again();
    // The old fixed name taken first (a file here) is passed over, and left as it stands.
    const std::filesystem::path taken = temp.path() / ("quorvex-" + std::to_string(::getuid()));
    testkit::write_file(taken, "someone's");
    const std::filesystem::path folder = private_temp_dir();
    EXPECT_EQ(folder.parent_path(), temp.path());
    EXPECT_TRUE(folder.filename().string().starts_with(taken.filename().string() + "-")) << folder;
    EXPECT_EQ(testkit::read_file(taken), "someone's");
    EXPECT_EQ(chosen_private_temp_dir(), folder);
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // It says which process made it, so that a later start can tell it from one still in use.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / ".quorvex-owner"));
    // Found once: another environment later hands out the same folder, held since.
    const std::filesystem::path elsewhere = temp.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    setenv("TMPDIR", elsewhere.c_str(), 1);
    struct stat first {};
    ASSERT_EQ(::fstat(private_temp_folder().fd(), &first), 0);
    EXPECT_EQ(private_temp_dir(), folder);
    const Dir again = private_temp_folder();
    ASSERT_EQ(::fstat(again.fd(), &info), 0);
    EXPECT_EQ(std::make_pair(info.st_dev, info.st_ino), std::make_pair(first.st_dev, first.st_ino));
    EXPECT_EQ(again.shown(), folder);
    EXPECT_TRUE(again.kept_private());
    // Removed while the process ran, it is made again at its name, judged as at first: neither a
    // link (to a folder of the user's, here) nor a file at its name is taken.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory_symlink(temp.path(), folder);
    EXPECT_THROW(private_temp_dir(), PermissionError);
    EXPECT_THROW(private_temp_folder(), PermissionError);
    std::filesystem::remove(folder);
    testkit::write_file(folder, "a file");
    EXPECT_THROW(private_temp_dir(), PermissionError);
    std::filesystem::remove(folder);
    EXPECT_EQ(private_temp_dir(), folder);
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Found again in another environment: a fresh name there.
    choose_private_temp_again();
    const std::filesystem::path fresh = private_temp_dir();
    EXPECT_EQ(fresh.parent_path(), elsewhere);
    EXPECT_NE(fresh.filename(), folder.filename());
    // A folder the app names for its engine is taken as named, and one of ours left open to others
    // is closed through the descriptor judged.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    setenv(PRIVATE_TEMP_VARIABLE, folder.c_str(), 1);
    choose_private_temp_again();
    const Dir named = private_temp_folder();
    ASSERT_EQ(::fstat(named.fd(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(named.shown(), folder);
    // Named but a link, or another's file: refused.
    const std::filesystem::path linked = temp.path() / "linked";
    std::filesystem::create_directory_symlink(elsewhere, linked);
    setenv(PRIVATE_TEMP_VARIABLE, linked.c_str(), 1);
    choose_private_temp_again();
    EXPECT_THROW(private_temp_folder(), PermissionError);
}

// The one opener of the engine's own folders holds a folder below one only when asked to make it,
// and hands out none, not an empty folder, where nothing stands and nothing was to be made.
TEST(FileIo, OwnFolderHoldsAFolderBelowOnlyWhereItStandsOrWasMade) {
    TempDir temp;
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    struct Restore {
        std::optional<std::string> cache_home;
        ~Restore() {
            if (cache_home) setenv("XDG_CACHE_HOME", cache_home->c_str(), 1);
            else unsetenv("XDG_CACHE_HOME");
            choose_cache_again();
        }
    } restore{cache_home ? std::optional<std::string>(cache_home) : std::nullopt};
    setenv("XDG_CACHE_HOME", (temp.path() / "cache-home").c_str(), 1);
    choose_cache_again();
    EXPECT_FALSE(bool(own_folder(OwnFolder::Cache, {.make = false})));
    EXPECT_FALSE(own_folder(OwnFolder::Cache, {.below = "kept", .make = false}).if_there());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "cache-home"));
    const Dir made = own_folder(OwnFolder::Cache, {.below = "kept"}).folder();
    EXPECT_EQ(made.shown(), temp.path() / "cache-home" / "Plexa Studio" / "kept");
    EXPECT_TRUE(made.kept_private());
    struct stat info {};
    ASSERT_EQ(::lstat(made.shown().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::optional<Dir> found = own_folder(OwnFolder::Cache, {.below = "kept", .make = false}).if_there();
    ASSERT_TRUE(found.has_value());
    struct stat held {};
    ASSERT_EQ(::fstat(found->fd(), &held), 0);
    EXPECT_EQ(std::make_pair(held.st_dev, held.st_ino), std::make_pair(info.st_dev, info.st_ino));
    EXPECT_FALSE(cache_folder_problem().has_value());
    // The private temporary folder itself is held at the first ask, whatever `make` says.
    EXPECT_TRUE(bool(own_folder(OwnFolder::Temporary, {.make = false})));
    EXPECT_FALSE(bool(own_folder(OwnFolder::Temporary, {.below = "not-made-here", .make = false})));
}

// Every missing folder is made its user's alone whatever the umask, even one that takes the owner's
// own bits; a folder that stands keeps its mode.
TEST(FileIo, PrivateFoldersAreMadeClosedWhateverTheUmask) {
    namespace fs = std::filesystem;
    TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    fs::create_directories(top / "home");
    ASSERT_EQ(::chmod((top / "home").c_str(), 0755), 0);
    for (const mode_t mask : {mode_t{0}, mode_t{0777}}) {
        SCOPED_TRACE(mask);
        const fs::path made = top / "home" / ("m" + std::to_string(mask)) / "share" / "Plexa Studio";
        const mode_t was = ::umask(mask);
        try {
            (void)open_named_folder(made, {.make = true, .mode = 0700, .exact_mode = true});
        } catch (...) {
            ::umask(was);
            throw;
        }
        ::umask(was);
        for (const fs::path& level : {made.parent_path().parent_path(), made.parent_path(), made}) {
            struct stat info {};
            ASSERT_EQ(::lstat(level.c_str(), &info), 0) << level;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
        }
        (void)open_named_folder(made, {.make = true, .mode = 0700, .exact_mode = true});  // standing: nothing to do
    }
    struct stat home {};
    ASSERT_EQ(::lstat((top / "home").c_str(), &home), 0);
    EXPECT_EQ(home.st_mode & 0777, 0755u);
}

// The engine's own folders are known by the identity of the folders held, never by how a path is
// spelt: a folder reached through a link to the data folder is one of them, a link in it leading
// out and a sibling whose name begins alike are not, and a folder put at the data folder's name
// since it was held is no longer one.
TEST(FileIo, TheEnginesOwnFoldersAreKnownByTheFoldersHeldNotByAPathsSpelling) {
    namespace fs = std::filesystem;
    TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    for (const char* folder : {"data/logs", "data-other", "outside", "kept"}) fs::create_directories(top / folder);
    fs::create_directory_symlink(top / "outside", top / "data" / "out");
    fs::create_directory_symlink(top / "data", top / "shortcut");
    fs::create_directory_symlink(top / "kept", top / "data" / "My Samples");
    struct Forget {
        ~Forget() { set_private_folder(Dir()); }
    } forget;
    set_private_folder(open_named_folder(top / "data"));
    add_private_folder(open_named_folder(top / "kept"));
    struct Case {
        fs::path path;
        bool own;
    };
    const Case cases[] = {
        {top / "data" / "engine.db", true},
        {top / "data" / "logs" / "engine.log", true},
        {top / "shortcut" / "logs" / "engine.log", true},  // the same folder by another spelling
        {top / "data" / "My Samples" / "Piano.KSF", true},  // a library kept elsewhere, held
        {top / "data" / "out" / "stray.txt", false},        // spelt below the data folder, led out
        {top / "data" / ".." / "outside" / "stray.txt", false},
        {top / "data-other" / "engine.db", false},
        {top / "outside" / "stray.txt", false},
        {top / "missing" / "stray.txt", false},
    };
    // Asked of the folder a file would stand in, held as the user's way there leads.
    const auto own_at = [](const fs::path& file) {
        try {
            return in_private_folder(open_named_folder(file.parent_path()));
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const Case& one : cases) EXPECT_EQ(own_at(one.path), one.own) << one.path;
    EXPECT_TRUE(in_private_folder(open_named_folder(top / "data" / "logs")));
    EXPECT_FALSE(in_private_folder(open_named_folder(top / "outside")));
    EXPECT_FALSE(in_private_folder(Dir()));
    EXPECT_FALSE(in_private_folder(-1));
    // The data folder renamed away and another made at its name: the one held is still the
    // engine's, the new one is not.
    fs::rename(top / "data", top / "data moved");
    fs::create_directories(top / "data");
    EXPECT_FALSE(own_at(top / "data" / "engine.db"));
    EXPECT_TRUE(own_at(top / "data moved" / "engine.db"));
    // One of them removed cannot lend its inode number to a folder made after it.
    fs::create_directories(top / "gone");
    add_private_folder(open_named_folder(top / "gone"));
    fs::remove(top / "gone");
    for (int made = 0; made < 20; ++made) {
        const fs::path folder = top / ("made " + std::to_string(made));
        fs::create_directory(folder);
        EXPECT_FALSE(own_at(folder / "stray.txt")) << folder;
    }
}

}  // namespace
}  // namespace quorvex
