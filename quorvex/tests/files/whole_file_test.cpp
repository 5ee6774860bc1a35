// A file written whole over held folders: it replaces the old one whole or not at all, and the
// folders on the way to a named one are made.
#include "files/whole/whole_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/named/named_places.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::entry_names;
using testkit::read_file;

TEST(FileIo, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempDir temp;
    auto path = temp / "project.psproj";
    write_file_atomic(path, std::string_view("old"));
    write_file_atomic(path, std::string_view("new content"));
    EXPECT_EQ(testkit::read_file(path), "new content");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(temp.path())) ++entries;
    // Two writes went through the folder, so a temporary left by either one would raise the count
    // above the single file.
    EXPECT_EQ(entries, 1);
}

TEST(FileIo, FailedWriteKeepsTheOldFile) {
    TempDir temp;
    auto path = temp / "sub" / "x";
    std::filesystem::create_directories(temp / "sub");
    write_file_atomic(path, std::string_view("keep"));
    ::chmod((temp / "sub").c_str(), 0500);
    // Mode 0500 lets the folder be read but nothing be created in it, so the write fails while the
    // old file can still be checked. Root is not held by these bits and its write would succeed,
    // so the check is left out for it.
    if (::geteuid() != 0) {
        EXPECT_THROW(write_file_atomic(path, std::string_view("lost")), PermissionError);
        EXPECT_EQ(testkit::read_file(path), "keep");
    }
    ::chmod((temp / "sub").c_str(), 0700);
    // Renaming over a folder fails; the temporary is removed and the folder stays.
    std::filesystem::create_directories(temp / "dir");
    // The file inside lets the folder hold something a wrong replacement would lose.
    testkit::write_file(temp / "dir" / "inside", "x");
    EXPECT_THROW(write_file_atomic(temp / "dir", std::string_view("x")), EngineError);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(temp.path())) ++entries;
    // The two entries are "sub" and "dir"; a temporary the failed rename left behind would be a
    // third.
    EXPECT_EQ(entries, 2);
}

TEST(WholeFileInANamedFolder, MakesTheFoldersOnTheWayAndReplacesAFileWhole) {
    testkit::TempDir temp;
    const fs::path file = temp / "icons/16x16/apps/plexa.png";
    auto write_made = [&](std::string_view text) {
        // Both calls ask for the folders to be made: the first finds none of them, the second
        // finds them all and must accept that.
        write_whole(open_named_folder(file.parent_path(), {.make = true}), file.filename(), ByteView(text));
    };
    write_made("first");
    EXPECT_EQ(read_file(file), "first");
    write_made("second");
    EXPECT_EQ(read_file(file), "second");
    EXPECT_EQ(entry_names(file.parent_path()), std::vector<std::string>{"plexa.png"});
}

}  // namespace
}  // namespace quorvex
