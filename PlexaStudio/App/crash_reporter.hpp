#pragma once
// crash_reporter: the app's record of failures that nothing else could show.
//
// `logCrash` appends one record (UTC time, the place, the failure's text) to `shell-crash.log`
// in the data folder and never fails. `guard` runs an event handler or slot body so that no
// exception leaves it: a failure goes to the unhandled-error handling installed at start-up.
// `detach` starts a coroutine nobody awaits and hands its failure to the same place.
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace plexa::app {

class CrashReporter {
public:
    static constexpr const char* kLogFile = "shell-crash.log";

    // Appends "[<UTC round-trip time>] <context>\n<failure text>\n\n" to the crash log.
    static void logCrash(const QString& context, std::exception_ptr failure = nullptr);
    // The failure's text: its type and message, with nested failures after it.
    static QString describe(std::exception_ptr failure);
    // The crash log's path in the data folder.
    static QString logPath();
};

// Where a failure that escaped an event handler or a detached coroutine goes. Installed by
// UnhandledErrors::install; until then such failures are only logged.
class UnhandledErrors {
public:
    using Sink = std::function<void(const QString& context, std::exception_ptr failure)>;
    // Installs the handlers: terminate, and the sink for guarded code.
    static void install();
    // Reports a failure that nothing caught: logged, then shown by the window's handler.
    static void report(const QString& context, std::exception_ptr failure) noexcept;
    // Who shows the unexpected-error message (the main window); none shows nothing.
    static void setShowUnexpectedError(std::function<void(const QString& context, const QString& message)> show);
};

// Runs `body`; an exception becomes an unhandled-error report under `context`.
void guard(const QString& context, const std::function<void()>& body) noexcept;

// Starts a coroutine that nobody awaits; a failure is reported under "UnobservedTaskException"
// with the context appended.
void detach(const QString& context, QCoro::Task<> task);

}  // namespace plexa::app
