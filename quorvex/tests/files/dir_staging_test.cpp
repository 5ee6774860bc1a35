// Writes into a working folder held: a file that stands is written over its own pages, anything
// else through a temporary and a rename, and nothing is reached outside the folder held.
#include "files/dir_staging.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::entry_names;
using testkit::read_file;
using testkit::write_file;

struct stat entry_status(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool written_later(const struct stat& after, const struct stat& before) {
    return after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
           (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec > before.st_mtim.tv_nsec);
}

void write_working(const Dir& folder, const fs::path& relative, std::string_view text) {
    write_in_working_folder(folder, relative, ByteView(text));
}

TEST(DirStaging, AStandingFileIsRewrittenInPlaceAndAnythingElseAnew) {
    testkit::TempDir temp;
    const fs::path top = fs::canonical(temp.path());
    write_file(top / "work" / "Gig.PCG", "the first version, the longer");
    write_file(top / "users" / "key", "the user's key");
    const Dir work = Dir::open_resolved(top / "work");

    // Shorter bytes, then the same bytes again: the same file, its time always later.
    for (const char* text : {"second", "second"}) {
        const struct stat before = entry_status(top / "work" / "Gig.PCG");
        write_working(work, "Gig.PCG", text);
        const struct stat after = entry_status(top / "work" / "Gig.PCG");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(written_later(after, before));
        EXPECT_EQ(read_file(top / "work" / "Gig.PCG"), text);
    }
    // A new file, below a folder of its own; a link at the name is replaced, never followed.
    fs::create_directories(top / "work" / "Logs");
    write_working(work, "Logs/export.log", "new");
    EXPECT_EQ(read_file(top / "work" / "Logs" / "export.log"), "new");
    fs::create_symlink(top / "users" / "key", top / "work" / "README.txt");
    write_working(work, "README.txt", "read me");
    EXPECT_FALSE(fs::is_symlink(top / "work" / "README.txt"));
    EXPECT_EQ(read_file(top / "work" / "README.txt"), "read me");
    // A folder on the way swapped for a link to the user's folder is refused.
    fs::rename(top / "work" / "Logs", top / "moved");
    fs::create_directory_symlink(top / "users", top / "work" / "Logs");
    EXPECT_THROW(write_working(work, "Logs/key", "overwritten"), FileError);
    // The working folder itself renamed and replaced by a link: the writes follow the folder held.
    fs::rename(top / "work", top / "went");
    fs::create_directory_symlink(top / "users", top / "work");
    write_working(work, "key", "ours");
    EXPECT_EQ(read_file(top / "went" / "key"), "ours");
    EXPECT_EQ(read_file(top / "users" / "key"), "the user's key");
    EXPECT_EQ(entry_names(top / "users"), std::vector<std::string>{"key"});
    // No temporary is left beside what was written.
    EXPECT_EQ(entry_names(top / "went"), (std::vector<std::string>{"Gig.PCG", "Logs", "README.txt", "key"}));
}

}  // namespace
}  // namespace quorvex
