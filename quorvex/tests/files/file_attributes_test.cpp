/*
 * Checks how file names are told apart and matched, from single strings up to listings of real
 * folders. The string tests cover three pieces: recognising operating system metadata by name or
 * path, widening a pattern so its letters match in either case, and matching a name against a
 * wildcard pattern. The folder tests then expect all three together from matching_names_in, which
 * also leaves out links and works on a folder already opened. Each of those tests builds its own
 * temporary folder, so none depends on another's files.
 */
#include "files/folder/file_attributes.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

#include "support/files/open_files.hpp"
#include "support/files/temp_dir.hpp"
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
    // Left unsorted on purpose: a caller compares this with a result that must keep the folder's
    // own order.
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    return out;
}

TEST(FileAttributes, MetadataNames) {
    for (const char* name : {".DS_Store", ".ds_store", ".DS_STORE", "THUMBS.DB", "Desktop.ini", "__macosx", "._", "._FOO.KSF",
                             "._SET", ".Spotlight-V100", ".fseventsd", ".Trashes", ".TemporaryItems",
                             ".DocumentRevisions-V100", ".localized", "ehthumbs.db"})
        EXPECT_TRUE(is_file_attributes_name(name)) << name;
    // Near misses: "._" counts only at the start of a name, so "FOO._KSF" is ordinary, and
    // ".Trash" is not ".Trashes".
    for (const char* name : {"DS_Store", ".project", "FOO._KSF", ".Trash", "SET", ""})
        EXPECT_FALSE(is_file_attributes_name(name)) << name;
    EXPECT_EQ(OS_METADATA_NAMES.size(), 11u);
    // A metadata folder anywhere on the way marks the whole path, even when the last name is
    // ordinary.
    EXPECT_TRUE(is_file_attributes("SET/__MACOSX/FOO.KSF"));
    EXPECT_TRUE(is_file_attributes("SET/._FOO.KSF"));
    EXPECT_FALSE(is_file_attributes("/Volumes/KORG/SET/FOO.KSF"));
}

TEST(FileAttributes, AnyCasePatterns) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // Letters inside a bracket set stay as written, while a "]" that closes nothing is literal:
    // "a]b" becomes "[aA]", "]", "[bB]".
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
    // The matcher itself hides nothing and respects case. For "abcabd" against "*ab?" the star
    // must give up the first "ab" and take "abc", leaving "d" for "?". An unclosed "[" is literal,
    // a reversed range matches nothing, and a two-byte UTF-8 character counts as one for "?".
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
    // A missing path or a regular file makes the open fail, so the Dir holds no valid descriptor
    // and the listing is expected to be empty, not a fault.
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
    // Built in listing order, so the comparison also proves the order is kept; the folder SUB.KSF
    // counts as a match, the two links do not.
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
    // The descriptor follows the renamed folder, so B.KSF must be found and C.KSF, in a new folder
    // at the old name, must not.
    fs::rename(dir / "later", dir / "moved");
    testkit::write_file(dir / "later" / "C.KSF", "x");
    EXPECT_EQ(matching_names_in(held, "*.KSF"), (std::vector<std::string>{"B.KSF"}));
}

TEST(FileAttributes, GlobPassesOnRunningOutOfOpenFiles) {
    testkit::TempDir dir;
    testkit::write_file(dir / "A.KSF", "x");
    const Dir held(UniqueFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), dir.path());
    // The folder is opened beforehand, so the shortage strikes the listing itself. It must throw,
    // since an empty result would read as "nothing matches"; the same Dir works again afterwards.
    EXPECT_TRUE(testkit::fails_out_of_open_files([&] { (void)matching_names_in(held, "*.KSF"); }));
    EXPECT_EQ(matching_names_in(held, "*.KSF"), (std::vector<std::string>{"A.KSF"}));
}

}  // namespace
}  // namespace quorvex
