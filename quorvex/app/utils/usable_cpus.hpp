// The processors this process may run on: what a loop spread over threads can use at once.
#pragma once

#include <cstddef>

namespace quorvex {

// The processors the system lets this process run on (its affinity, as taskset or a container's
// limit sets it), at least one: threads beyond them only take turns on the same ones.
std::size_t usable_cpus() noexcept;

}  // namespace quorvex
