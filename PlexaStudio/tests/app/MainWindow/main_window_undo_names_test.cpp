// The Edit menu's Undo and Redo over the real engine, as the app wires them: after a change in
// Duplicates and unused sounds, in Edit my set and on a page of the main window, each in turn,
// the menu names the engine's next step; Ctrl+Z then takes back what it named, and the menu names
// the next one.
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "Views/Cleanup/tidy_panel_kit.hpp"
#include "Views/EditMySet/edit_my_set_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/fixtures/tidy_set_fixture.hpp"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace main_window_undo_names_test {

using engine::Json;
using plexa::testing::await;

QString menuItem(MainWindow& window, const QString& name) {
    for (QAction* action : window.menuBar()->findChildren<QAction*>())
        if (action->objectName() == name) return action->text();
    return "no item " + name;
}

// The engine's own words for the next undo, as the menu shows them.
QString engineNextUndo(engine::EngineClient& client) {
    const Json state = await(client.callAsync("plexa.project_file"));
    QString label = state["nextUndo"].is_string() ? QString::fromStdString(state["nextUndo"].get<std::string>()) : QString();
    if (label.endsWith('.')) label.chop(1);
    return label.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo: ") + label;
}

TEST(MainWindowUndoNames, TheMenuNamesTheNextStepAfterAChangeInEachWindowAndCtrlZTakesItBack) {
    main_window_test_support::DataFolderScope data;
    flow_test_support::ScriptedFlowDialogsScope scripted;
    QTemporaryDir folder;
    const std::filesystem::path sets(folder.path().toStdString());
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    MainWindowFlows* flows = MainWindowFlows::of(*window);
    ASSERT_TRUE(main_window_test_support::startAndWait(*window) && window->session());
    auto& client = window->session()->client();
    const auto import = [&](const quorvex::testkit::SetFolder& set) {
        const Json imported = await(client.callAsync(
            "donor.import", engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::minutes(10)));
        return QString::fromStdString(imported.at("packageId").get<std::string>());
    };
    const QString tidyId = import(quorvex::testkit::piano_set_folder(sets, "SUMMER", quorvex::testkit::tidy_sample_pcg()));
    const QString liveId = import(quorvex::testkit::piano_set_folder(sets, "LIVE_2024", flow_test_support::flowTestEditablePcg()));
    await(client.callAsync("plexa.set_device", engine::JsonArgs::of("device", "duderu")));
    await(flows->sets().refreshPackagesAsync());
    const auto menuSays = [&](const QString& expected) {
        return QTest::qWaitFor([&] { return menuItem(*window, "Undo") == expected; }, 20000);
    };

    // In Duplicates and unused sounds of SUMMER: an unused sound set to Init.
    CleanupFlow& cleanup = flows->cleanup();
    await(cleanup.cleanupAsync(tidyId, QStringLiteral("SUMMER")));
    QPointer<CleanupWindow> duplicates = cleanup.openWindow();
    ASSERT_TRUE(duplicates);
    TidyPanel* tidy = duplicates->tidyPanel();
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return duplicates && !duplicates->isLoading() && !tidy->isBusy(); }, 60000);
    };
    ASSERT_TRUE(settled());
    tidy_kit::CheckLinesModel* candidates = tidy->candidateLines();
    for (int row = 0; row < candidates->rowCount(); ++row)
        if (candidates->index(row, 0).data().toString().contains("User Zero")) candidates->setTicked(row, true);
    for (QPushButton* button : duplicates->findChildren<QPushButton*>())
        if (button->text() == "Set ticked to Init") button->click();
    ASSERT_TRUE(settled());
    const QString tidyStep = engineNextUndo(client);
    EXPECT_TRUE(tidyStep.contains("SUMMER")) << tidyStep.toStdString();
    EXPECT_TRUE(menuSays(tidyStep)) << menuItem(*window, "Undo").toStdString();
    duplicates->close();

    // In Edit my set of LIVE_2024: a Set List renamed, as its window asks it.
    await(client.callAsync("donor.edit_open", engine::JsonArgs::of("packageId", liveId)));
    const Json op = Json::object({{"type", "setListRename"}, {"list", 0}, {"name", "Encore"}});
    ASSERT_TRUE(await(client.callAsync("donor.edit_apply", engine::JsonArgs::of("packageId", liveId, "op", op)))
                    .value("applied", false));
    const QString editStep = engineNextUndo(client);
    EXPECT_NE(editStep, tidyStep);
    EXPECT_TRUE(menuSays(editStep)) << menuItem(*window, "Undo").toStdString();

    // On the Set Lists page of the main window: the new set's first list renamed.
    await(client.callAsync("plexa.rename", engine::JsonArgs::of("targetSetList", "000", "name", "Gig")));
    EXPECT_TRUE(menuSays("Undo: Renamed Set List 000 to 'Gig'")) << menuItem(*window, "Undo").toStdString();

    // Ctrl+Z takes back what the menu named, each time; the menu then names the next step.
    struct Step {
        QString named;
        QString next;
    };
    const Step steps[] = {{"Undo: Renamed Set List 000 to 'Gig'", editStep}, {editStep, tidyStep}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.named.toStdString());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText().startsWith("Undid: "); }, 20000))
            << window->statusText().toStdString();
        EXPECT_TRUE(window->statusText().startsWith("Undid: " + step.named.mid(6))) << window->statusText().toStdString();
        EXPECT_TRUE(menuSays(step.next)) << menuItem(*window, "Undo").toStdString();
        EXPECT_EQ(menuItem(*window, "Redo"), "Redo: " + step.named.mid(6));
        flows->editMySet().closeWindow();
        window->setStatusText({});
    }
}

// A Set List renamed in its name box, the box still in focus: the box has no step of its own left,
// so the Edit menu names the rename and takes it back; while the user types, the box's own typing
// is what Undo takes back.
TEST(MainWindowUndoNames, RightAfterARenameInItsBoxTheMenuNamesAndTakesBackTheRename) {
    main_window_test_support::DataFolderScope data;
    flow_test_support::ScriptedFlowDialogsScope scripted;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(main_window_test_support::startAndWait(*window) && window->session());
    window->showPage(QStringLiteral("builder"));
    auto* box = window->findChild<QLineEdit*>(QStringLiteral("TargetNameBox"));
    auto* edit = window->menuBar()->findChild<QMenu*>(QStringLiteral("EditMenu"));
    QAction* undo = nullptr;
    for (QAction* action : window->menuBar()->findChildren<QAction*>())
        if (action->objectName() == "Undo") undo = action;
    ASSERT_TRUE(box && edit && undo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isEnabled() && !box->text().isEmpty(); }, 20000));
    const QString before = box->text();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 5000));
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("Gig"));
    // Typing: the box's own step.
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(undo->text(), "Undo");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText() == "Renamed Set List 000 to 'Gig'."; }, 20000))
        << window->statusText().toStdString();
    ASSERT_TRUE(box->hasFocus());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Q_EMIT edit->aboutToShow();
            return undo->text() == "Undo: Renamed Set List 000 to 'Gig'";
        },
        20000))
        << undo->text().toStdString();
    undo->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText().startsWith("Undid: Renamed Set List 000"); }, 20000))
        << window->statusText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->text() == before; }, 20000)) << box->text().toStdString();

    // Ctrl+Z in the box does the same once the box has no typing of its own to take back.
    window->setStatusText({});
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("Encore"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText() == "Renamed Set List 000 to 'Encore'."; }, 20000))
        << window->statusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->text() == "Encore" && !box->isUndoAvailable(); }, 20000));
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText().startsWith("Undid: Renamed Set List 000"); }, 20000))
        << window->statusText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->text() == before; }, 20000)) << box->text().toStdString();
}

}  // namespace main_window_undo_names_test
}  // namespace plexa::views
