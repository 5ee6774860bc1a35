// The window as the app makes it: the flows and pages wired to its commands, against the real
// engine.
#include "Views/main_window_flows.hpp"

#include "Views/import_flow.hpp"
#include "Views/main_window_stand_ins.hpp"
#include "Views/imported_sets_flow.hpp"
#include "Views/project_files_flow.hpp"
#include "flow_test_support.hpp"
#include "main_window_test_support.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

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
    ScriptedFlowDialogsScope& scripted = rig.scripted;
    const quorvex::testkit::SetFolder& set = rig.set;
    std::unique_ptr<MainWindow>& window = rig.window;
    MainWindowFlows* flows = rig.flows;
    ASSERT_NE(flows, nullptr);
    EXPECT_EQ(window->statusText(), "0 set(s) imported.");

    scripted.dialogs->answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton("Not now"),
                                 pressButton("OK")};
    scripted.dialogs->picks = {QString::fromStdString(set.root.string())};
    emit window->importRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows->import().isImporting(); }, 5000) || !flows->sets().packages().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows->import().isImporting() && !window->isBusy(); }, 60000));
    ASSERT_EQ(flows->sets().packages().size(), 1u);
    EXPECT_TRUE(window->statusText().startsWith("Imported 'LIVE'")) << window->statusText().toStdString();
    // The Sets page lists it and both browse pages offer it as a source.
    auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("PackagesList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), 1);
    for (const char* name : {"ProgramsSourceCombo", "CombisSourceCombo"}) {
        auto* sources = window->findChild<QComboBox*>(QLatin1String(name));
        ASSERT_NE(sources, nullptr) << name;
        EXPECT_GE(sources->findText(QStringLiteral("LIVE"), Qt::MatchContains), 0) << name;
    }

    // Undo from the window's command goes through the project flow to the engine.
    const QString before = window->statusText();
    emit window->undoRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText() != before && !flows->project().isRunning(); }, 30000));
    EXPECT_TRUE(window->statusText().startsWith("Undid") || window->statusText() == "Nothing to undo.")
        << window->statusText().toStdString();
    EXPECT_TRUE(scripted.dialogs->answers.empty());
}

// Closing while an import, a save or an undo runs asks first; "Keep working" is the default.
TEST(MainWindowFlows, ClosingWhileWorkRunsAsksFirst) {
    DataFolderScope data;
    qputenv("PLEXA_ENGINE", QByteArray("/nonexistent/engine_host"));
    main_window_test_support::DialogsScope dialogs;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(startAndWait(*window));
    bool running = true;
    window->setWorkRunning([&running] { return running; });

    dialogs.dialogs->answer = app::Dialog::Secondary;
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.dialogs->titles.size() == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.dialogs->titles.front(), "Plexa Studio is still working");
    EXPECT_EQ(dialogs.dialogs->defaultButton, "Keep working");

    dialogs.dialogs->answer = app::Dialog::Primary;
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(dialogs.dialogs->titles.size(), 2);

    running = false;  // nothing running: no question
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.dialogs->titles.size(), 2);
}

// Closing during an import ends the engine gently: the import under way still finishes and is
// kept in the data folder.
TEST(MainWindowFlows, ClosingLetsTheRequestUnderWayFinish) {
    StartedWindow rig;
    ASSERT_TRUE(rig.started());
    ScriptedFlowDialogsScope& scripted = rig.scripted;
    const quorvex::testkit::SetFolder& set = rig.set;
    std::unique_ptr<MainWindow>& window = rig.window;
    MainWindowFlows* flows = rig.flows;
    const qint64 group = window->session()->client().processId();

    // What the flow may still ask once the engine has answered is answered as by its close button.
    scripted.dialogs->answers = {pressButton(QString::fromUtf8("Choose a folder…")),
                                 [](QDialog& dialog) { dialog.reject(); }, [](QDialog& dialog) { dialog.reject(); }};
    scripted.dialogs->picks = {QString::fromStdString(set.root.string())};
    emit window->importRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows->import().isImporting(); }, 5000));
    // The request is with the engine; the question before closing is not this test's (above).
    window->setWorkRunning([] { return false; });
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->session()->client().isDisposed());
    EXPECT_TRUE(QTest::qWaitFor([group] { return ::kill(-static_cast<pid_t>(group), 0) != 0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows->import().isImporting(); }, 30000));
    window.reset();

    auto again = plexa::testing::await(engine::EngineSession::startAsync(nullptr, rig.data.dataFolder()));
    const auto listed = plexa::testing::await(again->listDonorsAsync());
    again->client().dispose();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().name, "LIVE");
}

class CountingMultisamplesPage : public MultisamplesStandIn {
public:
    int loads = 0;
    QCoro::Task<> initializeAsync(engine::EngineSession*) override {
        ++loads;
        co_return;
    }
};

class CountingBuilderPage : public BuilderStandIn {
public:
    int loads = 0;
    QCoro::Task<> initializeAsync(engine::EngineSession* session) override {
        ++loads;
        co_await BuilderStandIn::initializeAsync(session);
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
