// Resident memory of this process, for the benchmarks that hold a report to a memory figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <malloc.h>
#include <string>

namespace quorvex::bench {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
inline double status_mb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

// Hands freed memory back, resets the peak resident size to the current one and returns it.
inline double start_measuring() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_mb("VmRSS");
}

// Runs the report once per iteration and records the number of sets, the sounds the report found
// and the peak resident memory above what the process held before the first run.
template <class Report>
void measure_report(benchmark::State& state, int sets, Report report) {
    const double before = start_measuring();
    std::size_t sounds = 0;
    for (auto _ : state) {
        sounds = report();
        benchmark::DoNotOptimize(sounds);
    }
    state.counters["sets"] = sets;
    state.counters["sounds"] = static_cast<double>(sounds);
    state.counters["peak_above_start_MB"] = status_mb("VmHWM") - before;
}

}  // namespace quorvex::bench
