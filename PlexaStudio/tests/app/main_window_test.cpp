// The main window against the real engine program: start-up under the busy overlay, the badges
// and the first listing, and no engine process left once it has closed.
#include "Views/MainWindow.hpp"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace plexa::views {
namespace {

// Starts the window on a temporary data folder and waits for startupFinished, which comes whether
// or not the engine could start. One test follows a good start through to closing and checks that
// the engine's processes are gone; the other points PLEXA_ENGINE at a missing program and checks
// the status line.
TEST(MainWindow, StartsTheEngineAndLeavesNoEngineBehindWhenClosed) {
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", temp.path().toUtf8());
    qunsetenv("PLEXA_ENGINE");
    auto* window = new MainWindow;
    // Attached before show, so a signal sent during it is still counted. The wait below checks the
    // list first, because wait only notices a new emission.
    QSignalSpy started(window, &MainWindow::startupFinished);
    window->show();
    EXPECT_TRUE(window->isBusy());
    EXPECT_EQ(window->findChild<QLabel*>("BusyTitle")->text(), "Starting the engine…");
    ASSERT_TRUE(!started.isEmpty() || started.wait(30000));
    EXPECT_FALSE(window->isBusy());
    ASSERT_NE(window->session(), nullptr) << window->statusText().toStdString();
    EXPECT_EQ(window->statusText(), "0 set(s) imported.");
    EXPECT_TRUE(window->findChild<QLabel*>("EngineBadge")->text().startsWith("engine "));
    EXPECT_FALSE(window->findChild<QLabel*>("UserBadge")->text().isEmpty());
    const qint64 group = window->session()->client().processId();
    // A zero or negative id would make the kill below address other processes than the engine's
    // group.
    ASSERT_GT(group, 0);
    window->close();
    // Signal 0 delivers nothing and only tests for existence, and a negative id means the whole
    // group: for 4321, kill(-4321, 0) fails once no member is left.
    EXPECT_TRUE(QTest::qWaitFor([group] { return ::kill(-static_cast<pid_t>(group), 0) != 0; }, 5000));
    EXPECT_TRUE(QFile::exists(QDir(temp.path()).filePath("Plexa Studio/ui-window.json")));
    delete window;
    qputenv("XDG_DATA_HOME", previous);
}

TEST(MainWindow, SaysWhyTheEngineDidNotStart) {
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", temp.path().toUtf8());
    // A name inside the new, empty folder cannot exist.
    qputenv("PLEXA_ENGINE", QDir(temp.path()).filePath("no-such-engine").toUtf8());
    MainWindow window;
    QSignalSpy started(&window, &MainWindow::startupFinished);
    window.show();
    ASSERT_TRUE(!started.isEmpty() || started.wait(30000));
    EXPECT_TRUE(window.statusText().startsWith("The engine did not start: ")) << window.statusText().toStdString();
    EXPECT_EQ(window.session(), nullptr);
    EXPECT_FALSE(window.isBusy());
    qunsetenv("PLEXA_ENGINE");
    qputenv("XDG_DATA_HOME", previous);
}

}  // namespace
}  // namespace plexa::views
