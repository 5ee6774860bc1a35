// The faults of a read by a path carry the operating system's names for them.
#include "utils/faults.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

TEST(FileIo, ReadFaultsCarryTheirOsNames) {
    TempDir temp;
    try {
        read_file_bytes(temp / "missing");
        FAIL();
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "FileNotFoundError");
        EXPECT_EQ(std::string(fault.what()),
                  "[Errno 2] No such file or directory: '" + (temp / "missing").string() + "'");
    }
    try {
        read_file_bytes(temp.path());
        FAIL();
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "IsADirectoryError");
    }
}

}  // namespace
}  // namespace quorvex
