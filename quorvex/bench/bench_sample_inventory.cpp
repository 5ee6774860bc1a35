// The samples page of Edit my set (targets, release build): the inventory, the usage scan and the
// memory block of a set with a ~30 MB .PCG, 1,000 multisamples and 5,000 .KSF files under 250 ms;
// read_wav plus build_replacement of a 200 MB 24-bit stereo WAV within 3x a page-cache read of the
// same file (BM_WavPageCacheRead is that yardstick), peak memory under 2.5x its size.
#include <benchmark/benchmark.h>

#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/pcg_fixture.hpp"
#include "support/sample_fixture.hpp"
#include "support/set_folder_fixture.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_io.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
namespace se = sample_editing;

// BigSet writes this id into every bank declaration, and BM_UsageScanOnly passes it to usage
// directly, where the full page benchmark takes the id that scan_set reports.
constexpr std::string_view UUID = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

struct BigSet {
    // Writes 1,000 multisamples of 5 samples each, 5,000 .KSF files in all, next to the large
    // .PCG. The script collects its header line and then one declaration per multisample, 1,001
    // lines.
    BigSet() {
        testkit::SetFolderFixture fixture;
        fixture.name = "BIG";
        const Bytes& bytes = testkit::large_duderu_pcg();
        fixture.pcg_bytes.assign(bytes.begin(), bytes.end());
        std::vector<std::string> userbank{"#KORG Script Version 1.0"};
        for (int multi = 1; multi <= 1000; ++multi) {
            std::string digits = std::to_string(multi);
            // Pads to four digits, so 7 becomes "0007" and 1000 stays as it is. A number above
            // 9999 would make the unsigned subtraction wrap round, and the insert would throw.
            digits.insert(0, 4 - digits.size(), '0');
            testkit::MultisampleFixture multisample;
            multisample.kmp_name = "M" + digits + ".KMP";
            for (int zone = 0; zone < 5; ++zone)
                multisample.samples.emplace_back("S" + digits + "_" + std::to_string(zone) + ".KSF",
                                                 testkit::plain_ksf(4));
            fixture.multisamples.push_back(std::move(multisample));
            userbank.push_back(testkit::userbank_declaration(UUID, multi, "Pad " + digits));
        }
        fixture.userbank_ksc_lines = userbank;
        built = testkit::build_set_folder(dir.path(), fixture);
    }
    testkit::TempDir dir;
    testkit::SetFolder built;
};

BigSet& big_set() {
    // Built on the first call and then shared. The benchmarks call this before their loops, so
    // writing the files is not timed.
    static BigSet set;
    return set;
}

void BM_SamplesPageOfALargeSet(benchmark::State& state) {
    BigSet& set = big_set();
    for (auto _ : state) {
        se::SetSamples samples = se::scan_set(set.built.root);
        // Reading the .PCG and making the context happen inside the loop, so they count towards
        // the page's time.
        set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", read_file_bytes(set.built.pcg)}});
        se::Usage used = se::usage(ctx, samples.uuid);
        Json block = se::memory(samples, se::SampleEdits{}, "duderu");
        benchmark::DoNotOptimize(used);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_SamplesPageOfALargeSet)->Unit(benchmark::kMillisecond)->Iterations(3);

// Its parts, to tell where the time goes.
void BM_InventoryScanOnly(benchmark::State& state) {
    BigSet& set = big_set();
    for (auto _ : state) benchmark::DoNotOptimize(se::scan_set(set.built.root).derive());
}
BENCHMARK(BM_InventoryScanOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UsageScanOnly(benchmark::State& state) {
    BigSet& set = big_set();
    // Made once before the loop, so this figure leaves out the file read and the context that the
    // full page benchmark includes.
    set_tidying::ResolveContext ctx = set_tidying::context_for({{"primary", read_file_bytes(set.built.pcg)}});
    for (auto _ : state) benchmark::DoNotOptimize(se::usage(ctx, std::string(UUID)));
}
BENCHMARK(BM_UsageScanOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

struct BigWav {
    BigWav() {
        testkit::WavFixture wav;
        wav.channels = 2;
        wav.bits = 24;
        // A frame is 2 channels of 3 bytes, 6 bytes, and the subtraction keeps the data to whole
        // frames. Here the remainder is 0, which leaves 33,333,334 frames.
        wav.data.resize(200'000'004 - 200'000'004 % 6);
        // The cast keeps the low byte, giving 7, 138, 13 and so on. As 131 is odd, all 256 values
        // appear before the pattern repeats.
        for (std::size_t i = 0; i < wav.data.size(); ++i) wav.data[i] = static_cast<char>(i * 131 + 7);
        testkit::write_file(path, testkit::wav_bytes(wav));
    }
    // Must stay declared before path, whose initializer uses it.
    testkit::TempDir dir;
    fs::path path = dir / "Big Take.wav";
};

BigWav& big_wav() {
    static BigWav wav;
    return wav;
}

void BM_WavPageCacheRead(benchmark::State& state) {
    const fs::path& path = big_wav().path;
    for (auto _ : state) benchmark::DoNotOptimize(read_regular_file(path, se::MAX_WAV_BYTES));
}
BENCHMARK(BM_WavPageCacheRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadWavAndBuildReplacement(benchmark::State& state) {
    const fs::path& path = big_wav().path;
    // Takes the path rather than bytes already loaded, so reading the file is part of the time
    // compared with BM_WavPageCacheRead.
    for (auto _ : state) benchmark::DoNotOptimize(se::build_replacement(path, 12));
}
BENCHMARK(BM_ReadWavAndBuildReplacement)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorvex

BENCHMARK_MAIN();
