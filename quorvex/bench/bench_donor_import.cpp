// Importing a large set end to end (target: under 2 s in a release build): donor.import of a set
// with a ~30 MB .PCG and 5,000 sample files (50 .KMP multisamples of 99 .KSF samples each, a .KSC
// naming them), into a fresh data folder each time: scan, checks, completeness, provenance rows,
// the saved project and the notes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

#include "service/donor_import.hpp"
#include "service/host_context.hpp"
#include "service/project_state.hpp"
#include "support/pcg_fixture.hpp"
#include "support/service_rig.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

struct LargeSet {
    LargeSet() {
        testkit::SetFolderFixture fixture;
        fixture.name = "BIG";
        const Bytes& bytes = testkit::large_duderu_pcg();
        fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
        for (int multi = 0; multi < 50; ++multi) {
            testkit::MultisampleFixture multisample;
            multisample.kmp_name = "Multi " + std::to_string(multi) + ".KMP";
            for (int zone = 0; zone < 99; ++zone)
                multisample.samples.emplace_back("MS" + std::to_string(100 + multi) + std::to_string(100 + zone) + ".KSF",
                                                 testkit::plain_ksf(4));
            fixture.multisamples.push_back(std::move(multisample));
        }
        testkit::SetFolder built = testkit::build_set_folder(dir.path(), fixture);
        root = built.root;
        pcg = built.pcg;
        ksc = built.ksc;
    }
    testkit::TempDir dir;
    fs::path root;
    fs::path pcg;
    fs::path ksc;
};

const LargeSet& large_set() {
    static const LargeSet set;
    return set;
}

// The engine's parts an import uses, on a new data folder, with the owner signed in. The project
// state's upward calls are not wanted here: the import makes none.
struct Importer final : ProjectEvents {
    Importer(const fs::path& data, const std::optional<fs::path>& progress) : host(data, progress) {
        testkit::open_owner_session(host);
    }
    Json state_report(const Json&) override { return Json::object(); }
    void project_replaced(ProjectReplaced) override {}

    HostContext host;
    ProjectState state{host, *this};
    DonorImport import{host, state};
};

// One import per iteration into a new data folder; the engine's start and sign-in are not timed.
void run_import(benchmark::State& state, bool with_progress) {
    const LargeSet& set = large_set();
    const Json params = Json::object({{"path", set.root.string()}});
    testkit::TempDir progress_folder;
    std::optional<fs::path> progress;
    if (with_progress) progress = progress_folder.path();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new modification time, so that no digest or inventory kept from the last round is used.
        const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(++round);
        fs::last_write_time(set.pcg, stamp);
        fs::last_write_time(set.ksc, stamp);
        auto data = std::make_unique<testkit::TempDir>();
        auto importer = std::make_unique<Importer>(data->path() / "data", progress);
        state.ResumeTiming();

        Json result = importer->import.on_donor_import(params);
        benchmark::DoNotOptimize(result);

        state.PauseTiming();
        if (result["counts"]["ksf"] != 4950 || result["counts"]["kmp"] != 50)
            state.SkipWithError("the import did not see every sample file");
        importer.reset();
        data.reset();
        state.ResumeTiming();
    }
    state.counters["PCG MB"] = static_cast<double>(testkit::large_duderu_pcg().size()) / 1e6;
}

void BM_ImportSetOf30MbPcgAnd5000Samples(benchmark::State& state) { run_import(state, true); }
BENCHMARK(BM_ImportSetOf30MbPcgAnd5000Samples)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same import with no progress folder: what writing the progress file costs the import.
void BM_ImportWithoutProgressFile(benchmark::State& state) { run_import(state, false); }
BENCHMARK(BM_ImportWithoutProgressFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvex

BENCHMARK_MAIN();
