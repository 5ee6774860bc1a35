// Speed of the new-set state report (plexa.state) once warm: 500 placed sounds from four imported
// sets, each sound a Program playing a multisample of its own set's User Sample Bank (a .KMP and
// a .KSF to size, a record to classify). The first report resolves every sound; the timed ones
// find the answers settled. Target: under 200 ms a report.
#include <benchmark/benchmark.h>

#include <string>

#include "core/objects/hd1_ms_decoding.hpp"
#include "security/operations.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/setstate/set_state.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

namespace {

using namespace quorvex;

constexpr int STATE_SETS = 4;
constexpr int SOUNDS_PER_SET = 125;

std::string uuid_of(int set) { return "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40" + std::string(1, "abcd"[set]) + "0"; }

// Programs 0..124 of user bank 17, Program n playing multisample n + 1 of the set's own bank.
std::string set_pcg(const std::string& uuid) {
    auto field = *hd1_ms_decoding::parse_uuid(uuid);
    testkit::PcgFixture pcg(testkit::PcgModel::Nautilus);
    auto& programs = pcg.program_bank(testkit::PcgIdentity::user(0)).count(128);
    for (int n = 0; n < SOUNDS_PER_SET; ++n)
        programs.object(static_cast<std::size_t>(n),
                        testkit::pcg_program_record(testkit::PcgModel::Nautilus,
                                                    {.name = "Pad " + std::to_string(n + 1),
                                                     .hd1_zones = {{1, 0, 1, Bytes(field.begin(), field.end()),
                                                                    static_cast<std::uint16_t>(n + 1)}}}));
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

void BM_PlexaStateOf500PlacedSoundsWarm(benchmark::State& state) {
    testkit::ServiceRig rig;
    PlacedSounds sounds(rig.state(), rig.host().log());
    SetState set_state(rig.host(), rig.state(), sounds);
    Project& project = rig.project();
    std::vector<int> numbers;
    for (int n = 1; n <= SOUNDS_PER_SET; ++n) numbers.push_back(n);
    for (int set = 0; set < STATE_SETS; ++set) {
        std::string name = "SET" + std::to_string(set);
        testkit::SetFolder folder =
            testkit::userbank_donor_set(rig.temp / "sets", name, uuid_of(set), numbers, 997, set_pcg(uuid_of(set)));
        DonorRecord donor = testkit::donor_record_for(folder.root, "donor" + std::to_string(set));
        donor.name = name;
        OperationContext context = rig.host().operation_context();
        record_donor_import(context, donor);
        for (int n = 0; n < SOUNDS_PER_SET; ++n) {
            PatchSelection patch;
            patch.id = name + "_" + std::to_string(n);
            patch.type = patch.source_reference_type = "Program";
            patch.name = patch.source_reference_name = "Pad " + std::to_string(n + 1);
            patch.donor_record_id = donor.id;
            patch.source_donor_name = name;
            patch.source_pcg_path = folder.pcg.string();
            patch.source_reference_bank = "17";
            patch.source_reference_slot = std::to_string(n);
            patch.target_set_list_index = std::to_string(set);
            patch.target_slot = std::to_string(n);
            project.patches.push_back(std::move(patch));
        }
        project.donor_records.push_back(std::move(donor));
    }
    Json params = Json::object({{"targetSetList", "000"}});
    Json first = set_state.on_plexa_state(params);  // resolves every sound once
    if (first["placements"].size() != SOUNDS_PER_SET || first["budget"]["sampleBytes"] == 0)
        state.SkipWithError("the report did not see the placed sounds");
    for (auto _ : state) {
        Json report = set_state.on_plexa_state(params);
        benchmark::DoNotOptimize(report);
    }
    state.counters["placed"] = STATE_SETS * SOUNDS_PER_SET;
}
BENCHMARK(BM_PlexaStateOf500PlacedSoundsWarm)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
