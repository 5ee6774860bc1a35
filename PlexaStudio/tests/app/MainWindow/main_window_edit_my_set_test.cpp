// The row command "Edit my set…" of the Sets page, as the app wires it, against the real engine:
// it opens the set in its own window, a second press brings that window back, and the main
// window's own closing of it leaves the set open for editing in the engine.
#include "Views/EditMySet/edit_my_set_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Pages/sets_page.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace main_window_edit_my_set_test {

// The app's window over the real engine, the set LIVE imported for a DUDERU and listed.
struct LiveWindow {
    main_window_test_support::DataFolderScope data;
    flow_test_support::ScriptedFlowDialogsScope scripted;
    QTemporaryDir sets;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    MainWindowFlows* flows = MainWindowFlows::of(*window);
    QString id;
    bool ready = false;

    LiveWindow() {
        const auto set =
            quorvex::testkit::piano_set_folder(std::filesystem::path(sets.path().toStdString()), "LIVE", flow_test_support::flowTestEditablePcg());
        if (!main_window_test_support::startAndWait(*window) || !window->session()) return;
        auto& client = window->session()->client();
        const auto imported = plexa::testing::await(client.callAsync(
            "donor.import", engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::minutes(10)));
        plexa::testing::await(client.callAsync("plexa.set_device", engine::JsonArgs::of("device", "duderu")));
        plexa::testing::await(flows->sets().refreshPackagesAsync());
        id = QString::fromStdString(imported.at("packageId").get<std::string>());
        ready = true;
    }
};

TEST(MainWindowEditMySet, TheRowCommandOpensTheSetInItsOwnWindowOnce) {
    LiveWindow live;
    ASSERT_TRUE(live.ready);
    std::unique_ptr<MainWindow>& window = live.window;
    MainWindowFlows* flows = live.flows;
    flow_test_support::ScriptedFlowDialogsScope& scripted = live.scripted;
    ASSERT_EQ(flows->sets().packages().size(), 1u);
    const QString& id = live.id;

    SetsPage& page = flows->setsPage();
    window->showPage(QStringLiteral("sources"));
    const auto pressEdit = [&] {
        QTest::mouseClick(page.setsList()->viewport(), Qt::LeftButton, {}, page.buttonRect(0, SetsPage::RowButton::Edit).center());
    };
    pressEdit();
    EditMySetFlow& editing = flows->editMySet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editing.window() && !editing.isOpening(); }, 30000))
        << window->statusText().toStdString();
    QPointer<EditSetWindow> opened = editing.window();
    EXPECT_EQ(opened->state().packageId, id);
    EXPECT_EQ(opened->windowTitle(), "Edit my set - LIVE");
    EXPECT_EQ(window->statusText(), "Edit my set: 'LIVE'.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->shownList() >= 0 && !opened->isBusy(); }, 30000));

    // Pressed again for the same set: the same window comes back, nothing is opened anew.
    pressEdit();
    EXPECT_EQ(editing.window(), opened.data());

    // The main window closes it itself: the set stays open for editing in the engine.
    editing.closeWindow();
    EXPECT_EQ(editing.window(), nullptr);
    const auto state = plexa::testing::await(window->session()->client().callAsync("donor.edit_state", EditWords::Json::object()));
    EXPECT_EQ(state["open"], true);
    EXPECT_EQ(QString::fromStdString(state.value("packageId", std::string())), id);
    EXPECT_TRUE(scripted.dialogs->seen.empty());
}

// The main window's undo of a change made in Edit my set says so and shows that window over the
// set, as it does for Duplicates and unused sounds.
TEST(MainWindowEditMySet, AnUndoOfAChangeMadeThereShowsTheWindow) {
    LiveWindow live;
    ASSERT_TRUE(live.ready);
    MainWindow* window = live.window.get();
    MainWindowFlows* flows = live.flows;
    auto& client = window->session()->client();
    const QString& id = live.id;

    // A Set List renamed in Edit my set, its window closed since.
    plexa::testing::await(client.callAsync("donor.edit_open", engine::JsonArgs::of("packageId", id)));
    const engine::Json op = engine::Json::object({{"type", "setListRename"}, {"list", 0}, {"name", "Encore"}});
    const engine::Json renamed =
        plexa::testing::await(client.callAsync("donor.edit_apply", engine::JsonArgs::of("packageId", id, "op", op)));
    ASSERT_TRUE(renamed.value("applied", false)) << renamed.dump();
    EditMySetFlow& editing = flows->editMySet();
    ASSERT_EQ(editing.window(), nullptr);

    for (QAction* action : window->findChildren<QAction*>())
        if (action->objectName() == QStringLiteral("Undo")) action->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editing.window() && !editing.isOpening(); }, 30000))
        << window->statusText().toStdString();
    EXPECT_EQ(editing.window()->state().packageId, id);
    const QString said = window->statusText();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Undid: ") + QString::fromStdString(renamed.at("label").get<std::string>())))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith("That change was made in Edit my set of 'LIVE', which shows it now.")) << said.toStdString();

    // The window shown has loaded the set whole before it closes: nothing of it waits on after.
    QPointer<EditSetWindow> shown = editing.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown && shown->shownList() >= 0 && !shown->isBusy(); }, 30000));
    editing.closeWindow();
    EXPECT_TRUE(live.scripted.dialogs->seen.empty());
}

}  // namespace main_window_edit_my_set_test
}  // namespace plexa::views
