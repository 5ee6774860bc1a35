// The Programs page over a large imported set (the ~30 MB speed-run set of 20 Program banks):
// listing it, switching through every bank tab and popping the list out must never hold the
// window up.
// A 10 ms timer runs meanwhile; the longest gap between its ticks must stay under 100 ms.
#include "Engine/engine_session.hpp"
#include "bench_support.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using plexa::engine::EngineSession;
using plexa::views::DetachedFlowHost;
using plexa::views::SoundBrowsePage;

class BenchBrowseHost : public DetachedFlowHost {
public:
    explicit BenchBrowseHost(EngineSession* session) : DetachedFlowHost(session) {}
};

// The real engine on a fresh data folder with the large set imported, once per run.
struct BigSetEngine {
    // Declared before `session`, so it is destroyed after it: the folder is removed only once the
    // session that keeps its data there is gone.
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;
    std::vector<plexa::engine::PackageRow> packages;

    BigSetEngine() {
        session = plexa::bench::awaitTask(EngineSession::startAsync(nullptr, QDir(temp.path()).filePath(QStringLiteral("data"))));
        const quorvex::Bytes& bytes = quorvex::testkit::large_duderu_pcg();
        const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(temp.path().toStdString()) / "sets",
                                                            "BIG", std::string(bytes.begin(), bytes.end()));
        // Awaited to its end before the packages are listed, so the list below includes the
        // imported set.
        plexa::bench::awaitTask(session->client().callAsync(
            QStringLiteral("donor.import"),
            plexa::engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::hours(1)));
        packages = plexa::bench::awaitTask(session->listDonorsAsync());
    }
    // Runs before any member is destroyed, so the client is disposed while the session and its
    // folder still exist.
    ~BigSetEngine() { session->client().dispose(); }
};

BigSetEngine& bigSetEngine() {
    // The import happens on the first call, which the benchmark makes ahead of its timed loop.
    static BigSetEngine engine;
    return engine;
}

void BM_ProgramsPageListsSwitchesTabsAndPopsOut(benchmark::State& state) {
    BigSetEngine& engine = bigSetEngine();
    // Declared before the page that refers to it, so it outlives the page.
    BenchBrowseHost host(engine.session.get());
    SoundBrowsePage page(SoundBrowsePage::Kind::Programs, host);
    page.resize(1280, 830);
    page.show();
    page.rebuildSources(engine.packages);

    qint64 longestGap = 0;
    size_t rows = 0;
    int tabs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // `restart` returns the milliseconds since the previous tick and begins the next gap. If
        // the event loop is blocked for 140 ms, the late tick records one gap of about 140.
        longestGap = std::max(longestGap, sinceTick.restart());
    });

    for (auto _ : state) {
        int shown = 0;
        // Connected before the source is chosen, so a listing shown at once is counted too. The
        // lambda refers to this round's `shown`, which is why the connection is cut before the
        // round ends.
        const auto connection = QObject::connect(&page, &SoundBrowsePage::listingShown, [&shown] { ++shown; });
        // Started before the ticker, because the first tick restarts it and needs a valid start
        // time.
        sinceTick.start();
        ticker.start();
        page.chooseSource(1);
        plexa::bench::runUntil([&shown] { return shown > 0; });
        for (const QString& tab : page.bankTabs()) {
            page.selectBankTab(tab);
            // Lets ticks and painting through after each tab, so the gap measures one switch.
            // Without it, 20 switches of 10 ms would read as a single 200 ms gap.
            QCoreApplication::processEvents();
        }
        page.selectBankTab(QString::fromLatin1(SoundBrowsePage::kAllBanks));
        QWidget* window = page.popOut();
        QCoreApplication::processEvents();
        ticker.stop();
        // Adds the stretch after the last tick, which the stopped timer can no longer report.
        longestGap = std::max(longestGap, sinceTick.elapsed());
        QObject::disconnect(connection);
        // The popped-out window is the caller's to delete here; otherwise one would be left over
        // from each round.
        delete window;
        // The counts are read before the source is dropped below, while the whole list is still
        // shown.
        rows = page.programRows().size();
        tabs = static_cast<int>(page.bankTabs().size());
        // Leaves source 1, so that choosing it in the next round is a change again. The ticker has
        // stopped, so this step does not count towards the longest gap.
        page.chooseSource(-1);
    }
    if (!host.statusText().isEmpty()) state.SkipWithError(host.statusText().toStdString().c_str());
    state.counters["longest gap ms"] = static_cast<double>(longestGap);
    state.counters["Programs"] = static_cast<double>(rows);
    state.counters["tabs"] = tabs;
    state.counters["PCG MB"] = static_cast<double>(quorvex::testkit::large_duderu_pcg().size()) / 1e6;
    // The gap is the worst of all rounds, not a mean: 99 ms passes and 100 ms fails.
    if (longestGap >= 100) state.SkipWithError("the window was held up for 100 ms or more");
}
BENCHMARK(BM_ProgramsPageListsSwitchesTabsAndPopsOut)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
