/*
 * Each public call turns a path or address into one run of the desktop's opener and, when a window
 * is given, a message over that window if the run fails. The calls check their input where they
 * need to, compose the failure text up front and pass both to `launch`, which uses the replacement
 * launcher if one is set and the starter otherwise. The default starter runs a `QProcess` that
 * outlives the call and reports failure through a callback. The launcher and starter are
 * process-wide state kept in function-local statics, with no locking.
 */
#include "Shell/desktop_shell.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Engine/helper_programs.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QWidget>

namespace plexa::shell {

namespace {

// Started, not waited for: its end says whether the desktop found something to open it with
// (xdg-open ends with 3 when nothing on this desktop opens such a thing, 4 when that failed).
void startWatched(const QString& program, const QStringList& arguments, std::function<void()> failed) {
    // No opener found is reported before this function returns, while the other failures arrive
    // through the process's signals.
    const QString found = engine::HelperPrograms::find(program);
    if (found.isEmpty()) {
        if (failed) failed();
        return;
    }
    // Owned by the application object, since the caller does not wait and its window may close
    // first; the handlers below delete it once it has ended.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(found);
    process->setArguments(arguments);
    // Nobody reads the output, so it is dropped rather than collected in the process object's
    // buffers.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A program that fails to start never emits `finished`, so this handler must both report and
    // delete. Other errors are ignored here: a crash, for one, is followed by `finished`, which
    // does the deleting.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        if (failed) failed();
        process->deleteLater();
    });
    // Exit code 3 calls `failed`; code 0 or a crash stays silent. The object is deleted in every
    // case.
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code != 0 && failed) failed();
        process->deleteLater();
    });
    // Started after the connections, because a failure to start can be signalled from within this
    // call.
    process->start();
}

// Empty until a replacement is set, and empty means that `launch` goes on to the starter.
DesktopShell::Launcher& launcher() {
    static DesktopShell::Launcher current;
    return current;
}

// Never left empty, since `setStarter` puts `startWatched` in place of an empty one; `launch`
// therefore calls it unchecked.
DesktopShell::Starter& starter() {
    static DesktopShell::Starter current = startWatched;
    return current;
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

DesktopShell::Unopened DesktopShell::unopenedFolder(const QString& path) {
    return {QStringLiteral("The folder did not open"),
            QStringLiteral("No file manager on this computer opened it. The folder is:\n\n") + shown(path) +
                QStringLiteral("\n\nSelect the path and copy it to open the folder yourself.")};
}

DesktopShell::Unopened DesktopShell::unopenedFile(const QString& path) {
    return {QStringLiteral("The file did not open"),
            QStringLiteral("No program on this computer opened it. The file is:\n\n") + shown(path) +
                QStringLiteral("\n\nSelect the path and copy it to open the file yourself.")};
}

DesktopShell::Unopened DesktopShell::unopenedAddress(const QString& address) {
    return {QStringLiteral("The page did not open"),
            QStringLiteral("No web browser on this computer opened it. The address is:\n\n") + address +
                QStringLiteral("\n\nSelect the address and copy it into a browser.")};
}

void DesktopShell::launch(const QStringList& arguments, QWidget* owner, const Unopened& unopened) {
    try {
        // A launcher ends the matter here: `owner` and `unopened` go unused, so no dialog can
        // follow.
        if (launcher()) {
            launcher()(QString::fromLatin1(kOpener), arguments);
            return;
        }
        std::function<void()> failed;
        if (owner) {
            // The opener may end long after this call. The `QPointer` turns null if the window is
            // destroyed meanwhile, and `unopened` is captured by copy because the caller's object
            // is gone by then.
            QPointer<QWidget> window(owner);
            failed = [window, unopened] {
                // Only while the window that asked is still there.
                if (!window) return;
                detach(QStringLiteral("DesktopShell.Unopened"),
                       Dialog::informAsync(window, unopened.title, unopened.message, QStringLiteral("OK")));
            };
        }
        // Without an owner `failed` is still empty here, which is why a starter has to test it
        // before calling.
        starter()(QString::fromLatin1(kOpener), arguments, std::move(failed));
    } catch (...) {
        // Swallowed like a failure to start.
    }
}

void DesktopShell::revealFolder(const QString& path, QWidget* owner) {
    // `isDir` is false for a missing path and for a plain file, so neither reaches the opener.
    if (isBlank(path) || !QFileInfo(path).isDir()) return;
    launch({path}, owner, unopenedFolder(path));
}

void DesktopShell::revealFile(const QString& path, QWidget* owner) {
    if (isBlank(path)) return;
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) return;
    // Composed here rather than by `unopenedFolder` because the folder is what gets opened but the
    // file is what the user wants: for `/a/b/c.txt` the opener receives `/a/b` and the message
    // shows `/a/b/c.txt`.
    const Unopened unopened{QStringLiteral("The folder did not open"),
                            QStringLiteral("No file manager on this computer opened the folder that holds it. The file is:\n\n") +
                                shown(file.absoluteFilePath()) +
                                QStringLiteral("\n\nSelect the path and copy it to open the folder yourself.")};
    launch({file.absolutePath()}, owner, unopened);
}

// Nothing is checked first; a missing file is left to the opener, whose non-zero exit then brings
// up the message.
void DesktopShell::openFile(const QString& path, QWidget* owner) {
    launch({path}, owner, unopenedFile(path));
}

void DesktopShell::openUrl(const QString& address, QWidget* owner) {
    launch({address}, owner, unopenedAddress(address));
}

DesktopShell::Launcher DesktopShell::setLauncher(Launcher replacement) {
    return std::exchange(launcher(), std::move(replacement));
}

DesktopShell::Starter DesktopShell::setStarter(Starter replacement) {
    // The moved-from function has no specified content, so the next line must assign it at once.
    // The value returned can be passed back to restore the earlier starter.
    Starter previous = std::move(starter());
    starter() = replacement ? std::move(replacement) : Starter(startWatched);
    return previous;
}

}  // namespace plexa::shell
