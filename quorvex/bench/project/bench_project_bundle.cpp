// Speed of saving a project (document to JSON, sealing, writing through a temporary file) and of
// recording imported files in the provenance database.
// Targets: a 10 MB project sealed and saved in under 100 ms; 5,000 file rows in under 0.5 s.
#include <benchmark/benchmark.h>

#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "persistence/origin_store.hpp"
#include "support/engine/store_file.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

// About 10 MB of stored JSON: many chosen sounds, each needing a handful of sample files.
Project large_project() {
    Project project;
    // The reference into the project stays usable because only patches are added after this, not
    // another donor record.
    DonorRecord& donor = project.add_donor_record("/Volumes/SETS/Live 2024");
    for (int i = 0; i < 2000; ++i) {
        std::string name = "SAMPLE_" + std::to_string(i) + ".KSF";
        // The patches below build these same full paths, so each file they require is one the
        // donor lists.
        donor.ksf_files.push_back(FileRecord{new_id("file"), donor.id, donor.root_path + "/Samples/" + name,
                                             "Samples/" + name, name, ".ksf", 123456 + i, utc_now_iso(), std::nullopt});
    }
    for (int i = 0; i < 4000; ++i) {
        PatchSelection patch;
        patch.id = new_id("patch");
        // i = 0, 3, 6 and so on give 1,334 Combinations; the other 2,666 are Programs.
        patch.type = i % 3 == 0 ? "Combination" : "Program";
        patch.donor_record_id = donor.id;
        // The two escaped bytes are one accented letter in UTF-8, so the saved text is not all
        // ASCII.
        patch.name = "Sound \xC3\xA9 " + std::to_string(i);
        patch.source_pcg_path = donor.root_path + "/LIVE.PCG";
        patch.target_slot = std::to_string(i % 128);
        for (int f = 0; f < 6; ++f) {
            // Each patch takes six neighbouring samples, starting seven after the previous patch:
            // patch 0 takes 0 to 5, patch 1 takes 7 to 12, patch 285 takes 1995 to 1999 and then
            // 0. The six differ, so no key of the two maps below is overwritten.
            std::string path = donor.root_path + "/Samples/SAMPLE_" + std::to_string((i * 7 + f) % 2000) + ".KSF";
            patch.required_file_paths.push_back(path);
            patch.required_file_reasons[path] = "multisample of oscillator 1";
            patch.file_hashes[path] = "3f9a0c21b7de3f9a0c21b7de3f9a0c21b7de3f9a0c21b7de3f9a0c21b7de3f9a";
        }
        project.patches.push_back(std::move(patch));
    }
    return project;
}

void BM_SealAndSaveProject(benchmark::State& state) {
    Project project = large_project();
    testkit::TempDir dir;
    // Taken before the loop, so this extra conversion is not in the time.
    std::size_t json_bytes = dump_json_compact(project.to_dict()).size();
    const Dir folder = open_named_folder(dir.path());
    for (auto _ : state) project.save(folder, "project.psproj");
    state.counters["json_MB"] = static_cast<double>(json_bytes) / 1e6;
    // Read after the loop, since the file exists only once a save has run; each iteration saves
    // under the same name.
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(dir / "project.psproj")) / 1e6;
}
BENCHMARK(BM_SealAndSaveProject)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
    Project project = large_project();
    testkit::TempDir dir;
    const Dir folder = open_named_folder(dir.path());
    project.save(folder, "project.psproj");
    for (auto _ : state) benchmark::DoNotOptimize(Project::load(folder, "project.psproj"));
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// Rows differ in filename, path and size but share one 64-character hash. The package id has to
// come from the store that receives them.
std::vector<NewSourceFile> files_of(const std::string& package_id) {
    std::vector<NewSourceFile> files;
    for (int i = 0; i < 5000; ++i)
        files.push_back({.package_id = package_id, .filename = std::string("S").append(std::to_string(i)).append(".KSF"),
                         .full_path = "/Volumes/SETS/Live/Samples/S" + std::to_string(i) + ".KSF", .file_type = "ksf",
                         .size_bytes = 100000 + i, .sha256 = std::string(64, 'a'), .parser_version = "1"});
    return files;
}

void BM_InsertFileRows(benchmark::State& state) {
    testkit::TempDir dir;
    OriginStore store = testkit::store_at(dir / "project.brndb");
    std::string package = store.add_source_package({.name = "Live", .root_path = "/Volumes/SETS/Live"});
    std::vector<NewSourceFile> files = files_of(package);
    // Nothing empties the database between iterations, so later ones write to a store that has
    // already been given these rows.
    for (auto _ : state) benchmark::DoNotOptimize(store.add_source_files(files));
    state.counters["rows"] = 5000;
}
BENCHMARK(BM_InsertFileRows)->Unit(benchmark::kMillisecond);

// The same rows through the single-row writer, each nested in the caller's one transaction.
void BM_InsertFileRowsOneByOne(benchmark::State& state) {
    testkit::TempDir dir;
    OriginStore store = testkit::store_at(dir / "project.brndb");
    std::string package = store.add_source_package({.name = "Live", .root_path = "/Volumes/SETS/Live"});
    std::vector<NewSourceFile> files = files_of(package);
    for (auto _ : state) {
        // In SQLite a savepoint opened outside a transaction starts one, and its release commits
        // it. With the release inside the loop, an iteration pays for one commit over 5,000 rows,
        // not one per row.
        Savepoint bulk(store.conn());
        for (const NewSourceFile& file : files) benchmark::DoNotOptimize(store.add_source_file(file));
        bulk.release();
    }
    state.counters["rows"] = 5000;
}
BENCHMARK(BM_InsertFileRowsOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
