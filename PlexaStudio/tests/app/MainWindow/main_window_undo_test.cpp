// Undo and redo of the new set against the real engine: the refresh after a step in the order
// the pages rely on, the engine's "nothing left" words alone, failures of the refresh, the Edit
// my set window's variant, commands that do nothing while another runs, and one history shared with
// Duplicates and unused sounds.
#include "project_flow_kit.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "app/flow_test_support.hpp"
#include "app/shared_engine_suite.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/fixtures/tidy_set_fixture.hpp"

#include <QPointer>
#include <QPushButton>
#include <filesystem>

#include <stdexcept>

namespace plexa::views {
namespace main_window_undo_test {

using namespace project_flow_kit;

class MainWindowUndo : public SharedEngineSuite<MainWindowUndo, ProjectFlowEngine> {};

// Steps the engine's history in one direction until it refuses.
void drainHistory(ProjectFlowEngine& engine, const QString& direction) {
    for (int step = 0; step < 60; ++step) {
        try {
            engine.call(QStringLiteral("plexa.") + direction, JsonArgs::of("targetSetList", "000"));
        } catch (const engine::EngineException&) {
            return;
        }
    }
    ADD_FAILURE() << "the history did not end";
}

TEST_F(MainWindowUndo, UndoAndRedoRefreshThePagesBeforeTheyShowTheOutcome) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    engine.renameFirstSetList(QStringLiteral("Gig"));
    const QString label = QStringLiteral("Renamed Set List 000 to 'Gig'.");
    struct Case {
        Command command;
        QString busy;
        QString status;
    };
    const Case cases[] = {
        {Command::Undo, QStringLiteral("Undoing…"), "Undid: " + label},
        {Command::Redo, QStringLiteral("Redoing…"), "Redid: " + label},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy.toStdString());
        ProjectFlowRig rig(engine.session.get());
        QStringList named;
        QObject::connect(&rig.flow, &ProjectFilesFlow::undoRedoNamed,
                         [&named](const QString& undo, const QString& redo) { named = {undo, redo}; });
        rig.run(c.command);
        QStringList expected = {"busy: " + c.busy + " | Please wait"};
        expected += refreshTrace();
        expected += QStringList{"status: " + c.status, "edit window changed", "tidy panel refresh", "idle"};
        EXPECT_EQ(rig.trace, expected);
        EXPECT_FALSE(rig.flow.isRunning());
        // The Edit menu then names the step the other way, as the status line named it.
        ASSERT_EQ(named.size(), 2);
        EXPECT_EQ(named[c.command == Command::Undo ? 1 : 0],
                  (c.command == Command::Undo ? "Redo: " : "Undo: ") + label.chopped(1));
    }
}

TEST_F(MainWindowUndo, NothingLeftShowsTheEnginesWordsAloneAndRefreshesNothing) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    struct Case {
        Command command;
        QString direction;
        QString busy;
        QString refusal;
    };
    const Case cases[] = {
        {Command::Undo, "undo", QStringLiteral("Undoing…"), "Nothing to undo."},
        {Command::Redo, "redo", QStringLiteral("Redoing…"), "Nothing to redo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        drainHistory(engine, c.direction);
        ProjectFlowRig rig(engine.session.get());
        rig.run(c.command);
        EXPECT_EQ(rig.trace, (QStringList{"busy: " + c.busy + " | Please wait", "status: " + c.refusal, "idle"}));
    }
}

TEST_F(MainWindowUndo, AFailedRefreshIsNamedWithTheDirection) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    ProjectFlowRig rig(engine.session.get());
    QObject::connect(&rig.flow, &ProjectFilesFlow::newSetListsReloadRequested, [](FlowWork* work) {
        work->add([]() -> QCoro::Task<> {
            throw std::runtime_error("The Programs could not be listed.");
            co_return;
        }());
    });
    rig.run(Command::Undo);
    EXPECT_EQ(rig.trace.mid(rig.trace.size() - 2),
              (QStringList{"status: undo: The Programs could not be listed.", "idle"}));
    EXPECT_FALSE(rig.trace.contains("edit window changed"));
    EXPECT_FALSE(rig.trace.contains("reload Set Lists page"));
}

TEST_F(MainWindowUndo, TheEditWindowsVariantAnswersTheTextAndRefusesWhileBusy) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    engine.renameFirstSetList(QStringLiteral("Edit"));
    ProjectFlowRig rig(engine.session.get());

    rig.host.m_busy = true;
    EXPECT_EQ(await(rig.flow.undoRedoForEditAsync(false)).message, ProjectFilesFlow::kBusyEditText);
    EXPECT_TRUE(rig.trace.isEmpty());
    rig.host.m_busy = false;

    // A change of the new set is about none of the imported sets.
    EXPECT_EQ(await(rig.flow.undoRedoForEditAsync(false)),
              (EditWords::UndoStep{"Undid: Renamed Set List 000 to 'Edit'.", ""}));
    QStringList expected = {QStringLiteral("busy: Undoing… | Please wait")};
    expected += refreshTrace();
    expected += QStringList{"status: Undid: Renamed Set List 000 to 'Edit'.", "tidy panel refresh", "idle"};
    EXPECT_EQ(rig.trace, expected);

    // The engine's refusal reaches the window that asked, and the overlay is gone.
    drainHistory(engine, QStringLiteral("redo"));
    try {
        await(rig.flow.undoRedoForEditAsync(true));
        ADD_FAILURE() << "no refusal";
    } catch (const engine::EngineException& refusal) {
        EXPECT_EQ(refusal.error().message, "Nothing to redo.");
    }
    EXPECT_FALSE(rig.host.isBusy());
    EXPECT_FALSE(rig.flow.isRunning());
}

TEST_F(MainWindowUndo, ASecondStartWhileACommandRunsDoesNothing) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    engine.renameFirstSetList(QStringLiteral("Once"));
    ProjectFlowRig rig(engine.session.get());

    rig.flow.onUndo();
    ASSERT_TRUE(rig.flow.isRunning());
    const QStringList started = rig.trace;
    rig.run(Command::Undo);
    rig.run(Command::Redo);
    rig.run(Command::SaveProjectAs);
    EXPECT_EQ(await(rig.flow.undoRedoForEditAsync(true)).message, ProjectFilesFlow::kBusyEditText);
    EXPECT_EQ(rig.trace, started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flow.isRunning(); }, 20000));
    EXPECT_EQ(rig.trace.filter(QStringLiteral("busy:")).size(), 1);
    EXPECT_EQ(rig.host.statusText(), "Undid: Renamed Set List 000 to 'Once'.");

    // Nor does a command start while the busy overlay shows, or without an engine.
    rig.trace.clear();
    rig.host.m_busy = true;
    rig.run(Command::Undo);
    rig.host.m_busy = false;
    rig.host.m_session = nullptr;
    rig.run(Command::Redo);
    EXPECT_TRUE(rig.trace.isEmpty());
    EXPECT_TRUE(rig.dialogs->savePickers.empty());
}

// One history for the main window and Duplicates and unused sounds: an undo in the main window
// takes back its own last change first; the next one, a take-back made in Duplicates and unused
// sounds, says so and shows that window over the set, which reads the set again.
TEST(MainWindowUndoAcrossWindows, AnUndoOfADuplicatesChangeSaysSoAndShowsThatWindow) {
    flow_test_support::RealFlowEngine engine;
    const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), "TIDY", quorvex::testkit::tidy_sample_pcg());
    const QString packageId = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    ProjectFlowRig rig(engine.session.get());
    QStringList shown;
    QObject::connect(&rig.flow, &ProjectFilesFlow::duplicatesWindowRequested,
                     [&](const QString& id, const QString& name) { shown.append(id + " " + name); });
    CleanupFlow cleanup(rig.host);

    // In Duplicates and unused sounds: a sound set to Init, then Undo last change there.
    await(cleanup.cleanupAsync(packageId, QStringLiteral("TIDY")));
    QPointer<CleanupWindow> window = cleanup.openWindow();
    ASSERT_TRUE(window);
    TidyPanel* tidy = window->tidyPanel();
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return window && !window->isLoading() && !tidy->isBusy(); }, 60000);
    };
    ASSERT_TRUE(settled());
    tidy_kit::CheckLinesModel* candidates = tidy->candidateLines();
    int zero = -1;
    for (int row = 0; row < candidates->rowCount(); ++row)
        if (candidates->index(row, 0).data().toString().contains("User Zero")) zero = row;
    ASSERT_GE(zero, 0);
    candidates->setTicked(zero, true);
    const auto press = [&](const QString& text) {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == text) return button->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    press(QStringLiteral("Set ticked to Init"));
    ASSERT_TRUE(settled());
    const QString label = tidy->keptLines().last();
    press(QStringLiteral("Undo last change"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(tidy->keptLines(), QStringList{"No changes yet."});

    // Then a change in the main window, and two undos there.
    await(engine.session->client().callAsync("plexa.rename", JsonArgs::of("targetSetList", "000", "name", "Gig")));
    rig.run(Command::Undo);
    EXPECT_EQ(rig.host.statusText(), "Undid: Renamed Set List 000 to 'Gig'.");
    EXPECT_TRUE(shown.isEmpty());
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 20000));

    QObject::connect(&rig.flow, &ProjectFilesFlow::duplicatesWindowRequested, &cleanup,
                     [&](const QString& id, const QString& name) { shell::detach("test", cleanup.showSetAsync(id, name)); });
    rig.run(Command::Undo);
    // Undoing the take-back makes the change again, and the words say what the user has now.
    const QString undone = label + " again in 'TIDY'. That change was made in Duplicates and unused "
                           "sounds of 'TIDY', which shows it now.";
    EXPECT_EQ(rig.host.statusText(), undone);
    EXPECT_EQ(shown, QStringList{packageId + " TIDY"});
    // The window opens again over the set, showing the change back, and the status keeps the undo.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanup.openWindow() && cleanup.openWindow()->isVisible(); }, 60000));
    window = cleanup.openWindow();
    tidy = window->tidyPanel();
    ASSERT_TRUE(settled());
    EXPECT_EQ(tidy->keptLines(), QStringList{label});
    EXPECT_EQ(rig.host.statusText(), undone);
}

// An undo that brings back a sound the export refuses says so on the status line, with why.
TEST_F(MainWindowUndo, AnUndoThatBringsBackARefusedSoundSaysSo) {
    ProjectFlowEngine engine;
    engine.startAfresh();
    engine.call(QStringLiteral("plexa.set_device"), JsonArgs::of("device", "nautilus"));
    const std::filesystem::path sets = std::filesystem::path(engine.temp.path().toStdString()) / "sets";
    const auto import = [&](const std::filesystem::path& root) {
        const Json imported = engine.call(QStringLiteral("donor.import"),
                                          JsonArgs::of("path", QString::fromStdString(root.string())));
        return engine::reply::stringOnly(imported, "packageId");
    };
    const QString studio =
        import(quorvex::testkit::piano_set_folder(sets, "STUDIO_N", quorvex::testkit::studio_n_pcg()).root);
    const QString rom = import(quorvex::testkit::own_int_a_set(sets, "ROM_INT", false).root);
    engine.call(QStringLiteral("plexa.place"),
                JsonArgs::of("packageId", rom, "setListIndex", 0, "slotIndex", 0, "targetSetList", "000", "targetSlot", 0));
    engine.call(QStringLiteral("plexa.set_build_mode"),
                JsonArgs::of("mode", "add", "packageId", studio, "samples", "carry"));
    engine.call(QStringLiteral("plexa.clear"), JsonArgs::of("targetSetList", "001", "targetSlot", 0));

    ProjectFlowRig rig(engine.session.get());
    rig.run(Command::Undo);
    EXPECT_TRUE(rig.host.statusText().startsWith(QStringLiteral("Undid: "))) << rig.host.statusText().toStdString();
    EXPECT_TRUE(rig.host.statusText().endsWith(
        QStringLiteral(" The export refuses 1 sound you placed: Vox Choir Pad, as no bank of your set STUDIO_N is "
                       "free to take its whole bank.")))
        << rig.host.statusText().toStdString();
}

}  // namespace main_window_undo_test
}  // namespace plexa::views
