// What the window says when work stops under it, over the real engine: the engine killed while the
// window is open is told at once in the user's words, in the footer too, the Checks page's results
// go, and the notice's button starts it again and brings the window back to work; quitting over
// work in no project file asks as opening another project does, and the work comes back.
#include "Engine/engine_client.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "Views/MainWindow/project_files_flow.hpp"
#include "Views/Pages/validation_view.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include <signal.h>

namespace plexa::views {
namespace main_window_engine_stop_test {

namespace fs = std::filesystem;
using flow_test_support::pressButton;
using main_window_test_support::startAndWait;
using plexa::testing::await;

// Both the notice's title and the key by which the scripted dialog is answered and looked up, so
// the notice and the dialog must share this exact title.
const QString kStoppedTitle = QStringLiteral("Plexa Studio's engine stopped");
// Compared whole with the notice's message, but only looked for within the dialog's text, where a
// sentence about the command comes first.
const QString kStoppedWords = QStringLiteral(
    "The engine, the part of Plexa Studio that reads and writes your sets, stopped. Nothing you saved is lost: your "
    "imported sets, your projects and every change it had finished are kept. Start it again to go on working.");

// The window as the app makes it, on data and temporary folders of its own.
struct StopWindow {
    // Member order matters: the folders and the scripted dialogs are set up before the window is
    // created and, as members are destroyed in reverse, outlive it.
    main_window_test_support::DataFolderScope data;
    flow_test_support::EngineTemporaryFolder temporary;
    main_window_test_support::TitledDialogsScope scripted;
    main_window_test_support::TitledDialogs& dialogs = *scripted.dialogs;
    // Resolves symbolic links, and throws if the folder does not exist, so it has to follow
    // `data`.
    fs::path base = fs::canonical(data.temp.path().toStdString());
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();

    // Dereferences the session, so a test calls it only after asserting that the window started
    // and has one.
    void placeTwoSounds() { flow_test_support::placeTwoSounds(window->session()->client(), base / "sets"); }
    // A label that is not found yields a text no expectation matches, so the comparison fails
    // readably instead of dereferencing null.
    QString label(const char* name) const {
        auto* found = window->findChild<QLabel*>(QString::fromLatin1(name));
        return found ? found->text() : QStringLiteral("<missing>");
    }
    // Matches the action's whole text, including an ellipsis such as the one in "Import a set…",
    // and triggers the first match only.
    void trigger(const QString& text) {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text) return action->trigger();
        // Records a failure without ending the test; the caller's next wait then runs out.
        ADD_FAILURE() << "no command " << text.toStdString();
    }
};

TEST(MainWindowEngineStop, AnEngineKilledUnderTheWindowIsToldAtOnceItsChecksGoAndItsButtonBringsItBack) {
    StopWindow rig;
    ASSERT_TRUE(startAndWait(*rig.window) && rig.window->session());
    rig.placeTwoSounds();
    auto* checks = qobject_cast<ValidationView*>(rig.window->validationView());
    ASSERT_NE(checks, nullptr);
    // Run before the kill so that there are rows to lose; otherwise the later check for an empty
    // list would prove nothing.
    await(checks->runAsync());
    ASSERT_FALSE(checks->rows().empty());
    auto* notice = rig.window->findChild<shell::InfoBar*>(QStringLiteral("EngineStoppedNotice"));
    ASSERT_NE(notice, nullptr);
    // The notice exists from the start, merely closed, so the wait after the kill sees it change.
    EXPECT_FALSE(notice->isOpen());

    ::kill(static_cast<pid_t>(rig.window->session()->client().processId()), SIGKILL);
    // Said as it happens, before the user does anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isOpen(); }, 20000));
    EXPECT_EQ(notice->title(), kStoppedTitle);
    EXPECT_EQ(notice->message(), kStoppedWords);
    EXPECT_EQ(rig.label("EngineBadge"), "engine stopped");
    EXPECT_EQ(rig.window->statusText(),
              "The engine stopped. Nothing you saved is lost: start it again at the top of the window.");
    EXPECT_TRUE(checks->rows().empty());
    auto* summary = checks->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->title(), "Run the checks again");

    // A command that needs it says the same, and offers to start it again.
    QStringList buttons;
    // The buttons are read before "Not now" is pressed, while the dialog is still up; hidden ones
    // are left out because the user is not offered them.
    rig.dialogs.answers[kStoppedTitle] = [&buttons](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isVisible()) buttons.append(button->text());
        pressButton("Not now")(dialog);
    };
    rig.trigger(QString::fromUtf8("Import a set…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialogs.shown.contains(kStoppedTitle); }, 5000));
    EXPECT_TRUE(rig.dialogs.texts[kStoppedTitle].contains("This needs the engine. " + kStoppedWords))
        << rig.dialogs.texts[kStoppedTitle].toStdString();
    // Sorted so that the check rests on which buttons are offered, not on the order findChildren
    // returns them in.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Not now", "Start the engine again"}));
    EXPECT_FALSE(rig.dialogs.texts[kStoppedTitle].contains("stderr"));

    // The notice's button: the engine signed in again, the sets listed, the checks run again.
    QSignalSpy restarted(rig.window.get(), &MainWindow::restartFinished);
    auto* restart = notice->findChild<QPushButton*>(QStringLiteral("RestartEngineButton"));
    ASSERT_NE(restart, nullptr);
    // Clicked only once the spy is listening, so a quick restartFinished cannot be missed.
    restart->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !restarted.isEmpty(); }, 60000));
    // The first argument of the first emission tells whether the restart succeeded; the signal's
    // arrival alone is not enough.
    EXPECT_TRUE(restarted.first().first().toBool()) << rig.window->statusText().toStdString();
    EXPECT_TRUE(rig.window->session()->isRunning());
    EXPECT_FALSE(notice->isOpen());
    EXPECT_FALSE(rig.window->isBusy());
    // The expected version is read from the session after the restart, so no version is fixed in
    // the test.
    EXPECT_EQ(rig.label("EngineBadge"), "engine " + rig.window->session()->appVersion);
    // The count is of imported sets, not of the two sounds placed.
    EXPECT_EQ(rig.window->statusText(), "The engine runs again. 1 set imported.");
    EXPECT_FALSE(rig.window->session()->username.isEmpty());
    await(checks->runAsync());
    EXPECT_FALSE(checks->rows().empty());
    // The same summary bar that asked for a new run is read again: rows alone would not rule out a
    // title saying that the run failed.
    EXPECT_NE(summary->title(), "Validation could not run");
}

TEST(MainWindowQuit, QuittingOverUnsavedWorkAsksAsOpeningDoesAndTheWorkComesBack) {
    StopWindow rig;
    {
        ASSERT_TRUE(startAndWait(*rig.window) && rig.window->session());
        rig.placeTwoSounds();
        // The sounds were placed through the engine's client, not by a command of the window, so
        // the project flow is refreshed explicitly before Quit is tried.
        await(MainWindowFlows::of(*rig.window)->project().refreshTitleAsync());
        const QString title = QStringLiteral("Save your changes first?");
        QStringList buttons;
        // The first Quit is cancelled; the handler notes the choices offered before it answers.
        rig.dialogs.answers[title] = [&buttons](QDialog& dialog) {
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->isVisible()) buttons.append(button->text());
            pressButton("Cancel")(dialog);
        };
        rig.trigger(QStringLiteral("Quit"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialogs.shown.contains(title); }, 10000));
        EXPECT_TRUE(rig.dialogs.texts[title].contains(
                  "Your set is not saved in a project file. Quitting without saving loses nothing: it comes back as you "
                  "left it the next time you start Plexa Studio. Save it first if you want a file you can open again "
                  "later."))
            << rig.dialogs.texts[title].toStdString();
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Quit without saving", QString::fromUtf8("Save first…")}));
        // Lets the event loop run a little after the cancel: a window closing late would otherwise
        // still be visible when checked.
        QTest::qWait(100);
        EXPECT_TRUE(rig.window->isVisible());
        EXPECT_TRUE(rig.window->session()->isRunning());

        // Replaces the cancelling answer under the same title, so the second Quit goes through.
        rig.dialogs.answers[title] = pressButton("Quit without saving");
        rig.trigger(QStringLiteral("Quit"));
        // Waits on the window, not on the dialog's title, which has been in `shown` since the
        // first Quit and would end the wait at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->isVisible(); }, 10000));
        EXPECT_FALSE(rig.window->session()->isRunning());
        // One showing for the cancelled Quit and one for the accepted one: cancelling does not
        // stop the question from being asked again.
        EXPECT_EQ(rig.dialogs.shown.count(title), 2);
    }
    // `rig` is still alive here, so its data folder still exists and this second window starts on
    // what the first one left, after the first engine was seen to have ended.
    const std::unique_ptr<MainWindow> next = MainWindowFlows::createWindow();
    ASSERT_TRUE(startAndWait(*next));
    // Both halves matter: the set is back although nothing was saved, and the user is told that it
    // still has no project file.
    EXPECT_EQ(next->statusText(), "1 set imported. Your set is back as you left it; it is not saved in a project file "
                                  "yet (File > Save Project).");
}

}  // namespace main_window_engine_stop_test
}  // namespace plexa::views
