#pragma once
// bench_support: what the app's benchmarks share: running the event loop until something holds,
// awaiting a task from plain code, and the main function of a benchmark of windows.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace plexa::bench {

// Runs the event loop until `done` holds, or fails after `seconds`.
inline void runUntil(const std::function<bool()>& done, int seconds = 1200) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000) throw std::runtime_error("the benchmark waited too long");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

// The task's value, the event loop running meanwhile; its failure is thrown here.
template <typename T>
T awaitTask(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& fault, bool& finished) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            fault = std::current_exception();
        }
        finished = true;
    };
    runner(std::move(task), value, failure, done);
    runUntil([&done] { return done; });
    if (failure) std::rethrow_exception(failure);
    return std::move(*value);
}

inline void awaitTask(QCoro::Task<> task) {
    std::exception_ptr failure;
    bool done = false;
    auto runner = [](QCoro::Task<> inner, std::exception_ptr& fault, bool& finished) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            fault = std::current_exception();
        }
        finished = true;
    };
    runner(std::move(task), failure, done);
    runUntil([&done] { return done; });
    if (failure) std::rethrow_exception(failure);
}

// Runs the registered benchmarks under a widgets application, offscreen unless a platform is set.
inline int runWindowBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace plexa::bench
