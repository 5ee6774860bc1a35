#include "files/own/own_paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "files/folder/dir.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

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

}  // namespace
}  // namespace quorvex
