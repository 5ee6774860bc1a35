/*
 * Checks two rules for names: safe_slug turns free text into a plain name, and a path holding a
 * NUL is refused with one fixed message by both calls that take it.
 */
#include "files/names/name_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/folder/looks_below.hpp"
#include "files/named/named_paths.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

TEST(PathTools, SafeSlugs) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Each run of other characters becomes one underscore and the ends are trimmed, so ": " gives
    // "_" and a leading "\xC3\x9C" vanishes. The literal is split before "code" because "c" would
    // be read as another hex digit.
    const Case cases[] = {
        {"  My Set: Piano/Strings  ", "My_Set_Piano_Strings"}, {"a__b", "a_b"}, {"\xC3\x9Cn\xC3\xAF" "code", "n_code"},
        {"..x..", "x"}, {"___", "Library"}, {"-_-", "Library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(safe_slug(c.input), c.expected);
    }
    // The fallback is returned as given, spaces included.
    EXPECT_EQ(safe_slug("///", "  keep me  "), "  keep me  ");
}

// Below "folder\0" every entry reads as "folder" again, so a walk from there never ended.
TEST(PathTools, APathHoldingANulIsRefusedBeforeTheSystemSeesIt) {
    testkit::TempDir temp;
    fs::create_directories(temp / "set" / "deeper");
    const fs::path nul = fs::path(temp.path().string() + std::string(1, '\0'));
    // Even the options that elsewhere keep an unresolvable path as named must throw here, and
    // HeldWalk must throw on construction.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"look_at_named_place", [&] { look_at_named_place(nul, {.as_far = true, .or_named = true}); }},
        {"HeldWalk", [&] { HeldWalk(Dir(), nul.native()); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " took the path";
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), NUL_IN_PATH_REFUSAL) << name;
        }
    }
}

}  // namespace
}  // namespace quorvex
