// The empty base of a ~30 MB DUDERU set built from disk to disk, then one full Set List of 128
// placed sounds written into it by the Set List writer (target for the two together: under 500 ms
// in a release build).
#include <benchmark/benchmark.h>

#include "core/planning/base_assembly.hpp"
#include "core/package/setlist_output.hpp"
#include "files/whole/whole_file.hpp"
#include "set_list_plan.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// 30 full Program banks whose last 8 slots are free Init Programs, two Combination banks with
// Init Combinations, a full SDB1 and a full SBK1 Set List bank with names and slots.
struct Source {
    Source() {
        PcgFixture set(PcgModel::Duderu);
        const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu);
        const Bytes combi = testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
        for (int bank = 0; bank < 30; ++bank) {
            auto& programs = set.program_bank();
            for (int slot = 0; slot < 120; ++slot) programs.name(slot, "Prog " + std::to_string(bank) + "/" + std::to_string(slot));
            for (int slot = 120; slot < 128; ++slot) programs.object(slot, init);
        }
        for (int bank = 0; bank < 2; ++bank) {
            auto& combis = set.combination_bank();
            for (int slot = 0; slot < 120; ++slot) combis.name(slot, "Combi " + std::to_string(slot));
            for (int slot = 120; slot < 128; ++slot) combis.object(slot, combi);
        }
        auto& sdb1 = set.sdb1(128);
        auto& sbk1 = set.sbk1(128);
        for (int list = 0; list < 128; ++list) {
            sdb1.list_name(list, "List " + std::to_string(list));
            sbk1.list_name(list, "List " + std::to_string(list));
            for (int slot = 0; slot < 128; slot += 2)
                sbk1.slot(list, slot, {.name = "Prog " + std::to_string(slot), .patch = slot});
        }
        path = set.write(temp / "Source.PCG");
    }
    testkit::TempDir temp;
    std::filesystem::path path;
};

// The empty base built and written whole into the held folder, as the export's cache writes it.
base_assembly::EmptyBaseResult build_base(const Source& source, const Dir& folder, const std::string& name) {
    Bytes working;
    base_assembly::EmptyBaseResult result =
        base_assembly::build_empty_base_bytes(source.path, folder.shown_for(name).string(), working);
    write_whole(folder, name, working);
    return result;
}

const Source& shared_source() {
    static const Source source;
    return source;
}

void BM_EmptyBaseAnd128SlotWrites(benchmark::State& state) {
    const Source& source = shared_source();
    const std::filesystem::path base = source.temp / "Base.PCG";
    auto [project, plan] = bench::full_set_list_plan();
    const Dir folder = quorvex::testkit::open_recorded_folder(source.temp.path());
    for (auto _ : state) {
        auto built = build_base(source, folder, base.filename().string());
        benchmark::DoNotOptimize(built);
        SetListPatchResult written = apply_plexa_set_list_layout(folder, base.filename(), source.path, project, &plan);
        if (!written.applied) state.SkipWithError("the Set List write was not applied");
        benchmark::DoNotOptimize(written);
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(base)) / 1e6;
}
BENCHMARK(BM_EmptyBaseAnd128SlotWrites)->Unit(benchmark::kMillisecond);

void BM_EmptyBaseOnly(benchmark::State& state) {
    const Source& source = shared_source();
    const Dir folder = quorvex::testkit::open_recorded_folder(source.temp.path());
    for (auto _ : state) {
        auto result = build_base(source, folder, "BaseOnly.PCG");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_EmptyBaseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
