// Work a benchmark's fixtures need done once the run is over, before the process's statics go.
#pragma once

#include <functional>

namespace quorvex::bench {

// Runs `work` after the benchmarks, before exit; the last given runs first.
void at_run_end(std::function<void()> work);

}  // namespace quorvex::bench
