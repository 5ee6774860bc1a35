// The main of every benchmark program: the subjects' files register their benchmarks, this runs
// those the command line picks.
#include "run_end.hpp"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace quorvex::bench {
namespace {

std::vector<std::function<void()>>& end_work() {
    static std::vector<std::function<void()>> work;
    return work;
}

}  // namespace

void at_run_end(std::function<void()> work) { end_work().push_back(std::move(work)); }

}  // namespace quorvex::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& work = quorvex::bench::end_work();
    while (!work.empty()) {
        std::function<void()> last = std::move(work.back());
        work.pop_back();
        last();
    }
    return 0;
}
