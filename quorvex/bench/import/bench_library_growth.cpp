// What one request costs as the library of imported sets grows, on the real engine_host over its
// standard streams (targets: the 32nd import within 1.5× the first; an export with 32 or 128
// other sets imported within 1.25× the same export alone, the session's first export and a later
// one alike;
// the session's first export within 1.5× a later one; the engine's peak resident size after the
// 32 imports at most 300 MB). The library: 32 (or 128) copies, under their own names, of a Save All set of
// about 36 MB (a ~30 MB DUDERU .PCG, its .KSC and 24 multisamples of 40 samples of 6 KB), and the
// LIVE set of the same make whose Set List 006 (64 Programs of USER-A) is placed and exported.
// Times are the wall clock of each request with the engine's CPU time beside them; the machine is
// shared, so the ratios within one run are what counts. Needs engine_host built.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "median.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/file_answers.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr int LIBRARY_SETS = 32;
// The larger library of the export beside the sets: 128 sets of ~36 MB, 4.6 GB on the disk.
constexpr int LARGE_LIBRARY_SETS = 128;
constexpr int PLACED_SET_LIST = 6;  // every other slot of USER-A

// The ~30 MB DUDERU set of the other speed runs (every Program bank a DUDERU holds, 8 Combination
// banks, 128 Set Lists in SDB1 and SBK1, every other slot playing a Program) with the Init
// Programs and Init Combinations a saved set keeps at the end of its user banks.
Bytes library_pcg() {
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    const Bytes init = testkit::pcg_init_program_record(testkit::PcgModel::Duderu, 3);
    for (int bank = 0; bank < testkit::NUMBERED_PROGRAM_BANKS; ++bank) {
        auto& programs = set.program_bank();
        for (std::size_t slot = 0; slot < 128; ++slot) {
            if (bank >= 6 && slot >= 120) programs.object(slot, init);
            else programs.name(slot, testkit::numbered_name("Prog", bank, static_cast<int>(slot)));
        }
    }
    for (int bank = 0; bank < testkit::NUMBERED_COMBINATION_BANKS; ++bank) {
        auto& combis = set.combination_bank();
        for (std::size_t slot = 0; slot < 128; ++slot)
            combis.name(slot, slot >= 120 ? std::string("Init Combination")
                                          : testkit::numbered_name("Combi", bank, static_cast<int>(slot)));
    }
    testkit::add_numbered_set_lists(set);
    return set.bytes();
}

// A Save All set of that make under `name`.
testkit::SetFolderFixture library_set(const std::string& name) {
    const Bytes bytes = library_pcg();
    return testkit::multisample_grid_fixture(name, std::string(bytes.begin(), bytes.end()), 24, 40, "Full", "FS", 3000);
}

// The sets below `folder` made to have stood on disk a while, as a musician's have: files written
// a moment ago are never taken as unchanged, so the engine would read them anew on every look.
// Written out, each file by its own descriptor, so that the first export's flush of its package
// does not wait for them.
void settle_sets(const fs::path& folder) {
    std::this_thread::sleep_for(FILE_SETTLE_TIME + std::chrono::milliseconds(500));
    UniqueFd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!held.valid()) throw std::runtime_error("cannot open " + folder.string());
    Dir(std::move(held), folder).flush_all();
}

// The LIVE set, whose Set List is placed and exported.
struct LiveSet {
    LiveSet() {
        root = testkit::build_set_folder(dir.path(), library_set("LIVE")).root;
        settle_sets(dir.path());
    }
    testkit::TempDir dir;
    fs::path root;
};

const LiveSet& live_set() {
    static const LiveSet made;
    return made;
}

// The other sets, made as many as a benchmark asks for and kept for the next.
struct Library {
    void grow_to(int count) {
        if (static_cast<int>(sets.size()) >= count) return;
        testkit::SetFolderFixture fixture = library_set("SET");
        for (int set = static_cast<int>(sets.size()) + 1; set <= count; ++set) {
            fixture.name = "SET" + std::to_string(1000 + set).substr(1);
            sets.push_back(testkit::build_set_folder(dir.path(), fixture).root);
        }
        settle_sets(dir.path());
    }
    testkit::TempDir dir;
    std::vector<fs::path> sets;
};

// The first `count` of the other sets.
std::vector<fs::path> library(int count) {
    static Library made;
    made.grow_to(count);
    return {made.sets.begin(), made.sets.begin() + count};
}

// The engine's user and system time so far, from its own CPU clock.
double engine_cpu_seconds(int pid) {
    clockid_t clock{};
    timespec spent{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0) return 0;
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

// A field of the engine's /proc status in MB ("VmHWM": its peak resident size).
double engine_status_mb(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

struct Timed {
    Json result;
    double ms = 0;      // wall clock
    double cpu_ms = 0;  // the engine's CPU time
};

testkit::EngineOptions engine_options(const fs::path& base) {
    fs::create_directories(base / "tmp");
    return testkit::EngineOptions{{(base / "data").string()},
                                  {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
}

// One engine on a new data folder, signed in as the owner, the target keyboard a DUDERU.
class Engine {
public:
    explicit Engine(const fs::path& base) : base_(base), session_(engine_options(base)) {
        call("auth.owner_session");
        call("plexa.set_device", Json::object({{"device", "duderu"}}));
    }

    Timed call(const std::string& method, const Json& params = Json::object()) {
        const std::string request = dump_json(Json::object({{"id", ++id_}, {"method", method}, {"params", params}}));
        const double cpu_before = engine_cpu_seconds(session_.pid());
        const auto started = std::chrono::steady_clock::now();
        const std::string reply = session_.request(request);
        Timed timed;
        timed.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        timed.cpu_ms = (engine_cpu_seconds(session_.pid()) - cpu_before) * 1e3;
        const Json parsed = reply.empty() ? Json() : parse_json(reply);
        if (!parsed.is_object() || parsed.value("ok", false) != true)
            throw std::runtime_error(method + " failed: " + (reply.empty() ? std::string("no reply") : reply));
        timed.result = parsed["result"];
        return timed;
    }

    Timed import(const fs::path& root) { return call("donor.import", Json::object({{"path", root.string()}})); }

    // Imports the LIVE set and places its Set List; the placing's time.
    Timed place_live() {
        const std::string package = import(live_set().root).result["packageId"].get<std::string>();
        return call("plexa.place_setlist", Json::object({{"packageId", package}, {"setListIndex", PLACED_SET_LIST}}));
    }

    Timed export_gig() {
        fs::create_directories(base_ / "out");
        Timed timed = call("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Gig"}}));
        if (timed.result.value("validationStatus", std::string()) != "Passed")
            throw std::runtime_error("the export did not pass its validation: " + dump_json(timed.result));
        return timed;
    }

    double peak_mb() const { return engine_status_mb(session_.pid(), "VmHWM"); }

private:
    fs::path base_;
    testkit::EngineSession session_;
    int id_ = 0;
};

double median_ms(const std::vector<Timed>& runs, std::size_t from, std::size_t count, bool cpu = false) {
    std::vector<double> values;
    for (std::size_t i = from; i < from + count && i < runs.size(); ++i) values.push_back(cpu ? runs[i].cpu_ms : runs[i].ms);
    return bench::median_of(values);
}

// The 32 sets imported one after another into a new engine: the first three imports against the
// last three, and the engine's peak resident size once all are in.
void BM_ImportInto32Sets(benchmark::State& state) {
    const std::vector<fs::path> sets = library(LIBRARY_SETS);
    double first = 0, last = 0, first_cpu = 0, last_cpu = 0, peak = 0;
    for (auto _ : state) {
        testkit::TempDir base;
        Engine engine(base.path());
        std::vector<Timed> imports;
        for (const fs::path& set : sets) imports.push_back(engine.import(set));
        first = median_ms(imports, 0, 3);
        last = median_ms(imports, imports.size() - 3, 3);
        first_cpu = median_ms(imports, 0, 3, true);
        last_cpu = median_ms(imports, imports.size() - 3, 3, true);
        peak = engine.peak_mb();
        state.SetIterationTime(last / 1e3);
    }
    state.counters["first ms"] = first;
    state.counters["last ms"] = last;
    state.counters["ratio"] = first > 0 ? last / first : 0;
    state.counters["first CPU ms"] = first_cpu;
    state.counters["last CPU ms"] = last_cpu;
    state.counters["peak MB"] = peak;
}
BENCHMARK(BM_ImportInto32Sets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same export of the LIVE set's Set List in an engine that knows only LIVE and in one that
// imported the 32 (or 128: the argument) sets first: each session's first export (cold) and the
// median of three later ones (warm).
void BM_ExportAloneAndBesideSets(benchmark::State& state) {
    const std::vector<fs::path> sets = library(static_cast<int>(state.range(0)));
    double alone_cold = 0, alone_warm = 0, beside_cold = 0, beside_warm = 0;
    double alone_cold_cpu = 0, alone_warm_cpu = 0, beside_cold_cpu = 0, beside_warm_cpu = 0;
    for (auto _ : state) {
        auto exports = [](Engine& engine, double& cold, double& warm, double& cold_cpu, double& warm_cpu) {
            engine.place_live();
            std::vector<Timed> runs;
            for (int run = 0; run < 4; ++run) runs.push_back(engine.export_gig());
            cold = runs[0].ms;
            cold_cpu = runs[0].cpu_ms;
            warm = median_ms(runs, 1, 3);
            warm_cpu = median_ms(runs, 1, 3, true);
        };
        testkit::TempDir alone_base;
        {
            Engine alone(alone_base.path());
            exports(alone, alone_cold, alone_warm, alone_cold_cpu, alone_warm_cpu);
        }
        testkit::TempDir beside_base;
        {
            Engine beside(beside_base.path());
            for (const fs::path& set : sets) beside.import(set);
            exports(beside, beside_cold, beside_warm, beside_cold_cpu, beside_warm_cpu);
        }
        state.SetIterationTime(beside_warm / 1e3);
    }
    state.counters["alone cold ms"] = alone_cold;
    state.counters["alone warm ms"] = alone_warm;
    state.counters["beside cold ms"] = beside_cold;
    state.counters["beside warm ms"] = beside_warm;
    state.counters["cold ratio"] = alone_cold > 0 ? beside_cold / alone_cold : 0;
    state.counters["warm ratio"] = alone_warm > 0 ? beside_warm / alone_warm : 0;
    state.counters["first/later"] = alone_warm > 0 ? alone_cold / alone_warm : 0;
    state.counters["alone cold CPU ms"] = alone_cold_cpu;
    state.counters["alone warm CPU ms"] = alone_warm_cpu;
    state.counters["beside cold CPU ms"] = beside_cold_cpu;
    state.counters["beside warm CPU ms"] = beside_warm_cpu;
}
BENCHMARK(BM_ExportAloneAndBesideSets)
    ->Arg(LIBRARY_SETS)
    ->Arg(LARGE_LIBRARY_SETS)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The session's first export of the LIVE set's Set List against a later one, with that set alone
// imported (target 1.5×): five sessions, each a new engine on a new data and cache folder, its
// first export and the median of three later ones; the ratio is the median of the sessions'. The
// placing of the Set List before them makes the new set's base ready: its time is shown too.
void BM_FirstAndLaterExportOfOneSet(benchmark::State& state) {
    std::vector<double> places, firsts, laters, ratios, first_cpus, later_cpus;
    for (auto _ : state) {
        for (int session = 0; session < 5; ++session) {
            testkit::TempDir base;
            Engine engine(base.path());
            places.push_back(engine.place_live().ms);
            std::vector<Timed> runs;
            for (int run = 0; run < 4; ++run) runs.push_back(engine.export_gig());
            firsts.push_back(runs[0].ms);
            first_cpus.push_back(runs[0].cpu_ms);
            laters.push_back(median_ms(runs, 1, 3));
            later_cpus.push_back(median_ms(runs, 1, 3, true));
            ratios.push_back(firsts.back() / laters.back());
        }
        state.SetIterationTime(bench::median_of(firsts) / 1e3);
    }
    state.counters["place ms"] = bench::median_of(places);
    state.counters["first ms"] = bench::median_of(firsts);
    state.counters["later ms"] = bench::median_of(laters);
    state.counters["first/later"] = bench::median_of(ratios);
    state.counters["first CPU ms"] = bench::median_of(first_cpus);
    state.counters["later CPU ms"] = bench::median_of(later_cpus);
}
BENCHMARK(BM_FirstAndLaterExportOfOneSet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace quorvex
