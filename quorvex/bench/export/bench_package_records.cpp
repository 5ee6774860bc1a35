// The .PCG assembly of an export alone: 128 Programs and Combinations from two donor sets written
// into a ~30 MB DUDERU base, their Drum Tracks and timbres repointed, the bank checksums fixed
// (target: under 1.5 s in a release build). The base image is copied afresh for each run, as the
// export reads it from disk; the donors' inventories are warm, as the plan left them.
#include <benchmark/benchmark.h>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/package/packager_build.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

struct Setup {
    Setup() {
        base = testkit::large_duderu_pcg();
        inventory = parse_pcg_inventory_bytes(base);
        std::vector<const PcgBankMap*> programs;
        std::vector<const PcgBankMap*> combis;
        for (const PcgBankMap& bank : inventory.bank_maps)
            (bank.object_type == "Program" ? programs : combis).push_back(&bank);
        for (int d = 0; d < 2; ++d) {
            PcgFixture donor(PcgModel::Duderu);
            auto& bank = donor.program_bank(PcgIdentity::user(0));
            for (int slot = 0; slot < 128; ++slot) {
                Bytes record = testkit::pcg_program_record(
                    PcgModel::Duderu, {.name = "Donor " + std::to_string(d) + "/" + std::to_string(slot),
                                       .drum_track = {{static_cast<std::uint8_t>((slot + 1) % 128), 17}}});
                bank.object(static_cast<std::size_t>(slot), record);
            }
            auto& combi_bank = donor.combination_bank(PcgIdentity::user(0)).count(16);
            for (int slot = 0; slot < 16; ++slot) {
                Bytes combi = testkit::pcg_combination_record(PcgModel::Duderu, "Combi " + std::to_string(slot), {});
                std::vector<testkit::PcgTimbreEntry> timbres;
                for (int t = 0; t < 16; ++t)
                    timbres.push_back({t, static_cast<std::uint8_t>((slot * 7 + t) % 56), 17});
                testkit::pcg_put_timbre_entries(combi, timbres);
                combi_bank.object(static_cast<std::size_t>(slot), combi);
            }
            donors.push_back(donor.write(temp / ("Donor" + std::to_string(d) + ".PCG")).string());
        }
        // 112 Programs (56 of each donor) and 16 Combinations, into two user banks of the base.
        for (int i = 0; i < 112; ++i) {
            PcgObjectAllocation allocation;
            allocation.source = {donors[static_cast<std::size_t>(i % 2)], "Program", "17", i / 2, "", ""};
            const PcgBankMap& target = *programs[static_cast<std::size_t>(7 + i / 64)];
            allocation.target_bank_label = target.label;
            allocation.target_bank_index = target.bank_index;
            allocation.target_slot_index = i % 64 + (i / 2) % 2 * 64;
            allocation.status = "transplanted";
            plan.object_allocations.push_back(allocation);
        }
        for (int i = 0; i < 16; ++i) {
            PcgObjectAllocation allocation;
            allocation.source = {donors[static_cast<std::size_t>(i % 2)], "Combination", "7", i, "", ""};
            allocation.target_bank_label = combis[0]->label;
            allocation.target_bank_index = combis[0]->bank_index;
            allocation.target_slot_index = 100 + i;
            allocation.status = "transplanted";
            plan.object_allocations.push_back(allocation);
        }
        for (const std::string& donor : donors) cached_pcg_inventory(donor);
    }

    testkit::TempDir temp;
    Bytes base;
    PcgInventory inventory;
    std::vector<std::string> donors;
    PcgMergePlan plan;
};

void BM_AssembleRecordsIntoLargeBase(benchmark::State& state) {
    static Setup setup;
    for (auto _ : state) {
        Bytes image = setup.base;
        packager_detail::RecordWrite written =
            packager_detail::write_allocated_records(image, parse_pcg_inventory_bytes(image), setup.plan, "duderu");
        if (written.written != 128) state.SkipWithError("not every record was written");
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_AssembleRecordsIntoLargeBase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
