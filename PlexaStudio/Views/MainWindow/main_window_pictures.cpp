// main_window_pictures: the main window and its crash offer for the picture switch.
#include "Views/MainWindow/main_window_pictures.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/window_placement.hpp"
#include "Views/MainWindow/MainWindow.hpp"
#include "Views/SetLists/builder_view.hpp"
#include "Views/SetLists/slot_tile_view.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "Views/MainWindow/picture_samples.hpp"
#include "Views/Pages/sets_page.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "Views/Pages/validation_view.hpp"
#include "Views/Common/picture_engine.hpp"
#include "files/named/named_places.hpp"
#include "files/whole/whole_file.hpp"
#include "support/fixtures/pcg_fixture.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenuBar>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QDir>

#include <cstdio>
#include <qcoro/qcorotimer.h>
#include <signal.h>
#include <functional>
#include <memory>
#include <string_view>

namespace plexa::views::main_window_pictures {

// A data folder of the picture's own, kept while the window lives.
struct PictureDataFolder : QObject {
    using QObject::QObject;
    PictureFolder folder;
};

QString usePictureDataFolder(QObject* owner) {
    // The user's choice of theme comes along: "dark" in it gives the dark variant of the picture.
    const std::optional<bool> light = shell::ThemePreference::load();
    auto* holder = new PictureDataFolder(owner);
    qputenv("XDG_DATA_HOME", holder->folder.path().toUtf8());
    if (light) shell::ThemePreference::save(*light);
    return QDir(holder->folder.path()).filePath(QStringLiteral("Plexa Studio"));
}

namespace {

// Hands the crash offer to the picture when start-up shows it, then shows it as usual.
class CrashOfferCatcher : public shell::DialogService {
public:
    explicit CrashOfferCatcher(Ready ready) : m_ready(std::move(ready)) {}
    void setPrevious(std::unique_ptr<shell::DialogService> previous) { m_previous = std::move(previous); }
    bool offered = false;

    QCoro::Task<int> run(QDialog& dialog) override {
        if (dialog.windowTitle() == QStringLiteral("Plexa Studio closed unexpectedly last time")) {
            offered = true;
            dialog.adjustSize();
            m_ready(&dialog);
        }
        co_return co_await m_previous->run(dialog);
    }

private:
    Ready m_ready;
    std::unique_ptr<shell::DialogService> m_previous;
};

// A window on a fresh data folder at its design size; once start-up has ended, `fill` gives it
// the picture's content, and the picture is taken after the window has laid that out.
QWidget* startedWindow(const Ready& ready, std::function<void(MainWindow&, MainWindowFlows&)> fill = nullptr) {
    auto* holder = new QObject;
    usePictureDataFolder(holder);
    MainWindow* window = MainWindowFlows::createWindow().release();
    holder->setParent(window);
    window->resize(MainWindow::kBaseWidth, MainWindow::kBaseHeight);
    QObject::connect(window, &MainWindow::startupFinished, window, [window, ready, fill] {
        if (!fill) return ready(window);
        fill(*window, *MainWindowFlows::of(*window));
        QTimer::singleShot(0, window, [window, ready] { ready(window); });
    });
    return window;
}

// The sample sets as if the engine had listed them, the first one chosen on the Sets page.
void showSampleSets(MainWindowFlows& flows) {
    flows.sets().showPackages(picture_samples::samplePackages());
    QListView* list = flows.setsPage().setsList();
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    // Shown as the newest listing: the engine's answer for a set it does not know is dropped.
    flows.sets().showFiles(picture_samples::sampleFiles());
}

// A browse page with the first imported set chosen, its listing shown and its first row selected.
template <typename Row>
void showSampleListing(SoundBrowsePage& page, engine::EngineSession::Browse<Row> browse) {
    auto* sources = page.findChild<QComboBox*>(page.kind() == SoundBrowsePage::Kind::Programs
                                                   ? QStringLiteral("ProgramsSourceCombo")
                                                   : QStringLiteral("CombisSourceCombo"));
    {
        // The engine does not know the sample set: choosing it must not ask for its listing.
        const QSignalBlocker quiet(sources);
        page.chooseSource(1);
    }
    page.showListing(picture_samples::sampleSource(), std::move(browse));
    auto* list = page.findChild<QListView*>(page.kind() == SoundBrowsePage::Kind::Programs ? QStringLiteral("ProgramsList")
                                                                                           : QStringLiteral("CombisList"));
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
}

}  // namespace

QWidget* mainWindowPicture(const Ready& ready) { return startedWindow(ready); }

QWidget* sourcesPicture(const Ready& ready) {
    return startedWindow(ready, [](MainWindow& window, MainWindowFlows& flows) {
        showSampleSets(flows);
        window.showPage(QStringLiteral("sources"));
    });
}

QWidget* programsPicture(const Ready& ready) {
    return startedWindow(ready, [](MainWindow& window, MainWindowFlows& flows) {
        flows.sets().showPackages(picture_samples::samplePackages());
        showSampleListing(flows.programsPage(), picture_samples::sampleProgramListing());
        window.showPage(QStringLiteral("programs"));
    });
}

QWidget* combisPicture(const Ready& ready) {
    return startedWindow(ready, [](MainWindow& window, MainWindowFlows& flows) {
        flows.sets().showPackages(picture_samples::samplePackages());
        showSampleListing(flows.combisPage(), picture_samples::sampleCombiListing());
        window.showPage(QStringLiteral("combis"));
    });
}

QWidget* importProgressPicture(const Ready& ready) {
    return startedWindow(ready, [](MainWindow& window, MainWindowFlows& flows) {
        showSampleSets(flows);
        window.showPage(QStringLiteral("sources"));
        // What the import flow shows for one snapshot of the engine's progress file.
        engine::OperationProgress::Snapshot snapshot;
        snapshot.active = true;
        snapshot.phase = QString::fromUtf8("Fingerprinting files…");
        snapshot.percent = 62;
        snapshot.detail = QStringLiteral("LIVE_2024_000_002.KSF");
        snapshot.elapsedSeconds = 14;
        window.showBusy(ImportFlow::progressTitle(snapshot), ImportFlow::progressDetail(snapshot));
        window.setBusyProgress(snapshot.percent);
    });
}

namespace {

// A set as the keyboard saves it, its Set List "Live" playing the first twelve of its Programs.
QString builderPictureSet(const QString& parent) {
    namespace testkit = quorvex::testkit;
    const std::vector<std::string> names = {"Velvet Grand", "Bright Stage",  "Warm Choir", "Tine EP",
                                            "Analog Brass", "Glass Pad",     "Deep Bass",  "Dusty Organ",
                                            "Silk Strings", "Saw Lead",      "Soft Flute", "Rain Pad"};
    testkit::PcgFixture set(testkit::PcgModel::Duderu);
    auto& bank = set.program_bank(testkit::PcgIdentity::internal(0)).count(128).names(names);
    for (std::size_t slot = names.size(); slot < 128; ++slot)
        bank.object(slot, testkit::pcg_init_program_record(testkit::PcgModel::Duderu));
    auto& lists = set.sbk1(1).list_name(0, "Live");
    for (std::size_t slot = 0; slot < names.size(); ++slot)
        lists.slot(0, slot, {.name = names[slot], .color = int(slot % 16), .bank = 0, .patch = int(slot)});
    set.sdb1(1).list_name(0, "Live");
    const QString folder = QDir(parent).filePath(QStringLiteral("LIVE 2024"));
    set.write(QDir(folder).filePath(QStringLiteral("LIVE2024.PCG")).toStdString());
    return folder;
}

struct BuilderPictureSets : QObject {
    using QObject::QObject;
    PictureFolder folder;
};

QCoro::Task<> builderPictureFill(QPointer<MainWindow> window, Ready ready) {
    try {
        engine::EngineSession* session = window ? window->session() : nullptr;
        if (!session) throw std::runtime_error("the engine did not start");
        auto* sets = new BuilderPictureSets(window);
        const engine::Json reply = co_await session->client().callAsync(
            QStringLiteral("donor.import"), engine::JsonArgs::of("path", builderPictureSet(sets->folder.path())),
            std::chrono::hours(1));
        co_await session->client().callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
        const std::string id = reply.at("packageId").get<std::string>();
        for (int slot = 0; slot < 6; ++slot) {
            co_await session->client().callAsync(
                QStringLiteral("plexa.place"),
                engine::JsonArgs::of("packageId", id, "setListIndex", 0, "slotIndex", slot, "targetSlot", slot * 2,
                                     "targetSetList", "000"),
                std::chrono::minutes(10));
        }
        co_await session->client().callAsync(QStringLiteral("plexa.rename"),
                                             engine::JsonArgs::of("targetSetList", "000", "name", "Main Gig"));
        if (!window) co_return;
        auto* page = qobject_cast<BuilderView*>(window->builderView());
        if (!page) throw std::runtime_error("the window has no Set Lists page");
        co_await window->initializeBuilderAsync();
        if (!window) co_return;
        window->showPage(QStringLiteral("builder"));
        // The page reads the chosen set's Set Lists on its own; one more round trip has them shown.
        co_await session->client().callAsync(QStringLiteral("plexa.setlists"));
        if (!window) co_return;
        if (page->sourceSlots().size() < 12) throw std::runtime_error("the page did not show the set's Set List");
        // A source slot armed and a target slot chosen, as the user leaves them.
        page->selection().selectSource(page->sourceSlots().value(6));
        page->selection().selectTarget(page->targetSlots().value(4));
        QTimer::singleShot(0, window, [window, ready] {
            if (window) ready(window);
        });
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "The Set Lists picture failed: %s\n", failure.what());
        if (window) QApplication::exit(3);
    }
}

}  // namespace

QWidget* builderPicture(const Ready& ready) {
    auto* holder = new QObject;
    usePictureDataFolder(holder);
    MainWindow* window = MainWindowFlows::createWindow().release();
    holder->setParent(window);
    window->resize(MainWindow::kBaseWidth, MainWindow::kBaseHeight);
    QObject::connect(window, &MainWindow::startupFinished, window, [window, ready] {
        shell::detach(QStringLiteral("Builder.Picture"), builderPictureFill(window, ready));
    });
    return window;
}

QWidget* crashOfferPicture(const Ready& ready) {
    auto* holder = new QObject;
    const QString dataFolder = usePictureDataFolder(holder);
    try {
        const QString crash = QDir(dataFolder).filePath(QString::fromLatin1(shell::CrashReporter::kCrashFolder));
        quorvex::write_whole(quorvex::open_named_folder(crash.toStdString(), {.make = true}),
                             "PlexaStudio-crash-20261218-101522.psdiag", quorvex::ByteView(std::string_view(shell::CrashReporter::kMagic)));
    } catch (const std::exception&) {
        // Without the bundle no offer comes, and the picture ends with its own code (3).
    }
    auto* catcher = new CrashOfferCatcher(ready);
    catcher->setPrevious(shell::DialogService::install(std::unique_ptr<shell::DialogService>(catcher)));
    MainWindow* window = MainWindowFlows::createWindow().release();
    holder->setParent(window);
    window->resize(MainWindow::kBaseWidth, MainWindow::kBaseHeight);
    QObject::connect(window, &MainWindow::startupFinished, window, [catcher] {
        if (!catcher->offered) QApplication::exit(3);
    });
    return window;
}

// ---- Start, Checks and Settings ----------------------------------------------------------------

namespace {

// A set the NAUTILUS saved, of four Programs.
QString startPictureNautilusSet(const QString& parent) {
    namespace testkit = quorvex::testkit;
    testkit::PcgFixture set(testkit::PcgModel::Nautilus);
    set.program_bank(testkit::PcgIdentity::internal(0)).count(4).names({"Stage Grand", "Air Pad", "Sub Bass", "Lead"});
    const QString folder = QDir(parent).filePath(QStringLiteral("NAUT STAGE"));
    set.write(QDir(folder).filePath(QStringLiteral("NAUTSTAGE.PCG")).toStdString());
    return folder;
}

QCoro::Task<std::string> pagesPictureImport(engine::EngineSession* session, QString folder) {
    const engine::Json reply = co_await session->client().callAsync(
        QStringLiteral("donor.import"), engine::JsonArgs::of("path", folder), std::chrono::hours(1));
    co_return reply.at("packageId").get<std::string>();
}

void pagesPictureFailed(QPointer<MainWindow> window, const char* page, const std::exception& failure) {
    std::fprintf(stderr, "The %s picture failed: %s\n", page, failure.what());
    if (window) QApplication::exit(3);
}

void pagesPictureReady(QPointer<MainWindow> window, const Ready& ready, const QString& page) {
    window->showPage(page);
    QTimer::singleShot(0, window, [window, ready] {
        if (window) ready(window);
    });
}

QCoro::Task<> startPictureFill(QPointer<MainWindow> window, Ready ready) {
    try {
        engine::EngineSession* session = window ? window->session() : nullptr;
        if (!session) throw std::runtime_error("the engine did not start");
        auto* sets = new BuilderPictureSets(window);
        const std::string own = co_await pagesPictureImport(session, builderPictureSet(sets->folder.path()));
        co_await pagesPictureImport(session, startPictureNautilusSet(sets->folder.path()));
        co_await session->client().callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
        co_await session->client().callAsync(QStringLiteral("plexa.set_build_mode"),
                                             engine::JsonArgs::of("mode", "add", "packageId", own, "samples", "link"));
        if (!window) co_return;
        co_await window->refreshPackagesAsync();
        if (!window) co_return;
        pagesPictureReady(window, ready, QStringLiteral("start"));
    } catch (const std::exception& failure) {
        pagesPictureFailed(window, "start", failure);
    }
}

QCoro::Task<> checksPictureFill(QPointer<MainWindow> window, Ready ready) {
    try {
        engine::EngineSession* session = window ? window->session() : nullptr;
        if (!session) throw std::runtime_error("the engine did not start");
        auto* sets = new BuilderPictureSets(window);
        const std::string id = co_await pagesPictureImport(session, builderPictureSet(sets->folder.path()));
        co_await session->client().callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
        for (int slot = 0; slot < 6; ++slot) {
            co_await session->client().callAsync(
                QStringLiteral("plexa.place"),
                engine::JsonArgs::of("packageId", id, "setListIndex", 0, "slotIndex", slot, "targetSlot", slot * 2,
                                     "targetSetList", "000"),
                std::chrono::minutes(10));
        }
        if (!window) co_return;
        // The placements were asked past the window, which names the next Undo step a moment
        // after the engine's answers. That naming is a change of the set, which runs the checks
        // shown again: let it come first, so the picture's run is the last.
        auto* undo = window->menuBar()->findChild<QAction*>(QStringLiteral("Undo"));
        for (int tries = 0; undo && undo->text() == QLatin1String("Undo") && tries < 1500; ++tries) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (!window) co_return;
        }
        auto* page = qobject_cast<ValidationView*>(window->validationView());
        if (!page) throw std::runtime_error("the window has no Checks page");
        window->showPage(QStringLiteral("validation"));
        co_await page->runAsync();
        if (!window) co_return;
        if (page->rows().empty()) throw std::runtime_error("the checks found nothing to show");
        pagesPictureReady(window, ready, QStringLiteral("validation"));
    } catch (const std::exception& failure) {
        pagesPictureFailed(window, "checks", failure);
    }
}

// The checks picture's window, its engine killed once the checks have run, shown once the window
// has said so.
QCoro::Task<> engineStoppedPictureFill(QPointer<MainWindow> window, Ready ready) {
    const Ready killThenReady = [ready](QWidget* shown) {
        auto* stopped = qobject_cast<MainWindow*>(shown);
        if (!stopped || !stopped->session()) return QApplication::exit(3);
        QObject::connect(stopped, &MainWindow::engineStopped, stopped, [stopped, ready] {
            QTimer::singleShot(0, stopped, [stopped, ready] { ready(stopped); });
        }, Qt::SingleShotConnection);
        ::kill(static_cast<pid_t>(stopped->session()->client().processId()), SIGKILL);
    };
    co_await checksPictureFill(window, killThenReady);
}

QCoro::Task<> settingsPictureFill(QPointer<MainWindow> window, Ready ready) {
    try {
        if (!window || !window->session()) throw std::runtime_error("the engine did not start");
        co_await window->initializeSettingsAsync();
        if (!window) co_return;
        // The navigation offers no Settings entry: the page is put in front as choosing it would.
        QWidget* page = window->page(QStringLiteral("settings"));
        auto* content = window->findChild<QStackedWidget*>(QStringLiteral("Content"));
        if (!page || !content) throw std::runtime_error("the window has no settings page");
        content->setCurrentWidget(page->parentWidget());
        QTimer::singleShot(0, window, [window, ready] {
            if (window) ready(window);
        });
    } catch (const std::exception& failure) {
        pagesPictureFailed(window, "settings", failure);
    }
}

// A window on a fresh data folder at its design size, filled by `fill` once start-up has ended.
QWidget* pagesPictureWindow(const Ready& ready, QCoro::Task<> (*fill)(QPointer<MainWindow>, Ready), const char* context) {
    auto* holder = new QObject;
    usePictureDataFolder(holder);
    MainWindow* window = MainWindowFlows::createWindow().release();
    holder->setParent(window);
    window->resize(MainWindow::kBaseWidth, MainWindow::kBaseHeight);
    const QString name = QString::fromLatin1(context);
    QObject::connect(window, &MainWindow::startupFinished, window, [window, ready, fill, name] {
        shell::detach(name, fill(window, ready));
    });
    return window;
}

}  // namespace

QWidget* startPicture(const Ready& ready) { return pagesPictureWindow(ready, startPictureFill, "Start.Picture"); }
QWidget* checksPicture(const Ready& ready) { return pagesPictureWindow(ready, checksPictureFill, "Checks.Picture"); }
QWidget* settingsPicture(const Ready& ready) { return pagesPictureWindow(ready, settingsPictureFill, "Settings.Picture"); }
QWidget* engineStoppedPicture(const Ready& ready) {
    return pagesPictureWindow(ready, engineStoppedPictureFill, "EngineStopped.Picture");
}

}  // namespace plexa::views::main_window_pictures
