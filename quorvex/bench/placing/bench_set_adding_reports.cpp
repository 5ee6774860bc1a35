// The add-mode read-me's reports over ~30 MB sets (targets in a release build: where the sounds
// went, 2,000 placed objects from a source set named by bank labels, under 600 ms; what the
// user's recorded operations changed, two whole ~30 MB sets compared, under 2 s).
//
// where_the_sounds_went reads the base's bank maps once per object kind (two inventories of the
// base, most of its time) and a source set's bank ids once per file version, however many
// objects come from it; base_changes reads both files once and indexes each once.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/edit/operation_types.hpp"
#include "core/adding/set_adding.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace {
// The recipe engine knows the kinds of change once registered, as the engine registers them at start.
const bool operations_registered = (quorvex::operation_types::register_all(), true);

using namespace quorvex;
namespace fs = std::filesystem;

class SetFile {
public:
    SetFile(const Bytes& bytes, const std::string& name)
        : path_(fs::temp_directory_path() / ("quorvex_bench_adding_" + std::to_string(::getpid()) + "_" + name)) {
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

void BM_WhereTheSoundsWent(benchmark::State& state) {
    SetFile base(testkit::large_duderu_pcg(), "BASE.PCG");
    SetFile source(testkit::large_duderu_pcg(), "SOURCE.PCG");
    const PcgInventory inventory = parse_pcg_inventory(base.path());
    PcgMergePlan plan;
    plan.base_pcg_path = base.path().string();
    for (int i = 0; i < 2000; ++i) {
        const PcgBankMap& bank = inventory.bank_maps[static_cast<std::size_t>(i) % inventory.bank_maps.size()];
        PcgObjectKey key{source.path().string(), bank.object_type, bank.label, i % 128, "Sound " + std::to_string(i)};
        plan.object_allocations.push_back({key, bank.label, bank.bank_index, (i * 7) % 128, "transplanted"});
    }
    std::size_t lines = 0;
    for (auto _ : state) {
        std::vector<std::string> report = where_the_sounds_went(plan, "duderu");
        lines = report.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_BaseChanges(benchmark::State& state) {
    fs::path folder = fs::temp_directory_path() / ("quorvex_bench_adding_" + std::to_string(::getpid()) + "_MINE");
    fs::create_directories(folder);
    SetFile saved(testkit::large_duderu_pcg(), "MINE/MINE.PCG");
    Bytes changed = testkit::large_duderu_pcg();
    for (std::size_t at = changed.size() / 3; at < changed.size(); at += changed.size() / 7) changed[at] ^= 0x5A;
    SetFile base(changed, "BASE.PCG");

    Project project;
    DonorRecord mine;
    mine.id = "mine";
    mine.root_path = folder.string();
    FileRecord pcg;
    pcg.path = saved.path().string();
    pcg.extension = ".pcg";
    mine.pcg_files.push_back(pcg);
    mine.set_layout["provenance_package_id"] = "pkg-mine";
    project.donor_records.push_back(mine);
    project.output.build_mode = "add";
    project.output.add_to_package_id = "pkg-mine";
    Json rename = Json::object();
    rename["type"] = "renameObject";
    rename["resolved"] = Json{{"renames", Json::array({1})}};
    project.tidy()["pkg-mine"] = Json{{"ops", Json::array({rename})}};

    BaseChanges changes;
    for (auto _ : state) {
        changes = base_changes(project, base.path().string());
        benchmark::DoNotOptimize(changes);
    }
    if (changes.uncounted) state.SkipWithError("the two sets were not compared");
    state.counters["objects"] = static_cast<double>(changes.objects.empty() ? 0 : changes.objects.front().second);
    fs::remove_all(folder);
}

BENCHMARK(BM_WhereTheSoundsWent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseChanges)->Unit(benchmark::kMillisecond);

}  // namespace
