// Placing a whole Set List of 128 slots from a set with a ~30 MB .PCG (target: under 1 s in a
// release build, the progress file included): plexa.place_setlist into a new target Set List, with
// its provenance rows, one save and one undo step. The set is imported once; each round's placing
// is taken back by an untimed undo.
#include <benchmark/benchmark.h>

#include <memory>

#include "placement_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

void BM_PlaceSetListOf128SlotsFrom30MbSet(benchmark::State& state) {
    testkit::TempDir dir;
    testkit::SetFolderFixture fixture;
    fixture.name = "BIG";
    const Bytes& bytes = testkit::large_duderu_pcg();
    fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
    const testkit::SetFolder set = testkit::build_set_folder(dir.path() / "sets", fixture);
    bench::PlacementEngine engine(dir.path() / "data", dir.path() / "progress");
    const std::string package =
        engine.import.on_donor_import(Json::object({{"path", set.root.string()}}))["packageId"].get<std::string>();
    const Json params = Json::object({{"packageId", package}, {"setListIndex", 0}});
    std::int64_t placed = 0;
    for (auto _ : state) {
        Json reply = engine.placement.on_plexa_place_setlist(params);
        benchmark::DoNotOptimize(reply);
        state.PauseTiming();
        placed = reply["placed"].get<std::int64_t>() + static_cast<std::int64_t>(reply["skipped"].size());
        engine.state.on_plexa_undo(Json::object());
        state.ResumeTiming();
    }
    state.counters["slots"] = static_cast<double>(placed);
    state.counters["PCG MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_PlaceSetListOf128SlotsFrom30MbSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvex
