#pragma once
// engine_locator: decides which engine program the app starts and which data folder it uses.
//
// Decided once per start-up: the program named by PLEXA_ENGINE, else the packaged engine beside
// the app (`engine/engine_host` in the app's own folder, as the package lays it out), else, for an
// app that runs from the build tree it was built in, that tree's engine_host. Whatever stands at the first of these is
// started only when it is the user's or root's, reached through folders nobody else may write in;
// otherwise the start is refused with a sentence naming the file and why. The engine request
// client turns the answer into a child process; the shell's small files share the data folder.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

#include "files/held/unique_fd.hpp"

namespace plexa::engine {

// What to start: the program, its arguments before the data folder, where it runs.
struct EngineLaunchSpec {
    QString executable;        // full path of the engine program
    QStringList arguments;     // arguments before the data folder (none for the engine program)
    QString workingDirectory;  // the folder the engine runs in
    QString dataDirectory;     // passed as the last argument; empty passes none
    bool isFrozen = false;     // a packaged engine rather than one of a build tree

    bool operator==(const EngineLaunchSpec&) const = default;
};

// Neither a packaged engine nor a build tree's engine was found.
class EngineNotFoundException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An engine was found where the app looks, but another account could have put it there or could
// change it: it is not started.
class EngineRefusedException : public EngineNotFoundException {
public:
    using EngineNotFoundException::EngineNotFoundException;
};

class EngineLocator {
public:
    // The launch spec; `dataDirectory` absent means the default folder (an empty text is kept).
    static EngineLaunchSpec resolve(const std::optional<QString>& dataDirectory = std::nullopt);
    // The same for an app whose program stands in `appFolder` and that was built beside
    // `builtEngine` (empty: built in none).
    static EngineLaunchSpec resolveFor(const QString& appFolder, const QString& builtEngine,
                                       const std::optional<QString>& dataDirectory);
    // The engine_host of the build tree this app was built in.
    static QString builtEngine();
    // The same for an app whose program stands in `appFolder`, when that folder lies in the build
    // tree; "" for an app installed elsewhere, which looks for its engine only beside itself.
    static QString builtEngineFor(const QString& appFolder);
    // Where the packaged engine stands for an app in `appFolder`.
    static QString packagedEngine(const QString& appFolder);
    // Why the program at the absolute path `program` is not started, in a sentence naming it;
    // none when it is this user's or root's and nobody else may change it or a folder on its way.
    static std::optional<QString> refusal(const QString& program);
    // `$XDG_DATA_HOME/Plexa Studio`, else `~/.local/share/Plexa Studio`; not created here.
    static QString defaultDataDirectory();
    // Makes a data folder as the engine keeps it: the folder and every missing parent readable and
    // writable by its user alone whatever the umask (the engine refuses a data folder that others
    // may write in, or below one). Existing folders are left as they are. False when it cannot be
    // made.
    static bool makeDataDirectory(const QString& folder);
    // A small file the app keeps in the data folder, read as the engine reads its own there: never
    // through a link, without waiting on a pipe, a regular file of this user's with one name and at
    // most `maxBytes`. None for a missing file or any of those refused, or a fault.
    static std::optional<QByteArray> readDataFile(const QString& path, qint64 maxBytes = kDataFileMaxBytes);
    static constexpr qint64 kDataFileMaxBytes = 1 << 20;
    // A file of the data folder (a log), opened for reading as readDataFile reads: held open, or
    // holding none (valid() false) when it is missing or refused.
    static quorvex::UniqueFd openDataFile(const QString& path);
    // Holds the data folder from the app's start: made as makeDataDirectory makes it, opened once
    // with no link followed on the way, kept only when it is this user's and nobody else may write
    // in it (then closed to them). Every later read and write of the app's below it goes through
    // that descriptor, so a folder put in its place later gets none of them. False when refused.
    static bool holdDataDirectory(const QString& folder);
    // The app's writes below the held data folder (held now when it is not yet). False when the
    // folder is refused or the write fails; nothing is then written by path.
    // A whole file: a temporary beside it (no link followed, never over anything, 0600), flushed,
    // renamed into place.
    static bool writeDataFile(const QString& path, const QByteArray& bytes);
    // One record appended to a log, made 0600 when missing; a link, another account's file or one
    // with a second name is refused.
    static bool appendDataFile(const QString& path, const QByteArray& bytes);
    // A folder of the app's (crash bundles), made 0700 when missing; a link in its place is refused.
    static bool makeDataSubfolder(const QString& path);
    // The settings Qt's file dialogs keep (`$XDG_CONFIG_HOME/QtProject.conf`, else
    // `~/.config/QtProject.conf`), made before they are first written: missing folders as
    // makeDataDirectory makes them, a missing file empty and readable by its user alone, whatever
    // the umask. What is there is left as it is. False when it cannot be made.
    static bool makeSettingsHome();
    // The program PLEXA_ENGINE names, when it is set and not blank.
    static std::optional<QString> engineOverride();
    // The folder that holds the app's own program.
    static QString appBaseFolder();
};

}  // namespace plexa::engine
