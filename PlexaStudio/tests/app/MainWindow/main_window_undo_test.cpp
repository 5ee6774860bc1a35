// Undo and redo of the new set against the real engine: the refresh after a step in the order
// the pages rely on, the engine's "nothing left" words alone, failures of the refresh, the Edit
// my set window's variant, and commands that do nothing while another runs.
#include "project_flow_kit.hpp"
#include "app/shared_engine_suite.hpp"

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
        rig.run(c.command);
        QStringList expected = {"busy: " + c.busy + " | Please wait"};
        expected += refreshTrace();
        expected += QStringList{"status: " + c.status, "edit window changed", "tidy panel refresh", "idle"};
        EXPECT_EQ(rig.trace, expected);
        EXPECT_FALSE(rig.flow.isRunning());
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
    EXPECT_EQ(await(rig.flow.undoRedoForEditAsync(false)), ProjectFilesFlow::kBusyEditText);
    EXPECT_TRUE(rig.trace.isEmpty());
    rig.host.m_busy = false;

    EXPECT_EQ(await(rig.flow.undoRedoForEditAsync(false)), "Undid: Renamed Set List 000 to 'Edit'.");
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
    EXPECT_EQ(await(rig.flow.undoRedoForEditAsync(true)), ProjectFilesFlow::kBusyEditText);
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

}  // namespace main_window_undo_test
}  // namespace plexa::views
