// One planning run for 128 placed sounds taken from four ~30 MB DUDERU donor sets onto a user
// base of the same size. Cold: every set has changed on disk since the last run, so each
// inventory is read again; warm: nothing changed, the inventory cache serves every set.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/planning/merge_planning.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr int DONORS = 4;
constexpr int SOUNDS_PER_DONOR = 32;

void named(testkit::PcgBankWriter& bank, const std::string& stem, int number) {
    for (int slot = 0; slot < 128; ++slot)
        bank.name(slot, stem + " " + std::to_string(number) + "/" + std::to_string(slot));
}

// 30 Program banks and two Combination banks with Set Lists; `fillers` user banks hold only Inits.
fs::path write_set(const fs::path& path, const std::string& stem, int fillers) {
    PcgFixture set(PcgModel::Duderu);
    for (int bank = 0; bank < 6; ++bank) named(set.program_bank(PcgIdentity::internal(bank)), stem, bank);
    for (int bank = 0; bank < 24; ++bank) {
        if (bank < fillers)
            set.program_bank(PcgIdentity::user(bank)).names(std::vector<std::string>(128, "Init Program"));
        else
            named(set.program_bank(PcgIdentity::user(bank)), stem + " User", bank);
    }
    for (int bank = 0; bank < 2; ++bank) named(set.combination_bank(PcgIdentity::internal(bank)), stem + " Combi", bank);
    auto& lists = set.sbk1(128);
    for (int list = 0; list < 128; ++list) lists.list_name(list, "List " + std::to_string(list));
    return set.write(path);
}

struct Sets {
    Sets() {
        const fs::path base = write_set(temp / "BASE" / "BASE.PCG", "Base", 2);
        project.output.target_device = "duderu";
        project.output.master_pcg_path = base.string();
        paths.push_back(base);
        for (int donor = 0; donor < DONORS; ++donor) {
            const std::string name = "D" + std::to_string(donor);
            const fs::path pcg = write_set(temp / name / (name + ".PCG"), name, 0);
            paths.push_back(pcg);
            for (int sound = 0; sound < SOUNDS_PER_DONOR; ++sound) {
                PatchSelection patch;
                patch.id = name + "-" + std::to_string(sound);
                patch.type = "Program";
                patch.name = name + " 0/" + std::to_string(sound);
                patch.source_pcg_path = pcg.string();
                patch.source_reference_type = "Program";
                patch.source_reference_bank = "0";
                patch.source_reference_slot = std::to_string(sound);
                patch.target_slot = std::to_string(donor * SOUNDS_PER_DONOR + sound);
                project.patches.push_back(std::move(patch));
            }
        }
    }
    // A new modification time makes every set count as changed.
    void touch_all() {
        for (const fs::path& path : paths) fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
    }
    testkit::TempDir temp;
    Project project;
    std::vector<fs::path> paths;
};

Sets& sets() {
    static Sets instance;
    return instance;
}

void run_plan(benchmark::State& state, bool cold) {
    Sets& fixture = sets();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            fixture.touch_all();
            state.ResumeTiming();
        }
        Project project = fixture.project;  // the plan writes target fields into its project
        PcgMergePlan plan = build_pcg_merge_plan(project);
        if (!plan.ready()) {
            state.SkipWithError(plan.errors.empty() ? "plan not ready" : plan.errors.front().c_str());
            return;
        }
        benchmark::DoNotOptimize(plan);
    }
    state.counters["sounds"] = DONORS * SOUNDS_PER_DONOR;
}

void BM_MergePlanCold(benchmark::State& state) { run_plan(state, true); }
void BM_MergePlanWarm(benchmark::State& state) { run_plan(state, false); }
BENCHMARK(BM_MergePlanCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergePlanWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
