// The gap scan of a sample library before an add-to-my-set read-me: a library of 50 multisamples
// playing 100 samples each, whole or with every other sample gone (a miss is looked up in any
// case too, which lists its folder once); every .KSF is too large to be a link, judged by size.
#include <benchmark/benchmark.h>

#include "core/adding/set_adding.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

struct Library {
    explicit Library(bool whole) {
        const fs::path root = dir / "LIB";
        const std::string sample = testkit::ksf_bytes(testkit::plain_ksf(4096));  // over the link size
        std::vector<std::string> script{"#KORG Script Version 1.0"};
        for (int multi = 0; multi < 50; ++multi) {
            const std::string stem = "MS" + std::to_string(1000 + multi);
            std::vector<std::string> names;
            for (int zone = 0; zone < 100; ++zone) {
                // Numbers in a 12-character zone name: S<multi><zone>.KSF.
                names.push_back(std::to_string(1000 + multi));
                names.back().insert(0, 1, 'S').append(std::to_string(100 + zone)).append(".KSF");
                if (whole || zone % 2 == 0) testkit::write_file(root / "LIB" / stem / names.back(), sample);
            }
            testkit::write_file(root / "LIB" / (stem + ".KMP"), testkit::kmp_bytes(testkit::kmp_for_samples(names)));
            script.push_back(stem + ".KMP");
        }
        testkit::write_file(root / "LIB.KSC", testkit::ksc_text(script));
        record = testkit::donor_record_for(root, "lib");
    }
    testkit::TempDir dir;
    DonorRecord record;
};

void BM_LibraryGaps(benchmark::State& state) {
    static Library whole(true);
    static Library halved(false);
    const Library& library = state.range(0) ? whole : halved;
    for (auto _ : state) {
        LibraryGaps gaps = library_gaps(library.record);
        benchmark::DoNotOptimize(gaps.missing_samples.size());
    }
}
BENCHMARK(BM_LibraryGaps)->Arg(1)->Arg(0)->ArgName("whole")->Unit(benchmark::kMillisecond);

}  // namespace
