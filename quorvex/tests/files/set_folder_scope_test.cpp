#include "files/sets/held_set_files.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "files/sets/set_subfolders.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_places.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/byte_view.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

std::string text_of(const UniqueFd& fd, const fs::path& shown) {
    const Bytes bytes = read_whole(fd, 100, shown);
    return std::string(bytes.begin(), bytes.end());
}

// A file of no set is reached as every named place is (the user's links followed, another
// account's refused, naming it); a set's file beneath the folder the scope holds for the set's id,
// whatever stands at the folder's name since; the held folder placed from its descriptor, and a
// look at one of its files asked once while the scope lives.
TEST(SetFolders, AFileOfNoSetGoesTheNamedWayAndASetsFileBeneathTheFolderHeldForItsId) {
    const TempDir top;
    write_file(top / "real/set/GIG.PCG", "held");
    fs::create_directory_symlink(top / "real", top / "mine");
    bool own = true;
    const fs::path through_mine = top / "mine/set/GIG.PCG";
    EXPECT_EQ(text_of(open_set_file(SetRef{}, through_mine, 100, &own), through_mine), "held");
    EXPECT_FALSE(own);
    ASSERT_TRUE(look_at_set_file(SetRef{}, through_mine, true));
    EXPECT_TRUE(held_set_folder("", top / "mine/set").valid());

    {
        SetFolderScope scope({{top / "real/set", std::nullopt, true, "set-1"}});
        // Moved away and another folder put at its name: the set's file still comes from the folder held.
        fs::rename(top / "real/set", top / "real/moved");
        write_file(top / "real/set/GIG.PCG", "other");
        const fs::path named = top / "real/set/GIG.PCG";
        EXPECT_EQ(text_of(open_set_file(SetRef{"set-1", top / "real/set"}, named, 100, &own), named), "held");
        EXPECT_FALSE(own);
        const HeldSetPlace place = held_set_place("set-1");
        EXPECT_TRUE(place.held);
        EXPECT_EQ(fs::path(place.place), fs::canonical(top / "real/moved"));
        EXPECT_FALSE(held_set_place("set-2").held);
        // No scope holds another id: its folder is the one at the name now.
        EXPECT_EQ(text_of(open_set_file(SetRef{"set-2", top / "real/set"}, named, 100), named), "other");

        int looks = 0;
        const auto look = [&]() -> std::optional<struct stat> {
            ++looks;
            return std::nullopt;
        };
        (void)look_once_in_held_set("set-1", "GIG.PCG", look);
        (void)look_once_in_held_set("set-1", "./GIG.PCG", look);
        EXPECT_EQ(looks, 1);
        (void)look_once_in_held_set("set-2", "GIG.PCG", look);
        (void)look_once_in_held_set("set-2", "GIG.PCG", look);
        EXPECT_EQ(looks, 3);
    }
    EXPECT_FALSE(held_set_place("set-1").held);

    fs::create_directory_symlink(top / "real", top / "theirs");
    const uid_t them = ::geteuid() == 65534 ? 65533 : 65534;
    if (::lchown((top / "theirs").c_str(), them, them) != 0)
        GTEST_SKIP() << "this account cannot give a link to another account (only root or CAP_CHOWN can)";
    const fs::path through_theirs = top / "theirs/set/GIG.PCG";
    try {
        (void)open_set_file(SetRef{}, through_theirs, 100);
        ADD_FAILURE() << "followed";
    } catch (const ForeignLinkRefusal& refusal) {
        EXPECT_EQ(refusal.link(), fs::canonical(top.path()) / "theirs");
    }
    errno = 0;
    EXPECT_FALSE(look_at_set_file(SetRef{}, through_theirs, true));
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_FALSE(held_set_folder("", top / "theirs/set").valid());
    EXPECT_EQ(errno, EACCES);
}

// A look at a set's file is taken in the folder held for its id, whatever stands at its name
// since; where the scope holds no folder for it (gone before the scope, another folder than the
// one imported), the look finds nothing and says why as opening the folder would.
TEST(SetFolders, ALookAtASetsFileIsTakenInTheFolderHeldOrSaysWhyThereIsNone) {
    const TempDir top;
    write_file(top / "real/set/GIG.PCG", "held");
    write_file(top / "real/other/GIG.PCG", "not imported");
    const SetFolderScope scope({{top / "real/set", std::nullopt, true, "set-1"},
                                {top / "gone", std::nullopt, true, "set-2"},
                                {top / "real/other", SetFolderScope::Identity{1, 1}, true, "set-3"}});
    fs::rename(top / "real/set", top / "real/moved");
    write_file(top / "real/set/GIG.PCG", "other");
    const std::optional<struct stat> held = look_at_set_file(SetRef{"set-1", top / "real/set"}, top / "real/set/GIG.PCG", true);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->st_size, 4);
    const std::optional<struct stat> folder = look_at_set_file(SetRef{"set-1", top / "real/set"}, top / "real/set", true);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(S_ISDIR(folder->st_mode));
    errno = 0;
    EXPECT_FALSE(look_at_set_file(SetRef{"set-1", top / "real/set"}, top / "real/elsewhere/GIG.PCG", true));
    EXPECT_EQ(errno, EXDEV);
    for (const auto& [id, root] : {std::pair{"set-2", top / "gone"}, std::pair{"set-3", top / "real/other"}}) {
        SCOPED_TRACE(id);
        errno = 0;
        EXPECT_FALSE(look_at_set_file(SetRef{id, root}, root / "GIG.PCG", true));
        EXPECT_EQ(errno, ENOENT);
    }
}

// Which set's folder a file is in is told again once the set's folder is renamed while the request
// holds it: its old name, where another folder stands now, leads into no set and nothing below that
// folder is opened to tell, and its new name, or a link of the user's to it, leads into the set.
TEST(SetFolders, AWayToldOnceIsKeptWhileItsScopeLivesAndToldAfreshByTheNext) {
    const TempDir top;
    write_file(top / "real/set/inner/GIG.PCG", "held");
    std::optional<SetFolderScope> scope(std::in_place, std::vector<SetFolderScope::Root>{{top / "real/set", std::nullopt, true, "set-1"}});
    const auto way_of = [&](const fs::path& file) {
        const std::optional<SetFolderWay> way = set_folder_way("set-1", top / "real/set", file);
        return way ? way->reached / way->name : fs::path();
    };
    EXPECT_EQ(way_of(top / "real/set/inner/GIG.PCG"), top / "real/set/inner/GIG.PCG");
    fs::rename(top / "real/set", top / "real/moved");
    write_file(top / "real/set/inner/GIG.PCG", "other");
    fs::create_directory_symlink(top / "real/moved", top / "via");
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.valid());
    for (const fs::path& below : {top / "real/set/inner", top / "real/set/inner/GIG.PCG"})
        ASSERT_GE(::inotify_add_watch(watch.raw(), below.c_str(), IN_OPEN), 0);
    struct Row {
        const char* what;
        fs::path file;
        fs::path reached;  // empty: in no folder of the set
    };
    // While the request lives, the way it told stands (its reads go beneath the folder it holds);
    // nothing below the folder put at the set's name is opened.
    for (const Row& row : {Row{"at its old name", top / "real/set/inner/GIG.PCG", top / "real/set/inner/GIG.PCG"},
                           Row{"at its new name", top / "real/moved/inner/GIG.PCG", top / "real/moved/inner/GIG.PCG"},
                           Row{"through a link to it", top / "via/inner/GIG.PCG", top / "via/inner/GIG.PCG"}})
        EXPECT_EQ(way_of(row.file), row.reached) << row.what;
    char events[4096];
    EXPECT_LT(::read(watch.raw(), events, sizeof events), 0) << "a folder or file below the folder put at the set's name was opened";
    EXPECT_EQ(errno, EAGAIN);
    // The next request holds what stands at the set's name then: the folder moved away is no
    // longer the set's, however it is reached.
    scope.reset();
    scope.emplace(std::vector<SetFolderScope::Root>{{top / "real/set", std::nullopt, true, "set-1"}});
    EXPECT_EQ(way_of(top / "real/set/inner/GIG.PCG"), top / "real/set/inner/GIG.PCG") << "at its name, in the next request";
    EXPECT_EQ(way_of(top / "real/moved/inner/GIG.PCG"), fs::path()) << "at its new name, in the next request";
    EXPECT_EQ(way_of(top / "via/inner/GIG.PCG"), fs::path()) << "through a link to it, in the next request";
}

// A set's file or folder asked by a whole path that reaches the set's folder another way than the
// set spells it (through a link of the user's, in the folder renamed since the request held it) is
// reached by the name the set's record has for it, beneath the folder held for the set; a path
// that reaches no folder of the set is outside it.
TEST(SetFolders, AWholePathReachingTheSetsFolderAnotherWayIsReadByItsNameBelowIt) {
    const TempDir top;
    const fs::path root = top / "real/set";
    write_file(root / "inner/GIG.PCG", "held");
    write_file(top / "elsewhere/inner/GIG.PCG", "no set's");
    const SetFolderScope scope({{root, std::nullopt, true, "set-1"}});
    fs::rename(root, top / "real/moved");
    fs::create_directory_symlink(top / "real/moved", top / "via");
    const SetRef set{"set-1", root};
    for (const fs::path& way : {top / "via", top / "real/moved"}) {
        SCOPED_TRACE(way.string());
        const fs::path file = way / "inner/GIG.PCG";
        EXPECT_EQ(name_below_set_folder(set, file), fs::path("inner/GIG.PCG"));
        EXPECT_EQ(text_of(open_set_file(set, file, 100), file), "held");
        const std::optional<struct stat> looked = look_at_set_file(set, file, true);
        ASSERT_TRUE(looked);
        EXPECT_EQ(looked->st_size, 4);
        EXPECT_TRUE(open_set_folder(set, way / "inner").valid());
    }
    const fs::path outside = top / "elsewhere/inner/GIG.PCG";
    EXPECT_EQ(name_below_set_folder(set, outside), std::nullopt);
    EXPECT_THROW((void)open_set_file(set, outside, 100), FileRefusal);
    errno = 0;
    EXPECT_FALSE(open_set_folder(set, top / "elsewhere/inner").valid());
    EXPECT_EQ(errno, EXDEV);
}

// On an exFAT stick through FUSE the set's folder spelt in other letters is the set's folder: its
// file is read by the name below it, as the set's record names it.
TEST(SetFolders, OnExfatTheSetsFolderInOtherLettersGivesItsFilesTheirNames) {
    const TempDir temp;
    const testkit::ExfatStick exfat(temp.path());
    if (!exfat.mounted()) GTEST_SKIP() << exfat.why();
    const fs::path root = *exfat.mounted() / "LIVE_2024";
    write_file(root / "Inner/LIVE.PCG", "live");
    const SetFolderScope scope({{root, std::nullopt, true, "set-live"}});
    const SetRef set{"set-live", root};
    const fs::path file = *exfat.mounted() / "live_2024/Inner/LIVE.PCG";
    EXPECT_EQ(name_below_set_folder(set, file), fs::path("Inner/LIVE.PCG"));
    EXPECT_EQ(text_of(open_set_file(set, file, 100), file), "live");
    EXPECT_TRUE(look_at_set_file(set, file, true));
    EXPECT_TRUE(open_set_folder(set, *exfat.mounted() / "live_2024/Inner").valid());
}

// The engine's own folder is found by the identities of the folders on a path's way, never by its
// spelling: through the user's link to it and through "..", a file of no set and a folder of the
// engine's own sets (kept with no identity) are read beneath the folder held; once another folder
// stands at the name the own folder was held by, a path spelt below that name finds no own folder
// and is refused (that folder lends nothing), and the folder held is found where it went; a link of
// the user's leading to that other folder is the user's way to a place of no set.
TEST(SetFolders, TheEnginesOwnFoldersAreFoundByIdentityNotByAPathsSpelling) {
    const TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "data/sets/GIG.PCG", "own");
    fs::create_directories(top / "outside");
    fs::create_directory_symlink(top / "data", top / "mine");
    const Dir data = open_named_folder(top / "data");
    struct Case {
        const char* what;
        fs::path file;
        // The folder of the engine's own set the file is read from, recorded as the engine resolved
        // it (none: a link on its way now leads to what is no own folder, which such a folder refuses).
        fs::path root;
        const char* text;  // none: refused
        bool own;
    };
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.what);
        try {
            if (!c.text) {
                EXPECT_THROW((void)open_set_file(SetRef{}, c.file, 100), SetFolderRefused);
                EXPECT_FALSE(look_at_set_file(SetRef{}, c.file, true));
                const SetFolderScope scope({{c.root, std::nullopt, true, "own-set"}});
                EXPECT_THROW((void)open_set_file(SetRef{"own-set", c.root}, c.file, 100), SetFolderRefused);
                return;
            }
            bool own = !c.own;
            EXPECT_EQ(text_of(open_set_file(SetRef{}, c.file, 100, &own), c.file), c.text);
            EXPECT_EQ(own, c.own);
            if (c.root.empty()) return;
            const SetFolderScope scope({{c.root, std::nullopt, true, "own-set"}});
            EXPECT_EQ(text_of(open_set_file(SetRef{"own-set", c.root}, c.file, 100), c.file), c.text);
        } catch (const std::exception& fault) {
            ADD_FAILURE() << fault.what();
        }
    };
    const SetFolderScope scope({}, {{top / "data", &data}});
    const Case held[] = {
        {"as it was held", top / "data/sets/GIG.PCG", top / "data/sets", "own", true},
        {"through the user's link", top / "mine/sets/GIG.PCG", top / "mine/sets", "own", true},
        {"through '..'", top / "outside/../mine/sets/GIG.PCG", top / "outside/../mine", "own", true},
        {"the own folder itself by the user's link", top / "mine/sets/GIG.PCG", top / "mine", "own", true},
        // A trailing separator names the same folder, judged the same.
        {"as it was held, a trailing '/'", top / "data/sets/GIG.PCG", top / "data/sets/", "own", true},
        {"through the user's link, a trailing '/'", top / "mine/sets/GIG.PCG", top / "mine/sets/", "own", true},
        {"the own folder itself, a trailing '/'", top / "mine/sets/GIG.PCG", top / "mine/", "own", true},
    };
    for (const Case& c : held) check(c);
    fs::rename(top / "data", top / "moved");
    write_file(top / "data/sets/GIG.PCG", "other");
    const Case swapped[] = {
        {"spelt as held, another folder there", top / "data/sets/GIG.PCG", top / "data/sets", nullptr, false},
        {"the name the own folder was held by", top / "data/sets/GIG.PCG", top / "data", nullptr, false},
        {"that name with a trailing '/'", top / "data/sets/GIG.PCG", top / "data/", nullptr, false},
        {"where the held folder went", top / "moved/sets/GIG.PCG", top / "moved", "own", true},
        {"where it went, a trailing '/'", top / "moved/sets/GIG.PCG", top / "moved/sets/", "own", true},
        {"through the user's link, now to the other", top / "mine/sets/GIG.PCG", {}, "other", false},
    };
    for (const Case& c : swapped) check(c);
    // A link put at that name since is refused at the name, not where it leads.
    fs::rename(top / "data", top / "other");
    fs::create_directory_symlink(top / "other", top / "data");
    const Case linked[] = {
        {"a link at the name the own folder was held by", top / "data/sets/GIG.PCG", top / "data/sets", nullptr, false},
        {"that link as the own set's folder", top / "data/sets/GIG.PCG", top / "data", nullptr, false},
        {"where that link leads, named by itself", top / "other/sets/GIG.PCG", {}, "other", false},
    };
    for (const Case& c : linked) check(c);
}

}  // namespace
}  // namespace quorvex
