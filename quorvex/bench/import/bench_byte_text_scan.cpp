// Speed and memory of the raw-byte scans on a generated ~30 MB DUDERU set: the byte text scan
// (streamed runs and the file-name scan over them), the full hit list, and the PCG name scan.
// "peak_above_start_MB" is how far the resident size rose above where it stood when the benchmark
// began (the file's bytes are already in memory then): the streamed scans keep it near zero, the
// full hit list pays for its strings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "memory_meter.hpp"
#include "parsers/byte_text_scan.hpp"
#include "parsers/pcg_input.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace {

using namespace quorvex;
using testkit::PcgFixture;
using testkit::PcgModel;

using bench::start_measuring;
using bench::status_mb;

std::string object_name(const char* kind, int bank, int slot) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s %02d-%03d", kind, bank, slot);
    return buffer;
}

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
        auto& sbk1 = set.sbk1(128);
        for (int list = 0; list < 128; ++list)
            for (int slot = 0; slot < 128; slot += 2)
                sbk1.slot(list, slot, {.name = object_name("Prog", list % 30, slot), .comment = "Samples\\Piano.KSF"});
        return set.bytes();
    }();
    return bytes;
}

void report(benchmark::State& state, const Bytes& bytes, double rss_at_start) {
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["peak_above_start_MB"] = status_mb("VmHWM") - rss_at_start;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_StreamedRunsAndFileNames(benchmark::State& state) {
    const Bytes& bytes = big_duderu_set();
    const double before = start_measuring();
    for (auto _ : state) {
        std::size_t runs = 0;
        FileReferenceScan names;
        scan_text_runs(bytes, 4, [&](const TextRun& run) {
            ++runs;
            names.add(run);
            return true;
        });
        benchmark::DoNotOptimize(runs);
        benchmark::DoNotOptimize(names.references().size());
    }
    report(state, bytes, before);
}
BENCHMARK(BM_StreamedRunsAndFileNames)->Unit(benchmark::kMillisecond);

void BM_ExtractStringsList(benchmark::State& state) {
    const Bytes& bytes = big_duderu_set();
    const double before = start_measuring();
    for (auto _ : state) {
        std::vector<StringHit> hits = extract_strings(bytes);
        benchmark::DoNotOptimize(hits);
    }
    report(state, bytes, before);
}
BENCHMARK(BM_ExtractStringsList)->Unit(benchmark::kMillisecond);

void BM_PcgNameScan(benchmark::State& state) {
    const Bytes& bytes = big_duderu_set();
    const double before = start_measuring();
    for (auto _ : state) {
        ParseReport names = parse_pcg_names_bytes(bytes, "bench.PCG");
        benchmark::DoNotOptimize(names);
    }
    report(state, bytes, before);
}
BENCHMARK(BM_PcgNameScan)->Unit(benchmark::kMillisecond);

// Every byte printable: one 30 MB text run (and two UTF-16 runs as long), the worst case for
// anything that would hold a run's text.
void BM_PcgNameScanOneHugeRun(benchmark::State& state) {
    static const Bytes bytes(30'000'000, 'a');
    benchmark::DoNotOptimize(bytes.data());
    const double before = start_measuring();
    for (auto _ : state) {
        ParseReport names = parse_pcg_names_bytes(bytes, "bench.PCG");
        benchmark::DoNotOptimize(names);
    }
    report(state, bytes, before);
}
BENCHMARK(BM_PcgNameScanOneHugeRun)->Unit(benchmark::kMillisecond);

}  // namespace
