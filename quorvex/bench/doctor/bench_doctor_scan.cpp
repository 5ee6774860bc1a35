// A doctor scan of a full save held in memory, from its bytes to the findings (target in a
// release build: graph build plus full scan under 250 ms, and at most three times as long as
// building the set's reference index alone in the same run).
//
// The set: the shared ~30 MB speed-run .PCG (20 Program and 8 Combination banks, full Set Lists)
// and the samples side of a 36 MB full save: 50 .KMP multisamples of 100 zones, 5,000 sample
// files named in all, every tenth of them missing, and 50 broken alias samples. The .KMP files
// are read from their bytes; their paths are given so the renamed-copy check looks for their
// (absent) sample folders. Each run builds the reference index (timed alone, "index_ms"), then
// the resource index and the graph the doctor service keeps ("graph_ms"), then scans ("scan_ms").
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_scan.hpp"
#include "core/objects/ref_index.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"

namespace {

using namespace quorvex;

constexpr int SCANNED_MULTISAMPLES = 50;
constexpr int ZONES_EACH = 100;

struct FullSaveSamples {
    FullSaveSamples() {
        for (int ms = 0; ms < SCANNED_MULTISAMPLES; ++ms) {
            const std::string kmp = "Set/MS" + std::to_string(ms) + ".KMP";
            std::vector<std::string> names;
            for (int zone = 0; zone < ZONES_EACH; ++zone) {
                names.push_back("S" + std::to_string(zone) + ".KSF");
                if (zone % 10 != 0) ksf_ids.push_back("Set/MS" + std::to_string(ms) + "/" + names.back());
            }
            kmps.emplace_back(kmp, testkit::kmp_bytes(testkit::kmp_for_samples(names, static_cast<std::uint32_t>(ms + 1),
                                                                                "MS " + std::to_string(ms))));
            paths.emplace_back(kmp, "/nonexistent/doctor-bench/" + kmp);
            sample_uses::Alias alias;
            alias.target_file = "Gone" + std::to_string(ms) + ".KSF";
            alias.problem = "not found";
            aliases["Set/MS" + std::to_string(ms) + "/S1.KSF"] = alias;
        }
    }
    std::vector<std::pair<std::string, std::string>> kmps;  // id, bytes
    std::vector<std::string> ksf_ids;
    std::map<std::string, sample_uses::Alias> aliases;
    doctor::KmpPaths paths;
};

double doctor_bench_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_DoctorGraphAndFullScanOfA36MbSaveWith5000Samples(benchmark::State& state) {
    const Bytes& bytes = testkit::large_duderu_pcg();
    static const FullSaveSamples samples;
    double index_ms = 0;
    double graph_ms = 0;
    double scan_ms = 0;
    std::size_t findings = 0;
    std::size_t nodes = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        ref_index::ReferenceIndex index = ref_index::build_index(bytes);
        benchmark::DoNotOptimize(index.references.size());
        const auto indexed = std::chrono::steady_clock::now();

        ref_index::ResourceInputs inputs;
        for (const auto& [id, kmp] : samples.kmps)
            inputs.kmps.emplace_back(id, parse_kmp(ByteView(std::string_view(kmp))));
        inputs.ksf_ids = samples.ksf_ids;
        inputs.aliases = samples.aliases;
        const ref_index::ResourceIndex resources = ref_index::build_resource_index(bytes, index, inputs);
        doctor_graph::Graph graph = doctor_graph::build_graph(index, bytes, {&resources, nullptr, "lib", "Full save"});
        const auto built = std::chrono::steady_clock::now();

        doctor::ScanInput inp{graph, index, ByteView(bytes)};
        inp.held_sampling = std::set<std::int64_t>{};
        inp.extras.kmp_paths = samples.paths;
        inp.extras.deleted_kmps = std::set<std::string>{};
        Json result = doctor::scan(inp);
        benchmark::DoNotOptimize(result.size());
        const auto scanned = std::chrono::steady_clock::now();

        index_ms += doctor_bench_ms(started, indexed);
        graph_ms += doctor_bench_ms(indexed, built);
        scan_ms += doctor_bench_ms(built, scanned);
        findings = result["findings"].size();
        nodes = graph.nodes.size();
        state.SetIterationTime(doctor_bench_ms(indexed, scanned) / 1000);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["index_ms"] = index_ms / runs;
    state.counters["graph_ms"] = graph_ms / runs;
    state.counters["scan_ms"] = scan_ms / runs;
    state.counters["graph_scan_over_index"] = index_ms > 0 ? (graph_ms + scan_ms) / index_ms : 0;
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_DoctorGraphAndFullScanOfA36MbSaveWith5000Samples)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
