/*
 * Passes one path or address to the opener program through a replaceable launcher. The reveal
 * calls check the file system first and do nothing when the check fails, while the open calls
 * forward their text as it is. All of them go through launch, which swallows whatever the launcher
 * throws.
 */
#include "App/desktop_shell.hpp"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace plexa::app {

namespace {

void startDetached(const QString& program, const QStringList& arguments) {
    try {
        const QString found = QStandardPaths::findExecutable(program);
        // An empty result means the program is not on the search path, and the request ends here
        // silently.
        if (found.isEmpty()) return;
        QProcess::startDetached(found, arguments);
    } catch (...) {
        // A desktop that cannot open things is not worth a failure.
    }
}

DesktopShell::Launcher& launcher() {
    static DesktopShell::Launcher current = startDetached;
    return current;
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

}  // namespace

void DesktopShell::launch(const QStringList& arguments) {
    try {
        launcher()(QString::fromLatin1(kOpener), arguments);
    } catch (...) {
        // Swallowed like a failure to start.
    }
}

void DesktopShell::revealFolder(const QString& path) {
    if (isBlank(path) || !QFileInfo(path).isDir()) return;
    launch({path});
}

void DesktopShell::revealFile(const QString& path) {
    if (isBlank(path)) return;
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) return;
    // For /music/a.wav this opens /music.
    launch({file.absolutePath()});
}

void DesktopShell::openFile(const QString& path) {
    launch({path});
}

void DesktopShell::openUrl(const QString& address) {
    launch({address});
}

DesktopShell::Launcher DesktopShell::setLauncher(Launcher replacement) {
    Launcher previous = std::move(launcher());
    // The old launcher has just been moved from, so it must be assigned again. An empty
    // replacement becomes startDetached, which keeps the stored function callable.
    launcher() = replacement ? std::move(replacement) : Launcher(startDetached);
    return previous;
}

}  // namespace plexa::app
