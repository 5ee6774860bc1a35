// The doctor's object graph of a Save All set (targets in a release build: building the graph
// from the set's indexes a small part of the 250 ms a scan may take, and at most 3x building the
// reference index alone; a walk that reaches its 5,000-node limit under 10 ms, with and without
// writing its reply text).
//
// The set: the ~30 MB speed-run .PCG (20 Program and 8 Combination banks, 8,192 Set List slots)
// with the samples side of a 36 MB Save All: 125 multisamples of 40 samples, 5,000 samples in
// all, each Program playing one of them and a shared multisample, so that a walk from the shared
// one reaches every Program and the Set List slots beyond them.
#include <benchmark/benchmark.h>

#include <string>

#include "core/doctor/doctor_graph.hpp"
#include "core/objects/ref_index.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace {

using namespace quorvex;
using ref_index::ResourceKey;
using ref_index::ResourceReference;

constexpr int MULTISAMPLES = 125;
constexpr int SAMPLES_EACH = 40;

ref_index::ResourceIndex save_all_resources(const ref_index::ReferenceIndex& index) {
    ref_index::ResourceIndex resources;
    for (int ms = 0; ms < MULTISAMPLES; ++ms) {
        const std::string kmp = "Set/MS" + std::to_string(ms) + ".KMP";
        resources.multisamples.set(kmp, {"MS " + std::to_string(ms), ms + 1});
        for (int zone = 0; zone < SAMPLES_EACH; ++zone) {
            const std::string ksf = "Set/MS" + std::to_string(ms) + "/S" + std::to_string(zone) + ".KSF";
            resources.samples.insert(ksf);
            resources.references.push_back(ResourceReference{ResourceKey::file("Multisample", kmp), "zone",
                                                             ResourceKey::file("Sample", ksf), zone, "decoded"});
        }
    }
    resources.multisamples.set("Set/Shared.KMP", {"Shared", 0});
    int at = 0;
    for (const auto& [coord, entry] : index.objects) {
        if (coord.kind != ref_index::PROGRAM) continue;
        const ResourceKey owner = ResourceKey::program(coord.bank, coord.slot);
        const std::string kmp = "Set/MS" + std::to_string(at++ % MULTISAMPLES) + ".KMP";
        resources.references.push_back(ResourceReference{owner, "multisample", ResourceKey::file("Multisample", kmp), 0, "decoded"});
        resources.references.push_back(
            ResourceReference{owner, "multisample", ResourceKey::file("Multisample", "Set/Shared.KMP"), 1, "decoded"});
    }
    return resources;
}

void BM_ReferenceIndexAlone(benchmark::State& state) {
    const Bytes& bytes = testkit::large_duderu_pcg();
    for (auto _ : state) {
        ref_index::ReferenceIndex index = ref_index::build_index(bytes);
        benchmark::DoNotOptimize(index);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_IndexAndGraph(benchmark::State& state) {
    const Bytes& bytes = testkit::large_duderu_pcg();
    const ref_index::ResourceIndex resources = save_all_resources(ref_index::build_index(bytes));
    std::size_t nodes = 0;
    std::size_t edges = 0;
    for (auto _ : state) {
        ref_index::ReferenceIndex index = ref_index::build_index(bytes);
        doctor_graph::Graph graph = doctor_graph::build_graph(index, bytes, {&resources, nullptr, "lib", "Save All"});
        nodes = graph.nodes.size();
        edges = graph.edges().size();
        benchmark::DoNotOptimize(graph);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["edges"] = static_cast<double>(edges);
}

void BM_GraphOnly(benchmark::State& state) {
    const Bytes& bytes = testkit::large_duderu_pcg();
    const ref_index::ReferenceIndex index = ref_index::build_index(bytes);
    const ref_index::ResourceIndex resources = save_all_resources(index);
    for (auto _ : state) {
        doctor_graph::Graph graph = doctor_graph::build_graph(index, bytes, {&resources, nullptr, "lib", "Save All"});
        benchmark::DoNotOptimize(graph);
    }
}

const doctor_graph::Graph& save_all_graph() {
    static const Bytes& bytes = testkit::large_duderu_pcg();
    static const ref_index::ReferenceIndex index = ref_index::build_index(bytes);
    static const ref_index::ResourceIndex resources = save_all_resources(index);
    static const doctor_graph::Graph graph = doctor_graph::build_graph(index, bytes, {&resources, nullptr, "lib", "Save All"});
    return graph;
}

// The walk alone: what it reached, as views into the graph.
void BM_WalkToTheNodeLimit(benchmark::State& state) {
    const doctor_graph::Graph& graph = save_all_graph();
    std::size_t reached = 0;
    bool truncated = false;
    for (auto _ : state) {
        doctor_graph::WalkResult walk = graph.walk("Multisample:Set/Shared.KMP", doctor_graph::BOTH, doctor_graph::MAX_DEPTH);
        reached = walk.nodes.size();
        truncated = walk.truncated;
        benchmark::DoNotOptimize(walk);
    }
    state.counters["nodes"] = static_cast<double>(reached);
    state.counters["truncated"] = truncated ? 1 : 0;
}

// The walk and the reply text the app receives.
void BM_WalkToTheNodeLimitAsText(benchmark::State& state) {
    const doctor_graph::Graph& graph = save_all_graph();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = graph.walk("Multisample:Set/Shared.KMP", doctor_graph::BOTH, doctor_graph::MAX_DEPTH).json_text();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["KB"] = static_cast<double>(bytes) / 1e3;
}

BENCHMARK(BM_ReferenceIndexAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexAndGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkToTheNodeLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkToTheNodeLimitAsText)->Unit(benchmark::kMillisecond);

}  // namespace
