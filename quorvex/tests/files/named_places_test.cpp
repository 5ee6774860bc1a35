#include "files/named/named_places.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_paths.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/held_dir.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::HeldDir;
using testkit::TempDir;
using testkit::write_file;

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

// Why a link of another account's could not be made: only root or an account given CAP_CHOWN can
// give one away; an ordinary account's user namespace (unshare -r) maps its own id alone, so chown
// to any other fails there too.
constexpr const char* THEIRS_UNMADE = "this account cannot give a link to another account (only root or CAP_CHOWN can)";
// An account that is not this one.
uid_t their_id() { return ::geteuid() == 65534 ? 65533 : 65534; }

// real/deep/f.txt below the temporary folder and `abs`, the user's own link to `real`: the
// temporary folder's real path, `deep` the status of real/deep.
fs::path linked_tree(const testkit::TempDir& temp, struct stat& deep) {
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "real" / "deep" / "f.txt", "text");
    fs::create_directory_symlink(top / "real", top / "abs");
    EXPECT_EQ(::stat((top / "real" / "deep").c_str(), &deep), 0);
    return top;
}

// A place a user names is walked as the system walks it: the user's links (relative, absolute, a
// ".." after one) lead where they say and the place is named by where it led; what is missing is
// made only when asked; a link of another account's on the way, or at the name itself, is refused
// naming it, and nothing is made behind it.
TEST_F(HeldDir, APlaceAUserNamesIsReachedThroughTheUsersLinksAloneAndNamedWhereItLed) {
    fs::create_directories(top / "real" / "deep");
    write_file(top / "real" / "deep" / "f.txt", "x");
    fs::create_directory_symlink("real/deep", top / "rel");
    fs::create_directory_symlink(top / "real", top / "abs");
    struct Case {
        fs::path named;
        fs::path folder;  // where the folder holding the last name stands
        std::string name;
    };
    const Case cases[] = {
        {top / "rel" / "f.txt", top / "real" / "deep", "f.txt"},
        {top / "abs" / "deep" / "f.txt", top / "real" / "deep", "f.txt"},
        {top / "rel" / ".." / "deep", top / "real", "deep"},
        {top / "abs" / "." / "new.txt", top / "real", "new.txt"},
        {top / "rel", top / "real", "deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.string());
        const NamedPlace place = reach_named_place(c.named);
        EXPECT_EQ(place.folder.shown(), c.folder);
        EXPECT_EQ(place.name, c.name);
        EXPECT_TRUE(place.missing.empty());
    }
    const NamedPlace missing = reach_named_place(top / "abs" / "a" / "b" / "c");
    EXPECT_EQ(missing.folder.shown(), top / "real");
    EXPECT_EQ(missing.missing, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(missing.real(), top / "real" / "a" / "b" / "c");
    EXPECT_FALSE(fs::exists(top / "real" / "a"));
    const Dir made = open_named_folder(top / "abs" / "a" / "b", {.make = true});
    EXPECT_EQ(made.shown(), top / "real" / "a" / "b");
    EXPECT_TRUE(fs::is_directory(top / "real" / "a" / "b"));
    EXPECT_EQ(open_named_folder(top / "rel").shown(), top / "real" / "deep");
    EXPECT_THROW(open_named_folder(top / "abs" / "nowhere"), FileError);

    for (const fs::path& theirs : {top / "theirs", top / "theirs.txt"}) {
        fs::create_symlink(theirs == top / "theirs" ? top / "real" : top / "real" / "deep" / "f.txt", theirs);
        if (::lchown(theirs.c_str(), their_id(), their_id()) != 0) GTEST_SKIP() << THEIRS_UNMADE;
    }
    const struct {
        fs::path named;
        fs::path link;
    } refused[] = {
        {top / "theirs" / "x" / "y", top / "theirs"},
        {top / "theirs", top / "theirs"},
        {top / "theirs.txt", top / "theirs.txt"},
        {top / "abs" / ".." / "theirs" / "deep", top / "theirs"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.named.string());
        try {
            (void)open_named_folder(c.named, {.make = true});
            ADD_FAILURE() << "followed";
        } catch (const ForeignLinkRefusal& refusal) {
            EXPECT_EQ(refusal.link(), c.link);
            EXPECT_STREQ(refusal.type_name(), "PermissionError");
            EXPECT_NE(std::string(refusal.what()).find("'" + c.link.string() + "'"), std::string::npos) << refusal.what();
        }
        EXPECT_THROW((void)ChosenFiles().read(c.named, 100), ForeignLinkRefusal);
        EXPECT_THROW(refuse_foreign_links_on_way(c.named), ForeignLinkRefusal);
    }
    EXPECT_FALSE(fs::exists(top / "real" / "x"));
    // Not being followed, the link at the name itself is no refusal when its own entry is wanted.
    EXPECT_EQ(reach_named_place(top / "theirs", false).name, "theirs");
    // The look for such links leaves the last link to its caller when asked, never the way that
    // link leads, and tells nothing of a way that cannot be walked.
    EXPECT_NO_THROW(refuse_foreign_links_on_way(top / "theirs", true));
    EXPECT_THROW(refuse_foreign_links_on_way(top / "theirs" / "x", true), ForeignLinkRefusal);
    fs::create_symlink(top / "theirs", top / "mine");
    try {
        refuse_foreign_links_on_way(top / "mine", true);
        ADD_FAILURE() << "followed";
    } catch (const ForeignLinkRefusal& refusal) {
        EXPECT_EQ(refusal.link(), top / "theirs");
    }
    EXPECT_NO_THROW(refuse_foreign_links_on_way(top / "real" / "deep" / "f.txt" / "x"));
}

// A look at a place a request names and the opener of a named folder walk the one way a named
// place is reached: the user's links followed, a missing folder or a file on the way told by its
// error, the kernel's own link to an open file looked through, another account's link refused.
TEST(NamedPlaces, TheLooksAndTheFolderOpenerWalkTheOneWayANamedPlaceIsReached) {
    testkit::TempDir temp;
    struct stat deep {};
    const fs::path top = linked_tree(temp, deep);
    const UniqueFd open_file(::open((top / "real" / "deep" / "f.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open_file.valid());
    const fs::path through_kernel = "/proc/self/fd/" + std::to_string(open_file.raw());
    struct Case {
        fs::path path;
        bool follow;
        mode_t type;  // 0: nothing looked at
        int error;
    };
    const Case cases[] = {
        {"", true, 0, ENOENT},
        {top / "abs" / "deep" / "f.txt", true, S_IFREG, 0},
        {top / "abs", false, S_IFLNK, 0},
        {top / "abs", true, S_IFDIR, 0},
        {top / "abs" / "deep" / "", true, S_IFDIR, 0},
        {top / "abs" / "x" / ".." / "deep", true, 0, ENOENT},
        {top / "abs" / "nowhere" / "f.txt", true, 0, ENOENT},
        {top / "abs" / "deep" / "f.txt" / "x", true, 0, ENOTDIR},
        {"/", true, S_IFDIR, 0},
        {through_kernel, true, S_IFREG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        errno = 0;
        const NamedEntry info = look_at_named_entry(c.path, {.follow = c.follow});
        EXPECT_EQ(static_cast<bool>(info), c.type != 0);
        if (info) EXPECT_EQ(info->st_mode & S_IFMT, c.type);
        if (!info) EXPECT_EQ(errno, c.error);
        EXPECT_EQ(info.error, c.error);
        EXPECT_EQ(info.folder(), c.type == S_IFDIR);
        EXPECT_EQ(info.file(), c.type == S_IFREG);
        EXPECT_EQ(info.missing(), c.error != 0);
        EXPECT_EQ(info.link_text, c.type == S_IFLNK ? (top / "real").string() : "");
        // Told as none, or thrown when faults are wanted: absence is no fault.
        if (c.error != 0) EXPECT_FALSE(look_at_named_entry(c.path, {.follow = c.follow, .faults = true}));
    }
    // The kernel's own link looked at as itself: its text says where it leads.
    EXPECT_EQ(look_at_named_entry("/proc/self/exe", {.follow = false}).link_text, fs::read_symlink("/proc/self/exe").string());
    EXPECT_THROW((void)look_at_named_entry(fs::path(std::string("/tmp\0x", 6)), {.faults = true}), ValueError);
    EXPECT_EQ(look_at_named_entry(fs::path(std::string("/tmp\0x", 6))).error, EINVAL);
    const Dir folder = open_named_folder(top / "abs" / "deep");
    struct stat opened {};
    ASSERT_EQ(::fstat(folder.fd(), &opened), 0);
    EXPECT_EQ(opened.st_ino, deep.st_ino);
    const auto fault_number = [](const fs::path& path) {
        try {
            (void)open_named_folder(path);
        } catch (const std::exception& fault) {
            return named_fault_number(fault);
        }
        return 0;
    };
    EXPECT_EQ(fault_number(top / "abs" / "deep" / "f.txt"), ENOTDIR);
    EXPECT_EQ(fault_number(top / "abs" / "nowhere"), ENOENT);
    EXPECT_EQ(fault_number(fs::path(std::string("/tmp\0x", 6))), EINVAL);

    fs::create_directory_symlink(top / "real", top / "theirs");
    if (::lchown((top / "theirs").c_str(), their_id(), their_id()) != 0) GTEST_SKIP() << THEIRS_UNMADE;
    EXPECT_FALSE(look_at_named_entry(top / "theirs" / "deep" / "f.txt"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(look_at_named_entry(top / "theirs" / "deep" / "f.txt").error, EACCES);
    EXPECT_THROW((void)look_at_named_entry(top / "theirs" / "deep" / "f.txt", {.faults = true}), ForeignLinkRefusal);
    EXPECT_THROW((void)open_named_folder(top / "theirs" / "deep"), ForeignLinkRefusal);
    EXPECT_EQ(fault_number(top / "theirs" / "deep"), EACCES);
}

// The real place of a named path: every link resolved, all of it standing or as far as it stands,
// a fault thrown, told in an error, or the path itself kept as named.
TEST(NamedPlaces, ARealPlaceResolvesEveryLinkAsAskedAndTellsWhatLeadsNowhere) {
    testkit::TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "real" / "deep" / "f.txt", "text");
    fs::create_directory_symlink(top / "real", top / "abs");
    fs::create_symlink(top / "loop", top / "loop");
    fs::create_symlink(top / "real" / "missing", top / "gone");
    struct Case {
        fs::path path;
        RealPlace how;
        fs::path real;  // empty: a fault
    };
    const Case cases[] = {
        {top / "abs" / "deep" / "f.txt", {}, top / "real" / "deep" / "f.txt"},
        {top / "abs" / "deep" / "", {}, top / "real" / "deep"},
        {top / "abs" / "new" / "f.txt", {}, {}},
        {top / "abs" / "new" / "f.txt", {.as_far = true}, top / "real" / "new" / "f.txt"},
        {top / "abs" / "new", {.or_named = true}, top / "abs" / "new"},
        // What cannot be resolved is never spelt through a link half followed: a loop stays as
        // named, and a link at the end that leads nowhere is kept as itself, not as its text.
        {top / "loop" / "x", {.as_far = true}, {}},
        {top / "abs" / ".." / "loop" / "x" / "", {.as_far = true, .or_named = true}, top / "loop" / "x"},
        {top / "gone", {.as_far = true}, top / "gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::error_code error;
        EXPECT_EQ(look_at_named_place(c.path, error, c.how), c.real);
        EXPECT_EQ(static_cast<bool>(error), c.real.empty());
        if (c.real.empty()) EXPECT_THROW((void)look_at_named_place(c.path, c.how), fs::filesystem_error);
        else EXPECT_EQ(look_at_named_place(c.path, c.how), c.real);
    }
    // Asked to follow the user's own links alone, the user's link is followed and another
    // account's is not: refused, or the path kept as named.
    EXPECT_EQ(look_at_named_place(top / "abs" / "deep", {.only_own_links = true}), top / "real" / "deep");
    fs::create_directory_symlink(top / "real", top / "theirs");
    if (::lchown((top / "theirs").c_str(), their_id(), their_id()) != 0) GTEST_SKIP() << THEIRS_UNMADE;
    EXPECT_EQ(look_at_named_place(top / "theirs" / "deep" / "", {.or_named = true}), top / "real" / "deep");
    EXPECT_EQ(look_at_named_place(top / "theirs" / "deep" / "", {.or_named = true, .only_own_links = true}),
              top / "theirs" / "deep");
    EXPECT_THROW((void)look_at_named_place(top / "theirs" / "deep", {.only_own_links = true}), ForeignLinkRefusal);
    std::error_code error;
    EXPECT_EQ(look_at_named_place(top / "theirs" / "deep", error, {.as_far = true, .only_own_links = true}), fs::path());
    EXPECT_EQ(error, std::make_error_code(std::errc::permission_denied));
}

// The one look by a path: what stands there and where it leads, each as asked, in one call; the
// place keeps the system's answer where the look refuses another account's link.
TEST(NamedPlaces, TheOneLookTellsWhatStandsAndWhereItLeads) {
    testkit::TempDir temp;
    struct stat deep {};
    const fs::path top = linked_tree(temp, deep);
    const NamedSight both = look_at_named(top / "abs" / "deep", {.place = true});
    EXPECT_TRUE(both.folder());
    EXPECT_EQ(both->st_ino, deep.st_ino);
    EXPECT_EQ(both.place, top / "real" / "deep");
    EXPECT_FALSE(both.place_error);
    EXPECT_TRUE(look_at_named(top / "abs" / "deep" / "f.txt").file());
    EXPECT_TRUE(look_at_named(top / "abs" / "deep").place.empty());  // not asked
    // Asked for the place alone, nothing is looked at; what is missing at the end is kept.
    const NamedSight place = look_at_named(top / "abs" / "new" / "f.txt", PLACE_OR_NAMED);
    EXPECT_FALSE(place);
    EXPECT_EQ(place.place, top / "real" / "new" / "f.txt");
    const NamedSight missing = look_at_named(top / "abs" / "new", {.place = true});
    EXPECT_TRUE(missing.missing());
    EXPECT_EQ(errno, ENOENT);  // the look's, not the place's
    EXPECT_TRUE(missing.place.empty());
    EXPECT_EQ(missing.place_error, std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_THROW((void)look_at_named(top / "abs" / "new", {.faults = true, .place = true}), fs::filesystem_error);
    EXPECT_THROW((void)look_at_named(fs::path(std::string("/tmp\0x", 6)), PLACE_OR_NAMED), ValueError);

    fs::create_directory_symlink(top / "real", top / "theirs");
    if (::lchown((top / "theirs").c_str(), their_id(), their_id()) != 0) GTEST_SKIP() << THEIRS_UNMADE;
    const NamedSight theirs = look_at_named(top / "theirs" / "deep", {.place = true});
    EXPECT_EQ(theirs.error, EACCES);
    EXPECT_EQ(theirs.place, top / "real" / "deep");
    EXPECT_EQ(look_at_named(top / "theirs" / "deep", {.look = false, .faults = true, .place = true, .or_named = true,
                                                      .only_own_links = true}).place,
              top / "theirs" / "deep");
    // Refused whatever the call asks of the path, the place alone or nothing at all.
    const NamedHow refusing[] = {
        {.refuse_foreign = true},
        {.look = false, .refuse_foreign = true},
        {.look = false, .refuse_foreign = true, .place = true},
        {.look = false, .faults = true, .refuse_foreign = true, .place = true, .as_far = true, .or_named = true},
        {.follow = false, .refuse_foreign = true, .place = true, .or_named = true},
    };
    for (const NamedHow& how : refusing) {
        SCOPED_TRACE(testing::Message() << "look " << how.look << ", place " << how.place);
        EXPECT_THROW((void)look_at_named(top / "theirs" / "deep", how), ForeignLinkRefusal);
    }
    // The refusal names the link, to be removed, and nothing the user named past it.
    try {
        (void)look_at_named(top / "theirs" / "deep" / "pw=hunter2", {.refuse_foreign = true});
        ADD_FAILURE() << "not refused";
    } catch (const ForeignLinkRefusal& refused) {
        const std::string words = refused.what();
        EXPECT_NE(words.find((top / "theirs").string()), std::string::npos) << words;
        EXPECT_EQ(words.find("hunter2"), std::string::npos) << words;
    }
}

// Whether one held folder lies in another is told by the folders themselves: a folder reached
// through a link lies where the link led, and a folder moved away after it was held lies where it
// went, whatever its old path's spelling says.
TEST(NamedPlaces, AHeldFolderLiesInAnotherByWhereTheFoldersStand) {
    testkit::TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    fs::create_directories(top / "set" / "inner" / "deeper");
    fs::create_directories(top / "elsewhere");
    fs::create_directory_symlink(top / "set" / "inner", top / "elsewhere" / "link");
    const Dir set = open_named_folder(top / "set");
    const Dir deeper = open_named_folder(top / "set" / "inner" / "deeper");
    const Dir through_link = open_named_folder(top / "elsewhere" / "link");
    const Dir elsewhere = open_named_folder(top / "elsewhere");
    const Dir none;
    struct Case {
        const char* what;
        const Dir& inner;
        const Dir& outer;
        bool within;
    };
    const Case cases[] = {
        {"itself", set, set, true},
        {"a folder below", deeper, set, true},
        {"the folder above", set, deeper, false},
        {"through a link", through_link, set, true},
        {"not where the link stands", through_link, elsewhere, false},
        {"a folder beside", elsewhere, set, false},
        {"none held", none, set, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(held_folder_within(c.inner, c.outer), c.within);
        // Asked among several, one not held passed over: the same answer.
        std::vector<Dir> among;
        among.emplace_back();
        among.push_back(c.outer.copy());
        EXPECT_EQ(held_folder_within(c.inner, among), c.within);
    }
    EXPECT_FALSE(held_folder_within(set, std::vector<Dir>{}));
    fs::rename(top / "set" / "inner", top / "elsewhere" / "moved");
    EXPECT_FALSE(held_folder_within(deeper, set));
    EXPECT_TRUE(held_folder_within(deeper, elsewhere));
    std::vector<Dir> both;
    both.push_back(set.copy());
    both.push_back(elsewhere.copy());
    EXPECT_TRUE(held_folder_within(deeper, both));
}

}  // namespace
}  // namespace quorvex
