#include "Engine/engine_locator.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/file_io.hpp"

namespace plexa::engine {

namespace {

const char* const kEngineProgram = "engine_host";

bool isFile(const QString& path) {
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

}  // namespace

EngineLaunchSpec EngineLocator::resolve(const std::optional<QString>& dataDirectory) {
    EngineLaunchSpec spec;
    spec.dataDirectory = dataDirectory ? *dataDirectory : defaultDataDirectory();
    const QString base = appBaseFolder();
    if (auto named = engineOverride()) {
        spec.executable = QFileInfo(*named).absoluteFilePath();
        spec.workingDirectory = QFileInfo(spec.executable).absolutePath();
        spec.isFrozen = true;
        return spec;
    }
    if (auto packaged = findPackagedEngine(base)) {
        spec.executable = *packaged;
        spec.workingDirectory = QFileInfo(*packaged).absolutePath();
        spec.isFrozen = true;
        return spec;
    }
    auto root = findRepositoryRoot(base);
    if (!root)
        throw EngineNotFoundException(
            "No packaged engine beside the app, and no 'quorvex' folder above it to run the engine from source.");
    spec.executable = QDir(*root).filePath(kEngineProgram);
    spec.workingDirectory = QFileInfo(*root).absolutePath();
    spec.isFrozen = false;
    return spec;
}

QString EngineLocator::defaultDataDirectory() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir(xdg).filePath("Plexa Studio");
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QDir::currentPath();
    return QDir(home).filePath(".local/share/Plexa Studio");
}

std::optional<QByteArray> EngineLocator::readDataFile(const QString& path, qint64 maxBytes) {
    try {
        const std::string text = quorvex::read_private_text(QFile::encodeName(path).toStdString(),
                                                            static_cast<std::uint64_t>(std::max<qint64>(maxBytes, 0)));
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool EngineLocator::makeDataDirectory(const QString& folder) {
    if (QFileInfo(folder).isDir()) return true;
    // Every missing level, top first, is its user's alone: ~/.local and ~/.local/share as well,
    // as the XDG rule asks of a missing data home (the engine refuses a data folder below a
    // folder others may write in).
    QStringList missing;
    for (QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo(at).exists();) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at) break;
        at = up;
    }
    for (const QString& at : missing) {
        const QByteArray name = QFile::encodeName(at);
        if (::mkdir(name.constData(), 0700) != 0) {
            if (errno == EEXIST) continue;  // made meanwhile: not ours to change
            return false;
        }
        // The umask may have taken the owner's bits as well.
        if (::chmod(name.constData(), 0700) != 0) return false;
    }
    return QFileInfo(folder).isDir();
}

bool EngineLocator::makeSettingsHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QDir::currentPath();
    const QString folder = !xdg.isEmpty() && QDir::isAbsolutePath(xdg) ? xdg : QDir(home).filePath(QStringLiteral(".config"));
    if (!makeDataDirectory(folder)) return false;
    // Qt writes the file through a temporary sibling that keeps the mode of the one it replaces.
    const QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("QtProject.conf")));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST;
    const bool privateFile = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return privateFile;
}

std::optional<QString> EngineLocator::engineOverride() {
    const QString named = qEnvironmentVariable("PLEXA_ENGINE");
    if (named.trimmed().isEmpty()) return std::nullopt;
    return named;
}

std::optional<QString> EngineLocator::findPackagedEngine(const QString& baseFolder) {
    const QDir base(baseFolder);
    const QString candidates[] = {
        base.filePath(QStringLiteral("../Resources/engine/") + kEngineProgram),
        base.filePath(QStringLiteral("engine/") + kEngineProgram),
    };
    for (const QString& candidate : candidates) {
        const QString path = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
        if (isFile(path)) return path;
    }
    return std::nullopt;
}

std::optional<QString> EngineLocator::findRepositoryRoot(const QString& baseFolder) {
    QDir folder(QFileInfo(baseFolder).absoluteFilePath());
    while (true) {
        if (folder.dirName().compare("quorvex", Qt::CaseInsensitive) == 0 && isFile(folder.filePath(kEngineProgram)))
            return QDir::cleanPath(folder.absolutePath());
        for (const QString& child : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (child.compare("quorvex", Qt::CaseInsensitive) != 0) continue;
            const QDir candidate(folder.filePath(child));
            if (isFile(candidate.filePath(kEngineProgram))) return QDir::cleanPath(candidate.absolutePath());
        }
        if (!folder.cdUp()) return std::nullopt;
    }
}

QString EngineLocator::appBaseFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

}  // namespace plexa::engine
