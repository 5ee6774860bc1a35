// cleanup_window_picture: the cleanup window's picture pages (see the header).
#include "Views/Cleanup/cleanup_window_picture.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "Views/Cleanup/doctor_panel.hpp"
#include "Views/Common/picture_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>
#include <cstdio>

namespace plexa::views::cleanup_window_picture {

namespace {

using Json = engine::Json;

// A DUDERU set with a sound stored twice, Programs nothing plays and a Set List slot that plays an
// Init Program.
QString cleanupPictureSet(const QString& parent) {
    namespace testkit = quorvex::testkit;
    const auto model = testkit::PcgModel::Duderu;
    testkit::PcgFixture set(model);
    auto& bank = set.program_bank(testkit::PcgIdentity::internal(0)).count(16);
    const std::vector<std::pair<std::size_t, std::string>> sounds = {
        {0, "Velvet Grand"}, {2, "Velvet Grand 2"}, {3, "Warm Choir"}, {4, "Tine EP"}, {5, "Glass Pad"}, {6, "Analog Brass"}};
    // Fills all 16 slots with init records first, so that the slots the next loop skips still hold
    // one: after the six named sounds, slots 1 and 7 to 15 stay init.
    for (std::size_t slot = 0; slot < 16; ++slot) bank.object(slot, testkit::pcg_init_program_record(model));
    for (const auto& [slot, name] : sounds) {
        // Records differ only by name, so the two grands are one sound stored twice.
        testkit::PcgProgramRecord record;
        record.name = name;
        bank.object(slot, testkit::pcg_program_record(model, record));
    }
    auto& lists = set.sbk1(2).list_name(0, "Live 2024");
    // patch is the slot in the bank above: this entry points at 1, which stayed init, and the next
    // two at 2 and 3. Slots 0, 4, 5 and 6 hold sounds that no entry here names.
    lists.slot(0, 0, {.name = "Init", .type = 1, .bank = 0, .patch = 1});
    lists.slot(0, 1, {.name = "Velvet Grand 2", .type = 1, .bank = 0, .patch = 2});
    lists.slot(0, 2, {.name = "Warm Choir", .type = 1, .bank = 0, .patch = 3});
    const QString folder = QDir(parent).filePath(QStringLiteral("LIVE 2024"));
    set.write(QDir(folder).filePath(QStringLiteral("LIVE2024.PCG")).toStdString());
    return folder;
}

// A small holder that does its work from the constructor on: it starts an engine with the set,
// builds the real window from a clean-up reply and hands that window, not itself, to ready.
class CleanupWindowPicturePage : public QWidget {
public:
    CleanupWindowPicturePage(std::function<void(QWidget*)> ready, bool checked)
        : m_ready(std::move(ready)), m_engine(new PictureEngine(this)), m_checked(checked) {
        resize(200, 100);
        // Started last, when all members, the set folder among them, are constructed: the
        // coroutine runs at once up to its first wait and already uses them.
        shell::detach(QStringLiteral("CleanupWindow.Picture"), runAsync());
    }

private:
    QCoro::Task<> runAsync() {
        QPointer<CleanupWindowPicturePage> alive(this);
        try {
            const std::optional<QString> started = co_await m_engine->startWithSetAsync(cleanupPictureSet(m_sets.path()));
            if (!alive || !started) co_return;
            engine::EngineClient* client = &m_engine->session->client();
            const QString id = *started;
            const Json reply = co_await client->callAsync(QStringLiteral("donor.cleanup"), engine::JsonArgs::of("packageId", id));
            if (!alive) co_return;
            CleanupWindow* window = CleanupFlow::makeWindow(
                id, reply, QStringLiteral("LIVE 2024"),
                [client](QString method, Json params) { return client->callAsync(std::move(method), std::move(params)); }, this);
            // The inspector's check button is disabled while one of its actions runs, and click()
            // on a disabled button does nothing, so the first loads have to be over before the
            // click below.
            co_await waitIdle(window);
            if (!alive) co_return;
            if (m_checked && window->inspector()) {
                window->inspector()->findChild<QPushButton*>(QStringLiteral("SetInspectorCheck"))->click();
                co_await waitIdle(window);
            }
            if (!alive) co_return;
            m_ready(window);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "The cleanup window picture failed: %s\n", failure.what());
            shell::CrashReporter::logCrash(QStringLiteral("CleanupWindow.Picture"), std::current_exception());
            // ready is not called after a failure, so the program is ended here with a nonzero
            // code instead of running on without a picture.
            if (alive) QApplication::exit(3);
        }
    }

    static QCoro::Task<> waitIdle(CleanupWindow* window) {
        // The window may be deleted during a sleep, so each round tests this pointer before it
        // asks isLoading.
        QPointer<CleanupWindow> alive(window);
        // Let the panels start their first loads, then wait until every one has ended.
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        while (alive && window->isLoading()) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }

    std::function<void(QWidget*)> m_ready;
    PictureEngine* m_engine;
    // Kept as a member, so that the folder object lives as long as the page and not merely until
    // the import has begun.
    PictureFolder m_sets;
    bool m_checked;
};

}  // namespace

// The page comes back without a parent, so the caller has to own it; ready receives a different
// widget, the window made with the page as its owner.
QWidget* cleanup(const std::function<void(QWidget*)>& ready) {
    return new CleanupWindowPicturePage(ready, false);
}

QWidget* inspector(const std::function<void(QWidget*)>& ready) {
    return new CleanupWindowPicturePage(ready, true);
}

}  // namespace plexa::views::cleanup_window_picture
