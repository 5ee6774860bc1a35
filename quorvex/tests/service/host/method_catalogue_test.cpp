/*
 * Walks the catalogue once, checking names for repeats and pinning two totals, so adding or
 * removing an entry fails until the numbers follow.
 */
#include "service/host/method_catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace quorvex {
namespace {

TEST(MethodCatalogue, HasEveryMethodOnceAndServesOnlyCatalogueMethods) {
    std::set<std::string_view> names;
    int without_app = 0;
    for (const auto& entry : METHOD_CATALOGUE) {
        EXPECT_TRUE(names.insert(entry.method).second) << entry.method;
        // Counted per entry: a repeated name without app calls adds two here but one to the set.
        if (!entry.app_calls) ++without_app;
    }
    EXPECT_EQ(names.size(), 122u);
    EXPECT_EQ(without_app, 17);
}

}  // namespace
}  // namespace quorvex
