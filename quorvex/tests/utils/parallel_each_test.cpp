#include "utils/parallel_each.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {
namespace {

TEST(ParallelEach, RunsEveryStepOnceWhateverTheCount) {
    for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        std::vector<std::atomic<int>> runs(count);
        parallel_each(count, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " at " << i;
    }
}

TEST(ParallelEach, RethrowsTheFaultOfTheLowestIndexAfterEveryStep) {
    std::atomic<int> done{0};
    try {
        parallel_each(500, [&](std::size_t i) {
            done.fetch_add(1);
            if (i == 420 || i == 37 || i == 300) throw std::runtime_error("step " + std::to_string(i));
        });
        FAIL() << "no fault";
    } catch (const std::runtime_error& fault) {
        EXPECT_STREQ(fault.what(), "step 37");
    }
    EXPECT_EQ(done.load(), 500);
}

}  // namespace
}  // namespace quorvex
