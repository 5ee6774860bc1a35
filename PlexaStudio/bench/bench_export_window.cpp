// An export through the window against the same export sent straight to the engine, over a
// keyboard-saved set of four full Program banks with sixteen Programs placed: the window's road (its checks, the name and
// folder questions answered at once, the progress window, the result) may take at most 1.1 times
// the engine's own time, and a 10 ms timer must never wait 100 ms or more meanwhile.
#include "Shell/dialog.hpp"
#include "Shell/loading_guide_window.hpp"
#include "Engine/engine_session.hpp"
#include "bench_support.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Cleanup/merge_words.hpp"
#include "Views/Export/pre_export_checks.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using plexa::engine::EngineSession;
using plexa::engine::Json;
using plexa::engine::JsonArgs;

// Answers the window's questions at once: the name, the folder, every check with its first
// choice; the progress window runs as it does for the user; the load guide is closed.
class InstantDialogs : public plexa::shell::DialogService {
public:
    // Both fields are read when a question comes up, so they must be filled before each export
    // starts.
    QString folder;
    QString name;

    // The tests run from the most specific to the least: the guide by its type, then two windows
    // by title, and whatever is left counts as a question.
    QCoro::Task<int> run(QDialog& dialog) override {
        if (dynamic_cast<plexa::shell::LoadingGuideWindow*>(&dialog)) co_return 0;
        if (dialog.windowTitle() == QLatin1String("Building your set")) {
            // The base class runs this one dialog for real, so the cost of showing it stays inside
            // the measured window time.
            const int shown = co_await DialogService::run(dialog);
            co_return shown;
        }
        // The result: its close button (the file manager is not opened).
        if (dialog.windowTitle().startsWith(QLatin1String("Export "))) co_return plexa::shell::Dialog::Secondary;
        // Fills the first text box found before accepting. A question without a text box gets no
        // name and is just accepted.
        if (auto* box = dialog.findChild<QLineEdit*>()) box->setText(name);
        co_return plexa::shell::Dialog::Primary;
    }
    // The optional always holds a value, so the flow never sees the folder question as cancelled.
    QCoro::Task<std::optional<QString>> pickFolder(QWidget*, QString) override { co_return folder; }
};

// A DUDERU set as the keyboard saves it: four full Program banks (sounds first, then Init
// Programs), a Combination bank and a Set List.
quorvex::Bytes keyboardSet() {
    namespace testkit = quorvex::testkit;
    testkit::PcgFixture pcg(testkit::PcgModel::Duderu);
    // Each bank holds 128 Programs: slots 0 to 31 get names such as "Sound 2-7", and slots 32 to
    // 127 get the Init record, which makes 128 sounds among 512 Programs.
    for (int bank = 0; bank < 4; ++bank) {
        std::vector<std::string> names;
        for (int slot = 0; slot < 32; ++slot) names.push_back("Sound " + std::to_string(bank) + "-" + std::to_string(slot));
        auto& programs = pcg.program_bank(testkit::PcgIdentity::internal(bank)).count(128).names(names);
        for (std::size_t slot = names.size(); slot < 128; ++slot)
            programs.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Duderu));
    }
    std::vector<std::string> combinations(128, "Init Combination");
    pcg.combination_bank(testkit::PcgIdentity::internal(0)).count(128).names(combinations);
    pcg.sbk1(1).list_name(0, "Gig");
    pcg.sdb1(1).list_name(0, "Gig");
    return pcg.bytes();
}

// The temporary folder is declared before the session, so it is destroyed after it and the
// engine's data stays on disk while the session lives.
struct ExportBenchEngine {
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;

    ExportBenchEngine() {
        session = plexa::bench::awaitTask(EngineSession::startAsync(nullptr, QDir(temp.path()).filePath(QStringLiteral("data"))));
        const quorvex::Bytes bytes = keyboardSet();
        const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(temp.path().toStdString()) / "sets",
                                                            "BIG", std::string(bytes.begin(), bytes.end()));
        // Setup runs in a fixed order, since later calls use earlier replies: the import gives the
        // package id, the id lets the Programs be listed, and the listed rows name what is placed.
        const Json imported = plexa::bench::awaitTask(client().callAsync(
            QStringLiteral("donor.import"), JsonArgs::of("path", QString::fromStdString(set.root.string())),
            std::chrono::hours(1)));
        plexa::bench::awaitTask(client().callAsync(QStringLiteral("plexa.set_device"), JsonArgs::of("device", "duderu")));
        const QString id = QString::fromStdString(imported.at("packageId").get<std::string>());
        const auto programs = plexa::bench::awaitTask(session->listProgramsAsync(plexa::engine::BrowseSource::donor("BIG", id)));
        Json objects = Json::array();
        // Row i goes to target slot i, so row 5 lands in slot 5 and no two Programs share a
        // target. A shorter list places fewer than sixteen.
        for (std::size_t i = 0; i < 16 && i < programs.rows.size(); ++i) {
            Json object = Json::object();
            object["deviceBankId"] = programs.rows[i].deviceBankId;
            object["slot"] = programs.rows[i].slotIndex;
            object["targetSlot"] = static_cast<int>(i);
            objects.push_back(std::move(object));
        }
        plexa::bench::awaitTask(session->placeObjectsAsync(id, QStringLiteral("Program"), QStringLiteral("000"), false, objects));
    }
    // The client is disposed while the session that owns it still exists; the members are
    // destroyed only after this body.
    ~ExportBenchEngine() { session->client().dispose(); }
    plexa::engine::EngineClient& client() { return session->client(); }
    // Creates the folder if needed; an existing one is kept, so every round exports into the same
    // place.
    QString folder(const QString& name) const {
        const QString path = QDir(temp.path()).filePath(name);
        QDir().mkpath(path);
        return path;
    }
};

// Built on the first call, inside a running benchmark, because setup awaits tasks and needs the
// application's event loop. Import and placing therefore stay out of the timed loop.
ExportBenchEngine& exportBenchEngine() {
    static ExportBenchEngine engine;
    return engine;
}

void BM_ExportThroughTheWindowAgainstTheEngineAlone(benchmark::State& state) {
    ExportBenchEngine& engine = exportBenchEngine();
    QWidget owner;
    owner.resize(1280, 830);
    owner.show();
    // Each object below is built from earlier ones, and locals are destroyed in reverse, so the
    // flow goes before the checks, import and host it was given.
    plexa::views::DetachedFlowHost host(engine.session.get(), &owner);
    plexa::views::ImportedSetsFlow sets(host);
    plexa::views::ImportFlow import(host, sets);
    plexa::views::PreExportChecks checks(
        host, [](std::vector<plexa::views::SilentSound>, QString) -> QCoro::Task<bool> { co_return true; },
        &plexa::views::MergeWords::room);
    plexa::views::ExportFlow flow(host, checks, import, [] { return plexa::views::BuildMode{}; },
                                  [] { return QStringLiteral("Plexa"); });
    // The service takes ownership; this plain pointer is kept only to set the answers each round
    // and is not used once the previous service is back.
    auto* dialogs = new InstantDialogs;
    std::unique_ptr<plexa::shell::DialogService> previous =
        plexa::shell::DialogService::install(std::unique_ptr<plexa::shell::DialogService>(dialogs));

    qint64 directMs = 0;
    qint64 windowMs = 0;
    qint64 longestGap = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // The engine alone.
        QElapsedTimer clock;
        clock.start();
        // Uses the flow's own parameter builder and timeout, so both roads ask the engine for the
        // same kind of export and differ in folder and name.
        plexa::bench::awaitTask(engine.client().callAsync(
            QStringLiteral("plexa.export"),
            plexa::views::ExportFlow::exportParams(engine.folder(QStringLiteral("direct")), QStringLiteral("Direct"), false),
            plexa::views::ExportFlow::kExportTimeout));
        directMs += clock.elapsed();

        // The same through the window, with the timer watching for stalls.
        dialogs->folder = engine.folder(QStringLiteral("window"));
        dialogs->name = QStringLiteral("Window");
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        // Each tick records the milliseconds since the one before. A free thread gives about 10;
        // if something holds it for 130 ms, the late tick records about 130.
        QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        // Drops the engine's time from the clock, so the next reading covers the window's road
        // alone.
        clock.restart();
        sinceTick.start();
        ticker.start();
        // Waiting here keeps the event loop turning, which lets the ticker fire and the progress
        // window run.
        plexa::bench::awaitTask(flow.exportAsync());
        ticker.stop();
        windowMs += clock.elapsed();
        // The outcome is read from the status text, so an export that stopped early cannot pass as
        // a fast one. The explicit break is needed because SkipWithError does not leave the loop.
        if (!host.statusText().startsWith(QStringLiteral("Exported to "))) {
            state.SkipWithError(("the window's export did not finish: " + host.statusText().toStdString()).c_str());
            break;
        }
    }
    plexa::shell::DialogService::install(std::move(previous));
    // Compares totals, not single rounds: 6300 ms against 6000 ms gives 1.05. A zero engine total
    // gives 0 instead of a division by zero.
    const double ratio = directMs > 0 ? static_cast<double>(windowMs) / static_cast<double>(directMs) : 0;
    state.counters["engine ms"] = round > 0 ? static_cast<double>(directMs) / round : 0;
    state.counters["window ms"] = round > 0 ? static_cast<double>(windowMs) / round : 0;
    state.counters["ratio"] = ratio;
    state.counters["longest gap ms"] = static_cast<double>(longestGap);
    std::fprintf(stderr, "engine %.0f ms, window %.0f ms, ratio %.3f, longest gap %lld ms\n",
                 state.counters["engine ms"].value, state.counters["window ms"].value, ratio,
                 static_cast<long long>(longestGap));
    // A ratio of exactly 1.1 still passes, while a gap of exactly 100 ms fails.
    if (ratio > 1.1) state.SkipWithError("the export through the window took more than 1.1 times the engine's");
    if (longestGap >= 100) state.SkipWithError("the window was held up for 100 ms or more");
}
// The time the library reports covers both exports of a round, so read the counters to compare
// them.
BENCHMARK(BM_ExportThroughTheWindowAgainstTheEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
