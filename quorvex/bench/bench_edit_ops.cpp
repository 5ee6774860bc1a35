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

#include "core/edit/bank_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/pcg_fixture.hpp"

namespace {

using namespace quorvex;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::uint8_t USER_A = 17;

const Bytes& whole_save() {
    static const Bytes bytes = [] {
        PcgFixture set(PcgModel::Duderu);
        const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu, 3);
        for (std::uint8_t bank = 0; bank < 6; ++bank) {
            auto& programs = set.program_bank(PcgIdentity::internal(bank));
            for (int slot = 0; slot < 128; ++slot) programs.name(static_cast<std::size_t>(slot), "Factory " + std::to_string(slot));
        }
        for (std::uint8_t bank = 0; bank < 14; ++bank) {
            auto& programs = set.program_bank(PcgIdentity::user(bank));
            for (int slot = 0; slot < 128; ++slot) {
                if (bank == 1) continue;  // USER-B stays empty: the move's target
                if (slot >= 120)
                    programs.object(static_cast<std::size_t>(slot), init);
                else
                    programs.object(static_cast<std::size_t>(slot),
                                    testkit::pcg_program_record(PcgModel::Duderu,
                                                                {.name = "Sound " + std::to_string(bank * 128 + slot),
                                                                 .fill_seed = static_cast<std::uint8_t>(slot + 1)}));
            }
        }
        Bytes player = testkit::pcg_combination_record(PcgModel::Duderu, "Player", {});
        testkit::pcg_put_timbre_entries(player, {{.index = 0, .program_slot = 1, .bank_id = USER_A}});
        for (std::uint8_t bank = 0; bank < 7; ++bank) set.combination_bank(PcgIdentity::internal(bank));
        for (std::uint8_t bank = 0; bank < 7; ++bank) {
            auto& combis = set.combination_bank(PcgIdentity::user(bank));
            if (bank == 0)
                for (std::size_t slot = 0; slot < 40; ++slot) combis.object(slot, player).name(slot, "Player " + std::to_string(slot));
        }
        auto& lists = set.sbk1(128);
        for (std::size_t slot = 0; slot < 40; ++slot) lists.slot(0, slot, {.name = "Sound", .type = 1, .bank = USER_A, .patch = 1});
        // Set List 001 full, its names in reverse order, so a sort moves every slot.
        for (std::size_t slot = 0; slot < 128; ++slot)
            lists.slot(1, slot, {.name = "Song " + std::to_string(200 - slot), .type = 1, .bank = USER_A,
                                 .patch = static_cast<int>(slot)});
        return set.bytes();
    }();
    return bytes;
}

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

BENCHMARK_MAIN();
