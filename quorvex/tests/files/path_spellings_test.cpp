#include "files/names/path_spellings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/named/named_paths.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

TEST(PathTools, ContainmentOfResolvedPaths) {
    testkit::TempDir dir;
    fs::create_directories(dir / "a" / "b" / "real");
    fs::create_directories(dir / "a" / "bc");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "a" / "b" / "leak");
    fs::create_directory_symlink("loop", dir / "a" / "b" / "loop");
    fs::path root = dir / "a" / "b";
    struct Case {
        const char* name;
        fs::path path;
        bool expected;
    };
    const Case cases[] = {
        {"itself", root, true},
        {"sibling with the root's name as prefix", dir / "a" / "bc", false},
        {"dot dot that stays inside", root / "c" / ".." / "d", true},
        {"dot dot that leaves", root / ".." / "bc" / "x", false},
        {"a link that leaves", root / "leak" / "file.KSF", false},
        {"a link loop stays unresolved inside", root / "loop" / "x", true},
        {"case differs", dir / "a" / "B" / "real", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_is_within(look_at_named_place(c.path, {.as_far = true, .or_named = true}), look_at_named_place(root, {.as_far = true, .or_named = true})), c.expected);
    }
    EXPECT_EQ(look_at_named_place(root / "real" / ".." / "missing" / "." / "x.KSF", {.as_far = true, .or_named = true}), root / "missing" / "x.KSF");
    EXPECT_THROW(look_at_named_place(std::string("a\0b", 3), {.as_far = true, .or_named = true}), ValueError);
}

}  // namespace
}  // namespace quorvex
