// Opening the Duplicates and unused sounds window of the large set (the ~36 MB full save): its
// clean-up, the kept changes, the sounds stored twice and the bank overview, shown once every
// panel's first load has ended, against the same requests sent straight to the engine. The window
// may take at most 1.2 times as long, and a 10 ms timer running meanwhile must never wait 100 ms.
#include "../../quorvex/bench/samples/sample_set.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "bench_support.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using plexa::engine::EngineSession;
using plexa::engine::Json;
using plexa::views::CleanupFlow;
using plexa::views::CleanupWindow;

// The real engine on a fresh data folder with the large set imported, once per run.
struct CleanupBigSet {
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;
    QString packageId;
    std::size_t pcgBytes = 0;

    CleanupBigSet() {
        session = plexa::bench::awaitTask(EngineSession::startAsync(nullptr, QDir(temp.path()).filePath(QStringLiteral("data"))));
        const quorvex::Bytes bytes = quorvex::bench_sets::big_pcg();
        pcgBytes = bytes.size();
        const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(temp.path().toStdString()) / "sets", "BIG",
                                                            std::string(bytes.begin(), bytes.end()));
        const Json imported = plexa::bench::awaitTask(session->client().callAsync(
            QStringLiteral("donor.import"), plexa::engine::JsonArgs::of("path", QString::fromStdString(set.root.string())),
            std::chrono::hours(1)));
        packageId = QString::fromStdString(imported.at("packageId").get<std::string>());
    }
    ~CleanupBigSet() { session->client().dispose(); }
};

CleanupBigSet& cleanupBigSet() {
    static CleanupBigSet engine;
    return engine;
}

struct CleanupOpening {
    qint64 ms = 0;
    qint64 longestGap = 0;
    std::vector<std::pair<QString, Json>> requests;
};

// The window opened as the main window opens it, until every panel's first load has ended.
CleanupOpening openCleanupWindow(CleanupBigSet& engine) {
    CleanupOpening opening;
    plexa::engine::EngineClient* client = &engine.session->client();
    auto* requests = &opening.requests;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { opening.longestGap = std::max(opening.longestGap, sinceTick.restart()); });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    Json args = plexa::engine::JsonArgs::of("packageId", engine.packageId);
    requests->emplace_back(QStringLiteral("donor.cleanup"), args);
    const Json reply = plexa::bench::awaitTask(client->callAsync(QStringLiteral("donor.cleanup"), args));
    std::unique_ptr<CleanupWindow> window(CleanupFlow::makeWindow(
        engine.packageId, reply, QStringLiteral("BIG"),
        [client, requests](QString method, Json params) {
            requests->emplace_back(method, params);
            return client->callAsync(std::move(method), std::move(params));
        },
        nullptr));
    window->show();
    plexa::bench::runUntil([&] { return !window->isLoading(); });
    QCoreApplication::processEvents();
    opening.ms = clock.elapsed();
    ticker.stop();
    opening.longestGap = std::max(opening.longestGap, sinceTick.elapsed());
    return opening;
}

qint64 sendStraight(CleanupBigSet& engine, const std::vector<std::pair<QString, Json>>& requests) {
    QElapsedTimer clock;
    clock.start();
    for (const auto& [method, params] : requests) plexa::bench::awaitTask(engine.session->client().callAsync(method, params));
    return clock.elapsed();
}

void BM_CleanupWindowOpensWithinItsRequestsTime(benchmark::State& state) {
    CleanupBigSet& engine = cleanupBigSet();
    // Once each, so both runs meet the engine's kept states warm.
    const CleanupOpening first = openCleanupWindow(engine);
    for (const auto& [method, params] : first.requests) std::fprintf(stderr, "asks %s\n", method.toUtf8().constData());
    sendStraight(engine, first.requests);
    qint64 windowMs = 0, straightMs = 0, longestGap = 0;
    std::size_t requests = 0;
    for (auto _ : state) {
        const CleanupOpening opening = openCleanupWindow(engine);
        windowMs += opening.ms;
        longestGap = std::max(longestGap, opening.longestGap);
        requests = opening.requests.size();
        straightMs += sendStraight(engine, opening.requests);
    }
    const double ratio = straightMs > 0 ? double(windowMs) / double(straightMs) : 0;
    state.counters["window ms"] = double(windowMs) / double(state.iterations());
    state.counters["straight ms"] = double(straightMs) / double(state.iterations());
    state.counters["ratio"] = ratio;
    state.counters["requests"] = double(requests);
    state.counters["longest gap ms"] = double(longestGap);
    state.counters["PCG MB"] = double(engine.pcgBytes) / 1e6;
    std::fprintf(stderr, "cleanup window %.0f ms, straight %.0f ms, ratio %.2f, %zu requests, longest gap %lld ms\n",
                 double(windowMs) / double(state.iterations()), double(straightMs) / double(state.iterations()), ratio, requests,
                 static_cast<long long>(longestGap));
    if (ratio > 1.2) state.SkipWithError("the window took more than 1.2 times its requests");
    if (longestGap >= 100) state.SkipWithError("the window was held up for 100 ms or more");
}
BENCHMARK(BM_CleanupWindowOpensWithinItsRequestsTime)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
