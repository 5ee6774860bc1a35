// Inventory speed on a generated ~30 MB DUDERU set (target: under 200 ms in a release build):
// 20 full Program banks, 8 Combination banks, a full SDB1 and a full SBK1 Set List bank, every
// object and many slots named.
#include <benchmark/benchmark.h>

#include <memory>

#include <cstdio>
#include <unistd.h>

#include "core/pcg/inventory_cache.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace {

using namespace quorvex;

const Bytes& chunked_set() { return testkit::large_duderu_pcg(); }

void BM_InventoryFromBytes(benchmark::State& state) {
    const Bytes& bytes = chunked_set();
    for (auto _ : state) {
        PcgInventory inventory = parse_pcg_inventory_bytes(bytes, "bench.PCG");
        benchmark::DoNotOptimize(inventory);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_InventoryFromBytes)->Unit(benchmark::kMillisecond);

// As the engine's kept inventories are read (one name candidate): what an import pays.
void BM_InventoryAsKept(benchmark::State& state) {
    const Bytes& bytes = chunked_set();
    for (auto _ : state) {
        auto inventory = std::make_unique<PcgInventory>(
            parse_pcg_inventory_bytes(bytes, "bench.PCG", DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES));
        benchmark::DoNotOptimize(inventory);
        state.PauseTiming();
        inventory.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InventoryAsKept)->Unit(benchmark::kMillisecond);

void BM_InventoryFromFile(benchmark::State& state) {
    const Bytes& bytes = chunked_set();
    const std::string path = "/tmp/quorvex_bench_" + std::to_string(::getpid()) + ".PCG";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    for (auto _ : state) {
        PcgInventory inventory = parse_pcg_inventory(path);
        benchmark::DoNotOptimize(inventory);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_InventoryFromFile)->Unit(benchmark::kMillisecond);

void BM_CompactJson(benchmark::State& state) {
    const PcgInventory inventory = parse_pcg_inventory_bytes(chunked_set());
    for (auto _ : state) benchmark::DoNotOptimize(dump_json(inventory.to_json()));
}
BENCHMARK(BM_CompactJson)->Unit(benchmark::kMillisecond);

}  // namespace
