// Faults that nothing caught: escaping the event loop, a guarded body, a detached coroutine and
// the terminate handler; and the unexpected-error dialog that the main window shows for them.
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Views/MainWindow/MainWindow.hpp"
#include "crash_bundle_reader.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace plexa::shell {
namespace unhandled_errors_test {

using Errors = plexa::shell::UnhandledErrors;
using Reporter = plexa::shell::CrashReporter;
namespace reader = crash_bundle_reader;

// Faults are raised on purpose along each route by which one can go uncaught, and the traces they
// leave are compared: the crash log, the sealed bundle in the crash folder and the call that shows
// the error. The fixture gives each of its cases its own data folder, key and run, and collects
// the shown errors in a vector. The last test leaves the fixture aside and checks the main
// window's dialog through a recording dialog service. Process-wide state is changed throughout, so
// whatever a test installs it must put back.
struct Shown {
    QString message;
    std::optional<QString> bundlePath;
};

// A log that can't be opened reads as empty text, so a count of 0 also covers the case where
// nothing was ever logged.
QString crashLogText() {
    QFile file(Reporter::logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A crash folder that doesn't exist gives an empty list. Callers therefore assert the size before
// they take front().
QStringList bundles() {
    return QDir(Reporter::crashFolder()).entryList({"*.psdiag"}, QDir::Files);
}

// previousData is read by its initialiser, before the constructor body overwrites the variable;
// moving that read into the body after qputenv would lose the old value.
struct UnhandledErrors : ::testing::Test {
    QTemporaryDir temp;
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    QByteArray previousKey;
    std::vector<Shown> shown;

    UnhandledErrors() {
        qputenv("XDG_DATA_HOME", temp.path().toUtf8());
        // The call returns the key it replaces, which the destructor puts back. Bundles sealed
        // with the test key are the ones reader::open can read.
        previousKey = Reporter::setPublicKey(reader::testPublicKeyDer());
        // A run writes one bundle at most, so without this reset a bundle from an earlier case
        // would keep this one from getting its own.
        Reporter::resetRunForTesting();
        // The callback holds this fixture's address, which is why the destructor removes it before
        // anything else.
        Errors::setShowUnexpectedError([this](const QString& message, const std::optional<QString>& bundlePath) {
            shown.push_back({message, bundlePath});
        });
    }
    ~UnhandledErrors() override {
        Errors::setShowUnexpectedError(nullptr);
        Reporter::setPublicKey(previousKey);
        Reporter::resetRunForTesting();
        qputenv("XDG_DATA_HOME", previousData);
    }
};

TEST_F(UnhandledErrors, AFaultEscapingTheEventLoopIsLoggedSealedOnceAndShown) {
    QObject context;
    QTimer::singleShot(0, &context, [] { throw std::runtime_error("posted call failed"); });
    // The timer fires only once the event loop turns, so the test has to wait here; an assertion
    // straight after singleShot would find nothing shown.
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown.size() == 1; }, 5000));
    ASSERT_EQ(bundles().size(), 1);
    const QString bundle = QDir(Reporter::crashFolder()).filePath(bundles().front());
    EXPECT_EQ(shown[0].message, "posted call failed");
    EXPECT_EQ(shown[0].bundlePath, bundle);
    // The expected text runs from the source heading to the blank line that ends a record, so the
    // count of 1 also proves that the fault was not logged twice.
    EXPECT_EQ(crashLogText().count("] Dispatcher.UnhandledException\nruntime_error: posted call failed\n\n"), 1);
    // The bundle's copy of the crash log already holds the record of its own fault.
    QFile sealed(bundle);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    const auto opened = reader::open(sealed.readAll());
    // The second entry is the copy of the crash log. Finding this fault in it shows that the log
    // is written before the bundle is sealed.
    ASSERT_EQ(opened.entries.size(), 2u);
    EXPECT_TRUE(opened.entries[1].content.contains("] Dispatcher.UnhandledException\nruntime_error: posted call failed"));

    // A second fault, through a signal and slot connection: logged and shown, but no second bundle.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context, [] { throw std::logic_error("slot failed"); });
    timer.start(0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown.size() == 2; }, 5000));
    EXPECT_EQ(shown[1].message, "slot failed");
    // The run's bundle is used up by the first fault, so this one is shown with no path.
    EXPECT_EQ(shown[1].bundlePath, std::nullopt);
    EXPECT_EQ(bundles().size(), 1);
    EXPECT_EQ(crashLogText().count("] Dispatcher.UnhandledException\n"), 2);

    // The app keeps running.
    bool later = false;
    QTimer::singleShot(0, &context, [&later] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&later] { return later; }, 5000));
}

TEST_F(UnhandledErrors, AGuardedBodyIsHandledLikeAFaultInTheEventLoop) {
    // guard runs its body at once on this thread, so the results can be checked without waiting.
    // Its first argument becomes the heading of the log record.
    guard("MainWindow.Closing", [] { throw std::logic_error("bad state"); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "bad state");
    ASSERT_EQ(bundles().size(), 1);
    EXPECT_EQ(shown[0].bundlePath, QDir(Reporter::crashFolder()).filePath(bundles().front()));
    EXPECT_TRUE(crashLogText().contains("] MainWindow.Closing\nlogic_error: bad state\n\n"));
    // A body that ends normally reports nothing: the count stays at the 1 left by the throw above.
    guard("MainWindow.Closing", [] {});
    EXPECT_EQ(shown.size(), 1u);
}

QCoro::Task<> doneAtOnce() {
    co_return;
}

// An exception leaving a coroutine is stored in its task and surfaces only when the task is
// awaited. That makes this one go unseen unless detach picks it up.
QCoro::Task<> failingLater() {
    co_await doneAtOnce();
    throw std::runtime_error("nobody awaited me");
}

TEST_F(UnhandledErrors, ADetachedCoroutinesFailureIsOnlyLogged) {
    detach("MainWindow.StartAsync", failingLater());
    // The log is the only sign to wait for, since a detached failure is not shown.
    ASSERT_TRUE(QTest::qWaitFor([] { return crashLogText().contains("nobody awaited me"); }, 5000));
    EXPECT_EQ(crashLogText().count("] UnobservedTaskException"), 1);
    EXPECT_TRUE(crashLogText().contains("] UnobservedTaskException: MainWindow.StartAsync\nruntime_error: nobody awaited me\n\n"));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(QDir(Reporter::crashFolder()).exists());
    // This comes last because it writes a bundle itself; before the check above it would create
    // the crash folder. A value here proves that the detached failure did not use up the run's one
    // bundle.
    EXPECT_TRUE(Reporter::tryWriteBundle("later").has_value()) << "the run's bundle is still to come";
}

TEST_F(UnhandledErrors, AFaultNobodyCaughtOnAnyThreadIsLoggedAndSealedBeforeTheEnd) {
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // The statement runs in a forked child, which shares the temporary folder set up by the
    // fixture, so the parent can read the log and bundle left behind. The "threadsafe" style would
    // start the program anew and build the fixture again with another folder. The exception leaves
    // the thread function, which ends in std::terminate, so join never returns.
    EXPECT_EXIT(
        {
            Errors::install();
            std::thread([] { throw std::runtime_error("worker failed"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(crashLogText().count("] AppDomain.UnhandledException\nruntime_error: worker failed\n\n"), 1);
    ASSERT_EQ(bundles().size(), 1);
    QFile sealed(QDir(Reporter::crashFolder()).filePath(bundles().front()));
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    const auto opened = reader::open(sealed.readAll());
    ASSERT_FALSE(opened.entries.empty());
    EXPECT_TRUE(opened.entries[0].content.contains("\nsource: AppDomain.UnhandledException\n"));
    EXPECT_TRUE(shown.empty());
}

// Records each dialog's title, texts and buttons, and closes it.
class RecordingDialogs : public DialogService {
public:
    struct Seen {
        QWidget* owner = nullptr;
        QString title;
        QStringList texts;
        QStringList buttons;
    };
    std::vector<Seen> seen;
    // When set, run throws, and as run is a coroutine the exception reaches whoever awaits its
    // task.
    bool fail = false;

    QCoro::Task<int> run(QDialog& dialog) override {
        if (fail) throw std::runtime_error("no screen");
        Seen record{dialog.parentWidget(), dialog.windowTitle(), {}, {}};
        // The title label is left out by its object name, so texts holds just the message that the
        // cases compare.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->objectName() != "plexa.dialogTitle") record.texts << label->text();
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (!button->isHidden()) record.buttons << button->text();
        seen.push_back(record);
        // The dialog is never executed, so no test hangs waiting for a click.
        co_return Dialog::Secondary;
    }
};

TEST(MainWindow, ShowsAnUnexpectedErrorWithTheBundleOrTheCrashLog) {
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", temp.path().toUtf8());
    // The installed service owns this object; the raw pointer stays usable only until the previous
    // service is put back below. The inner block destroys the window before that happens.
    auto* dialogs = new RecordingDialogs;
    auto previousDialogs = DialogService::install(std::unique_ptr<DialogService>(dialogs));
    {
        views::MainWindow window;
        struct Case {
            const char* name;
            std::optional<QString> bundle;
            QString details;
        };
        const QString bundle = "/data/Plexa Studio/crash/PlexaStudio-crash-20240501-134502.psdiag";
        const Case cases[] = {
            {"with a bundle", bundle,
             "A protected diagnostic file was created:\n" + bundle +
                 "\n\nIt can only be read by Corvane. Please email it to " + Reporter::supportEmail() + "."},
            {"without a bundle", std::nullopt,
             "Details logged to:\n" + QDir(temp.path()).filePath("Plexa Studio/shell-crash.log")},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Emptied for each case, so that the wait below can't be satisfied by, nor front()
            // return, the dialog of the case before.
            dialogs->seen.clear();
            window.showUnexpectedError("disk gone", c.bundle);
            ASSERT_TRUE(QTest::qWaitFor([dialogs] { return !dialogs->seen.empty(); }, 5000));
            const auto& seen = dialogs->seen.front();
            EXPECT_EQ(seen.owner, &window);
            EXPECT_EQ(seen.title, "Plexa Studio");
            EXPECT_EQ(seen.texts, QStringList{"Unexpected error:\n\ndisk gone\n\n" + c.details});
            EXPECT_EQ(seen.buttons, QStringList{"OK"});
        }
        EXPECT_TRUE(Reporter::supportEmail().contains('@'));

        // A dialog that cannot be shown is let go without a word.
        dialogs->fail = true;
        window.showUnexpectedError("disk gone", std::nullopt);
        // Gives a dialog that is run from the event loop its chance to fail. The missing log file
        // then shows that the failure was not recorded as a fault of its own.
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFile::exists(Reporter::logPath()));
    }
    DialogService::install(std::move(previousDialogs));
    qputenv("XDG_DATA_HOME", previous);
}

}  // namespace unhandled_errors_test
}  // namespace plexa::shell
