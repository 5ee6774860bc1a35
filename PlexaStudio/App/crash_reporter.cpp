/*
 * Turns failures caught at the app's outer edges into text, logs them and passes them on for
 * display. Guarded bodies and detached coroutines end in UnhandledErrors::report, which logs first
 * and then calls the installed callback; the terminate handler logs directly and aborts. The
 * callback is the one piece of state shared between these calls, and while it is empty a failure
 * is only logged.
 */
#include "App/crash_reporter.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_locator.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <exception>

namespace plexa::app {

namespace {

// Built on first use, so it can be set or read at any point of start-up without depending on the
// order of static initialisation.
std::function<void(const QString&, const QString&)>& showUnexpectedError() {
    static std::function<void(const QString&, const QString&)> show;
    return show;
}

// UTC in round-trip form with seven fractional digits: 2024-05-01T13:45:02.1234567Z.
QString roundTripUtc() {
    // Qt gives milliseconds only, so four zeros fill up the seven digits: .123 becomes .1230000Z.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("0000Z");
}

// Rethrows to reach the type and message, then calls itself for the nested cause, giving "A: x", a
// new line and " ---> B: y". Depth runs from 0 to 8, so at most nine failures of a chain are
// written.
void describeInto(QString& text, const std::exception_ptr& failure, int depth) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& fault) {
        text += engine::shortTypeName(fault) + QStringLiteral(": ") + QString::fromUtf8(fault.what());
        if (depth < 8) {
            // Does nothing when the fault carries no nested one, which ends the recursion; a
            // nested failure of any type lands in the catch below.
            try {
                std::rethrow_if_nested(fault);
            } catch (...) {
                text += QStringLiteral("\n ---> ");
                describeInto(text, std::current_exception(), depth + 1);
            }
        }
    } catch (...) {
        text += QStringLiteral("a failure that is not an exception");
    }
}

void onTerminate() {
    // There is no current exception when terminate was called without one in flight; the record
    // then holds the context alone.
    if (auto failure = std::current_exception()) CrashReporter::logCrash(QStringLiteral("AppDomain.UnhandledException"), failure);
    else CrashReporter::logCrash(QStringLiteral("AppDomain.UnhandledException"));
    // A terminate handler must not return.
    std::abort();
}

// Both parameters are taken by value so that they live in the coroutine's frame after detach has
// returned.
QCoro::Task<> runDetached(QString context, QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        UnhandledErrors::report(QStringLiteral("UnobservedTaskException: ") + context, std::current_exception());
    }
}

}  // namespace

QString CrashReporter::logPath() {
    return QDir(engine::EngineLocator::defaultDataDirectory()).filePath(kLogFile);
}

QString CrashReporter::describe(std::exception_ptr failure) {
    if (!failure) return {};
    QString text;
    describeInto(text, failure, 0);
    return text;
}

void CrashReporter::logCrash(const QString& context, std::exception_ptr failure) {
    try {
        QDir().mkpath(engine::EngineLocator::defaultDataDirectory());
        QString record = QLatin1Char('[') + roundTripUtc() + QStringLiteral("] ") + context + QLatin1Char('\n');
        if (failure) record += describe(failure);
        record += QStringLiteral("\n\n");
        QFile log(logPath());
        if (!log.open(QIODevice::Append)) return;
        log.write(record.toUtf8());  // one append call per record
    } catch (...) {
        // The crash log never stops the app.
    }
}

void UnhandledErrors::install() {
    std::set_terminate(onTerminate);
}

void UnhandledErrors::report(const QString& context, std::exception_ptr failure) noexcept {
    try {
        CrashReporter::logCrash(context, failure);
        // The record is written and its file closed before the callback runs, so it survives a
        // callback that throws.
        if (auto& show = showUnexpectedError()) show(context, CrashReporter::describe(failure));
    } catch (...) {
        // Reporting a fault must not raise another.
    }
}

void UnhandledErrors::setShowUnexpectedError(std::function<void(const QString&, const QString&)> show) {
    showUnexpectedError() = std::move(show);
}

void guard(const QString& context, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (...) {
        UnhandledErrors::report(context, std::current_exception());
    }
}

void detach(const QString& context, QCoro::Task<> task) {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    runDetached(context, std::move(task));
}

}  // namespace plexa::app
