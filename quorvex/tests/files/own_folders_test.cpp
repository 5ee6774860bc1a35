#include "files/own/own_folders.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "files/folder/dir.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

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

}  // namespace
}  // namespace quorvex
