// The app's start-up as whole processes (target: start plus the owner's sign-in under 40 ms of
// CPU in a release build): the real engine_host on a data folder, auth.owner_session as the app
// sends it, the first answer read, input closed, the exit waited for. The time reported is the
// engine's own CPU time (user + system), not the wall clock, since the machine is shared.
// FirstStart uses a new data folder each time (the owner is created); LaterStart one in which
// the owner already exists, as on every later launch. StartWithSets/<n> one in which n sets were
// imported: each start reads the whole database and its new copies back (PRAGMA quick_check and
// each table) before using or copying it, so what that check costs grows with the sets; the
// reference is LaterStart, and DatabaseCheck/<n> is SQLite's quick check of that database alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "persistence/sqlite_db.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

double children_cpu_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const struct timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One start, sign-in and exit; the engine's CPU seconds.
double start_engine_signed_in(const fs::path& base, const fs::path& data) {
    testkit::EngineOptions options{{data.string()},
                                   {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    double before = children_cpu_seconds();
    int status = -1;
    {
        testkit::EngineSession engine(options);
        std::string reply = engine.request("{\"id\": 1, \"method\": \"auth.owner_session\"}");
        if (reply.find("\"ownerSession\": true") == std::string::npos)
            throw std::runtime_error("the owner's sign-in failed: " + reply);
        status = engine.finish();
    }
    if (status != 0) throw std::runtime_error("engine_host ended with status " + std::to_string(status));
    return children_cpu_seconds() - before;
}

void report(benchmark::State& state, double cpu, double& total) {
    state.SetIterationTime(cpu);
    total += cpu;
}

void report_total(benchmark::State& state, double total) {
    state.counters["engine_cpu_ms"] = benchmark::Counter(total * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_EngineFirstStart(benchmark::State& state) {
    testkit::TempDir base;
    fs::create_directories(base.path() / "tmp");
    int round = 0;
    double total = 0;
    for (auto _ : state) {
        fs::path data = base.path() / ("data" + std::to_string(++round));
        report(state, start_engine_signed_in(base.path(), data), total);
        state.PauseTiming();
        fs::remove_all(data);
        state.ResumeTiming();
    }
    report_total(state, total);
}
BENCHMARK(BM_EngineFirstStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

void BM_EngineLaterStart(benchmark::State& state) {
    testkit::TempDir base;
    fs::create_directories(base.path() / "tmp");
    fs::path data = base.path() / "data";
    start_engine_signed_in(base.path(), data);
    double total = 0;
    for (auto _ : state) report(state, start_engine_signed_in(base.path(), data), total);
    report_total(state, total);
}
BENCHMARK(BM_EngineLaterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

// A data folder in which the owner exists and `sets` sets were imported.
void import_sets(const fs::path& base, const fs::path& data, int sets) {
    testkit::EngineOptions options{{data.string()},
                                   {"HOME=" + base.string(), "TMPDIR=" + (base / "tmp").string()}};
    testkit::EngineSession engine(options);
    engine.request("{\"id\": 1, \"method\": \"auth.owner_session\"}");
    for (int set = 0; set < sets; ++set) {
        const testkit::SetFolder folder =
            testkit::piano_set_folder(base / "sets" / std::to_string(set), "S" + std::to_string(set), testkit::gm_setlist_pcg());
        const std::string reply = engine.request(testkit::line(set + 2, "donor.import", Json::object({{"path", folder.root.string()}})));
        if (reply.find("\"ok\": true") == std::string::npos) throw std::runtime_error("the import failed: " + reply);
    }
    if (engine.finish() != 0) throw std::runtime_error("engine_host did not end cleanly");
}

void BM_EngineStartWithSets(benchmark::State& state) {
    testkit::TempDir base;
    fs::create_directories(base.path() / "tmp");
    const fs::path data = base.path() / "data";
    import_sets(base.path(), data, static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) report(state, start_engine_signed_in(base.path(), data), total);
    report_total(state, total);
    state.counters["database_kb"] = static_cast<double>(fs::file_size(data / "project.brndb")) / 1024.0;
}
BENCHMARK(BM_EngineStartWithSets)->Arg(1)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

void BM_DatabaseCheck(benchmark::State& state) {
    testkit::TempDir base;
    fs::create_directories(base.path() / "tmp");
    const fs::path data = base.path() / "data";
    import_sets(base.path(), data, static_cast<int>(state.range(0)));
    Connection conn(data / "project.brndb");
    for (auto _ : state) {
        Statement check(conn, "PRAGMA quick_check");
        if (!check.step() || check.column_text(0) != "ok") throw std::runtime_error("the database does not read whole");
    }
}
BENCHMARK(BM_DatabaseCheck)->Arg(1)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
