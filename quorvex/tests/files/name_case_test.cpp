#include "files/names/name_case.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quorvex {
namespace {

// The first of each name met stays, whatever case its repeats are written in, and whatever comes
// between them.
TEST(PathTools, TheFirstOfEachNameIsToldApartWhateverItsCase) {
    const std::vector<std::string_view> names{"B.KSF", "a.kmp", "b.ksf", "\xC3\x89t\xC3\xA9.KSF", "A.KMP", "C.KSF",
                                              "\xC3\xA9t\xC3\xA9.ksf", "B.KSF"};
    EXPECT_EQ(first_of_each_name(names), (std::vector<bool>{true, true, false, true, false, true, false, false}));
    EXPECT_EQ(first_of_each_name({}), std::vector<bool>{});
}

}  // namespace
}  // namespace quorvex
