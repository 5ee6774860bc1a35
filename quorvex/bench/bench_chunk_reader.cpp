// Inventory speed on a generated ~30 MB DUDERU set (target: under 200 ms in a release build):
// 30 full Program banks, 2 Combination banks, a full SDB1 and a full SBK1 Set List bank, every
// object and many slots named.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

#include "parsers/chunk_reader.hpp"
#include "support/pcg_fixture.hpp"

namespace {

using namespace quorvex;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Bank 3, slot 7 of kind "Prog" gives "Prog 03-007".
std::string object_name(const char* kind, int bank, int slot) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s %02d-%03d", kind, bank, slot);
    return buffer;
}

// Built once, on the first call, and then shared by the benchmarks. Each asks for it before its
// timed loop, so the cost of building stays out of the results, also when the library runs a
// benchmark function again with another iteration count.
const Bytes& big_duderu_set() {
    static const Bytes bytes = [] {
        PcgFixture set(PcgModel::Duderu);
        for (int bank = 0; bank < 30; ++bank) {
            auto& programs = set.program_bank();
            for (int slot = 0; slot < 128; ++slot) programs.name(slot, object_name("Prog", bank, slot));
        }
        for (int bank = 0; bank < 2; ++bank) {
            auto& combis = set.combination_bank();
            for (int slot = 0; slot < 128; ++slot) combis.name(slot, object_name("Combi", bank, slot));
        }
        auto& sdb1 = set.sdb1(128);
        auto& sbk1 = set.sbk1(128);
        for (int list = 0; list < 128; ++list) {
            sdb1.list_name(list, "List " + std::to_string(list));
            sbk1.list_name(list, "List " + std::to_string(list));
            // Every second slot is filled, 64 in each list.
            for (int slot = 0; slot < 128; slot += 2) {
                // The remainder keeps the bank number within the 30 Program banks built above:
                // list 45 uses bank 15.
                const std::string name = object_name("Prog", list % 30, slot);
                sdb1.slot(list, slot, {name, {1, 0, static_cast<std::uint8_t>(slot), 0}});
                sbk1.slot(list, slot, {.name = name, .patch = slot, .comment = "Note " + std::to_string(slot)});
            }
        }
        return set.bytes();
    }();
    return bytes;
}

void BM_InventoryFromBytes(benchmark::State& state) {
    const Bytes& bytes = big_duderu_set();
    for (auto _ : state) {
        PcgInventory inventory = parse_pcg_inventory_bytes(bytes, "bench.PCG");
        // Keeps the optimizer from dropping a parse whose result is not otherwise used.
        benchmark::DoNotOptimize(inventory);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    // Bytes per run times the number of runs, from which the library reports a rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_InventoryFromBytes)->Unit(benchmark::kMillisecond);

void BM_InventoryFromFile(benchmark::State& state) {
    const Bytes& bytes = big_duderu_set();
    // The process id keeps two runs at the same time from sharing a file.
    const std::string path = "/tmp/quorvex_bench_" + std::to_string(::getpid()) + ".PCG";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    // The file is written before the loop and removed after it, so the timing covers only reading
    // and parsing.
    for (auto _ : state) {
        PcgInventory inventory = parse_pcg_inventory(path);
        benchmark::DoNotOptimize(inventory);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_InventoryFromFile)->Unit(benchmark::kMillisecond);

void BM_CompactJson(benchmark::State& state) {
    // Parsed once outside the loop, so that only building the JSON and writing it as text are
    // timed.
    const PcgInventory inventory = parse_pcg_inventory_bytes(big_duderu_set());
    for (auto _ : state) benchmark::DoNotOptimize(dump_json(inventory.to_json()));
}
BENCHMARK(BM_CompactJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
