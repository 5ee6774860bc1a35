// The window as the app makes it: the flows and pages wired to its commands, against the real
// engine.
#include "Views/main_window_flows.hpp"

#include "Views/import_flow.hpp"
#include "Views/imported_sets_flow.hpp"
#include "Views/project_files_flow.hpp"
#include "flow_test_support.hpp"
#include "main_window_test_support.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace main_window_flows_test {

using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;
using main_window_test_support::DataFolderScope;
using main_window_test_support::startAndWait;

TEST(MainWindowFlows, AnImportFromTheWindowFillsItsPagesAndItsUndoReachesTheEngine) {
    DataFolderScope data;
    ScriptedFlowDialogsScope scripted;
    QTemporaryDir sets;
    const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(sets.path().toStdString()), "LIVE",
                                                        flow_test_support::flowTestPcg(quorvex::testkit::PcgModel::Nautilus,
                                                                                       {"Keys", "Pad"}));
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(startAndWait(*window));
    ASSERT_NE(window->session(), nullptr);
    MainWindowFlows* flows = MainWindowFlows::of(*window);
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

}  // namespace main_window_flows_test
}  // namespace plexa::views
