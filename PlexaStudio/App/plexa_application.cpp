/*
 * Wraps Qt's event delivery in a catch-all, so a throwing handler costs its one event and not the
 * process.
 */
#include "App/plexa_application.hpp"

#include "App/crash_reporter.hpp"

namespace plexa::app {

PlexaApplication::PlexaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Plexa Studio"));
    setApplicationDisplayName(QStringLiteral("Plexa Studio"));
}

bool PlexaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The exception must be picked up inside the catch block, where it is still current.
        // report is noexcept, so nothing escapes into Qt from here.
        UnhandledErrors::report(QStringLiteral("Dispatcher.UnhandledException"), std::current_exception());
        return true;  // handled: the app keeps running
    }
}

}  // namespace plexa::app
