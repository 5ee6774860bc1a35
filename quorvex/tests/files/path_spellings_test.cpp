/*
 * Checks how a path is placed and then named below a root, on a real temporary tree holding one
 * link that leaves the root and one that leads to itself. The root and each path in the table go
 * through look_at_named_place first, and name_below then compares the two results. The closing
 * checks cover a root with a trailing slash, a part that does not exist and an embedded NUL.
 */
#include "files/names/path_spellings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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
        std::optional<fs::path> below;  // the name spelt below the root, none for a place outside
    };
    // An empty path is not nullopt: the root itself is inside with nothing left to name, while
    // nullopt means outside.
    const Case cases[] = {
        {"itself", root, fs::path()},
        {"sibling with the root's name as prefix", dir / "a" / "bc", std::nullopt},
        {"dot dot that stays inside", root / "c" / ".." / "d", fs::path("d")},
        {"dot dot that leaves", root / ".." / "bc" / "x", std::nullopt},
        {"a link that leaves", root / "leak" / "file.KSF", std::nullopt},
        {"a link loop stays unresolved inside", root / "loop" / "x", fs::path("loop") / "x"},
        {"case differs", dir / "a" / "B" / "real", std::nullopt},
    };
    const fs::path placed_root = look_at_named_place(root, {.as_far = true, .or_named = true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_below(look_at_named_place(c.path, {.as_far = true, .or_named = true}), placed_root), c.below);
    }
    EXPECT_EQ(name_below(root / "Inner" / "A.KSF", fs::path(root.string() + "/")), fs::path("Inner") / "A.KSF");
    EXPECT_EQ(look_at_named_place(root / "real" / ".." / "missing" / "." / "x.KSF", {.as_far = true, .or_named = true}), root / "missing" / "x.KSF");
    // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
    // would end at "a".
    EXPECT_THROW(look_at_named_place(std::string("a\0b", 3), {.as_far = true, .or_named = true}), ValueError);
}

}  // namespace
}  // namespace quorvex
