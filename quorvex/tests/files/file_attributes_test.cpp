#include "files/folder/file_attributes.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/open_files.hpp"
#include "support/files/temp_dir.hpp"
#include "files/folder/looks_below.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The order the file system lists a folder in, for comparing listing order.
std::vector<std::string> listing_order(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    return out;
}

TEST(FileAttributes, MetadataNames) {
    for (const char* name : {".DS_Store", ".ds_store", ".DS_STORE", "THUMBS.DB", "Desktop.ini", "__macosx", "._", "._FOO.KSF",
                             "._SET", ".Spotlight-V100", ".fseventsd", ".Trashes", ".TemporaryItems",
                             ".DocumentRevisions-V100", ".localized", "ehthumbs.db"})
        EXPECT_TRUE(is_file_attributes_name(name)) << name;
    for (const char* name : {"DS_Store", ".project", "FOO._KSF", ".Trash", "SET", ""})
        EXPECT_FALSE(is_file_attributes_name(name)) << name;
    EXPECT_EQ(OS_METADATA_NAMES.size(), 11u);
    EXPECT_TRUE(is_file_attributes("SET/__MACOSX/FOO.KSF"));
    EXPECT_TRUE(is_file_attributes("SET/._FOO.KSF"));
    EXPECT_FALSE(is_file_attributes("/Volumes/KORG/SET/FOO.KSF"));
}

TEST(FileAttributes, AnyCasePatterns) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"*.KSF", "*.[kK][sS][fF]"}, {"*.wav", "*.[wW][aA][vV]"}, {"*", "*"},
        {"[ab]c", "[ab][cC]"},       {"a]b", "[aA]][bB]"},        {"2_?.ksc", "2_?.[kK][sS][cC]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(any_case(c.pattern), c.expected);
    }
}

TEST(FileAttributes, WildcardMatching) {
    struct Case {
        const char* name;
        const char* pattern;
        bool expected;
    };
    const Case cases[] = {
        {"Piano.KSF", "*.KSF", true},   {"Piano.ksf", "*.KSF", false},  {".DS_Store", "*", true},
        {"._A.KSF", "*.KSF", true},     {"a", "?", true},               {"ab", "?", false},
        {"b", "[a-c]", true},           {"d", "[a-c]", false},          {"d", "[!a-c]", true},
        {"]", "[]]", true},             {"[x", "[x", true},             {"a-", "a[-]", true},
        {"abcabd", "*ab?", true},       {"", "*", true},                {"", "?", false},
        {"\xC3\xA9", "?", true},        {"c", "[c-a]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(fnmatch_case(c.name, c.pattern), c.expected);
    }
}

// The names matching in the folder at `folder`, opened for the look (nothing when it cannot be).
std::vector<std::string> matching(const fs::path& folder, std::string_view pattern) {
    const Dir held(UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), folder);
    return matching_names_in(held, pattern);
}

TEST(FileAttributes, GlobIsCaseInsensitiveAndSkipsMetadataAndLinks) {
    testkit::TempDir dir;
    for (const char* name : {"A.KSF", "b.ksf", "._A.KSF", ".DS_Store", "C.KMP"}) testkit::write_file(dir / name, "x");
    fs::create_directories(dir / "SUB.KSF");
    testkit::write_file(dir / "elsewhere" / "OUT.KSF", "x");
    fs::create_symlink(dir / "elsewhere" / "OUT.KSF", dir / "LINK.KSF");
    fs::create_directory_symlink(dir / "elsewhere", dir / "FOLDER.KSF");
    std::vector<std::string> expected;
    for (const auto& name : listing_order(dir.path()))
        if (name == "A.KSF" || name == "b.ksf" || name == "SUB.KSF") expected.push_back(name);
    EXPECT_EQ(matching(dir.path(), "*.KSF"), expected);
    EXPECT_EQ(sorted(matching(dir.path(), "*")), (std::vector<std::string>{"A.KSF", "C.KMP", "SUB.KSF", "b.ksf", "elsewhere"}));
    EXPECT_TRUE(matching(dir / "missing", "*").empty());
    EXPECT_TRUE(matching(dir / "A.KSF", "*").empty());

    // Metadata in the base's own path does not matter.
    fs::path inside = dir / "__MACOSX" / "SET";
    testkit::write_file(inside / "X.KSF", "x");
    EXPECT_EQ(matching(inside, "*.ksf"), (std::vector<std::string>{"X.KSF"}));
}

TEST(FileAttributes, GlobListsTheFolderHeldNotWhatStandsAtItsName) {
    testkit::TempDir dir;
    testkit::write_file(dir / "A.KSF", "x");
    fs::create_directories(dir / "later");
    const Dir held(UniqueFd(::open((dir / "later").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), dir / "later");
    testkit::write_file(dir / "later" / "B.KSF", "x");
    fs::rename(dir / "later", dir / "moved");
    testkit::write_file(dir / "later" / "C.KSF", "x");
    EXPECT_EQ(matching_names_in(held, "*.KSF"), (std::vector<std::string>{"B.KSF"}));
}

TEST(FileAttributes, GlobPassesOnRunningOutOfOpenFiles) {
    testkit::TempDir dir;
    testkit::write_file(dir / "A.KSF", "x");
    const Dir held(UniqueFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), dir.path());
    EXPECT_TRUE(testkit::fails_out_of_open_files([&] { (void)matching_names_in(held, "*.KSF"); }));
    EXPECT_EQ(matching_names_in(held, "*.KSF"), (std::vector<std::string>{"A.KSF"}));
}

// Running out of open files is the computer's fault, never a folder of the set to skip or report;
// a mount or a link met on the way is told in words.
TEST(FileAttributes, HeldWalkFailsWhenOutOfOpenFilesAndNamesMountsAndLinksInWords) {
    testkit::TempDir dir;
    testkit::write_file(dir / "SET" / "A.KSF", "x");
    const Dir top(UniqueFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), dir.path());
    ASSERT_TRUE(top.valid());
    std::vector<WalkError> told;
    WalkOptions options;
    options.onerror = [&](const WalkError& error) { told.push_back(error); };
    HeldWalk walk(top, dir.path().native(), options);
    EXPECT_TRUE(testkit::fails_out_of_open_files([&] { walk.next(); }));
    EXPECT_TRUE(told.empty());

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
    EXPECT_TRUE(held.valid()) << top;
    HeldWalk walk(held, top.native(), options);
    while (HeldWalkStep* step = walk.next()) {
        std::string relative = fs::path(step->dirpath).lexically_relative(top).string();
        record.folders.push_back(relative);
        for (const auto& name : step->filenames) record.files.push_back((fs::path(relative) / name).lexically_normal().string());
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
        testkit::PermissionsEnforced enforced;
        record = walk_all(set.root);
    }
    fs::permissions(set.root / "locked", fs::perms::owner_all);

    EXPECT_EQ(sorted(record.files),
              (std::vector<std::string>{"SET.KSC", "SET.PCG", "SET/Piano.KMP", "SET/Piano/MS001000.KSF", "self"}));
    EXPECT_EQ(sorted(record.folders), (std::vector<std::string>{".", "SET", "SET/Piano"}));
    ASSERT_EQ(record.errors.size(), 1u);
    EXPECT_EQ(record.errors[0].path, set.root / "locked");
    EXPECT_EQ(record.errors[0].message(), "[Errno 13] Permission denied: '" + (set.root / "locked").string() + "'");
    // A folder is handed out before everything below it.
    auto position = [&](const std::string& path) {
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
            top_dirnames = step.dirnames;
            step.dirnames.erase(std::remove(step.dirnames.begin(), step.dirnames.end(), "Skip"), step.dirnames.end());
        }
    });
    EXPECT_EQ(sorted(top_dirnames), (std::vector<std::string>{"Keep", "Skip"}));
    EXPECT_EQ(sorted(record.folders), (std::vector<std::string>{".", "Keep"}));
    EXPECT_EQ(record.files, (std::vector<std::string>{"Keep/B.KSF"}));
}

}  // namespace
}  // namespace quorvex
