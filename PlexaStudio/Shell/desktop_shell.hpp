#pragma once
// desktop_shell: hands paths and addresses to the desktop: show a folder, show where a file is,
// open a file with its default application, open a web address. Each action starts `xdg-open`
// from the search path directly (the first there judged fit to start: HelperPrograms), every
// argument passed as one argument (never through a shell),
// and does not wait for it. Given a window, an action the desktop could not carry out (no
// `xdg-open`, or one that finds nothing to open such a thing with) is said over that window, with
// the path or address to copy; without one nothing is reported.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace plexa::shell {

class DesktopShell {
public:
    // Starts a program with its arguments and does not wait; tests put a recorder in its place.
    using Launcher = std::function<void(const QString& program, const QStringList& arguments)>;
    // The same, told how to report that it failed (`failed` may be empty); tests put a stand-in
    // for a desktop that cannot open anything in its place.
    using Starter =
        std::function<void(const QString& program, const QStringList& arguments, std::function<void()> failed)>;

    static constexpr const char* kOpener = "xdg-open";

    // Opens the folder; nothing when the path is blank or no such folder exists.
    static void revealFolder(const QString& path, QWidget* owner = nullptr);
    // Opens the folder that holds the file (the desktop has no portable "select this file");
    // nothing when the path is blank or no such file exists.
    static void revealFile(const QString& path, QWidget* owner = nullptr);
    // Opens the file with its default application, whether or not it exists.
    static void openFile(const QString& path, QWidget* owner = nullptr);
    // Opens the address, unchanged, as one argument.
    static void openUrl(const QString& address, QWidget* owner = nullptr);

    // What is said when the desktop did not open a folder, a file or an address.
    struct Unopened {
        QString title;
        QString message;
    };
    static Unopened unopenedFolder(const QString& path);
    static Unopened unopenedFile(const QString& path);
    static Unopened unopenedAddress(const QString& address);

    // Replaces the launcher; returns the one it replaced. None restores the real one. A launcher
    // set here is used instead of the starter, and never fails.
    static Launcher setLauncher(Launcher launcher);
    // Replaces the starter; returns the one it replaced. None restores the real one.
    static Starter setStarter(Starter starter);

private:
    static void launch(const QStringList& arguments, QWidget* owner, const Unopened& unopened);
};

}  // namespace plexa::shell
