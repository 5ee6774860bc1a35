// Set List write speed on a generated ~30 MB DUDERU set: 128 placed sounds, one Set List, written
// from a merge plan, checksums repaired, the file replaced and read back. Target, together with
// the empty base build: under 500 ms in a release build.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "core/package/setlist_output.hpp"
#include "set_list_plan.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/held/unique_fd.hpp"

namespace {

using namespace quorvex;

void BM_Write128Slots(benchmark::State& state) {
    const Bytes& bytes = testkit::large_duderu_pcg();
    const std::filesystem::path folder = "/tmp/quorvex_bench_setlist_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::filesystem::path base = folder / "BASE.PCG";
    const std::filesystem::path out = folder / "OUT.PCG";
    write_file_atomic(base, ByteView(bytes), false);

    auto [project, plan] = bench::full_set_list_plan();
    const Dir held = quorvex::testkit::open_recorded_folder(folder);
    for (auto _ : state) {
        state.PauseTiming();
        write_file_atomic(out, ByteView(bytes), false);
        state.ResumeTiming();
        SetListPatchResult result = apply_plexa_set_list_layout(held, out.filename(), base, project, &plan);
        if (!result.applied) state.SkipWithError("the write was not applied");
        benchmark::DoNotOptimize(result);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Write128Slots)->Unit(benchmark::kMillisecond);

}  // namespace
