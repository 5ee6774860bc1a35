// Scanning a large set and copying a Save All set: a set of 5,000 samples in 50 multisample
// folders is filed into its donor record (the scan of every import), checked for missing files
// (the completeness check of every import), and a set beside another one is copied into the
// application's folder and then found unchanged (the re-import).
#include <benchmark/benchmark.h>

#include "core/sets/full_save.hpp"
#include "core/sets/scanner.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

// Writes a set whose script, multisample files and samples refer to one another, then times
// scanning it, checking it for missing files and copying it again over an existing copy. The set
// is built once and shared. Scanning fills a donor record, which the completeness check takes as
// its input, while the copy works from paths and needs no record.
struct ScannedSet {
    ScannedSet() {
        root = dir / "BIG";
        testkit::write_file(root / "BIG.PCG", "pcg");
        std::string sample = testkit::ksf_bytes(testkit::plain_ksf(4));
        std::string script = "#KORG Script Version 1.0\r\n";
        for (int folder = 0; folder < 50; ++folder) {
            std::string multi = "Multi " + std::to_string(folder);
            fs::path samples = root / "BIG" / multi;
            fs::create_directories(samples);
            std::vector<std::string> names;
            for (int zone = 0; zone < 100; ++zone) {
                // Kept in the order written, because the .KMP made after the loop is built from
                // these same names; folder 7, zone 3 gives MS107103.KSF.
                names.push_back("MS" + std::to_string(100 + folder) + std::to_string(100 + zone) + ".KSF");
                testkit::write_file(samples / names.back(), sample);
            }
            // The .KMP stands beside the folder of its samples and shares its name: BIG/Multi
            // 7.KMP goes with BIG/Multi 7.
            testkit::write_file(root / "BIG" / (multi + ".KMP"), testkit::kmp_bytes(testkit::kmp_for_samples(names)));
            script += "BIG/" + multi + ".KMP\r\n";
        }
        // Written last, once the loop has added a line for each of the 50 .KMP files.
        testkit::write_file(root / "BIG.KSC", script);
    }
    testkit::TempDir dir;
    fs::path root;
};

ScannedSet& scanned_set() {
    static ScannedSet set;
    return set;
}

void BM_ScanSetOf5000Samples(benchmark::State& state) {
    ScannedSet& set = scanned_set();
    for (auto _ : state) {
        // A new record for each pass, so no scan starts with the file lists of the one before.
        DonorRecord record;
        record.id = "big";
        record.name = "BIG";
        record.root_path = set.root.string();
        scan_donor_record(record, ScanOptions{.parse_files = false});
        benchmark::DoNotOptimize(record.ksf_files.size());
    }
}
BENCHMARK(BM_ScanSetOf5000Samples)->Unit(benchmark::kMillisecond);

void BM_CompletenessOf5000Samples(benchmark::State& state) {
    ScannedSet& set = scanned_set();
    DonorRecord record;
    record.id = "big";
    record.name = "BIG";
    record.root_path = set.root.string();
    // The check reads what the scan filled in, so the scan comes first and stays outside the
    // timing.
    scan_donor_record(record, ScanOptions{.parse_files = false});
    for (auto _ : state) {
        DonorCompleteness found = donor_completeness(record, true);
        benchmark::DoNotOptimize(found.kmp_missing.size());
    }
}
BENCHMARK(BM_CompletenessOf5000Samples)->Unit(benchmark::kMillisecond);

void BM_FindAnUnchangedCopyOf5000Samples(benchmark::State& state) {
    ScannedSet& set = scanned_set();
    FullSaveSet found{set.dir.path(), set.root / "BIG.PCG", {set.root / "BIG.PCG", set.root / "BIG.KSC", set.root / "BIG"}};
    testkit::TempDir base;
    const Dir imported = quorvex::testkit::open_recorded_folder(base.path());
    // This first copy fills the empty folder untimed; the passes below then meet a copy that is
    // already there.
    copy_set(found, imported);
    for (auto _ : state) {
        Copied again = copy_set(found, imported);
        benchmark::DoNotOptimize(again.reused);
    }
}
BENCHMARK(BM_FindAnUnchangedCopyOf5000Samples)->Unit(benchmark::kMillisecond);

}  // namespace
