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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/held_dir.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/staging/case_blind_names.hpp"
#include "files/staging/check_reads.hpp"
#include "files/whole/second_names.hpp"
#include "files/own/cached_copies.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/named/named_places.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/named/named_paths.hpp"
#include "files/whole/whole_file.hpp"
#include "files/writes/no_replace_rename.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::entry_names;
using testkit::read_file;
using testkit::write_file;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using testkit::HeldDir;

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

// A large file read in parts at once is read whole, every part where it stands, into a buffer of
// any size before; over its cap it is refused, as a file read in one go is.
TEST_F(HeldDir, AFileReadInPartsIsReadWhole) {
    Bytes large(std::size_t{9} << 20 | 7);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>((i * 131) >> 7 ^ i);
    Bytes small{'K', 'O', 'R', 'G'};
    for (const Bytes* file : {&large, &small}) {
        write_whole(dir, "set.PCG", *file);
        for (const std::size_t before : {std::size_t{0}, std::size_t{12} << 20}) {
            Bytes into(before, 0xee);
            read_held_file_in_parts(dir.open_regular("set.PCG", large.size()), large.size(), into, dir.shown_for("set.PCG"));
            EXPECT_TRUE(into == *file) << file->size() << " bytes into " << before;
        }
    }
    // Handed over piece by piece as they are read, every byte once, each piece already in place.
    for (const Bytes* file : {&large, &small}) {
        write_whole(dir, "set.PCG", *file);
        Bytes into;
        std::mutex lock;
        std::vector<std::pair<std::size_t, std::size_t>> pieces;
        bool in_place = true;
        EXPECT_TRUE(read_held_file_in_parts(dir.open_regular("set.PCG", large.size()), large.size(), into,
                                            dir.shown_for("set.PCG"), [&](std::size_t from, std::size_t to) {
                                                const std::lock_guard held(lock);
                                                in_place = in_place && std::equal(into.begin() + from, into.begin() + to,
                                                                                  file->begin() + from);
                                                pieces.emplace_back(from, to);
                                            }));
        std::sort(pieces.begin(), pieces.end());
        std::size_t at = 0;
        for (const auto& [from, to] : pieces) {
            EXPECT_EQ(from, at);
            at = to;
        }
        EXPECT_EQ(at, file->size());
        EXPECT_TRUE(in_place && into == *file);
    }
    write_whole(dir, "set.PCG", large);
    Bytes into;
    EXPECT_THROW(read_held_file_in_parts(dir.open_regular("set.PCG", large.size()), large.size() - 1, into,
                                         dir.shown_for("set.PCG")),
                 FileRefusal);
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
