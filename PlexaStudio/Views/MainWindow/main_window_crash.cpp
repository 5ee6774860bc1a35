// main_window_crash: the main window's last-chance error dialog and its offer of a crash bundle.
#include "Views/MainWindow/MainWindow.hpp"

#include "Views/MainWindow/main_window_parts.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/dialog.hpp"

#include <QLabel>
#include <QPointer>

namespace plexa::views {

// Builds the two dialogs that point the user to a protected crash bundle: one for an error that
// has just happened, one for a bundle the reporter still lists as unreported. The first lets no
// exception out, since it is itself the report of a failure, and names the log file when it is
// given no bundle path. The second is a coroutine that waits for the user's answer, so it marks
// the bundle and then checks that the window still exists before using it.
void MainWindow::showUnexpectedError(const QString& message, const std::optional<QString>& bundlePath) {
    try {
        const QString details =
            bundlePath ? QStringLiteral("A protected diagnostic file was created:\n") + *bundlePath +
                             QStringLiteral("\n\nIt can only be read by Corvane. Please email it to ") +
                             shell::CrashReporter::supportEmail() + QLatin1Char('.')
                       : QStringLiteral("Details logged to:\n") + shell::CrashReporter::logPath();
        showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("Plexa Studio"),
                                                     QStringLiteral("Unexpected error:\n\n") + message +
                                                         QStringLiteral("\n\n") + details,
                                                     QStringLiteral("OK")));
    } catch (...) {
    }
}

QCoro::Task<> MainWindow::offerCrashReportAsync() {
    const std::optional<QString> bundle = shell::CrashReporter::findUnreportedBundle();
    if (!bundle) co_return;
    auto* text = new QLabel(QStringLiteral("A protected diagnostic file was created. It contains technical logs only "
                                           "— no sound data — and can only be read by Corvane.\n\nPlease email it to ") +
                            shell::CrashReporter::supportEmail() +
                            QStringLiteral(" so the problem can be fixed:\n") + *bundle);
    text->setObjectName(QStringLiteral("CrashOfferText"));
    text->setWordWrap(true);
    text->setMaximumWidth(500);
    // Lets the user select and copy the support address and the bundle's path from the text.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The window can be destroyed while the dialog is awaited; the guarded pointer then turns
    // null, where `this` would dangle.
    QPointer<MainWindow> alive(this);
    const QString path = *bundle;
    bool reveal = false;
    try {
        reveal = co_await shell::Dialog::showAsync(this, QStringLiteral("Plexa Studio closed unexpectedly last time"),
                                                 text, QStringLiteral("Show in file manager"), QStringLiteral("Close"),
                                                 true, nullptr, nullptr, 460);
    } catch (...) {
        // Offered once, however the dialog ended.
        shell::CrashReporter::markReported(path);
        // The failure still reaches the caller; only the marking had to come first.
        throw;
    }
    // Marking needs no window, so it comes before the check of `alive` and happens even if the
    // window went meanwhile.
    shell::CrashReporter::markReported(path);
    if (reveal && alive) shell::DesktopShell::revealFile(path, this);
}

}  // namespace plexa::views
