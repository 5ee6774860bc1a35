#include "files/listing/folder_names.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/held/unique_fd.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

std::vector<std::string> in_order(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A folder's names as the drive spells them, each once, "." and ".." left out: read through a
// copy of its descriptor, or through the descriptor itself from its start however far it was read.
TEST(FolderNames, AFoldersNamesAreListedAlikeThroughACopyOrItsOwnDescriptor) {
    const testkit::TempDir temp;
    testkit::write_file(temp / "Set" / "LIVE.PCG", "live");
    testkit::write_file(temp / "Set" / "live.pcg", "another file on a drive that keeps case");
    testkit::write_file(temp / "Set" / "Piano" / "A.KSF", "a sample");
    const std::vector<std::string> expected{"LIVE.PCG", "Piano", "live.pcg"};
    const UniqueFd folder(::open((temp / "Set").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    const std::optional<std::vector<std::string>> copied = names_listed(folder.raw());
    ASSERT_TRUE(copied);
    EXPECT_EQ(in_order(*copied), expected);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> through;
        ASSERT_TRUE(list_names_through(folder.raw(), through));
        EXPECT_EQ(in_order(through), expected) << "pass " << pass;
    }
    EXPECT_FALSE(names_listed(-1));
}

}  // namespace
}  // namespace quorvex
