// The Edit my set window over a large full save (20 Program banks, 128 Set Lists): choosing
// another Set List (the reply read, 128 slot rows built and painted) and another Program bank in
// the sound browser must each take under 30 ms beyond the engine's answers, and a 10 ms timer
// running meanwhile must never wait 100 ms or more.
#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Views/EditMySet/edit_set_window.hpp"
#include "bench_support.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using plexa::engine::EngineSession;
using plexa::views::EditSetWindow;
using Json = plexa::views::EditWords::Json;

// The real engine with the large set imported and opened in Edit my set, once per run.
struct EditedBigSet {
    // First member, so it is destroyed last and the folder outlasts the session working in it.
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;
    Json opened;

    EditedBigSet() {
        session = plexa::bench::awaitTask(EngineSession::startAsync(nullptr, QDir(temp.path()).filePath(QStringLiteral("data"))));
        const quorvex::Bytes& bytes = quorvex::testkit::large_duderu_pcg();
        const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(temp.path().toStdString()) / "sets",
                                                            "BIG", std::string(bytes.begin(), bytes.end()));
        auto& client = session->client();
        // The reply is kept for its `packageId`, which the `donor.edit_open` call below needs.
        const Json imported = plexa::bench::awaitTask(client.callAsync(
            QStringLiteral("donor.import"), plexa::engine::JsonArgs::of("path", QString::fromStdString(set.root.string())),
            std::chrono::hours(1)));
        // Sent before the set is opened, so the engine already has its device when it answers
        // `donor.edit_open`.
        plexa::bench::awaitTask(client.callAsync(QStringLiteral("plexa.set_device"), plexa::engine::JsonArgs::of("device", "duderu")));
        const QString id = QString::fromStdString(imported.at("packageId").get<std::string>());
        // The window is constructed from this reply, so it is stored and the import and opening
        // are not repeated.
        opened = plexa::bench::awaitTask(client.callAsync(QStringLiteral("donor.edit_open"), plexa::engine::JsonArgs::of("packageId", id)));
    }
    // Disposes the client while the session and the folder are still alive, as members are
    // destroyed only after this body.
    ~EditedBigSet() { session->client().dispose(); }
};

EditedBigSet& editedBigSet() {
    static EditedBigSet set;
    return set;
}

// The engine call of the window, adding up how long the engine took to answer.
QCoro::Task<Json> timedCall(plexa::engine::EngineClient* client, qint64* engineMs, QString method, Json params) {
    // The clock runs across the suspension below, so it covers the whole wait for the reply.
    // `method` and `params` are taken by value because the coroutine can outlive the caller's
    // arguments; `client` and `engineMs` are pointers and must stay valid until it ends.
    QElapsedTimer clock;
    clock.start();
    Json reply = co_await client->callAsync(std::move(method), std::move(params), std::chrono::minutes(10));
    *engineMs += clock.elapsed();
    co_return reply;
}

void BM_EditSetWindowChoosesAListAndABank(benchmark::State& state) {
    EditedBigSet& set = editedBigSet();
    plexa::engine::EngineClient* client = &set.session->client();
    // Declared before the window whose callback writes to it, so it is still there when the window
    // is destroyed.
    qint64 engineMs = 0;
    // The window's engine requests go through `timedCall`, which is how their time lands in
    // `engineMs`. The second callback answers with an empty undo step, as no round here undoes
    // anything.
    EditSetWindow window(
        set.opened, [client, &engineMs](QString method, Json params) { return timedCall(client, &engineMs, std::move(method), std::move(params)); },
        [](bool) -> QCoro::Task<plexa::views::EditWords::UndoStep> { co_return plexa::views::EditWords::UndoStep{}; });
    window.resize(1220, 900);
    window.show();
    // Awaited before the widgets are looked up and used, so the first round starts from an opened
    // window.
    plexa::bench::awaitTask(window.openAsync());
    auto* lists = window.findChild<QListWidget*>(QStringLiteral("EditListsList"));
    auto* slotList = window.findChild<QListView*>(QStringLiteral("EditSlotsList"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("EditTabs"));

    qint64 longestGap = 0;
    qint64 worstList = 0;
    qint64 worstBank = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    // One action: its wall time less the engine's, after the window is idle and painted.
    const auto measure = [&](const std::function<void()>& act, const std::function<bool()>& done) {
        // Reset for each action, so only its own requests are taken off. An action of 85 ms with
        // 60 ms in the engine counts as 25 ms. The window must be idle beforehand, or an earlier
        // request would be charged to this action.
        engineMs = 0;
        QElapsedTimer clock;
        clock.start();
        act();
        // Both conditions are needed: the window can be idle before the action has started
        // anything, and `done` confirms that the new content has arrived.
        plexa::bench::runUntil([&] { return !window.isBusy() && done(); });
        // Paints at once instead of leaving it to the event loop, so the drawing is part of the
        // measured time.
        window.repaint();
        return clock.elapsed() - engineMs;
    };

    // Both counters start at 1 and go up each round, so successive rounds make different choices.
    // With 128 lists, five rounds choose rows 1 to 5; the modulo wraps shorter lists back to 0.
    int list = 1;
    int bank = 1;
    for (auto _ : state) {
        tabs->setCurrentIndex(0);
        // Waits out any work started by the tab switch before the clocks start.
        plexa::bench::runUntil([&] { return !window.isBusy(); });
        sinceTick.start();
        ticker.start();
        const int target = list++ % lists->count();
        // The row number is not the list's identity: the number under `Qt::UserRole` is what
        // `shownList` has to match. The 128 rows show that the slots are filled in as well.
        worstList = std::max(worstList, measure([&] { lists->setCurrentRow(target); },
                                                [&] { return window.shownList() == lists->item(target)->data(Qt::UserRole).toInt() &&
                                                             slotList->model()->rowCount() == 128; }));
        // Outside `measure`, so this switch is not in the bank time, but the ticker is running and
        // its gaps do count.
        tabs->setCurrentIndex(1);
        plexa::bench::runUntil([&] { return !window.isBusy(); });
        auto* banks = window.findChild<QComboBox*>(QStringLiteral("EditBankProgramBank"));
        auto* rows = window.findChild<QListView*>(QStringLiteral("EditBankProgramSlots"));
        // The `max` avoids a modulo by zero when the box is empty; `chosen` is then 0.
        const int chosen = bank++ % std::max(1, banks->count());
        // The first row's text marks the old bank, and the wait below ends when it changes. This
        // relies on the first slots of two successively chosen banks reading differently. With
        // fewer than two banks there is nothing to change to, so the comparison is skipped.
        const QString firstBefore = rows->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
        worstBank = std::max(worstBank, measure([&] { banks->setCurrentIndex(chosen); }, [&] {
            return rows->model()->rowCount() > 0 &&
                   (banks->count() < 2 || rows->model()->index(0, 0).data(Qt::AccessibleTextRole).toString() != firstBefore);
        }));
        ticker.stop();
        // Counts the time since the last tick, which would otherwise be lost when the ticker
        // stops.
        longestGap = std::max(longestGap, sinceTick.elapsed());
    }
    window.setLeftEngine();
    // The worst round is reported, not the mean, so one slow choice out of five is enough to fail
    // the run.
    state.counters["list ms beyond the engine"] = static_cast<double>(worstList);
    state.counters["bank ms beyond the engine"] = static_cast<double>(worstBank);
    state.counters["longest gap ms"] = static_cast<double>(longestGap);
    state.counters["PCG MB"] = static_cast<double>(quorvex::testkit::large_duderu_pcg().size()) / 1e6;
    if (worstList >= 30 || worstBank >= 30) state.SkipWithError("a choice took 30 ms or more beyond the engine's answer");
    if (longestGap >= 100) state.SkipWithError("the window was held up for 100 ms or more");
}
// The count is fixed because each round is a long interactive sequence; the import and the opening
// of the window are done once, outside the loop.
BENCHMARK(BM_EditSetWindowChoosesAListAndABank)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
