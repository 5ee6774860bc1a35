/*
 * Runs HeldWalk over real folders in a temporary directory and checks what it hands out, what it
 * reports and when it fails outright. Each walk starts from a Dir that is already open, and next()
 * gives one folder at a time until it returns null. walk_all drives that loop for two of the tests
 * and gathers folders, files and errors into a WalkRecord, with an optional callback that may edit
 * a step before the walk goes on. The first test calls next() itself, because it needs the failure
 * and not a finished record.
 */
#include "files/folder/looks_below.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <vector>

#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/open_files.hpp"
#include "support/files/temp_dir.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The system lists a folder in no set order, so whole lists are compared sorted. This sorts a
// copy, which leaves the record's visiting order intact for the check that parents come first.
std::vector<std::string> sorted_names(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// Running out of open files is the computer's fault, never a folder of the set to skip or report;
// a mount or a link met on the way is told in words.
TEST(FileAttributes, HeldWalkFailsWhenOutOfOpenFilesAndNamesMountsAndLinksInWords) {
    testkit::TempDir dir;
    testkit::write_file(dir / "SET" / "A.KSF", "x");
    // Opened before the shortage is staged, so what runs out of open files is the walk and not
    // this open.
    const Dir top(UniqueFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), dir.path());
    ASSERT_TRUE(top.valid());
    std::vector<WalkError> told;
    WalkOptions options;
    options.onerror = [&](const WalkError& error) { told.push_back(error); };
    HeldWalk walk(top, dir.path().native(), options);
    EXPECT_TRUE(testkit::fails_out_of_open_files([&] { walk.next(); }));
    // A shortage passed to onerror would look like one unreadable folder, and the walk would seem
    // complete without it.
    EXPECT_TRUE(told.empty());

    // The errors are built by hand from EXDEV and ELOOP, so the wording is checked without a real
    // mount.
    const fs::path where = dir / "SET";
    EXPECT_EQ(WalkError({where, std::error_code(EXDEV, std::generic_category())}).message(),
              "'" + where.string() + "' is in use by the system (a disk may be mounted on it), so it was not read.");
    EXPECT_EQ(WalkError({where, std::error_code(ELOOP, std::generic_category())}).message(),
              "A link stands where Plexa Studio needs '" + where.string() +
                  "', and links are not followed there, so it was not read.");
}

struct WalkRecord {
    std::vector<std::string> folders;      // relative dirpaths in visiting order
    std::vector<std::string> files;        // relative file paths
    std::vector<WalkError> errors;
};

// The walk below the folder `top`, opened once for it.
WalkRecord walk_all(const fs::path& top, std::function<void(WalkStep&)> prune = {}) {
    WalkRecord record;
    WalkOptions options;
    options.onerror = [&](const WalkError& error) { record.errors.push_back(error); };
    const Dir held(UniqueFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), top);
    // An ASSERT cannot stand here, since it returns nothing and this function must return a
    // record.
    EXPECT_TRUE(held.valid()) << top;
    HeldWalk walk(held, top.native(), options);
    while (HeldWalkStep* step = walk.next()) {
        // The top itself becomes ".", and top/SET becomes "SET".
        std::string relative = fs::path(step->dirpath).lexically_relative(top).string();
        record.folders.push_back(relative);
        // Normalizing drops the leading dot: "." and "SET.KSC" give "SET.KSC", not "./SET.KSC".
        for (const auto& name : step->filenames) record.files.push_back((fs::path(relative) / name).lexically_normal().string());
        // Runs before the following next(), so a name erased from dirnames is not entered. The
        // step's files are already recorded by then.
        if (prune) prune(*step);
    }
    return record;
}

TEST(FileAttributes, WalkListsExactlyTheSetsFilesAndReportsUnreadableFolders) {
    testkit::TempDir dir;
    testkit::SetFolderFixture fixture;
    fixture.pcg_bytes = "KORG";
    testkit::MultisampleFixture piano;
    piano.samples = {{"MS001000.KSF", testkit::plain_ksf(4)}};
    fixture.multisamples = {piano};
    fixture.os_clutter = true;
    testkit::SetFolder set = testkit::build_set_folder(dir.path(), fixture);
    // A link loop: a folder link back to the set's own root.
    fs::create_directory_symlink(set.root, set.root / "SET" / "back");
    // A link that loops on itself.
    fs::create_symlink("self", set.root / "self");
    // A folder that cannot be read.
    testkit::write_file(set.root / "locked" / "HIDDEN.KSF", "x");
    fs::permissions(set.root / "locked", fs::perms::none);

    WalkRecord record;
    {
        // Lives for the walk alone; the record is declared outside the block to outlast it.
        testkit::PermissionsEnforced enforced;
        record = walk_all(set.root);
    }
    // With no permission bits an ordinary account could not empty the folder, so removing the tree
    // would fail.
    fs::permissions(set.root / "locked", fs::perms::owner_all);

    // The looping link "self" is listed as a file, while the folder link "back" shows up neither
    // here nor among the folders.
    EXPECT_EQ(sorted_names(record.files),
              (std::vector<std::string>{"SET.KSC", "SET.PCG", "SET/Piano.KMP", "SET/Piano/MS001000.KSF", "self"}));
    EXPECT_EQ(sorted_names(record.folders), (std::vector<std::string>{".", "SET", "SET/Piano"}));
    ASSERT_EQ(record.errors.size(), 1u);
    EXPECT_EQ(record.errors[0].path, set.root / "locked");
    EXPECT_EQ(record.errors[0].message(), "[Errno 13] Permission denied: '" + (set.root / "locked").string() + "'");
    // A folder is handed out before everything below it.
    auto position = [&](const std::string& path) {
        // A path not found gives the list's size, so the comparison below relies on both names
        // having been checked above.
        return std::find(record.folders.begin(), record.folders.end(), path) - record.folders.begin();
    };
    EXPECT_LT(position("SET"), position("SET/Piano"));
}

TEST(FileAttributes, WalkPrunesMetadataAndWhatTheCallerRemoves) {
    testkit::TempDir dir;
    testkit::write_file(dir / "__MACOSX" / "SET" / "A.KSF", "x");
    testkit::write_file(dir / "Keep" / "B.KSF", "x");
    testkit::write_file(dir / "Skip" / "C.KSF", "x");
    std::vector<std::string> top_dirnames;
    WalkRecord record = walk_all(dir.path(), [&](WalkStep& step) {
        if (step.dirpath == dir.path().string()) {
            // Copied before the erase, to show that "__MACOSX" was already gone when the caller
            // got the step.
            top_dirnames = step.dirnames;
            step.dirnames.erase(std::remove(step.dirnames.begin(), step.dirnames.end(), "Skip"), step.dirnames.end());
        }
    });
    EXPECT_EQ(sorted_names(top_dirnames), (std::vector<std::string>{"Keep", "Skip"}));
    EXPECT_EQ(sorted_names(record.folders), (std::vector<std::string>{".", "Keep"}));
    EXPECT_EQ(record.files, (std::vector<std::string>{"Keep/B.KSF"}));
}

}  // namespace
}  // namespace quorvex
