// edit_set_window_picture: the Edit my set window's picture pages (see the header).
#include "Views/EditMySet/edit_set_window_picture.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Common/picture_engine.hpp"
#include "Views/EditMySet/edit_set_window.hpp"
#include "support/fixtures/pcg_fixture.hpp"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>
#include <cstdio>

namespace plexa::views::edit_set_window_picture {

namespace {

using Json = EditWords::Json;

// A DUDERU set as the keyboard saves it: every bank, USER-A with a few sounds, a Set List playing them.
QString pictureSet(const QString& parent) {
    namespace testkit = quorvex::testkit;
    // Serves twice: as the program names of the one filled bank and as the names of the first six
    // slots of list 0.
    const std::vector<std::string> names = {"Velvet Grand", "Bright Stage Piano", "Warm Choir", "Tine EP",
                                            "Analog Brass", "Glass Pad"};
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    for (int bankIndex = 0; bankIndex < 20; ++bankIndex) {
        auto& bank = set.program_bank();
        // The bank is requested before this test, so the skipped rounds still count and the filled
        // one lands at index 6.
        if (bankIndex != 6) continue;
        // With six names, slots 6 to 127 get an init record and slots 0 to 5 are left to the named
        // programs.
        for (std::size_t slot = names.size(); slot < 128; ++slot)
            bank.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Duderu));
        bank.names(names);
    }
    for (int bankIndex = 0; bankIndex < 14; ++bankIndex) set.combination_bank();
    auto& lists = set.sbk1(128).list_name(0, "Live 2024").list_name(1, "Rehearsal");
    // Slot, colour and patch share one index: slot 3 is "Tine EP" with colour 3 and patch 3.
    for (std::size_t slot = 0; slot < names.size(); ++slot)
        lists.slot(0, slot, {.name = names[slot], .type = 1, .color = int(slot), .bank = 17, .patch = int(slot)});
    const QString folder = QDir(parent).filePath(QStringLiteral("LIVE 2024"));
    set.write(QDir(folder).filePath(QStringLiteral("LIVE2024.PCG")).toStdString());
    return folder;
}

// Builds a real window on a generated set, brings it to the wanted tab and hands that window, not
// this page, to `m_ready`. The work starts in the constructor.
class EditSetWindowPicturePage : public QWidget {
public:
    EditSetWindowPicturePage(std::function<void(QWidget*)> ready, int tab, bool compared)
        : m_ready(std::move(ready)), m_engine(new PictureEngine(this)), m_tab(tab), m_compared(compared) {
        resize(200, 100);
        shell::detach(QStringLiteral("EditSetWindow.Picture"), runAsync());
    }

private:
    // Returns at once when the window is idle, so call it after the step that starts the work. The
    // sleep lets the event loop carry that work on.
    QCoro::Task<> waitIdle(EditSetWindow* window) {
        while (window->isBusy()) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }

    QCoro::Task<> runAsync() {
        // The page can be deleted during a wait; this pointer then turns null without keeping the
        // page alive.
        QPointer<EditSetWindowPicturePage> alive(this);
        try {
            const std::optional<QString> started = co_await m_engine->startWithSetAsync(pictureSet(m_sets.path()));
            // Without a started set the run ends quietly: `m_ready` is not called and no exit code
            // is set.
            if (!alive || !started) co_return;
            engine::EngineClient* client = &m_engine->session->client();
            const QString id = *started;
            const Json opened = co_await client->callAsync(QStringLiteral("donor.edit_open"), engine::JsonArgs::of("packageId", id));
            if (!alive) co_return;
            // The page is the window's parent and so deletes it. Undo and redo are stubs that
            // return a default step.
            auto* window = new EditSetWindow(
                opened, [client](QString method, Json params) { return client->callAsync(method, params, std::chrono::minutes(30)); },
                [](bool) -> QCoro::Task<EditWords::UndoStep> { co_return EditWords::UndoStep{}; }, this);
            window->setLeftEngine();
            window->resize(1220, 900);
            co_await window->openAsync();
            if (m_compared) {
                // Gives the log one operation to show and compare: list 0 goes from "Live 2024" to
                // "Live 2025". `runAsync` skips work while another action runs, hence the finished
                // load before it.
                co_await window->runAsync([window]() -> QCoro::Task<> {
                    co_await window->applyAsync(EditWords::setListRename(0, QStringLiteral("Live 2025"), false));
                });
            }
            // Found by object name, so the name set in the window must stay the same as here.
            window->findChild<QTabWidget*>(QStringLiteral("EditTabs"))->setCurrentIndex(m_tab);
            co_await waitIdle(window);
            if (m_compared) {
                window->findChild<QPushButton*>(QStringLiteral("EditCompare"))->click();
                co_await waitIdle(window);
            }
            if (!alive) co_return;
            m_ready(window);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "The Edit my set picture failed: %s\n", failure.what());
            shell::CrashReporter::logCrash(QStringLiteral("EditSetWindow.Picture"), std::current_exception());
            // Ends the event loop with code 3, so a failed picture does not leave the program
            // waiting for `m_ready`.
            if (alive) QApplication::exit(3);
        }
    }

    std::function<void(QWidget*)> m_ready;
    PictureEngine* m_engine;
    // A member, so the set's folder object lives as long as the page whose engine opened it.
    PictureFolder m_sets;
    int m_tab;
    bool m_compared;
};

}  // namespace

// The tab numbers here and below follow the window's tab order and must change with it. The
// returned page has no parent, so the caller owns it.
QWidget* setLists(const std::function<void(QWidget*)>& ready) {
    return new EditSetWindowPicturePage(ready, 0, false);
}

QWidget* programs(const std::function<void(QWidget*)>& ready) {
    return new EditSetWindowPicturePage(ready, 1, false);
}

QWidget* samples(const std::function<void(QWidget*)>& ready) {
    return new EditSetWindowPicturePage(ready, 5, false);
}

// The only page that passes true, so it alone makes the rename and clicks Compare before it is
// ready.
QWidget* changes(const std::function<void(QWidget*)>& ready) {
    return new EditSetWindowPicturePage(ready, 6, true);
}

}  // namespace plexa::views::edit_set_window_picture
