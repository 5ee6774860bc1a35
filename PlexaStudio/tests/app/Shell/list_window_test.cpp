// The list window: a non-modal, owned window over its owner listing copied lines through a
// model, fitted to its screen.
#include "Shell/list_window.hpp"
#include "support/fixed_width.hpp"

#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::shell {
namespace list_window_test {

// The number is padded to at least three digits, and longer ones are not cut: 0 gives "A000
// Program 0" and 4999 gives "A4999  Program 4999".
QStringList programLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines.append(QStringLiteral("A%1  Program %2").arg(i, 3, 10, QChar('0')).arg(i));
    return lines;
}

TEST(ListWindow, OpensThousandsOfLinesOverItsOwner) {
    QWidget owner;
    owner.setGeometry(40, 30, 700, 500);
    QStringList lines = programLines(5000);
    // A guarded pointer, because the window deletes itself once closed; the pointer then turns
    // null and the test can see it.
    QPointer<QWidget> window = ListWindow::open(&owner, QStringLiteral("Programs"), QStringLiteral("5,000 Programs"), lines);
    // The caller's list is changed while the window is open; the first row below must still read
    // as it did on opening.
    lines[0] = QStringLiteral("changed after opening");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // It has a parent and yet is a window of its own: the parent makes it owned, not embedded.
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), &owner);
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), "Programs");
    EXPECT_EQ(window->findChild<QLabel*>("plexa.listTitle")->text(), "Programs");
    EXPECT_EQ(window->findChild<QLabel*>("plexa.listSubtitle")->text(), "5,000 Programs");

    auto* view = window->findChild<QListView*>("plexa.lines");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->model()->rowCount(), 5000);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "A000  Program 0");
    EXPECT_EQ(view->model()->index(4999, 0).data().toString(), "A4999  Program 4999");
    // Lets the view measure one row and take its size for all 5,000, which keeps opening a long
    // list quick.
    EXPECT_TRUE(view->uniformItemSizes());
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(plexa::testing::drawsOneWidth(view->font())) << QFontInfo(view->font()).family().toStdString();
    EXPECT_DOUBLE_EQ(view->font().pointSizeF(), 12.5 * 0.75);

    // Centred on the owner.
    EXPECT_LE((window->geometry().center() - owner.geometry().center()).manhattanLength(), 2);
    // Deletion comes later through the event loop and not within close, hence the wait.
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
}

// Set in the child process that runs on a 1400 × 700 offscreen screen.
constexpr const char* kSmallScreenChild = "PLEXA_LIST_WINDOW_SMALL_SCREEN";

TEST(ListWindow, OpensFittedToASmallScreen) {
    // The test runs itself a second time. The variable tells the two runs apart: the child makes
    // the checks and returns here, so it never starts a child of its own.
    if (qEnvironmentVariableIsSet(kSmallScreenChild)) {
        // Shows that the screen file was taken up; on any other screen the size below would mean
        // nothing.
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1400, 700));
        QWidget owner;
        owner.setGeometry(100, 40, 1100, 600);
        // Declared after the owner, so it is destroyed first and leaves the owner's children. The
        // other way round both would delete it.
        QScopedPointer<QWidget> window(ListWindow::open(&owner, "Combinations", "40 Combinations", programLines(40)));
        // The height is bounded by the screen and not by the owner: 672 is more than the owner's
        // 600 and 28 less than the screen's 700.
        EXPECT_EQ(window->size(), QSize(760, 672));
        return;
    }
    // The screen is chosen when the application starts, so the check runs in a child process.
    QTemporaryDir temp;
    const QString config = temp.filePath("screens.json");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "Small", "x": 0, "y": 0, "width": 1400, "height": 700,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closed before the child starts, so that the whole text is on disk when it is read.
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    environment.insert(kSmallScreenChild, "1");
    // The child runs this one test, not the share of the program's tests its parent runs.
    environment.remove("GTEST_TOTAL_SHARDS");
    environment.remove("GTEST_SHARD_INDEX");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ListWindow.OpensFittedToASmallScreen"});
    // Waits up to two minutes; the exit code and the output are complete only after the child has
    // ended.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, since a filter that matches no test also gives 0. This line
    // proves that one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

}  // namespace list_window_test
}  // namespace plexa::shell
