/*
 * Checks SHA-256 digests of memory and of files, and the faults raised for paths that cannot be
 * read. Known digests anchor the in-memory hash, which then serves as the reference for the file
 * hash.
 */
#include "utils/hashing.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

TEST(Hashing, KnownDigestsOfBytesAndFiles) {
    struct Case { const char* name; std::string content; const char* digest; };
    // The last content is 1,048,579 bytes and has no listed digest, so that row only proves that
    // file and memory agree.
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"over one read block", std::string((1 << 20) + 3, 'a'), nullptr},
    };
    TempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name, so names must be unique and valid in a path.
        auto path = temp / c.name;
        testkit::write_file(path, c.content);
        std::string in_memory = sha256_hex(std::string_view(c.content));
        if (c.digest) {
            EXPECT_EQ(in_memory, c.digest);
        }
        EXPECT_EQ(sha256_file(path), in_memory);
    }
}

TEST(Hashing, UnreadablePathsFailWithTheFileSystemFault) {
    TempDir temp;
    try {
        sha256_file(temp / "missing");
        // Unlike FAIL, this does not return, so the directory case below still runs.
        ADD_FAILURE() << "no fault";
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "FileNotFoundError");
    }
    try {
        sha256_file(temp.path());
        ADD_FAILURE() << "no fault";
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "IsADirectoryError");
    }
}

}  // namespace
}  // namespace quorvex
