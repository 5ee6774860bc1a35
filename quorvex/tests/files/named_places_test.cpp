#include "files/named/named_places.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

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

}  // namespace
}  // namespace quorvex
