// A full doctor scan of a Save All set held in memory (target in a release build: under 250 ms,
// and at most three times as long as building the set's reference index alone in the same run).
//
// The set: the shared ~30 MB speed-run .PCG (30 Program and 2 Combination banks, full Set Lists)
// and 5,000 sample files as file edges: 50 multisamples of 100 zones, every tenth zone sample
// missing, 50 unmatched multisample numbers and 50 broken aliases, with the multisample files'
// paths given so the renamed-copy check looks for their (absent) sample folders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/doctor/doctor_scan.hpp"
#include "core/objects/ref_index.hpp"
#include "support/doctor_scan_rig.hpp"
#include "support/pcg_fixture.hpp"

namespace {

using namespace quorvex;


doctor::KmpPaths add_sample_edges(testkit::DoctorScanRig& rig) {
    doctor::KmpPaths paths;
    for (int ms = 0; ms < 50; ++ms) {
        std::string kmp = "Set/MS" + std::to_string(ms) + ".KMP";
        std::string node = "Multisample:" + kmp;
        paths.emplace_back(kmp, "/nonexistent/doctor-bench/" + kmp);
        rig.add_file_edge("Program:0:" + std::to_string(ms), node, "multisample", -1, "decoded", kmp);
        for (int zone = 0; zone < 100; ++zone) {
            std::string sample = "Set/MS" + std::to_string(ms) + "/S" + std::to_string(zone) + ".KSF";
            bool missing = zone % 10 == 0;
            rig.add_file_edge(node, "Sample:" + sample + (missing ? "?" : ""), "zone", zone, missing ? "missing" : "decoded",
                              sample + (missing ? "?" : ""));
        }
        rig.add_file_edge("Program:1:" + std::to_string(ms), "Multisample:#" + std::to_string(500 + ms), "multisample", -1,
                          "unmatched", "#" + std::to_string(500 + ms));
        rig.add_file_edge("Sample:Set/MS" + std::to_string(ms) + "/S1.KSF", "Sample:Gone" + std::to_string(ms) + ".KSF?",
                          "alias", -1, "broken", "Gone" + std::to_string(ms) + ".KSF?");
    }
    return paths;
}

void BM_DoctorFullScanOfA36MbSaveWith5000Samples(benchmark::State& state) {
    static testkit::DoctorScanRig rig(testkit::large_duderu_pcg());
    static const doctor::KmpPaths paths = add_sample_edges(rig);
    double index_seconds = 0;
    double scan_seconds = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        ref_index::ReferenceIndex index = ref_index::build_index(rig.primary);
        benchmark::DoNotOptimize(index.references.size());
        auto indexed = std::chrono::steady_clock::now();
        doctor::ScanInput inp = rig.input();
        inp.held_sampling = std::set<std::int64_t>{};
        inp.extras.kmp_paths = paths;
        inp.extras.deleted_kmps = std::set<std::string>{};
        Json result = doctor::scan(inp);
        benchmark::DoNotOptimize(result.size());
        auto scanned = std::chrono::steady_clock::now();
        index_seconds += std::chrono::duration<double>(indexed - started).count();
        scan_seconds += std::chrono::duration<double>(scanned - indexed).count();
        state.SetIterationTime(std::chrono::duration<double>(scanned - indexed).count());
    }
    state.counters["index_ms"] = 1000 * index_seconds / static_cast<double>(state.iterations());
    state.counters["scan_ms"] = 1000 * scan_seconds / static_cast<double>(state.iterations());
    state.counters["scan_over_index"] = index_seconds > 0 ? scan_seconds / index_seconds : 0;
}
BENCHMARK(BM_DoctorFullScanOfA36MbSaveWith5000Samples)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
