// parallel_each: one loop of independent steps spread over a few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "utils/usable_cpus.hpp"

namespace quorvex {

// Runs work(i) for every i below `count` on up to four threads, no more than the processors this
// process may run on, `block` indices at a time (a single thread for fewer than two blocks). Steps
// must not depend on each other. Every step runs; afterwards the fault of the lowest index is
// rethrown, as the plain loop would have thrown it.
template <class Work>
void parallel_each(std::size_t count, const Work& work, std::size_t block = 16) {
    block = std::max<std::size_t>(block, 1);
    const std::size_t threads = std::min<std::size_t>(
        std::clamp<std::size_t>(usable_cpus(), 1, 4), (count + block - 1) / block);
    if (threads < 2) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> faults(count);
    auto run = [&] {
        for (std::size_t from = next.fetch_add(block); from < count; from = next.fetch_add(block))
            for (std::size_t i = from; i < std::min(count, from + block); ++i) {
                try {
                    work(i);
                } catch (...) {
                    faults[i] = std::current_exception();
                }
            }
    };
    std::vector<std::thread> workers;
    // With no thread to spare, the ones started and this one do the work.
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& fault : faults)
        if (fault) std::rethrow_exception(fault);
}

}  // namespace quorvex
