// Edit my set edits on a whole DUDERU save of about 35 MB (target: make_op of one move, and of
// one sort of a full Set List, each within 20 page-cache reads of the .PCG, which
// BM_PageCacheRead measures in the same program).
//
// The moved Program is played by 40 Combination parts and 40 Set List slots; every Program and
// Combination bank of the keyboard is there and 128 Set Lists, so nothing is refused for a
// partial file. make_op resolves the move and tries it on a copy of the bytes, as Edit my set does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/edit/operation_types.hpp"
#include "core/edit/bank_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "full_save.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace {
// The recipe engine knows the kinds of change once registered, as the engine registers them at start.
const bool operations_registered = (quorvex::operation_types::register_all(), true);

using namespace quorvex;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::uint8_t USER_A = bench_sets::FULL_SAVE_USER_A;
using bench_sets::whole_save;

const std::filesystem::path& save_on_disk() {
    static const std::filesystem::path path = [] {
        std::filesystem::path file = std::filesystem::temp_directory_path() / "bench_edit_ops.PCG";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(whole_save().data()), static_cast<std::streamsize>(whole_save().size()));
        return file;
    }();
    return path;
}

void BM_PageCacheRead(benchmark::State& state) {
    const std::filesystem::path& path = save_on_disk();
    Bytes buffer(whole_save().size());
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["MB"] = static_cast<double>(buffer.size()) / 1e6;
}

void BM_MakeOpMoveOneProgram(benchmark::State& state) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", whole_save()}});
    const Json params{{"from", Json{{"kind", "Program"}, {"bank", USER_A}, {"slot", 1}}},
                      {"to", Json{{"kind", "Program"}, {"bank", USER_A + 1}, {"slot", 0}}}};
    std::int64_t followed = 0;
    for (auto _ : state) {
        const set_tidying::MadeOp made = set_tidying::make_op(ctx, bank_editing::MOVE_OBJECT, params);
        followed = made.resolution.counts.value("combinationParts", std::int64_t{0}) +
                   made.resolution.counts.value("setListSlots", std::int64_t{0});
        benchmark::DoNotOptimize(followed);
    }
    state.counters["followers"] = static_cast<double>(followed);
}

void BM_MakeOpSortAFullSetList(benchmark::State& state) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", whole_save()}});
    const Json params{{"list", 1}};
    std::int64_t moved = 0;
    for (auto _ : state) {
        const set_tidying::MadeOp made = set_tidying::make_op(ctx, bank_editing::SL_SORT, params);
        moved = made.resolution.counts.value("slots", std::int64_t{0});
        benchmark::DoNotOptimize(moved);
    }
    state.counters["slots"] = static_cast<double>(moved);
}

}  // namespace

BENCHMARK(BM_PageCacheRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeOpMoveOneProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeOpSortAFullSetList)->Unit(benchmark::kMillisecond);
