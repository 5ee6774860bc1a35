// The window as the app makes it: the flows and pages wired to its commands, against the real
// engine.
#include "Views/SetLists/builder_view.hpp"
#include "Views/MainWindow/main_window_flows.hpp"

#include "Views/Import/import_flow.hpp"
#include "Views/Common/page_heading.hpp"
#include "Views/Pages/multisamples_view.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/MainWindow/project_files_flow.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

namespace plexa::views {
namespace main_window_flows_test {

using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;
using main_window_test_support::DataFolderScope;
using main_window_test_support::startAndWait;

// The window as the app makes it, started on a fresh data folder, and a set folder to import.
struct StartedWindow {
    DataFolderScope data;
    ScriptedFlowDialogsScope scripted;
    QTemporaryDir sets;
    quorvex::testkit::SetFolder set = quorvex::testkit::piano_set_folder(
        std::filesystem::path(sets.path().toStdString()), "LIVE",
        flow_test_support::flowTestPcg(quorvex::testkit::PcgModel::Nautilus, {"Keys", "Pad"}));
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    MainWindowFlows* flows = MainWindowFlows::of(*window);

    bool started() { return startAndWait(*window) && window->session() != nullptr; }
};

TEST(MainWindowFlows, AnImportFromTheWindowFillsItsPagesAndItsUndoReachesTheEngine) {
    StartedWindow rig;
    ASSERT_TRUE(rig.started());
    ASSERT_NE(rig.flows, nullptr);
    EXPECT_EQ(rig.window->statusText(), "No set imported.");

    rig.scripted.dialogs->answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton("Not now"),
                                     pressButton("OK")};
    rig.scripted.dialogs->picks = {QString::fromStdString(rig.set.root.string())};
    Q_EMIT rig.window->importRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.flows->import().isImporting(); }, 5000) || !rig.flows->sets().packages().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flows->import().isImporting() && !rig.window->isBusy(); }, 60000));
    ASSERT_EQ(rig.flows->sets().packages().size(), 1u);
    EXPECT_TRUE(rig.window->statusText().startsWith("Imported 'LIVE'")) << rig.window->statusText().toStdString();
    // The Sets page lists it and both browse pages offer it as a source.
    auto* list = rig.window->findChild<QAbstractItemView*>(QStringLiteral("PackagesList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), 1);
    for (const char* name : {"ProgramsSourceCombo", "CombisSourceCombo"}) {
        auto* sources = rig.window->findChild<QComboBox*>(QLatin1String(name));
        ASSERT_NE(sources, nullptr) << name;
        EXPECT_GE(sources->findText(QStringLiteral("LIVE"), Qt::MatchContains), 0) << name;
    }

    // Undo from the window's command goes through the project flow to the engine.
    const QString before = rig.window->statusText();
    Q_EMIT rig.window->undoRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window->statusText() != before && !rig.flows->project().isRunning(); }, 30000));
    EXPECT_TRUE(rig.window->statusText().startsWith("Undid") || rig.window->statusText() == "Nothing to undo.")
        << rig.window->statusText().toStdString();
    EXPECT_TRUE(rig.scripted.dialogs->answers.empty());
}

// Closing while an import, a save or an undo runs asks first; "Keep working" is the default.
TEST(MainWindowFlows, ClosingWhileWorkRunsAsksFirst) {
    DataFolderScope data;
    qputenv("PLEXA_ENGINE", QByteArray("/nonexistent/engine_host"));
    main_window_test_support::DialogsScope dialogs;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(startAndWait(*window));
    // The start failure's dialog came first.
    const qsizetype started = dialogs.dialogs->titles.size();
    bool running = true;
    window->setWorkRunning([&running] { return running; });

    dialogs.dialogs->answer = shell::Dialog::Secondary;
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.dialogs->titles.size() == started + 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.dialogs->titles.last(), "Plexa Studio is still working");
    EXPECT_EQ(dialogs.dialogs->defaultButton, "Keep working");

    dialogs.dialogs->answer = shell::Dialog::Primary;
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(dialogs.dialogs->titles.size(), started + 2);

    running = false;  // nothing running: no question
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.dialogs->titles.size(), started + 2);
}

// Closing during an import ends the engine gently: the import under way still finishes and is
// kept in the data folder.
TEST(MainWindowFlows, ClosingLetsTheRequestUnderWayFinish) {
    StartedWindow rig;
    ASSERT_TRUE(rig.started());
    const qint64 group = rig.window->session()->client().processId();

    // What the flow may still ask once the engine has answered is answered as by its close button.
    rig.scripted.dialogs->answers = {pressButton(QString::fromUtf8("Choose a folder…")),
                                     [](QDialog& dialog) { dialog.reject(); }, [](QDialog& dialog) { dialog.reject(); }};
    rig.scripted.dialogs->picks = {QString::fromStdString(rig.set.root.string())};
    Q_EMIT rig.window->importRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.flows->import().isImporting(); }, 5000));
    // The request is with the engine; the question before closing is not this test's (above).
    rig.window->setWorkRunning([] { return false; });
    // The windows opened beside it are told to close while the engine still runs, and told when
    // the engine has gone.
    std::vector<std::pair<std::string, bool>> told;
    const auto tell = [&](const char* what) { told.emplace_back(what, rig.window->session()->client().isDisposed()); };
    QObject::connect(rig.window.get(), &MainWindow::closingWindowsBeside, [&] { tell("closing"); });
    QObject::connect(rig.window.get(), &MainWindow::engineEndedAtClose, [&] { tell("ended"); });
    rig.window->close();
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_TRUE(rig.window->session()->client().isDisposed());
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{"closing", false}, {"ended", true}}));
    EXPECT_TRUE(QTest::qWaitFor([group] { return ::kill(-static_cast<pid_t>(group), 0) != 0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flows->import().isImporting(); }, 30000));
    rig.window.reset();

    auto again = plexa::testing::await(engine::EngineSession::startAsync(nullptr, rig.data.dataFolder()));
    const auto listed = plexa::testing::await(again->listDonorsAsync());
    again->client().dispose();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().name, "LIVE");
}

// A set kept in a project file: the window's title names it from the start.
TEST(MainWindowFlows, TheTitleNamesTheProjectFileFromTheStart) {
    DataFolderScope data;
    ScriptedFlowDialogsScope scripted;
    QTemporaryDir files;
    {
        auto engine = plexa::testing::await(engine::EngineSession::startAsync(nullptr, data.dataFolder()));
        plexa::testing::await(engine->client().callAsync(
            QStringLiteral("plexa.save_as"), engine::JsonArgs::of("path", QDir(files.path()).filePath("Spring Tour.psproj"))));
        engine->client().end();
    }
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(startAndWait(*window));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Spring Tour — Plexa Studio"));
}

// Quitting asks nothing, as the engine keeps the work: the next start says that unsaved work came
// back, and where it is not saved yet; saved work is said as before.
TEST(MainWindowFlows, TheStartAfterAQuitWithUnsavedWorkSaysItIsBack) {
    struct Case {
        const char* name;
        bool saveAs;
        bool changeAfter;
        QString status;
    };
    const QString listed = QStringLiteral("No set imported.");
    const std::vector<Case> cases{
        {"a new set never saved", false, true,
         listed + QStringLiteral(" Your set is back as you left it; it is not saved in a project file yet (File > Save Project).")},
        {"a change after Save As", true, true,
         listed + QStringLiteral(" Your changes are back as you left them; they are not saved in Spring Tour.psproj yet "
                                 "(File > Save Project).")},
        {"saved with nothing after", true, false, listed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolderScope data;
        ScriptedFlowDialogsScope scripted;
        QTemporaryDir files;
        {
            auto engine = plexa::testing::await(engine::EngineSession::startAsync(nullptr, data.dataFolder()));
            if (c.saveAs)
                plexa::testing::await(engine->client().callAsync(
                    QStringLiteral("plexa.save_as"),
                    engine::JsonArgs::of("path", QDir(files.path()).filePath("Spring Tour.psproj"))));
            if (c.changeAfter)
                plexa::testing::await(
                    engine->client().callAsync("plexa.rename", engine::JsonArgs::of("targetSetList", "000", "name", "Opening")));
            const engine::Json state = plexa::testing::await(engine->client().callAsync(QStringLiteral("plexa.project_file")));
            ASSERT_EQ(state.at("unsavedChanges"), c.changeAfter);
            engine->client().end();
        }
        std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
        ASSERT_TRUE(startAndWait(*window));
        EXPECT_EQ(window->statusText(), c.status);
    }
}

class CountingMultisamplesPage : public MultisamplesView {
public:
    int loads = 0;
    QCoro::Task<> initializeAsync(engine::EngineSession*) override {
        ++loads;
        co_return;
    }
};

class CountingBuilderPage : public BuilderView {
public:
    int loads = 0;
    QCoro::Task<> initializeAsync(engine::EngineSession* session) override {
        ++loads;
        co_await BuilderView::initializeAsync(session);
    }
};

// A change of the imported sets reloads the Set Lists or Multisamples page while it shows, and
// leaves the other to load when it is next shown.
TEST(MainWindowFlows, AChangeOfTheImportedSetsReloadsTheShowingPageAndMarksTheOther) {
    DataFolderScope data;
    main_window_test_support::DialogsScope dialogs;
    MainWindowPages pages;
    auto* multisamples = new CountingMultisamplesPage;
    auto* builder = new CountingBuilderPage;
    pages.multisamples = multisamples;
    pages.builder = builder;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow(pages);
    ASSERT_TRUE(startAndWait(*window));
    ImportedSetsFlow& sets = MainWindowFlows::of(*window)->sets();

    window->showPage("multisamples");
    EXPECT_EQ(multisamples->loads, 1);
    plexa::testing::await(sets.afterLibrariesChangedAsync());
    EXPECT_EQ(multisamples->loads, 2);
    EXPECT_EQ(builder->loads, 0);

    window->showPage("builder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isBusy(); }, 30000));
    EXPECT_EQ(builder->loads, 1);
    plexa::testing::await(sets.afterLibrariesChangedAsync());
    EXPECT_EQ(builder->loads, 2);
    EXPECT_EQ(multisamples->loads, 2);
    window->showPage("multisamples");
    EXPECT_EQ(multisamples->loads, 3);
}

}  // namespace main_window_flows_test
}  // namespace plexa::views
