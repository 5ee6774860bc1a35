#include "files/writes/no_replace_rename.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "files/held/unique_fd.hpp"
#include "files/drive/lacked_features.hpp"
#include "support/files/descriptor_writes.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

TEST(FileFallbacks, AWholeFileTakesItsNameNeverOverAnything) {
    testkit::TempDir temp;
    const UniqueFd dir(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    write_through_descriptor(temp / ".marker.abc.tmp", "whole");
    EXPECT_EQ(name_whole_file(dir.raw(), ".marker.abc.tmp", "marker"), 0);
    EXPECT_EQ(testkit::read_file(temp / "marker"), "whole");
    EXPECT_FALSE(fs::exists(temp / ".marker.abc.tmp"));

    // A name taken stays as it was, a link included; the temporary stays for its writer to remove.
    fs::create_symlink(temp / "elsewhere", temp / "linked");
    for (const char* taken : {"marker", "linked"}) {
        write_through_descriptor(temp / ".next.tmp", "new");
        EXPECT_EQ(name_whole_file(dir.raw(), ".next.tmp", taken), EEXIST) << taken;
        EXPECT_EQ(rename_no_replace_at(dir.raw(), ".next.tmp", dir.raw(), taken), EEXIST) << taken;
        EXPECT_TRUE(fs::exists(temp / ".next.tmp"));
    }
    EXPECT_EQ(testkit::read_file(temp / "marker"), "whole");
    EXPECT_TRUE(fs::is_symlink(temp / "linked"));
    EXPECT_FALSE(fs::exists(temp / "elsewhere"));
    EXPECT_EQ(rename_no_replace_at(dir.raw(), ".next.tmp", dir.raw(), "free"), 0);
    EXPECT_EQ(testkit::read_file(temp / "free"), "new");
    EXPECT_TRUE(lacks_feature(EPERM) && lacks_feature(EOPNOTSUPP) && lacks_feature(ENOSYS) && lacks_feature(EINVAL));
    EXPECT_FALSE(lacks_feature(EEXIST) || lacks_feature(ENOSPC) || lacks_feature(EACCES));
}

}  // namespace
}  // namespace quorvex
