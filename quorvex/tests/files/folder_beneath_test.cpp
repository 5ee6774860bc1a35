// Reaching entries below a held folder: both ways (openat2, and the walk a kernel without it
// takes) refuse a link or a mount anywhere on the way and a way out by "..", and a set's file is
// read from beneath its folder, a link within the folder followed only to a file inside it.
#include "files/beneath/folder_beneath.hpp"
#include "files/named/named_paths.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "files/folder/looks_below.hpp"
#include "files/names/file_fault_words.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_all(int fd) {
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
    return out;
}

struct Beneath : ::testing::Test {
    Beneath() : top(fs::canonical(temp.path())) {
        put(top / "set" / "Samples" / "A.KSF", "a sample");
        put(top / "private" / "A.KSF", "a private file");
        fs::create_directories(top / "set" / "Linked");
        held = UniqueFd(::open((top / "set").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    testkit::TempDir temp;
    fs::path top;
    UniqueFd held{-1};
};

using Opener = std::function<UniqueFd(int, const fs::path&, int)>;

TEST_F(Beneath, BothWaysRefuseALinkAMountOrAWayOutAnywhereOnTheWay) {
    fs::create_directory_symlink(top / "private", top / "set" / "Out");
    fs::create_symlink(top / "private" / "A.KSF", top / "set" / "Samples" / "B.KSF");
    const bool mounted = ::geteuid() == 0 && ::mount((top / "private").c_str(), (top / "set" / "Linked").c_str(),
                                                     nullptr, MS_BIND, nullptr) == 0;
    const struct {
        const char* label;
        Opener open;
    } ways[] = {
        {"openat2", [](int dir, const fs::path& relative, int flags) { return open_beneath(dir, relative, flags); }},
        {"a step at a time",
         [](int dir, const fs::path& relative, int flags) { return open_beneath_stepwise(dir, relative, flags); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.label);
        UniqueFd fd = way.open(held.raw(), "Samples/A.KSF", O_RDONLY);
        ASSERT_TRUE(fd.valid());
        EXPECT_EQ(read_all(fd.raw()), "a sample");
        EXPECT_TRUE(way.open(held.raw(), "Samples", O_RDONLY | O_DIRECTORY).valid());
        const struct {
            const char* relative;
            int error;
        } refused[] = {
            {"Out/A.KSF", ELOOP},            // a linked folder on the way
            {"Samples/B.KSF", ELOOP},        // the file itself a link
            {"../private/A.KSF", EPERM},     // out by ".."
            {"/etc/passwd", EPERM},          // a whole path
        };
        for (const auto& r : refused) {
            errno = 0;
            EXPECT_FALSE(way.open(held.raw(), r.relative, O_RDONLY).valid()) << r.relative;
            EXPECT_EQ(errno, r.error) << r.relative;
        }
        if (mounted) {
            errno = 0;
            EXPECT_FALSE(way.open(held.raw(), "Linked/A.KSF", O_RDONLY).valid());
            EXPECT_EQ(errno, EXDEV);
            EXPECT_FALSE(open_folder_beneath(held.raw(), "Linked").valid());
            // Opened for its place alone, as a look at an entry below opens its folder, all the same.
            errno = 0;
            EXPECT_FALSE(way.open(held.raw(), "Linked", O_PATH | O_DIRECTORY).valid());
            EXPECT_EQ(errno, EXDEV);
        }
    }
    if (mounted) EXPECT_EQ(::umount2((top / "set" / "Linked").c_str(), MNT_DETACH), 0);
}

TEST_F(Beneath, ASetsFileIsReadFromBeneathItsFolderALinkWithinItFollowed) {
    fs::create_symlink("A.KSF", top / "set" / "Samples" / "Inner.KSF");
    fs::create_symlink(top / "set" / "Samples" / "A.KSF", top / "set" / "Whole.KSF");
    fs::create_symlink(top / "private" / "A.KSF", top / "set" / "Samples" / "Out.KSF");
    fs::create_directory_symlink(top / "private", top / "set" / "OutFolder");
    // Links met one after another, and a linked folder within the set on the way.
    fs::create_symlink("Whole.KSF", top / "set" / "Chain.KSF");
    fs::create_directory_symlink("Samples", top / "set" / "Near");
    fs::create_symlink("../Samples/A.KSF", top / "set" / "Linked" / "Back.KSF");
    // Out by "..", and to a pipe outside, which is told as outside and never waited on.
    fs::create_symlink("../../private/A.KSF", top / "set" / "Samples" / "Up.KSF");
    ASSERT_EQ(::mkfifo((top / "private" / "pipe").c_str(), 0600), 0);
    fs::create_symlink(top / "private" / "pipe", top / "set" / "Pipe.KSF");
    // The set's folder opened once, as a request that names the set opens it.
    const UniqueFd set = open_folder_following_links(top / "set");
    ASSERT_TRUE(set.valid());
    for (const char* inside : {"Samples/A.KSF", "Samples/Inner.KSF", "Whole.KSF", "Chain.KSF", "Near/A.KSF",
                               "Near/Inner.KSF", "Linked/Back.KSF"}) {
        const UniqueFd fd = open_set_member_below(set.raw(), inside, top / "set" / inside, 1 << 20);
        EXPECT_EQ(read_all(fd.raw()), "a sample") << inside;
    }
    for (const fs::path& outside : {top / "set" / "Samples" / "Out.KSF", top / "set" / "OutFolder" / "A.KSF",
                                   top / "private" / "A.KSF", top / "set" / "Samples" / "Up.KSF",
                                   top / "set" / "Pipe.KSF"}) {
        try {
            (void)open_set_member_below(set.raw(), outside.lexically_relative(top / "set"), outside, 1 << 20);
            ADD_FAILURE() << outside << " was opened";
        } catch (const FileRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), FileRefusal::Reason::Outside) << outside;
            EXPECT_EQ(std::string(refusal.what()), outside_set_words(outside));
        }
    }
    // Over its cap, the file is refused.
    EXPECT_THROW((void)open_set_member_below(set.raw(), "Samples/A.KSF", top / "set" / "Samples" / "A.KSF", 7),
                 FileRefusal);
}

// A look at a set's entry follows a link only beneath the set's folder: what a link within it
// leads to is looked at; one leading out is told as such, the link's own status given and nothing
// it leads to looked at, never as a name where nothing stands.
TEST_F(Beneath, ALookFollowsALinkOnlyBeneathTheSetsFolder) {
    fs::create_symlink("A.KSF", top / "set" / "Samples" / "Inner.KSF");
    fs::create_directory_symlink("Samples", top / "set" / "Near");
    fs::create_symlink(top / "private" / "A.KSF", top / "set" / "Out.KSF");
    fs::create_symlink("/dev/zero", top / "set" / "Zero.KSF");
    fs::create_symlink("../private/A.KSF", top / "set" / "Up.KSF");
    fs::create_directory_symlink(top / "private", top / "set" / "OutFolder");
    fs::create_symlink("Missing.KSF", top / "set" / "Dangling.KSF");
    struct stat sample {};
    ASSERT_EQ(::stat((top / "set" / "Samples" / "A.KSF").c_str(), &sample), 0);
    enum class Seen { Nothing, Sample, Folder, Link };
    const struct {
        const char* relative;
        bool follow;
        Seen seen;
        bool outside;
    } cases[] = {
        {"Samples/A.KSF", true, Seen::Sample, false},
        {"Samples/Inner.KSF", true, Seen::Sample, false},
        {"Samples/Inner.KSF", false, Seen::Link, false},
        {"Near/A.KSF", true, Seen::Sample, false},  // a linked folder within the set on the way
        {"Near", true, Seen::Folder, false},
        {"Out.KSF", true, Seen::Link, true},
        {"Zero.KSF", true, Seen::Link, true},
        {"Up.KSF", true, Seen::Link, true},
        {"OutFolder", true, Seen::Link, true},
        {"OutFolder/A.KSF", true, Seen::Nothing, true},
        {"Out.KSF", false, Seen::Link, false},
        {"Dangling.KSF", true, Seen::Nothing, false},
        {"Gone.KSF", true, Seen::Nothing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.relative) + (c.follow ? " followed" : " as it stands"));
        bool outside = !c.outside;
        errno = 0;
        const std::optional<struct stat> info = status_within(held.raw(), c.relative, c.follow, outside);
        EXPECT_EQ(outside, c.outside);
        switch (c.seen) {
            case Seen::Nothing:
                EXPECT_FALSE(info);
                EXPECT_EQ(errno, c.outside ? EXDEV : ENOENT);
                break;
            case Seen::Sample:
                ASSERT_TRUE(info);
                EXPECT_EQ(info->st_ino, sample.st_ino);
                break;
            case Seen::Folder:
                ASSERT_TRUE(info);
                EXPECT_TRUE(S_ISDIR(info->st_mode));
                break;
            case Seen::Link: {
                struct stat link {};
                ASSERT_EQ(::lstat((top / "set" / c.relative).c_str(), &link), 0);
                ASSERT_TRUE(info);
                EXPECT_TRUE(S_ISLNK(info->st_mode));
                EXPECT_EQ(info->st_ino, link.st_ino);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace quorvex
