#include "files/names/display_sizes.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "utils/faults.hpp"

namespace quorvex {
namespace {

TEST(PathTools, DisplaySizes) {
    struct Case {
        double input;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1023.9, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1280, "1.2 KB"},
        {1792, "1.8 KB"}, {1048575, "1024.0 KB"}, {1099511627776.0, "1.0 TB"}, {1125899906842624.0, "1024.0 TB"},
        {-5000, "-5000 B"}, {-0.5, "0 B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(display_size(c.input), c.expected);
    }
    EXPECT_EQ(display_size(std::string_view("2048")), "2.0 KB");
    try {
        display_size(std::string_view("lots"));
        FAIL();
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "could not convert string to float: 'lots'");
    }
}

}  // namespace
}  // namespace quorvex
