// Bank occupancy of a whole .PCG on disk (target in a release build: under 150 ms when the file
// is judged afresh, under 5 ms when the verdicts come from the cache).
//
// Two ~30 MB DUDERU sets: the shared speed-run set (20 Program and 8 Combination banks, every
// object named, so nothing is hashed), and a user's set with every Program and Combination bank
// of the keyboard full, the upper half of each user bank holding Init records, so that the in-file
// count and the verdicts hash about 7 MB of Init records.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/objects/slot_condition.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgModel;

const Bytes& user_set() {
    static const Bytes bytes = [] {
        PcgFixture set(PcgModel::Duderu);
        const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu, 3);
        const Bytes init_combi = testkit::pcg_combination_record(PcgModel::Duderu, "Init Combination", {});
        // The DUDERU's banks: 6 internal and 14 user Program banks, 7 and 7 Combination banks.
        for (int bank = 0; bank < 20; ++bank) {
            auto& programs = set.program_bank();
            for (int slot = 0; slot < 128; ++slot) {
                const bool init_slot = bank >= 6 && slot >= 64;
                programs.object(static_cast<std::size_t>(slot),
                                init_slot ? init
                                          : testkit::pcg_program_record(
                                                PcgModel::Duderu, {.name = "Sound " + std::to_string(bank * 128 + slot),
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
        set.sbk1(40);
        return set.bytes();
    }();
    return bytes;
}

// The set written to a file of its own for the life of one benchmark.
class SetFile {
public:
    explicit SetFile(const Bytes& bytes)
        : path_(fs::temp_directory_path() / ("quorvex_bench_occupancy_" + std::to_string(::getpid()) + ".PCG")) {
        if (FILE* file = std::fopen(path_.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    ~SetFile() { std::remove(path_.c_str()); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void occupancy(benchmark::State& state, const Bytes& bytes, bool warm) {
    SetFile file(bytes);
    std::size_t slots = slot_occupancy::cached_bank_slot_conditions({SetRef{}, file.path()})->size();
    for (auto _ : state) {
        if (!warm) {
            // A new modification time is a new stamp: the file is read and judged afresh.
            state.PauseTiming();
            fs::last_write_time(file.path(), fs::last_write_time(file.path()) + std::chrono::seconds(1));
            state.ResumeTiming();
        }
        auto verdicts = slot_occupancy::cached_bank_slot_conditions({SetRef{}, file.path()});
        benchmark::DoNotOptimize(verdicts);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["slots"] = static_cast<double>(slots);
}

void BM_SpeedRunSetCold(benchmark::State& state) { occupancy(state, testkit::large_duderu_pcg(), false); }
void BM_SpeedRunSetWarm(benchmark::State& state) { occupancy(state, testkit::large_duderu_pcg(), true); }
void BM_UserSetCold(benchmark::State& state) { occupancy(state, user_set(), false); }
void BM_UserSetWarm(benchmark::State& state) { occupancy(state, user_set(), true); }
BENCHMARK(BM_SpeedRunSetCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedRunSetWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserSetCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserSetWarm)->Unit(benchmark::kMillisecond);

}  // namespace
