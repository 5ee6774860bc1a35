// Indexing and resolving the files of a large set: a set of 5,000 samples in 50 multisample
// folders is catalogued, its references resolved, and its folder walked without metadata through
// its held descriptor.
#include <benchmark/benchmark.h>

#include "parsers/file_catalog.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/looks_below.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

// Builds one set on disk and times three ways of reading it: making a catalogue from its donor
// record, resolving names against such a catalogue, and walking the folder tree with no record at
// all. The constructor writes the files and notes each name with its folder, then makes the record
// from the finished tree. The benchmarks share that single instance and only read from it, so they
// can run in any order or alone.
struct CatalogSet {
    CatalogSet() {
        root = dir / "BIG";
        std::string sample = testkit::ksf_bytes(testkit::plain_ksf(4));
        for (int folder = 0; folder < 50; ++folder) {
            fs::path samples = root / "BIG" / ("Multi " + std::to_string(folder));
            fs::create_directories(samples);
            for (int zone = 0; zone < 100; ++zone) {
                // Starting both numbers at 100 keeps them three digits wide and the names distinct
                // across folders: folder 7, zone 3 gives MS107103.KSF.
                std::string name = "MS" + std::to_string(100 + folder) + std::to_string(100 + zone) + ".KSF";
                testkit::write_file(samples / name, sample);
                references.push_back({samples, name});
            }
        }
        donor = testkit::donor_record_for(root, "big");
    }
    testkit::TempDir dir;
    fs::path root;
    DonorRecord donor;
    std::vector<std::pair<fs::path, std::string>> references;  // (folder of the .KMP, sample name)
};

CatalogSet& catalog_set() {
    // Built on the first call, which each benchmark makes before its timed loop, so writing the
    // files is not measured.
    static CatalogSet set;
    return set;
}

void BM_CatalogueOf5000Samples(benchmark::State& state) {
    CatalogSet& set = catalog_set();
    for (auto _ : state) {
        FileCatalog catalog = FileCatalog::from_donor_record(set.donor);
        benchmark::DoNotOptimize(catalog.records().size());
    }
}
BENCHMARK(BM_CatalogueOf5000Samples)->Unit(benchmark::kMillisecond);

void BM_Resolve5000References(benchmark::State& state) {
    CatalogSet& set = catalog_set();
    // Made once outside the loop, so that only the lookups are timed.
    FileCatalog catalog = FileCatalog::from_donor_record(set.donor);
    for (auto _ : state) {
        std::size_t resolved = 0;
        for (const auto& [folder, name] : set.references)
            resolved += catalog.resolve_reference(name, "big", set.root, folder).resolved_path.has_value();
        benchmark::DoNotOptimize(resolved);
    }
}
BENCHMARK(BM_Resolve5000References)->Unit(benchmark::kMillisecond);

void BM_WalkOf5000Samples(benchmark::State& state) {
    CatalogSet& set = catalog_set();
    for (auto _ : state) {
        std::size_t files = 0;
        // Opened anew in each pass, so the time includes resolving the path and opening the top
        // folder as well as the walk.
        const Dir top = quorvex::testkit::open_recorded_folder(fs::canonical(set.root));
        HeldWalk walk(top, set.root.native());
        while (const HeldWalkStep* step = walk.next()) files += step->filenames.size();
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_WalkOf5000Samples)->Unit(benchmark::kMillisecond);

}  // namespace
