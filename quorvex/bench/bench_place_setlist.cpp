// Placing a whole Set List of 128 slots from a set with a ~30 MB .PCG (target: under 1 s in a
// release build, the progress file included): plexa.place_setlist into a new target Set List, with
// its provenance rows, one save and one undo step. The set is imported once; each round's placing
// is taken back by an untimed undo.
#include <benchmark/benchmark.h>

#include <memory>

#include "service/donors/donor_import.hpp"
#include "service/context/host_context.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "support/pcg_fixture.hpp"
#include "support/service_rig.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The engine's services a placement uses, on a new data folder with the owner signed in.
struct Engine final : ProjectEvents {
    Engine(const fs::path& data, const fs::path& progress) : host(data, progress) { testkit::open_owner_session(host); }
    Json state_report(const Json& params) override { return set_state.on_plexa_state(params); }
    void project_replaced(ProjectReplaced) override {}

    HostContext host;
    ProjectState state{host, *this};
    PlacedSounds sounds{state, host.log()};
    SetState set_state{host, state, sounds};
    DonorImport import{host, state};
    Placement placement{host, state, sounds, set_state};
};

void BM_PlaceSetListOf128SlotsFrom30MbSet(benchmark::State& state) {
    testkit::TempDir dir;
    testkit::SetFolderFixture fixture;
    fixture.name = "BIG";
    const Bytes& bytes = testkit::large_duderu_pcg();
    fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
    const testkit::SetFolder set = testkit::build_set_folder(dir.path() / "sets", fixture);
    Engine engine(dir.path() / "data", dir.path() / "progress");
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

BENCHMARK_MAIN();
