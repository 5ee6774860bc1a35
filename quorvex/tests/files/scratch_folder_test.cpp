// A scratch folder is made afresh, private, and removed whole through the folder held, never what
// was put at its name or what a link in it leads to.
#include "files/staging/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/named/named_places.hpp"
#include "files/whole/whole_file.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::entry_names;
using testkit::read_file;
using testkit::write_file;

// Both holders live in the inner block, so its end runs their destructors and the checks after it
// see what removal left behind.
TEST(ScratchFolder, IsMadePrivateUnderItsPrefixAndGoesWholeWithItsHolder) {
    testkit::TempDir temp;
    write_file(temp / "outside/keep.txt", "kept");
    fs::path made;
    {
        ScratchFolder first(open_named_folder(temp.path()), "Pictures");
        // The same prefix is used while the first folder still stands, so the name must gain
        // something of its own after "Pictures-".
        const ScratchFolder second(open_named_folder(temp.path()), "Pictures");
        made = first.path();
        EXPECT_EQ(made.parent_path(), temp.path());
        EXPECT_EQ(made.filename().string().rfind("Pictures-", 0), 0U) << made;
        EXPECT_NE(second.path(), made);
        // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
        struct stat info {};
        ASSERT_EQ(::lstat(made.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        EXPECT_TRUE(entry_names(made).empty());
        write_whole(first.folder().make_folders("SET/SAMPLES"), "A.KSF", ByteView(std::string_view("ksf")));
        // Removal has to go down through SET to empty it, and would delete keep.txt if it followed
        // this link instead of removing the link itself.
        fs::create_directory_symlink(temp / "outside", made / "SET/away");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    EXPECT_EQ(entry_names(temp.path()), std::vector<std::string>{"outside"});
    EXPECT_EQ(read_file(temp / "outside/keep.txt"), "kept");
}

TEST(ScratchFolder, AFolderPutAtItsNameMeanwhileStays) {
    testkit::TempDir temp;
    fs::path made;
    {
        const ScratchFolder scratch(open_named_folder(temp.path()), "Pictures");
        made = scratch.path();
        write_whole(scratch.folder(), "mine.txt", ByteView(std::string_view("mine")));
        // The folder held now stands at "moved", and the next line creates a different one at the
        // old name. Removal by path would delete theirs.txt; removal through the held folder
        // empties "moved".
        fs::rename(made, temp / "moved");
        write_file(made / "theirs.txt", "theirs");
    }
    EXPECT_EQ(read_file(made / "theirs.txt"), "theirs");
    EXPECT_TRUE(entry_names(temp / "moved").empty());
}

TEST(ScratchFolder, AMissingParentIsAFileErrorNamingIt) {
    testkit::TempDir temp;
    try {
        const ScratchFolder scratch(open_named_folder(temp / "missing"), "Pictures");
        FAIL() << "made in a missing folder";
    } catch (const FileError& fault) {
        // Opening the parent comes before the scratch folder is made, and the message must carry
        // the missing path so that the user can tell which folder is meant.
        EXPECT_NE(std::string(fault.what()).find((temp / "missing").string()), std::string::npos) << fault.what();
    }
}

}  // namespace
}  // namespace quorvex
