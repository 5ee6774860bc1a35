// The samples page of Edit my set (targets, release build): the inventory, the usage scan and the
// memory block of a set with a 36 MB .PCG, 1,000 multisamples and 5,000 .KSF files under 250 ms
// cold; read_wav plus build_replacement of a 200 MB 24-bit stereo WAV within 3x a page-cache read
// of the same file (BM_WavPageCacheRead is that yardstick), peak memory under 2.5x its size.
//
// Cold: every iteration starts from the set's files alone (they sit in the page cache after the
// fixture wrote them): a new scan, the .PCG read again, a new context; nothing of an earlier
// iteration is reused.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "memory_meter.hpp"
#include "sample_set.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
namespace se = sample_editing;

using bench_sets::BigSet;
using bench_sets::UUID;
using bench_sets::big_set;

void BM_SamplesPageOfALargeSet(benchmark::State& state) {
    BigSet& set = big_set();
    std::size_t users = 0;
    for (auto _ : state) {
        se::SetSamples samples = se::scan_set(set.built.root);
        set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", read_file_bytes(set.built.pcg)}});
        se::Usage used = se::usage(ctx, samples.uuid);
        Json block = se::memory(samples, se::SampleEdits{}, "duderu");
        users = used.multisamples.size() + used.samples.size();
        benchmark::DoNotOptimize(used);
        benchmark::DoNotOptimize(block);
    }
    state.counters["pcg_MB"] = static_cast<double>(fs::file_size(set.built.pcg)) / 1e6;
    state.counters["ksf"] = static_cast<double>(set.built.ksf_files.size());
    state.counters["kmp"] = static_cast<double>(set.built.kmp_files.size());
    state.counters["used_numbers"] = static_cast<double>(users);
}
BENCHMARK(BM_SamplesPageOfALargeSet)->Unit(benchmark::kMillisecond)->Iterations(3);

// Its parts, to tell where the time goes.
void BM_InventoryScanOnly(benchmark::State& state) {
    BigSet& set = big_set();
    for (auto _ : state) benchmark::DoNotOptimize(se::scan_set(set.built.root).derive());
}
BENCHMARK(BM_InventoryScanOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContextOnly(benchmark::State& state) {
    BigSet& set = big_set();
    for (auto _ : state)
        benchmark::DoNotOptimize(set_tidying::context_for({{"primary", read_file_bytes(set.built.pcg)}}));
}
BENCHMARK(BM_ContextOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UsageScanOnly(benchmark::State& state) {
    BigSet& set = big_set();
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", read_file_bytes(set.built.pcg)}});
    for (auto _ : state) benchmark::DoNotOptimize(se::usage(ctx, std::string(UUID)));
}
BENCHMARK(BM_UsageScanOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemoryBlockOnly(benchmark::State& state) {
    BigSet& set = big_set();
    const se::SetSamples samples = se::scan_set(set.built.root);
    for (auto _ : state) {
        state.PauseTiming();
        se::SetSamples fresh = samples;  // no lookups of an earlier run
        state.ResumeTiming();
        benchmark::DoNotOptimize(se::memory(fresh, se::SampleEdits{}, "duderu"));
    }
}
BENCHMARK(BM_MemoryBlockOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

struct BigWav {
    BigWav() {
        testkit::WavFixture wav;
        wav.channels = 2;
        wav.bits = 24;
        wav.data.resize(200'000'004 - 200'000'004 % 6);
        for (std::size_t i = 0; i < wav.data.size(); ++i) wav.data[i] = static_cast<char>(i * 131 + 7);
        testkit::write_file(path, testkit::wav_bytes(wav));
    }
    testkit::TempDir dir;
    fs::path path = dir / "Big Take.wav";
};

BigWav& big_wav() {
    static BigWav wav;
    return wav;
}

void BM_WavPageCacheRead(benchmark::State& state) {
    const fs::path& path = big_wav().path;
    for (auto _ : state) benchmark::DoNotOptimize(ChosenFiles().read(path, se::MAX_WAV_BYTES).bytes);
}
BENCHMARK(BM_WavPageCacheRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Counters: the run against one page-cache read of the file timed here, and the peak resident
// memory above the start against the file's size.
void BM_ReadWavAndBuildReplacement(benchmark::State& state) {
    const fs::path& path = big_wav().path;
    const double file_mb = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
    const auto read_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ChosenFiles().read(path, se::MAX_WAV_BYTES).bytes);
    const double read_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - read_start).count();
    const double before = bench::start_measuring();
    double total_s = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(se::build_replacement(path, 12));
        total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double peak = bench::status_mb("VmHWM") - before;
    state.counters["x_page_cache_read"] = total_s / static_cast<double>(state.iterations()) / read_s;
    state.counters["peak_above_start_MB"] = peak;
    state.counters["peak_x_file"] = peak / file_mb;
}
BENCHMARK(BM_ReadWavAndBuildReplacement)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorvex
