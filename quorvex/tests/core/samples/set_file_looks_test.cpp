// A folder of a set is opened beneath the set folder the request holds: no link leads out of it,
// and another folder put at the set folder's name since the import is refused, never listed as
// holding nothing.
#include "core/samples/set_file_looks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files/open_files.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

SetFolderScope::Identity identity_of_folder(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

TEST(SetFileLooks, AFolderOfASetIsOpenedBeneathTheHeldSetAndASwappedSetIsRefused) {
    testkit::TempDir temp;
    const fs::path set = temp.path() / "SET";
    testkit::write_file(set / "SET" / "A.KSF", "x");
    testkit::write_file(temp.path() / "outside" / "KEY.KSF", "x");
    fs::create_directory_symlink(temp.path() / "outside", set / "LINK");
    const SetFolderScope::Identity imported = identity_of_folder(set);
    {
        const SetFolderScope scope({SetFolderScope::Root{set, imported}});
        const std::optional<Dir> samples = open_set_folder_below(set / "SET");
        ASSERT_TRUE(samples);
        EXPECT_EQ(ksf_files_in(*samples, set / "SET", false), std::vector<fs::path>{set / "SET" / "A.KSF"});
        EXPECT_TRUE(open_set_folder_below(set));
        EXPECT_FALSE(open_set_folder_below(set / "missing"));
        EXPECT_FALSE(open_set_folder_below(set / "LINK"));
        EXPECT_TRUE(testkit::fails_out_of_open_files([&] { open_set_folder_below(set / "SET"); }));
    }
    fs::rename(set, temp.path() / "moved");
    testkit::write_file(set / "SET" / "B.KSF", "x");
    const SetFolderScope scope({SetFolderScope::Root{set, imported}});
    for (const fs::path& folder : {set, set / "SET"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_THROW(open_set_folder_below(folder), FileRefusal);
    }
}

}  // namespace
}  // namespace quorvex
