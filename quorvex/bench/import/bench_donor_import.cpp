// Importing a large set end to end (target: under 2 s in a release build): donor.import of a set
// with a ~30 MB .PCG and 5,000 sample files (50 .KMP multisamples of 99 .KSF samples each, a .KSC
// naming them), into a fresh data folder each time: scan, checks, completeness, provenance rows,
// the saved project and the notes. Beside it, a Save All set of about 36 MB imported and, in the
// same program, the same files hashed with the engine's SHA-256: the import's CPU time is held to
// 1.5 times that of hashing (the "ratio" counter).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "median.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "service/context/host_context.hpp"
#include "service/donors/donor_import.hpp"
#include "service/project/project_state.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/hashing.hpp"
#include "support/files/fixture_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

struct LargeSet {
    LargeSet() {
        const Bytes& bytes = testkit::large_duderu_pcg();
        testkit::SetFolder built = testkit::build_set_folder(
            dir.path(), testkit::multisample_grid_fixture("BIG", std::string(bytes.begin(), bytes.end()), 50, 99, "Multi",
                                                          "MS", 4));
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
    Importer(const fs::path& data, const std::optional<fs::path>& progress)
        : host(data, testkit::held_progress_folder(progress)) {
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

// A Save All set of about 36 MB: the ~30 MB .PCG, its .KSC and 24 multisamples of 40 samples of
// 6 KB each; every file of it listed for hashing.
struct FullSave {
    FullSave() {
        testkit::SetFolderFixture fixture;
        fixture.name = "FULL";
        const Bytes& bytes = testkit::large_duderu_pcg();
        fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
        for (int multi = 0; multi < 24; ++multi) {
            testkit::MultisampleFixture multisample;
            multisample.kmp_name = "Full " + std::to_string(multi) + ".KMP";
            for (int zone = 0; zone < 40; ++zone)
                multisample.samples.emplace_back("FS" + std::to_string(100 + multi) + std::to_string(100 + zone) + ".KSF",
                                                 testkit::plain_ksf(3000));
            fixture.multisamples.push_back(std::move(multisample));
        }
        testkit::SetFolder built = testkit::build_set_folder(dir.path(), fixture);
        root = built.root;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
                bytes_total += entry.file_size();
            }
        std::sort(files.begin(), files.end());
    }
    testkit::TempDir dir;
    fs::path root;
    std::vector<fs::path> files;
    std::uintmax_t bytes_total = 0;
};

const FullSave& full_save() {
    static const FullSave set;
    return set;
}

// User and system CPU time of the whole process, in seconds.
double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using bench::median_of;

// Per iteration: the full save imported into a new data folder, then every one of its files
// hashed, each timed in process CPU. The time column is the import's CPU time; the counters are
// the medians and their ratio.
void BM_FullSaveImportBesideSha256(benchmark::State& state) {
    const FullSave& set = full_save();
    const Json params = Json::object({{"path", set.root.string()}});
    testkit::TempDir progress_folder;
    std::vector<double> import_cpu;
    std::vector<double> hash_cpu;
    int round = 0;
    for (auto _ : state) {
        // New modification times and no remembered digests: both sides read every file afresh.
        const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(++round);
        for (const fs::path& file : set.files) fs::last_write_time(file, stamp);
        hashing_detail::clear_cache();
        clear_inventory_cache();
        auto data = std::make_unique<testkit::TempDir>();
        auto importer = std::make_unique<Importer>(data->path() / "data", progress_folder.path());

        const double import_start = process_cpu_seconds();
        Json result = importer->import.on_donor_import(params);
        benchmark::DoNotOptimize(result);
        const double import_seconds = process_cpu_seconds() - import_start;
        if (result["counts"]["ksf"] != 960 || result["counts"]["kmp"] != 24)
            state.SkipWithError("the import did not see every sample file");
        importer.reset();
        data.reset();

        hashing_detail::clear_cache();
        const double hash_start = process_cpu_seconds();
        for (const fs::path& file : set.files) {
            std::string digest = testkit::file_sha256(file);
            benchmark::DoNotOptimize(digest);
        }
        const double hash_seconds = process_cpu_seconds() - hash_start;

        import_cpu.push_back(import_seconds);
        hash_cpu.push_back(hash_seconds);
        state.SetIterationTime(import_seconds);
    }
    const double import_ms = median_of(import_cpu) * 1e3;
    const double hash_ms = median_of(hash_cpu) * 1e3;
    state.counters["import CPU ms"] = import_ms;
    state.counters["SHA-256 CPU ms"] = hash_ms;
    state.counters["ratio"] = hash_ms > 0 ? import_ms / hash_ms : 0;
    state.counters["set MB"] = static_cast<double>(set.bytes_total) / 1e6;
    state.counters["files"] = static_cast<double>(set.files.size());
}
BENCHMARK(BM_FullSaveImportBesideSha256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_ImportSetOf30MbPcgAnd5000Samples(benchmark::State& state) { run_import(state, true); }
BENCHMARK(BM_ImportSetOf30MbPcgAnd5000Samples)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same import with no progress folder: what writing the progress file costs the import.
void BM_ImportWithoutProgressFile(benchmark::State& state) { run_import(state, false); }
BENCHMARK(BM_ImportWithoutProgressFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvex
