// The crash log and the one road of failures that nothing else caught.
#include "App/crash_reporter.hpp"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace plexa::app {
namespace {

// Runs each test against a fresh XDG_DATA_HOME and collects the unexpected-error notices in
// `shown`, so that what reached the log can be compared with what would have reached the user. A
// failure comes in through logCrash directly, through guard around a plain handler, or through
// detach around a coroutine. The last two must both write a record and show one notice.
struct CrashLog : ::testing::Test {
    QTemporaryDir temp;
    QByteArray previous = qgetenv("XDG_DATA_HOME");
    std::vector<std::pair<QString, QString>> shown;

    CrashLog() {
        qputenv("XDG_DATA_HOME", temp.path().toUtf8());
        UnhandledErrors::setShowUnexpectedError([this](const QString& context, const QString& message) {
            shown.emplace_back(context, message);
        });
    }
    ~CrashLog() override {
        // The hook captures this fixture, so it is cleared before `shown` is destroyed.
        UnhandledErrors::setShowUnexpectedError(nullptr);
        qputenv("XDG_DATA_HOME", previous);
    }
    QString log() const {
        QFile file(CrashReporter::logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(CrashLog, RecordsTheTimeThePlaceAndTheFailure) {
    CrashReporter::logCrash("DoctorPanel", std::make_exception_ptr(std::runtime_error("disk gone")));
    CrashReporter::logCrash("SupportUpload");
    // Anchored at both ends, so the log must hold just these two records in call order. A record
    // is stamp and place, the failure line, then a blank line. Without an exception the failure
    // line stays empty, hence three line ends after SupportUpload.
    static const QRegularExpression record(
        R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z\] DoctorPanel\nruntime_error: disk gone\n\n)"
        R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z\] SupportUpload\n\n\n$)");
    EXPECT_TRUE(record.match(log()).hasMatch()) << log().toStdString();
}

TEST_F(CrashLog, AGuardedHandlerKeepsItsFailureInside) {
    bool after = false;
    guard("MainWindow.OnExport", [] { throw std::logic_error("bad state"); });
    // Reached only if guard swallowed the exception.
    after = true;
    EXPECT_TRUE(after);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "MainWindow.OnExport");
    EXPECT_EQ(shown[0].second, "logic_error: bad state");
    EXPECT_TRUE(log().contains("] MainWindow.OnExport\nlogic_error: bad state"));
}

QCoro::Task<> failingLater() {
    co_await QCoro::Task<>([]() -> QCoro::Task<> { co_return; }());
    throw std::runtime_error("nobody awaited me");
}

TEST_F(CrashLog, ADetachedCoroutinesFailureIsReported) {
    detach("MainWindow.StartAsync", failingLater());
    // Passes at once if the failure was already reported, otherwise runs the event loop for up to
    // two seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !shown.empty(); }, 2000));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "UnobservedTaskException: MainWindow.StartAsync");
    EXPECT_TRUE(log().contains("runtime_error: nobody awaited me"));
}

}  // namespace
}  // namespace plexa::app
