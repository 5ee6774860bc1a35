/*
 * Pins the edge cases of cutting a path into final name, suffix and stem: trailing slashes,
 * leading or closing dots.
 */
#include "files/names/name_parts.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(PathTools, NameRules) {
    EXPECT_EQ(final_name("a//b/./"), "b");
    EXPECT_EQ(final_name("/"), "");
    EXPECT_EQ(name_suffix("Piano.KSF"), ".KSF");
    EXPECT_EQ(name_suffix(".hidden"), "");
    EXPECT_EQ(name_suffix("name."), "");
    EXPECT_EQ(name_stem("a.b.KMP"), "a.b");
}

}  // namespace
}  // namespace quorvex
