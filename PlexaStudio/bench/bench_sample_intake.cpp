// Adding a 5-minute 48 kHz stereo FLAC file through the sample import window, against
// ImportPlan.Load of the same file alone. Targets: the window's add takes at most 1.2 times the
// plain load ("ratio"), and the window's thread never stalls for 100 ms or more
// ("longest_stall_ms", the largest gap between ticks of a 5 ms timer on that thread). Run a
// Release build.
#include "Audio/Import/import_plan.hpp"
#include "Views/SampleIntake/sample_intake_window.hpp"
#include "audio/audio_fixtures.hpp"
#include "bench_support.hpp"

#include <QFile>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

namespace fixtures = plexa::audio::fixtures;

// Five minutes of a stereo tone with a little noise, so the encoder has work to do.
const std::filesystem::path& benchFlac() {
    static fixtures::TempFolder folder;
    static const std::filesystem::path path = [] {
        const int rate = 48000;
        const std::int64_t frames = std::int64_t(rate) * 300;
        const std::vector<float> tone = fixtures::sine(220, rate, frames, 0.5);
        const std::vector<float> hiss = fixtures::noise(frames, 7, 0.02);
        std::vector<std::vector<std::int32_t>> channels(2, std::vector<std::int32_t>(std::size_t(frames)));
        for (std::int64_t i = 0; i < frames; ++i) {
            channels[0][std::size_t(i)] = std::int32_t(std::lround((tone[std::size_t(i)] + hiss[std::size_t(i)]) * 32000));
            channels[1][std::size_t(i)] = std::int32_t(std::lround((tone[std::size_t(i)] - hiss[std::size_t(i)]) * 32000));
        }
        const std::filesystem::path file = folder.file("Long Pad C3.flac");
        fixtures::writeFile(file, fixtures::encodeFlac(channels, rate, 16));
        return file;
    }();
    return path;
}

double loadAlone() {
    const auto start = std::chrono::steady_clock::now();
    const fixtures::Bytes bytes = fixtures::readFile(benchFlac());
    benchmark::DoNotOptimize(plexa::audio::ImportPlan::load(benchFlac().string(), bytes));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImportPlanLoad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(loadAlone());
}
BENCHMARK(BM_ImportPlanLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WindowAdd(benchmark::State& state) {
    double ratioSum = 0;
    double longestStall = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double alone = loadAlone();
        plexa::views::SampleIntakeWindow window(
            [](QString, plexa::views::SampleIntakeWindow::Json) -> QCoro::Task<plexa::views::SampleIntakeWindow::Json> {
                co_return plexa::views::SampleIntakeWindow::Json::object();
            },
            std::nullopt);
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer gap;
        double stall = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, double(gap.restart()));
        });
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        gap.start();
        ticker.start(5);
        plexa::bench::awaitTask(window.addFilesAsync({QString::fromStdString(benchFlac().string())}));
        plexa::bench::runUntil([&window] { return window.isIdle(); });
        const double added = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ticker.stop();
        stall = std::max(stall, double(gap.elapsed()));
        state.PauseTiming();
        if (window.samples().size() != 1) state.SkipWithError("the file was not added");
        ratioSum += added / alone;
        longestStall = std::max(longestStall, stall);
        ++runs;
        state.ResumeTiming();
    }
    state.counters["ratio"] = runs ? ratioSum / runs : 0;
    state.counters["longest_stall_ms"] = longestStall;
}
BENCHMARK(BM_WindowAdd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
