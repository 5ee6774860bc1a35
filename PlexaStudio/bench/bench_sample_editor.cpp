// The Sample Editor over a set of 5,000 samples in the real engine: filling its list from pages of
// 500 must never hold the window up for 100 ms (a 10 ms timer runs meanwhile; the longest gap
// between its ticks is the stall), and one filter keystroke must refilter and repaint the 5,000
// rows within a frame (16 ms).
#include "Engine/engine_session.hpp"
#include "Views/SampleEditor/sample_editor_window.hpp"
#include "bench_support.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using plexa::engine::EngineSession;
using plexa::views::SampleEditorWindow;

constexpr int kSamples = 5000;

// The real engine with a set whose sample folder holds 5,000 short samples, imported once a run.
struct ManySamplesEngine {
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;
    QString packageId;

    ManySamplesEngine() {
        session = plexa::bench::awaitTask(EngineSession::startAsync(nullptr, QDir(temp.path()).filePath("data")));
        quorvex::testkit::PcgFixture pcg(quorvex::testkit::PcgModel::Duderu);
        pcg.program_bank(quorvex::testkit::PcgIdentity::internal(0)).count(1).names({"Keys"});
        const quorvex::Bytes bytes = pcg.bytes();
        const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(temp.path().toStdString()) / "sets",
                                                            "MANY", std::string(bytes.begin(), bytes.end()));
        const std::filesystem::path extra = set.root / "MANY" / "EXTRA";
        std::filesystem::create_directories(extra);
        for (int n = 0; n < kSamples; ++n) {
            const std::string name = "S" + std::to_string(10000 + n).substr(1);
            std::ofstream(extra / (name + ".KSF"), std::ios::binary)
                << quorvex::testkit::ksf_bytes(quorvex::testkit::plain_ksf(32, name));
        }
        const plexa::engine::Json reply = plexa::bench::awaitTask(session->client().callAsync(
            QStringLiteral("donor.import"),
            plexa::engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::hours(1)));
        packageId = QString::fromStdString(reply.value("packageId", std::string()));
    }
    ~ManySamplesEngine() { session->client().dispose(); }
};

ManySamplesEngine& manySamplesEngine() {
    static ManySamplesEngine engine;
    return engine;
}

void BM_SampleEditorFillsItsListFromPages(benchmark::State& state) {
    ManySamplesEngine& engine = manySamplesEngine();
    qint64 longestGap = 0;
    std::size_t rows = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    for (auto _ : state) {
        auto* window = new SampleEditorWindow(&engine.session->client(), engine.packageId, QStringLiteral("MANY"));
        window->resize(1320, 900);
        window->show();
        // The window's first paint is the window's, not the list's: it happens before loading.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sinceTick.start();
        ticker.start();
        plexa::bench::awaitTask(window->loadAsync());
        plexa::bench::runUntil([window] { return window->busyCount() == 0; });
        ticker.stop();
        longestGap = std::max(longestGap, sinceTick.elapsed());
        rows = window->allRows().size();
        delete window;
    }
    state.counters["longest gap ms"] = static_cast<double>(longestGap);
    state.counters["samples"] = static_cast<double>(rows);
    std::fprintf(stderr, "filling %zu samples: longest gap %lld ms\n", rows, static_cast<long long>(longestGap));
    if (rows < std::size_t(kSamples)) state.SkipWithError("the list was not filled");
    if (longestGap >= 100) state.SkipWithError("the window was held up for 100 ms or more");
}
BENCHMARK(BM_SampleEditorFillsItsListFromPages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SampleEditorFilterKeystroke(benchmark::State& state) {
    ManySamplesEngine& engine = manySamplesEngine();
    SampleEditorWindow window(&engine.session->client(), engine.packageId, QStringLiteral("MANY"));
    window.resize(1320, 900);
    window.show();
    plexa::bench::awaitTask(window.loadAsync());
    plexa::bench::runUntil([&window] { return window.busyCount() == 0; });
    auto* filter = window.findChild<QLineEdit*>(QStringLiteral("FilterBox"));
    auto* list = window.findChild<QListView*>(QStringLiteral("SampleList"));
    qint64 slowest = 0;
    int keystroke = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Alternate between a filter that keeps a tenth of the rows and none, so each stroke
        // refilters all 5,000 rows and repaints the list.
        filter->setText(++keystroke % 2 ? QStringLiteral("S1") : QString());
        list->viewport()->repaint();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1000);
    }
    state.counters["slowest us"] = static_cast<double>(slowest);
    state.counters["rows"] = static_cast<double>(window.allRows().size());
    std::fprintf(stderr, "filter keystroke over %zu rows: slowest %lld us\n", window.allRows().size(),
                 static_cast<long long>(slowest));
    if (window.allRows().size() < std::size_t(kSamples)) state.SkipWithError("the list was not filled");
    if (slowest >= 16000) state.SkipWithError("a keystroke took 16 ms or more");
    window.setAttribute(Qt::WA_DeleteOnClose, false);
}
BENCHMARK(BM_SampleEditorFilterKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace
