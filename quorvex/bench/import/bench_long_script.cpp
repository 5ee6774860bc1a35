// A set whose .KSC is as long as the engine takes (524,288 lines, most naming .KMP files the set
// does not hold) beside the same set with a script of 5,000 lines, on the real engine_host over
// its standard streams: the import, the doctor's scan and an export of its three sounds placed, each
// timed (target: the long script's import and export each within a few seconds, growing with the
// lines, not with their square), whether the names point into one folder or each into a folder of
// its own. One engine a script, on a fresh data folder; the machine is shared, so the ratio within
// one run is what counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_session.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// LIVE_2024 of the bank-mix sets (three sounds playing its own multisamples), its .KSC made
// `lines` lines long by names of .KMP files it does not hold: all in its sample folder, or with
// `folders` each in a folder of its own that is not there either.
fs::path long_script_set(const fs::path& parent, std::size_t lines, bool folders) {
    const testkit::SetFolder set = testkit::bank_mix_sets(parent).live;
    std::string script = testkit::read_file(set.ksc);
    std::size_t held = static_cast<std::size_t>(std::count(script.begin(), script.end(), '\n'));
    char name[48];
    for (std::size_t i = held; i < lines; ++i) {
        if (folders) std::snprintf(name, sizeof name, "LIVE_2024/F%06zu/GONE.KMP\r\n", i);
        else std::snprintf(name, sizeof name, "LIVE_2024/GONE%06zu.KMP\r\n", i);
        script += name;
    }
    testkit::write_file(set.ksc, script);
    return set.root;
}

// Seconds of the import, the doctor's scan and the export of a set whose script has `lines` lines
// (the first argument), naming files of one folder or (the second argument 1) of a folder each.
void BM_LongScript(benchmark::State& state) {
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    const testkit::TempDir dir;
    const fs::path root = long_script_set(dir.path() / "sets", lines, state.range(1) != 0);
    const std::int64_t bank = parse_pcg_inventory(root / "LIVE_2024.PCG").bank_maps.front().device_bank_id;
    double import_s = 0;
    double doctor_s = 0;
    double export_s = 0;
    for (auto _ : state) {
        const fs::path base = dir.path() / "engine";
        fs::remove_all(base);
        bench::BenchEngine engine(base);
        engine.call("plexa.set_device", Json::object({{"device", "duderu"}}));
        auto started = Clock::now();
        const Json imported = engine.call("donor.import", Json::object({{"path", root.string()}}));
        import_s = seconds_since(started);
        started = Clock::now();
        engine.call("doctor.scan", Json::object({{"packageId", imported["packageId"]}}));
        doctor_s = seconds_since(started);
        for (int slot = 1; slot <= 3; ++slot)
            engine.call("plexa.place_object", Json::object({{"packageId", imported["packageId"]}, {"objectType", "Program"},
                                                            {"deviceBankId", bank}, {"slot", slot}, {"targetSlot", slot - 1}}));
        fs::create_directories(base / "out");
        started = Clock::now();
        engine.call("plexa.export", Json::object({{"outputRoot", (base / "out").string()}, {"packageName", "Gig"}}));
        export_s = seconds_since(started);
        state.SetIterationTime(import_s + doctor_s + export_s);
    }
    state.counters["import_s"] = import_s;
    state.counters["doctor_s"] = doctor_s;
    state.counters["export_s"] = export_s;
}
BENCHMARK(BM_LongScript)
    ->Args({5'000, 0})
    ->Args({524'288, 0})
    ->Args({5'000, 1})
    ->Args({524'288, 1})
    ->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace quorvex
