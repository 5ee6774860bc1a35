// Writing a sealed crash bundle at the worst it gets: both logs longer than their 512 KiB tails,
// so two full tails are read, deflated, sealed and written. It runs while the app is failing and
// must stay well under a tenth of a second.
#include "Shell/crash_reporter.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>

namespace {

// Log-like lines with varying numbers: they deflate about as well as the real logs do.
QByteArray logText(qsizetype size, std::uint32_t seed) {
    static const char* const kWords[] = {"export.writer", "donor.import", "sample.peaks", "validation.run",
                                         "plexa.place", "engine.info", "audit.verify", "setlist.edit"};
    QByteArray text;
    text.reserve(size + 256);
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (text.size() < size) {
        const std::uint32_t r = next();
        text += "[2024-05-01T13:" + QByteArray::number(10 + r % 50) + ":" + QByteArray::number(10 + (r >> 6) % 50) + "." +
                QByteArray::number(1000000 + (r >> 3) % 8999999) + "Z] INFO " + kWords[r % 8] + ": slot " +
                QByteArray::number(r % 128) + " bank " + char('A' + (r >> 4) % 6) + " wrote " +
                QByteArray::number(next() % 100000) + " bytes in " + QByteArray::number((next() % 9000) / 100.0) + " ms\n";
    }
    text.truncate(size);
    return text;
}

void writeLog(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("the benchmark's logs cannot be written");
}

void BM_TryWriteBundleWithTwoFullTails(benchmark::State& state) {
    const auto failure = std::make_exception_ptr(std::runtime_error("slot failed"));
    for (auto _ : state) {
        plexa::shell::CrashReporter::resetRunForTesting();
        auto path = plexa::shell::CrashReporter::tryWriteBundle("Dispatcher.UnhandledException", failure);
        if (!path) {
            state.SkipWithError("no bundle was written");
            break;
        }
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_TryWriteBundleWithTwoFullTails)->Unit(benchmark::kMillisecond);

void BM_SealOneMebibyte(benchmark::State& state) {
    const QByteArray zip = logText(1 << 20, 7);
    for (auto _ : state) benchmark::DoNotOptimize(plexa::shell::CrashReporter::seal(zip));
}
BENCHMARK(BM_SealOneMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString folder = QDir(data.path()).filePath("Plexa Studio");
    writeLog(plexa::shell::CrashReporter::logPath(), logText(700 * 1024, 1));
    writeLog(QDir(folder).filePath("logs/engine.log"), logText(3 * 1024 * 1024, 2));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
