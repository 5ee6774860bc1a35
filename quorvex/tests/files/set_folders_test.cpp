#include "files/set_folders.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "files/dir.hpp"
#include "files/dir_named.hpp"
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
    EXPECT_EQ(text_of(open_file_of_no_set(through_mine, 100, &own), through_mine), "held");
    EXPECT_FALSE(own);
    ASSERT_TRUE(look_at_place_of_no_set(through_mine, true));
    EXPECT_GE(open_folder_of_no_set(top / "mine/set").get(), 0);

    {
        SetFolderScope scope({{top / "real/set", std::nullopt, true, "set-1"}});
        // Moved away and another folder put at its name: the set's file still comes from the folder held.
        fs::rename(top / "real/set", top / "real/moved");
        write_file(top / "real/set/GIG.PCG", "other");
        const fs::path named = top / "real/set/GIG.PCG";
        EXPECT_EQ(text_of(open_set_member_held("set-1", top / "real/set", named, 100, &own), named), "held");
        EXPECT_FALSE(own);
        const HeldSetPlace place = held_set_place("set-1");
        EXPECT_TRUE(place.held);
        EXPECT_EQ(fs::path(place.place), fs::canonical(top / "real/moved"));
        EXPECT_FALSE(held_set_place("set-2").held);
        // No scope holds another id: its folder is the one at the name now.
        EXPECT_EQ(text_of(open_set_member_held("set-2", top / "real/set", named, 100), named), "other");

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
        (void)open_file_of_no_set(through_theirs, 100);
        ADD_FAILURE() << "followed";
    } catch (const ForeignLinkRefusal& refusal) {
        EXPECT_EQ(refusal.link(), fs::canonical(top.path()) / "theirs");
    }
    errno = 0;
    EXPECT_FALSE(look_at_place_of_no_set(through_theirs, true));
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_LT(open_folder_of_no_set(top / "theirs/set").get(), 0);
    EXPECT_EQ(errno, EACCES);
}

}  // namespace
}  // namespace quorvex
