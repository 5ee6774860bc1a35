// plexa_application: the application object and the event loop's last catch.
#include "Shell/plexa_application.hpp"

#include "Shell/crash_reporter.hpp"

namespace plexa::shell {

PlexaApplication::PlexaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Plexa Studio"));
    setApplicationDisplayName(QStringLiteral("Plexa Studio"));
    // The installed desktop entry's name: desktops match the windows to its name and icon.
    setDesktopFileName(QStringLiteral("com.corvane.PlexaStudio"));
}

bool PlexaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Logged, a bundle when it is the run's first, then the unexpected-error dialog; the event
        // counts as handled, so the app keeps running.
        UnhandledErrors::report(QString::fromLatin1(UnhandledErrors::kDispatcher), std::current_exception());
        return true;
    }
}

}  // namespace plexa::shell
