// The tidy operations on a full DUDERU save of about 36 MB (target in a release build: each
// resolve within 10 times one SHA-1 pass over the .PCG's bytes, which BM_Sha1Pass measures).
//
// Every Program and Combination bank of the keyboard is full; the upper half of each user bank
// holds Init records, and the names run backwards so that an A→Z sort moves every sound. The
// Combinations of a bank differ only in their names and all their parts are switched off, so the
// merge meets large groups and the park rewrites every part. The context (reference
// index) is built once from the bytes, no file is read; the slot verdicts are judged afresh in
// every run.
#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include <string>

#include "core/edit/operation_types.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "core/tidy/park_tidying.hpp"
#include "core/tidy/space_tidying.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace {
// The recipe engine knows the kinds of change once registered, as the engine registers them at start.
const bool operations_registered = (quorvex::operation_types::register_all(), true);

using namespace quorvex;
using testkit::PcgFixture;
using testkit::PcgModel;

const Bytes& full_save() {
    static const Bytes bytes = [] {
        PcgFixture set(PcgModel::Duderu);
        const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu, 3);
        const Bytes init_combi = testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
        for (int bank = 0; bank < 20; ++bank) {
            auto& programs = set.program_bank();
            for (int slot = 0; slot < 128; ++slot) {
                const bool init_slot = bank >= 6 && slot >= 64;
                programs.object(static_cast<std::size_t>(slot),
                                init_slot ? init
                                          : testkit::pcg_program_record(
                                                PcgModel::Duderu, {.name = "Sound " + std::to_string(9999 - bank * 128 - slot),
                                                                   .fill_seed = static_cast<std::uint8_t>(slot + 1)}));
            }
        }
        for (int bank = 0; bank < 14; ++bank) {
            auto& combis = set.combination_bank();
            for (int slot = 0; slot < 128; ++slot) {
                const bool init_slot = bank >= 7 && slot >= 64;
                combis.object(static_cast<std::size_t>(slot),
                              init_slot ? init_combi
                                        : testkit::pcg_combination_record(
                                              PcgModel::Duderu, "Combi " + std::to_string(bank * 128 + slot), {}));
            }
        }
        set.sbk1(128);
        return set.bytes();
    }();
    return bytes;
}

Json all_banks(std::string_view kind, const set_tidying::ResolveContext& ctx) {
    Json banks = Json::array();
    for (const auto& [key, shape] : ctx.index.banks)
        if (key.first == kind) banks.push_back(Json::array({key.first, key.second}));
    return Json{{"banks", banks}, {"includeFactoryBanks", true}, {"moveAnyway", true}};
}

void BM_Sha1Pass(benchmark::State& state) {
    const Bytes& bytes = full_save();
    unsigned char digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA1(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

using Resolver = set_tidying::Resolution (*)(set_tidying::ResolveContext&, const Json&);

void run_resolver(benchmark::State& state, std::string_view kind, Resolver resolve) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", full_save()}});
    const Json params = all_banks(kind, ctx);
    std::size_t moved = 0;
    for (auto _ : state) {
        ctx.states_memo.reset();
        const set_tidying::Resolution out = resolve(ctx, params);
        moved = out.moves.size();
        benchmark::DoNotOptimize(moved);
    }
    state.counters["moved"] = static_cast<double>(moved);
}

// Every bank may change; `changed` counts what the resolution rewrites.
void run_whole_set(benchmark::State& state, Resolver resolve, const Json& params) {
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", full_save()}});
    std::size_t changed = 0;
    for (auto _ : state) {
        ctx.states_memo.reset();
        const set_tidying::Resolution out = resolve(ctx, params);
        changed = out.repoints.size() + out.field_writes.size();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["changed"] = static_cast<double>(changed);
}

void BM_SortAllProgramBanks(benchmark::State& state) { run_resolver(state, "Program", space_tidying::resolve_sort); }
void BM_OptimiseAllCombinationBanks(benchmark::State& state) {
    run_resolver(state, "Combination", space_tidying::resolve_optimise);
}

void BM_MergeDuplicates(benchmark::State& state) {
    run_whole_set(state, merge_tidying::resolve_merge, Json{{"includeFactoryBanks", true}});
}
void BM_ParkSwitchedOffParts(benchmark::State& state) {
    run_whole_set(state, park_tidying::resolve_park, Json{{"target", "INT-B 000"}, {"includeFactoryBanks", true}});
}

}  // namespace

BENCHMARK(BM_Sha1Pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAllProgramBanks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimiseAllCombinationBanks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParkSwitchedOffParts)->Unit(benchmark::kMillisecond);
