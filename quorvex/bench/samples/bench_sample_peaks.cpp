// The Sample Editor's waveform (target, release build): sample.peaks of a 50 MB sample (26
// million frames, 1,200 buckets) within 3x a page-cache read of the same file
// (BM_KsfPageCacheRead is that yardstick), and the audition WAV of it beside them.
//
// The view is made once, as the engine keeps it; every iteration reads the audio again, as the
// request does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "core/objects/slot_condition.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "service/samples/donor_sample_browsing.hpp"
#include "service/samples/sample_browsing.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FRAMES = 26'000'000;

struct LongSample {
    testkit::TempDir temp;
    fs::path root;
    fs::path ksf;
    std::unique_ptr<DonorSampleBrowsing> view;
    LongSample() {
        root = temp / "LONG";
        ksf = root / "LONG" / "TAKE.KSF";
        fs::create_directories(ksf.parent_path());
        const std::string bytes = testkit::ksf_bytes(testkit::plain_ksf(FRAMES, "Long Take"));
        std::ofstream(ksf, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        SampleViewOptions options;
        options.package_id = "bench";
        options.inventory = [](const std::string& pcg) { return std::make_shared<const PcgInventory>(parse_pcg_inventory(pcg)); };
        options.userbank_uuid = [] { return std::optional<std::string>(); };
        options.factory_count = [] { return std::int64_t{0}; };
        options.is_placeholder = slot_occupancy::is_placeholder_name;
        view = std::make_unique<DonorSampleBrowsing>(testkit::donor_record_for(root, "bench"), options);
    }
};

LongSample& long_sample() {
    static LongSample sample;
    return sample;
}

double page_cache_read_seconds(const fs::path& path) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_file_bytes(path));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_KsfPageCacheRead(benchmark::State& state) {
    const fs::path& path = long_sample().ksf;
    for (auto _ : state) benchmark::DoNotOptimize(read_file_bytes(path));
}
BENCHMARK(BM_KsfPageCacheRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// Counter: the request's time against one page-cache read of the file timed here.
void BM_SamplePeaks(benchmark::State& state) {
    LongSample& sample = long_sample();
    page_cache_read_seconds(sample.ksf);  // warm
    const double read_s = page_cache_read_seconds(sample.ksf);
    double total_s = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Json peaks = sample.view->peaks(Json("LONG/TAKE.KSF"), Json(1200));
        total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (peaks["buckets"] != 1200) state.SkipWithError("wrong bucket count");
    }
    state.counters["x_page_cache_read"] = total_s / static_cast<double>(state.iterations()) / read_s;
}
BENCHMARK(BM_SamplePeaks)->Unit(benchmark::kMillisecond)->Iterations(5);

// The audition WAV's bytes of the same sample, against the same yardstick.
void BM_AuditionWavBytes(benchmark::State& state) {
    LongSample& sample = long_sample();
    const double read_s = page_cache_read_seconds(sample.ksf);
    const KsfHeader header = read_ksf_header(sample.ksf);
    double total_s = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const UniqueFd file = open_set_file(SetRef{}, sample.ksf, set_file_cap(SetFileKind::Ksf));
        benchmark::DoNotOptimize(sample_browsing::file_wav(file, sample.ksf, header));
        total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_page_cache_read"] = total_s / static_cast<double>(state.iterations()) / read_s;
}
BENCHMARK(BM_AuditionWavBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quorvex
