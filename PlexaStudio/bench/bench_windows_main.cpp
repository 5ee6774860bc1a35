// The main of the windows' benchmarks: each file registers its own, this runs those the command
// line picks.
#include "bench_support.hpp"

int main(int argc, char** argv) { return plexa::bench::runWindowBenchmarks(argc, argv); }
