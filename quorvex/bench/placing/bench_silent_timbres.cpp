// Memory and speed of the silent timbre report over twenty ~30 MB DUDERU donor sets, each placing
// one Combination whose sixteen timbres play Programs of its own set. The report keeps each
// set's inventory and reads single records, so "peak_above_start_MB" (how far the resident size
// rose above where it stood before the first report) stays far below the 600 MB of the files.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "memory_meter.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace {

using namespace quorvex;

constexpr int TIMBRE_SETS = 20;


// The large set with Combination 0 of its first Combination bank playing Programs 0..15 of its
// first Program bank.
std::string donor_bytes() {
    Bytes bytes = testkit::large_duderu_pcg();
    PcgInventory inventory = parse_pcg_inventory_bytes(bytes, "bench.PCG");
    const PcgBankMap* programs = nullptr;
    const PcgBankMap* combinations = nullptr;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type == "Program" && programs == nullptr) programs = &bank;
        if (bank.object_type == "Combination" && combinations == nullptr) combinations = &bank;
    }
    const std::size_t table = static_cast<std::size_t>(combinations->slots[0].offset) + 4806;
    for (std::size_t timbre = 0; timbre < 16; ++timbre) {
        bytes[table + 188 * timbre] = static_cast<std::uint8_t>(timbre);
        bytes[table + 188 * timbre + 1] = static_cast<std::uint8_t>(programs->device_bank_id);
        bytes[table + 188 * timbre + 2] = 0x30;  // INT on the global channel
    }
    return std::string(bytes.begin(), bytes.end());
}

void BM_SilentTimbreReportOverTwentyLargeSets(benchmark::State& state) {
    testkit::TempDir dir;
    Project project;
    {
        const std::string bytes = donor_bytes();
        for (int n = 0; n < TIMBRE_SETS; ++n) {
            testkit::SetFolderFixture folder;
            folder.name = "SET" + std::to_string(n);
            folder.pcg_bytes = bytes;
            testkit::SetFolder written = testkit::build_set_folder(dir.path(), folder);
            DonorRecord donor = testkit::donor_record_for(written.root, "donor" + std::to_string(n));
            PcgInventory inventory = parse_pcg_inventory(written.pcg);
            for (const PcgBankMap& bank : inventory.bank_maps) {
                if (bank.object_type != "Combination") continue;
                PatchSelection patch;
                patch.id = "c" + std::to_string(n);
                patch.type = patch.source_reference_type = "Combination";
                patch.donor_record_id = donor.id;
                patch.source_pcg_path = written.pcg.string();
                patch.source_reference_bank = std::to_string(bank.device_bank_id);
                patch.source_reference_slot = "0";
                patch.target_slot = std::to_string(n);
                project.patches.push_back(patch);
                break;
            }
            project.donor_records.push_back(std::move(donor));
        }
    }
    bench::measure_report(state, TIMBRE_SETS, [&] { return silent_timbre_sounds(project, std::nullopt, true).size(); });
}
BENCHMARK(BM_SilentTimbreReportOverTwentyLargeSets)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
