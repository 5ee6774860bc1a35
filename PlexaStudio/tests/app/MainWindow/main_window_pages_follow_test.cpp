// The pages follow the set another window changed, as the app wires them, against the real
// engine: after a merge in Duplicates and unused sounds the Programs page lists the set again and
// counts it as the engine lists it now, not as it was when the page listed it: the saved file's
// rows, and the count the merge leaves, which Duplicates checks; so again after the main window's
// "Undo last change" there and the main window's undo and redo after it.
#include "Views/MainWindow/main_window_flows.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/MainWindow/project_files_flow.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"
#include "app/merge_panel_clicks.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/fixtures/tidy_set_fixture.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace main_window_pages_follow_test {

using plexa::testing::await;

TEST(MainWindowPagesFollow, AMergeInDuplicatesLeavesTheProgramsPageCountingTheSetAsItIsNow) {
    main_window_test_support::DataFolderScope data;
    flow_test_support::ScriptedFlowDialogsScope scripted;
    QTemporaryDir sets;
    const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(sets.path().toStdString()), "TIDY",
                                                        quorvex::testkit::tidy_sample_pcg());
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    MainWindowFlows* flows = MainWindowFlows::of(*window);
    ASSERT_TRUE(main_window_test_support::startAndWait(*window) && window->session());
    engine::EngineSession& session = *window->session();
    const engine::Json imported = await(session.client().callAsync(
        "donor.import", engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::minutes(10)));
    await(session.client().callAsync("plexa.set_device", engine::JsonArgs::of("device", "duderu")));
    await(flows->sets().refreshPackagesAsync());
    const QString id = QString::fromStdString(imported.at("packageId").get<std::string>());

    // The Programs page lists TIDY.
    SoundBrowsePage& programs = flows->programsPage();
    window->showPage(QStringLiteral("programs"));
    const std::vector<engine::BrowseSource> sources = programs.sources();
    int index = -1;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].packageId == id) index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    programs.chooseSource(index);
    await(programs.loadAsync());
    auto* subtitle = programs.findChild<QLabel*>(QStringLiteral("ProgramsSubtitle"));
    ASSERT_NE(subtitle, nullptr);

    QSignalSpy listed(&programs, &SoundBrowsePage::listingShown);
    // A merge in Duplicates and unused sounds: one copy of Pad goes.
    CleanupFlow& cleanup = flows->cleanup();
    await(cleanup.cleanupAsync(id, QStringLiteral("TIDY")));
    QPointer<CleanupWindow> cleanupWindow = cleanup.openWindow();
    ASSERT_TRUE(cleanupWindow);
    cleanupWindow->resize(920, 2400);
    MergePanel* merge = cleanupWindow->mergePanel();
    TidyPanel* tidy = cleanupWindow->tidyPanel();
    const auto idle = [&] {
        return QTest::qWaitFor(
            [&] { return cleanupWindow && !cleanupWindow->isLoading() && !tidy->isBusy() && !merge->isBusy(); }, 60000);
    };
    ASSERT_TRUE(idle());
    for (QCheckBox* box : merge->section()->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Include KORG's factory banks")) box->click();
    ASSERT_TRUE(idle());
    const int pad = merge_panel_clicks::groupHolding(*merge, QStringLiteral("Pad Copy")).first;
    ASSERT_GE(pad, 0);
    merge_panel_clicks::clickMergeThese(*merge, pad);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(merge->statusLine().endsWith(". Undo takes it back.")) << merge->statusLine().toStdString();

    // The page reads the set again by itself: it counts what the engine lists now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed.count() > 0; }, 30000));
    const engine::EngineSession::Browse<engine::ProgramRow> now = await(session.listProgramsAsync(sources[index]));
    EXPECT_EQ(programs.programRows().size(), now.rows.size());
    EXPECT_EQ(subtitle->text(), SoundBrowsePage::subtitleFor(SoundBrowsePage::Kind::Programs,
                                                             static_cast<int>(now.rows.size()), sources[index],
                                                             now.hiddenPlaceholders, now.editedInits, now.keptCount));
    // The rows stay the saved file's, whose slots placements name; the line also counts the set as
    // the merge leaves it, the count Duplicates checks.
    EXPECT_EQ(now.keptCount, static_cast<int>(now.rows.size()) - 1);
    ASSERT_TRUE(idle());
    const QString checked = QStringLiteral("Checked: ") + QString::number(now.keptCount) + QStringLiteral(" Programs,");
    EXPECT_TRUE(cleanupWindow->report().summary().startsWith(checked)) << cleanupWindow->report().summary().toStdString();
    EXPECT_TRUE(subtitle->text().contains(QStringLiteral(" as saved")) &&
                subtitle->text().contains(QString::number(now.keptCount) + QStringLiteral(" Programs with the changes kept for it")))
        << subtitle->text().toStdString();

    // Duplicates' "Undo last change" takes the merge back, the main window's undo makes it again
    // and its redo takes it back: each time the page counts the set as the engine lists it then.
    const auto countedAsTheEngineListsIt = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed.count() > 0; }, 30000));
        ASSERT_TRUE(idle());
        const engine::EngineSession::Browse<engine::ProgramRow> then = await(session.listProgramsAsync(sources[index]));
        EXPECT_EQ(subtitle->text(), SoundBrowsePage::subtitleFor(SoundBrowsePage::Kind::Programs,
                                                                 static_cast<int>(then.rows.size()), sources[index],
                                                                 then.hiddenPlaceholders, then.editedInits, then.keptCount));
        // Duplicates checks the same count.
        ASSERT_TRUE(cleanupWindow);
        const int count = then.keptCount >= 0 ? then.keptCount : static_cast<int>(then.rows.size());
        EXPECT_TRUE(cleanupWindow->report().summary().startsWith(QStringLiteral("Checked: ") + QString::number(count) +
                                                                 QStringLiteral(" Programs,")))
            << cleanupWindow->report().summary().toStdString();
    };
    listed.clear();
    QPushButton* undoInDuplicates = nullptr;
    for (QPushButton* button : tidy->section()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Undo last change")) undoInDuplicates = button;
    ASSERT_NE(undoInDuplicates, nullptr);
    undoInDuplicates->click();
    countedAsTheEngineListsIt();
    for (const ProjectFilesFlow::Command command : {ProjectFilesFlow::Command::Undo, ProjectFilesFlow::Command::Redo}) {
        SCOPED_TRACE(static_cast<int>(command));
        listed.clear();
        await(flows->project().runAsync(command));
        countedAsTheEngineListsIt();
    }
    if (cleanupWindow) cleanupWindow->close();
}

}  // namespace main_window_pages_follow_test
}  // namespace plexa::views
