// Speed and memory of the silent-layer report over twenty ~30 MB DUDERU donor sets. Each set places
// its Program 0, which plays a Sampling Mode multisample that no set ships, so every placed sound
// has a silent layer and the report looks through all the other sets for the missing sample. Each
// other set is indexed once per report (not once per placed sound) from its bank maps alone,
// reading its Program banks one block at a time, so "peak_above_start_MB" stays far below the
// 600 MB of the files.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "memory_meter.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/timbres/mute_layers.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace {

using namespace quorvex;

constexpr int SETS = 20;


// The large set with Program 0 of its first Program bank playing Sampling Mode multisample 5.
std::string donor_bytes(std::int64_t& program_bank_id) {
    Bytes bytes = testkit::large_duderu_pcg();
    PcgInventory inventory = parse_pcg_inventory_bytes(bytes, "bench.PCG");
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.source_tag != "PBK1") continue;
        program_bank_id = bank.device_bank_id;
        const std::size_t field = static_cast<std::size_t>(bank.slots[0].offset) + 2779;
        bytes[field - 1] = 1;
        std::copy(sample_program_output::SAMPLING_FIELD.begin(), sample_program_output::SAMPLING_FIELD.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(field));
        bytes[field + 17] = 5;
        break;
    }
    return std::string(bytes.begin(), bytes.end());
}

void BM_SilentLayerReportOverTwentyLargeSets(benchmark::State& state) {
    testkit::TempDir dir;
    Project project;
    {
        std::int64_t bank_id = 0;
        const std::string bytes = donor_bytes(bank_id);
        for (int n = 0; n < SETS; ++n) {
            testkit::SetFolderFixture folder;
            folder.name = "SET" + std::to_string(n);
            folder.pcg_bytes = bytes;
            testkit::SetFolder written = testkit::build_set_folder(dir.path(), folder);
            DonorRecord donor = testkit::donor_record_for(written.root, "donor" + std::to_string(n));
            donor.name = folder.name;
            PatchSelection patch;
            patch.id = "p" + std::to_string(n);
            patch.type = patch.source_reference_type = "Program";
            patch.donor_record_id = donor.id;
            patch.source_pcg_path = written.pcg.string();
            patch.source_reference_bank = std::to_string(bank_id);
            patch.source_reference_slot = "0";
            patch.target_slot = std::to_string(n);
            project.patches.push_back(patch);
            project.donor_records.push_back(std::move(donor));
        }
    }
    bench::measure_report(state, SETS, [&] { return placed_sounds_with_mute_layers(project).size(); });
}
BENCHMARK(BM_SilentLayerReportOverTwentyLargeSets)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
