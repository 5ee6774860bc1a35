#pragma once
// desktop_shell: hands paths and addresses to the desktop: show a folder, show where a file is,
// open a file with its default application, open a web address. Each action starts `xdg-open`
// from the search path directly, every argument passed as one argument (never through a shell),
// and does not wait for it. Nothing is reported when the program cannot be started.
#include <QString>
#include <QStringList>

#include <functional>

namespace plexa::app {

class DesktopShell {
public:
    // Starts a program with its arguments and does not wait; tests put a recorder in its place.
    using Launcher = std::function<void(const QString& program, const QStringList& arguments)>;

    static constexpr const char* kOpener = "xdg-open";

    // Opens the folder; nothing when the path is blank or no such folder exists.
    static void revealFolder(const QString& path);
    // Opens the folder that holds the file (the desktop has no portable "select this file");
    // nothing when the path is blank or no such file exists.
    static void revealFile(const QString& path);
    // Opens the file with its default application, whether or not it exists.
    static void openFile(const QString& path);
    // Opens the address, unchanged, as one argument.
    static void openUrl(const QString& address);

    // Replaces the launcher; returns the one it replaced. None restores the real one.
    static Launcher setLauncher(Launcher launcher);

private:
    static void launch(const QStringList& arguments);
};

}  // namespace plexa::app
