// The adding question (plexa.adding_places) over a user's own ~30 MB DUDERU set: the add dialog
// waits for it before each Add. The user's set has every Program bank full but the last six,
// which hold Inits in their upper halves, and 128 Set Lists; the sounds come from another ~30 MB
// set, eight at a time out of USER-A, which is full in the user's set, so each goes elsewhere.
// The project already holds 0, 64 or 256 sounds added that way. Target: under 100 ms a question
// in a release build, whatever the set holds.
//
// References: the merge plan the export makes anyway of the project as it stands, and one plain
// read of the user's .PCG.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/planning/merge_planning.hpp"
#include "parsers/set_files.hpp"
#include "placement_engine.hpp"
#include "run_end.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr int PROGRAM_BANKS = 20;  // INT-A..F, USER-A..N
constexpr int BANKS_WITH_ROOM = 6;  // the last ones, Inits from slot 64 on
constexpr int PICKED = 8;
constexpr std::int64_t USER_A = 17;

// The user's own set: Programs of the user's in every slot but the upper halves of the last six
// Program banks, eight full Combination banks and 128 Set Lists playing them.
std::string users_set() {
    PcgFixture set(PcgModel::Duderu);
    for (int bank = 0; bank < PROGRAM_BANKS; ++bank) {
        auto& programs = set.program_bank();
        for (int slot = 0; slot < 128; ++slot) {
            if (bank >= PROGRAM_BANKS - BANKS_WITH_ROOM && slot >= 64)
                programs.object(static_cast<std::size_t>(slot), testkit::pcg_init_program_record(PcgModel::Duderu));
            else
                programs.name(static_cast<std::size_t>(slot), testkit::numbered_name("Mine", bank, slot));
        }
    }
    for (int bank = 0; bank < testkit::NUMBERED_COMBINATION_BANKS; ++bank) {
        auto& combis = set.combination_bank();
        for (int slot = 0; slot < 128; ++slot) combis.name(static_cast<std::size_t>(slot), testkit::numbered_name("My Combi", bank, slot));
    }
    testkit::add_numbered_set_lists(set);
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

Json picked_objects(std::int64_t bank, int first) {
    Json objects = Json::array();
    for (int slot = first; slot < first + PICKED; ++slot)
        objects.push_back(Json::object({{"deviceBankId", bank}, {"slot", slot}}));
    return objects;
}

// The two sets imported, adding to the user's, with `added` sounds of the other set already in it.
struct Adding {
    explicit Adding(int added) {
        testkit::SetFolderFixture mine;
        mine.name = "MINE";
        mine.pcg_bytes = users_set();
        testkit::SetFolderFixture donor;
        donor.name = "DONOR";
        const Bytes& bytes = testkit::large_duderu_pcg();
        donor.pcg_bytes.assign(bytes.begin(), bytes.end());
        const testkit::SetFolder mine_folder = testkit::build_set_folder(dir.path() / "sets", mine);
        const testkit::SetFolder donor_folder = testkit::build_set_folder(dir.path() / "sets", donor);
        mine_pcg = mine_folder.pcg;
        mine_package = engine.import.on_donor_import(Json::object({{"path", mine_folder.root.string()}}))["packageId"];
        package = engine.import.on_donor_import(Json::object({{"path", donor_folder.root.string()}}))["packageId"];
        engine.set_state.on_plexa_set_device(Json::object({{"device", "duderu"}}));
        engine.set_state.on_plexa_set_build_mode(
            Json::object({{"mode", "add"}, {"packageId", mine_package}, {"intoSetList", ""}}));
        // Added a bank's worth at a time, from the banks after USER-A, all full in the user's set.
        for (int done = 0; done < added; done += 64) {
            Json objects = Json::array();
            for (int slot = 0; slot < 64; ++slot)
                objects.push_back(Json::object(
                    {{"deviceBankId", USER_A + 1 + done / 128}, {"slot", done % 128 + slot}, {"targetSlot", 0}}));
            engine.placement.on_plexa_place_object(
                Json::object({{"packageId", package}, {"bankOnly", true}, {"objects", objects}}));
        }
        question = Json::object({{"packageId", package}, {"objectType", "Program"}, {"targetSetList", "000"},
                                 {"objects", picked_objects(USER_A, 0)}});
    }

    testkit::TempDir dir;
    bench::PlacementEngine engine{dir.path() / "data", dir.path() / "progress"};
    fs::path mine_pcg;
    std::string mine_package;
    std::string package;
    Json question;
};

// Made once per count and kept for the run; gone before the engine's own caches are.
std::map<int, std::unique_ptr<Adding>>& made() {
    static std::map<int, std::unique_ptr<Adding>> fixtures;
    return fixtures;
}

Adding& adding(int added) {
    [[maybe_unused]] static const bool cleared_at_end = [] {
        bench::at_run_end([] { made().clear(); });
        return true;
    }();
    std::unique_ptr<Adding>& one = made()[added];
    if (!one) one = std::make_unique<Adding>(added);
    return *one;
}

void BM_AddingPlaces(benchmark::State& state) {
    Adding& fixture = adding(static_cast<int>(state.range(0)));
    Json first = fixture.engine.placement.on_plexa_adding_places(fixture.question);  // the sets read once
    std::size_t told = 0;
    for (const Json& place : first["placedAt"])
        if (place.contains("ownBankFull") && !place["place"].get<std::string>().empty()) ++told;
    if (told != PICKED) {
        state.SkipWithError("the question did not place every sound past its full bank");
        return;
    }
    for (auto _ : state) {
        Json reply = fixture.engine.placement.on_plexa_adding_places(fixture.question);
        benchmark::DoNotOptimize(reply);
    }
    state.counters["added"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AddingPlaces)->Arg(0)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The export's own plan of the project as it stands (no picked sounds).
void BM_ExportPlanAsItStands(benchmark::State& state) {
    Adding& fixture = adding(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Project project = fixture.engine.state.project();  // the plan writes target fields into its project
        PcgMergePlan plan = build_pcg_merge_plan(project);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["added"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ExportPlanAsItStands)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTheUsersSet(benchmark::State& state) {
    Adding& fixture = adding(0);
    std::size_t size = 0;
    for (auto _ : state) {
        Bytes bytes = read_set_file(SetRef{}, fixture.mine_pcg, SetFileKind::Pcg);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["PCG MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_ReadTheUsersSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvex
