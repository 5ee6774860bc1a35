/*
 * Counts the processors in the calling thread's affinity mask, falling back to the hardware count,
 * and to one if that is unknown.
 */
#include "utils/usable_cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace quorvex {

std::size_t usable_cpus() noexcept {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        if (const int count = CPU_COUNT(&allowed); count > 0) return static_cast<std::size_t>(count);
    return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace quorvex
