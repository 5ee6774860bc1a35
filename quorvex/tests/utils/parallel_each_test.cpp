/*
 * Checks that parallel_each runs every index once, which exception reaches the caller, and how
 * many threads it uses. Steps may run on several threads at once, so what they share is atomic or
 * guarded by a mutex, and it is checked after the call returns. The thread test narrows the
 * calling thread's processor mask through an object that restores it.
 */
#include "utils/parallel_each.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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
        // The count goes up before the throw, so the three failing steps are part of the 500 too.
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

// The processors this thread may run on, narrowed for a test and given back after it.
class AllowedProcessors {
public:
    AllowedProcessors() { EXPECT_EQ(::sched_getaffinity(0, sizeof before_, &before_), 0); }
    ~AllowedProcessors() { ::sched_setaffinity(0, sizeof before_, &before_); }
    // Narrows them to the first `count` of those allowed before; false when fewer were.
    bool narrow_to(int count) {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        // With processors 2, 5 and 7 allowed and a count of 2, the loop takes 2 and 5, then stops.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        return CPU_COUNT(&narrowed) == count && ::sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }

private:
    cpu_set_t before_;
};

TEST(ParallelEach, TakesNoMoreThreadsThanTheProcessorsItMayRunOn) {
    // As under taskset: the threads beyond the processors allowed would only take turns on them.
    for (const int allowed : {1, 2}) {
        // Declared inside the loop so that the mask is restored before the next pass reads it;
        // otherwise the pass for 2 would start from one processor and be skipped.
        AllowedProcessors processors;
        if (!processors.narrow_to(allowed)) continue;
        std::mutex lock;
        std::set<std::thread::id> ran_on;
        parallel_each(
            64,
            [&](std::size_t) {
                // Without the pause one thread might finish all 64 steps before others start, and
                // a surplus of threads would go unseen.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const std::lock_guard guard(lock);
                ran_on.insert(std::this_thread::get_id());
            },
            1);
        EXPECT_LE(ran_on.size(), static_cast<std::size_t>(allowed)) << allowed << " allowed";
        if (allowed == 1) EXPECT_TRUE(ran_on.contains(std::this_thread::get_id()));
    }
}

}  // namespace
}  // namespace quorvex
