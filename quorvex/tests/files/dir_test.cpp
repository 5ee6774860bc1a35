// A held folder: every act below it goes from its descriptor, so a folder moved, swapped for a
// link or given a link inside after it was opened leads no write, read or removal anywhere else.
#include "files/folder/dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/staging/case_blind_names.hpp"
#include "files/staging/check_reads.hpp"
#include "files/writes/second_names.hpp"
#include "files/own/cached_copies.hpp"
#include "files/held/step_hooks.hpp"
#include "files/named/named_places.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/named/named_paths.hpp"
#include "files/writes/whole_file.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::entry_names;
using testkit::read_file;
using testkit::write_file;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct HeldDir : ::testing::Test {
    HeldDir() : top(fs::canonical(temp.path())) {
        fs::create_directories(top / "out");
        write_file(top / "private" / "key", "the user's key");
        dir = quorvex::testkit::open_recorded_folder(top / "out");
    }
    testkit::TempDir temp;
    fs::path top;
    Dir dir;
};

TEST_F(HeldDir, WritesReplaceWholeAndFollowTheFolderWhereverItIsMoved) {
    write_whole(dir.make_folders("a/b"), "c.txt", ByteView(std::string_view("first")));
    write_whole(dir, "a/b/c.txt", ByteView(std::string_view("second")));
    EXPECT_EQ(read_file(top / "out" / "a" / "b" / "c.txt"), "second");
    EXPECT_EQ(entry_names(top / "out" / "a" / "b"), (std::vector<std::string>{"c.txt"}));  // no temporary left

    // Moved away and another folder (here a link to the user's) put at its name: the writes still
    // land in the folder held, and nothing reaches the other.
    fs::rename(top / "out", top / "moved");
    fs::create_directory_symlink(top / "private", top / "out");
    write_whole(dir, "new.txt", ByteView(std::string_view("kept")));
    EXPECT_EQ(read_file(top / "moved" / "new.txt"), "kept");
    EXPECT_EQ(entry_names(top / "private"), (std::vector<std::string>{"key"}));
    EXPECT_EQ(text_of(dir.read("a/b/c.txt", 100)), "second");
}

// Every way a file is written whole is the one writer: over what stands or never over anything,
// its descriptor and status those of the file named, and a fault at any step leaves the name as it
// was and no temporary.
TEST_F(HeldDir, AFileWrittenWholeTakesItsNameOnlyWholeAndNeverOverWhatItMayNotReplace) {
    struct Case {
        const char* label;
        bool replace;
        bool standing;       // a file stands at the name first
        bool fault_before;   // before_name throws
        const char* after;   // what the name holds afterwards ("" for nothing)
        int error;           // the fault's number, 0 for none
    };
    const Case cases[] = {
        {"replaces", true, true, false, "new", 0},
        {"makes", false, false, false, "new", 0},
        {"never over", false, true, false, "old", EEXIST},
        {"fault before naming", true, true, true, "old", EIO},
        {"fault before a new name", false, false, true, "", EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Dir folder = dir.make_folder(std::string("w-") + std::to_string(&c - cases));
        if (c.standing) write_whole(folder, "f", ByteView(std::string_view("old")));
        struct stat written {};
        UniqueFd kept(-1);
        int error = 0;
        try {
            write_whole(folder, "f", ByteView(std::string_view("new")),
                        WholeFile{.replace = c.replace,
                                  .before_name = [&] {
                                      if (c.fault_before) throw_os_error(EIO, "f");
                                  },
                                  .written = &written,
                                  .kept = &kept});
        } catch (const FileError& fault) {
            error = fault.error_number();
        }
        EXPECT_EQ(error, c.error);
        const std::optional<struct stat> named = folder.entry("f");
        EXPECT_EQ(named ? text_of(folder.read("f", 10)) : std::string(), c.after);
        EXPECT_EQ(folder.list().size(), named ? 1u : 0u) << "a temporary left";
        if (c.error != 0) continue;
        struct stat through {};
        ASSERT_EQ(::fstat(kept.raw(), &through), 0);
        EXPECT_EQ(std::make_pair(through.st_dev, through.st_ino), std::make_pair(named->st_dev, named->st_ino));
        EXPECT_EQ(std::make_pair(written.st_dev, written.st_ino), std::make_pair(named->st_dev, named->st_ino));
        EXPECT_EQ(named->st_nlink, 1u);
    }
}

// Marking a cached file used touches that entry alone: never the folder, its parent or a path below.
TEST_F(HeldDir, MarkingUsedTouchesOnlyAnEntryOfTheFolder) {
    write_file(top / "out" / "base.bin", "x");
    write_file(top / "out" / "sub" / "deep.bin", "x");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const fs::path& path : {top, top / "out", top / "out" / "base.bin", top / "out" / "sub", top / "out" / "sub" / "deep.bin"})
        fs::last_write_time(path, old);
    for (const char* name : {"", ".", "..", "sub/deep.bin"}) EXPECT_FALSE(mark_used_in(dir, name)) << name;
    for (const fs::path& path : {top, top / "out", top / "out" / "sub", top / "out" / "sub" / "deep.bin"})
        EXPECT_EQ(fs::last_write_time(path), old) << path;
    EXPECT_TRUE(mark_used_in(dir, "base.bin"));
    EXPECT_GT(fs::last_write_time(top / "out" / "base.bin"), old);
}

// A folder on the way that may be entered but not listed is passed as a plain open passes it, so a
// file picked below it, or in it, is read.
TEST_F(HeldDir, AChosenFileBelowAFolderThatCannotBeListedIsRead) {
    write_file(top / "entry" / "inner" / "A.KSF", "below");
    write_file(top / "entry" / "B.KSF", "in it");
    fs::permissions(top / "entry", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    std::string below, in_it;
    {
        testkit::PermissionsEnforced enforced;
        const UniqueFd listed(::open((top / "entry").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (listed.valid()) GTEST_SKIP() << "folder modes are not enforced for this account";
        below = text_of(ChosenFiles().read(top / "entry" / "inner" / "A.KSF", 100).bytes);
        in_it = text_of(ChosenFiles().read(top / "entry" / "B.KSF", 100).bytes);
    }
    fs::permissions(top / "entry", fs::perms::owner_all);
    EXPECT_EQ(below, "below");
    EXPECT_EQ(in_it, "in it");
}

TEST_F(HeldDir, NoActGoesThroughALinkBelowIt) {
    fs::create_directory_symlink(top / "private", top / "out" / "linked");
    fs::create_symlink(top / "private" / "key", top / "out" / "key");
    EXPECT_THROW(dir.folder("linked"), FileError);
    EXPECT_THROW(dir.read("linked/key", 100), FileError);
    EXPECT_THROW(dir.read("key", 100), std::exception);
    EXPECT_THROW(write_whole(dir, "linked/new", ByteView(std::string_view("x"))), FileError);
    EXPECT_FALSE(dir.open("linked/key", O_RDONLY).valid());
    EXPECT_FALSE(dir.entry("linked/key"));
    ASSERT_TRUE(dir.entry("key"));
    EXPECT_TRUE(S_ISLNK(dir.entry("key")->st_mode));
    // A whole removal takes the links themselves, never what they lead to.
    EXPECT_FALSE(dir.remove_tree("."));
    fs::create_directories(top / "out" / "tree" / "deep");
    fs::create_directory_symlink(top / "private", top / "out" / "tree" / "deep" / "to-private");
    write_file(top / "out" / "tree" / "deep" / "f", "f");
    EXPECT_TRUE(dir.remove_tree("tree"));
    EXPECT_FALSE(fs::exists(top / "out" / "tree"));
    EXPECT_TRUE(dir.remove_tree("never-there"));
    EXPECT_EQ(read_file(top / "private" / "key"), "the user's key");
}

// The folders a held folder lies in are those above where it stands now, known by identity: the
// old path's parents no longer count once it was moved, and the walk ends at the root.
TEST_F(HeldDir, TheFoldersAroundAHeldFolderAreThoseItStandsInNow) {
    const auto identity = [](const fs::path& path) {
        const std::optional<struct stat> info = look_at_named_entry(path);
        EXPECT_TRUE(info) << path;
        return info ? folder_identity(*info) : FolderIdentity{};
    };
    const auto has = [](const std::vector<FolderIdentity>& around, const FolderIdentity& one) {
        return std::find(around.begin(), around.end(), one) != around.end();
    };
    fs::create_directories(top / "elsewhere");
    std::vector<FolderIdentity> around = dir.identities_up();
    ASSERT_GE(around.size(), 3u);
    EXPECT_EQ(around.front(), identity(top / "out"));
    EXPECT_EQ(around[1], identity(top));
    EXPECT_EQ(around.back(), identity("/"));
    EXPECT_FALSE(has(around, identity(top / "elsewhere")));

    fs::rename(top / "out", top / "elsewhere" / "out");
    fs::create_directory(top / "out");
    around = dir.identities_up();
    EXPECT_EQ(around.front(), identity(top / "elsewhere" / "out"));
    EXPECT_EQ(around[1], identity(top / "elsewhere"));
    EXPECT_FALSE(has(around, identity(top / "out")));
    EXPECT_TRUE(has(around, identity(top)));
    EXPECT_EQ(around.back(), identity("/"));
}

// The folders above a held folder, held: the same folders identities_up names, a file below each
// opened from it, wherever the held folder was moved.
TEST_F(HeldDir, TheFoldersAboveAHeldFolderAreHeldAsTheyStandNow) {
    fs::create_directories(top / "elsewhere");
    write_file(top / "elsewhere" / "mark.txt", "mark");
    fs::rename(top / "out", top / "elsewhere" / "out");
    const std::vector<Dir> up = dir.folders_up();
    const std::vector<FolderIdentity> identities = dir.identities_up();
    ASSERT_EQ(up.size(), identities.size());
    for (std::size_t i = 0; i < up.size(); ++i) EXPECT_EQ(folder_identity(*up[i].entry(".")), identities[i]) << i;
    EXPECT_EQ(text_of(up[1].read("mark.txt", 100)), "mark");
}

// A writer's folder walked once: the deepest folder of its way that stands, held, and the names
// missing below it; the user's own link on the way followed, a file where a folder should be left
// for the maker to meet.
TEST_F(HeldDir, AWritersFolderIsWalkedOnceToTheDeepestFolderThatStands) {
    fs::create_directories(top / "real" / "deep");
    fs::create_directory_symlink(top / "real", top / "link");
    write_file(top / "real" / "file", "x");
    const struct {
        fs::path path;
        fs::path standing;
        std::vector<std::string> missing;
    } cases[] = {
        {top / "real" / "deep", top / "real" / "deep", {}},
        {top / "link" / "deep" / "a" / "b", top / "real" / "deep", {"a", "b"}},
        {top / "link" / "new", top / "real", {"new"}},
        {top / "real" / "file", top / "real", {"file"}},
        {top / "real" / "file" / "below", top / "real", {"file", "below"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        NamedWay way = open_deepest_standing_folder(c.path);
        EXPECT_EQ(folder_identity(*way.standing.entry(".")), folder_identity(*look_at_named_entry(c.standing)));
        EXPECT_EQ(way.standing.shown(), c.standing);
        EXPECT_EQ(way.missing, c.missing);
    }
    EXPECT_FALSE(fs::exists(top / "real" / "deep" / "a"));  // nothing is made
}

TEST_F(HeldDir, MakesRenamesAndRemovesByName) {
    Dir made = dir.make_folder("stage");
    EXPECT_THROW(dir.make_folder("stage"), FileError);
    write_whole(made, "f", ByteView(std::string_view("1")));
    write_file(top / "out" / "taken", "someone's");
    EXPECT_EQ(rename_no_replace(dir, "stage/f", dir, "taken"), EEXIST);
    EXPECT_EQ(rename_no_replace(dir, "stage/f", dir, "free"), 0);
    EXPECT_EQ(read_file(top / "out" / "free"), "1");
    EXPECT_EQ(dir.rename("free", dir, "taken"), 0);
    EXPECT_EQ(read_file(top / "out" / "taken"), "1");
    EXPECT_EQ(dir.remove_file("taken"), 0);
    EXPECT_EQ(dir.remove_file("taken"), ENOENT);
    EXPECT_NE(dir.remove_file("stage"), 0);  // never a folder
    EXPECT_TRUE(dir.remove_empty_folder("stage"));
    EXPECT_TRUE(entry_names(top / "out").empty());
    EXPECT_TRUE(dir.list().empty());
    EXPECT_FALSE(dir.folder_if_there("stage"));
}

// An empty folder already held goes by its name only while that name still is the folder held:
// one moved away and another put at its name, one that holds anything, or a name below it stays.
TEST_F(HeldDir, AHeldEmptyFolderGoesOnlyWhileItsNameIsThatFolder) {
    struct Case {
        const char* label;
        const char* change;  // "" none, "swap" another folder at the name, "fill" a file in it
        const char* name;    // asked by
        bool gone;
    };
    const Case cases[] = {
        {"the folder held", "", "stage", true},
        {"another at its name", "swap", "stage", false},
        {"something in it", "fill", "stage", false},
        {"a name below", "", "stage/.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Dir held = dir.make_folder("stage");
        if (std::string_view(c.change) == "swap") {
            fs::rename(top / "out" / "stage", top / "moved");
            fs::create_directory(top / "out" / "stage");
        }
        if (std::string_view(c.change) == "fill") write_whole(held, "f", ByteView(std::string_view("1")));
        EXPECT_EQ(dir.remove_empty_folder(c.name, held), c.gone);
        EXPECT_EQ(fs::exists(fs::symlink_status(top / "out" / "stage")), !c.gone);
        fs::remove_all(top / "out" / "stage");
        fs::remove_all(top / "moved");
    }
}

TEST_F(HeldDir, AFolderNamedByAPathWithALinkOnTheWayIsRefused) {
    fs::create_directory_symlink(top / "out", top / "via-link");
    EXPECT_THROW(quorvex::testkit::open_recorded_folder(top / "via-link"), FileError);
    EXPECT_THROW(quorvex::testkit::open_recorded_folder(top / "missing"), FileError);
}

// A name a set refers to is found in a held folder as the keyboard's case-blind media finds it:
// the exact name first, else the one entry equal to it ignoring case, several such being none. The
// folder is listed from its descriptor: one renamed away and replaced since lends the other folder
// nothing, and a link entry is found as itself, never followed.
// A file read back against the bytes meant for it holds them only when every byte of it is read and
// found the same: a large file, read in parts at once, is told apart by a byte in any part, near a
// part's edge or at its end, and by a byte more or less.
TEST_F(HeldDir, AFileReadBackHoldsTheBytesMeantOnlyWhenEveryByteOfItIsThem) {
    Bytes meant(std::size_t{9} << 20);
    for (std::size_t i = 0; i < meant.size(); ++i) meant[i] = static_cast<std::uint8_t>((i * 131) >> 7);
    const std::size_t third = meant.size() / 3;
    struct Case {
        const char* name;
        std::optional<std::size_t> changed;  // the byte written otherwise
        std::ptrdiff_t size_change = 0;      // bytes added (a byte more) or left out at the end
        bool holds;
    };
    const Case cases[] = {
        {"the very bytes", std::nullopt, 0, true},
        {"the first byte", 0, 0, false},
        {"the last byte of the first part", third - 1, 0, false},
        {"the first byte of the second part", third, 0, false},
        {"a byte in the middle", meant.size() / 2, 0, false},
        {"the last byte", meant.size() - 1, 0, false},
        {"a byte more", std::nullopt, 1, false},
        {"a byte less", std::nullopt, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes written = meant;
        if (c.changed) written[*c.changed] ^= 0x5a;
        if (c.size_change > 0) written.push_back(0);
        if (c.size_change < 0) written.pop_back();
        write_whole(dir, "set.PCG", written);
        const std::optional<struct stat> read = holds_exactly(dir, "set.PCG", meant, meant.size() + 16);
        EXPECT_EQ(read.has_value(), c.holds);
        if (read) EXPECT_EQ(static_cast<std::size_t>(read->st_size), meant.size());
    }
    // A small file is read back whole as well.
    write_whole(dir, "small.txt", ByteView(std::string_view("small")));
    EXPECT_TRUE(holds_exactly(dir, "small.txt", ByteView(std::string_view("small")), 100));
    EXPECT_FALSE(holds_exactly(dir, "small.txt", ByteView(std::string_view("smalL")), 100));
}

TEST(Dir, ANameIsFoundIgnoringCaseInTheFolderHeld) {
    testkit::TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "set" / "Piano.KSF", "a");
    write_file(top / "set" / "PIANO.KSF", "b");
    write_file(top / "set" / "Strings.KSF", "c");
    write_file(top / "outside" / "Organ.KSF", "private");
    fs::create_directory_symlink(top / "outside", top / "set" / "Linked");
    const Dir held = quorvex::testkit::open_recorded_folder(top / "set");
    fs::rename(top / "set", top / "set moved");
    write_file(top / "set" / "Brass.KSF", "the other folder's");
    struct Case {
        const char* name;
        std::string wanted;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"exact name among two that differ in case", "Piano.KSF", "Piano.KSF"},
        {"the other exact name", "PIANO.KSF", "PIANO.KSF"},
        {"no exact name: ambiguous", "piano.ksf", std::nullopt},
        {"one case-insensitive match", "strings.ksf", "Strings.KSF"},
        {"nothing", "Organ.KSF", std::nullopt},
        {"only in the folder now at the name", "brass.ksf", std::nullopt},
        {"a link entry, as itself", "linked", "Linked"},
        {"nothing through the link", "Linked/Organ.KSF", std::nullopt},
        {"a name holding a NUL, rather than cut short", std::string("Strings.KSF\0x", 13), std::nullopt},
        {"no name", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_ignoring_case_in(held, c.wanted), c.found);
    }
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

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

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
