// The median of a benchmark's rounds: the machine is shared, and a round another program slowed
// weighs on it no more than any other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvex::bench {

inline double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace quorvex::bench
