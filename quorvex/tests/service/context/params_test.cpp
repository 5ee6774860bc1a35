/*
 * Checks which JSON values safe_int reads as whole numbers and which give the fallback.
 */
#include "service/context/params.hpp"

#include <gtest/gtest.h>

#include "utils/json_text.hpp"

namespace quorvex {
namespace {

TEST(Params, SafeIntReadsWholeNumbersAndFallsBackOtherwise) {
    const struct {
        Json value;
        std::int64_t read;
    } cases[] = {{" 42 ", 42}, {"-7", -7}, {"+5", 5}, {"1_000", 1000}, {12, 12}, {"3.0", -1}, {"abc", -1},
                 {"", -1},     {nullptr, -1}, {3.7, -1}, {true, -1}, {"1__0", -1}, {"_1", -1}};
    for (const auto& c : cases) EXPECT_EQ(safe_int(c.value), c.read) << dump_json(c.value);
    // The second argument replaces the fallback of -1 seen in the table above.
    EXPECT_EQ(safe_int("x", 9), 9);
}

}  // namespace
}  // namespace quorvex
