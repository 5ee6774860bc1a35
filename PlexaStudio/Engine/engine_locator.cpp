#include "Engine/engine_locator.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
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

namespace {

std::string nativePath(const QString& path) { return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdString(); }

// The folder opened one level at a time from the root along its real path, none a link, seen to
// be the one `folder` names now, and this user's with nobody else allowed to write in it.
quorvex::UniqueFd openJudgedFolder(const std::string& folder) {
    std::error_code code;
    const std::filesystem::path real = std::filesystem::canonical(folder, code);
    if (code) return quorvex::UniqueFd(-1);
    quorvex::UniqueFd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::filesystem::path& part : real.relative_path()) {
        if (at.get() < 0) break;
        at = quorvex::UniqueFd(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    }
    struct stat held {};
    struct stat named {};
    if (at.get() < 0 || ::fstat(at.get(), &held) != 0 || ::stat(folder.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino || held.st_uid != ::geteuid() ||
        (held.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return quorvex::UniqueFd(-1);
    if ((held.st_mode & 0077) != 0 && ::fchmod(at.get(), 0700) != 0) return quorvex::UniqueFd(-1);
    return at;
}

struct HeldData {
    std::mutex guard;
    std::string folder;  // empty: none held
    std::vector<std::unique_ptr<quorvex::HeldFolder>> names;
};

HeldData& heldData() {
    static HeldData* held = new HeldData;  // outlives the crash handlers that write through it
    return *held;
}

bool below(const std::string& folder, const std::string& path) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// Whether `path` lies below the held data folder, holding the default one first when none is.
bool heldAbove(const std::string& path) {
    {
        std::lock_guard lock(heldData().guard);
        if (below(heldData().folder, path)) return true;
    }
    EngineLocator::holdDataDirectory(EngineLocator::defaultDataDirectory());
    std::lock_guard lock(heldData().guard);
    return below(heldData().folder, path);
}

}  // namespace

bool EngineLocator::holdDataDirectory(const QString& folder) {
    const std::string named = nativePath(folder);
    HeldData& held = heldData();
    std::lock_guard lock(held.guard);
    if (held.folder == named) return true;
    held.names.clear();
    held.folder.clear();
    if (!makeDataDirectory(folder)) return false;
    quorvex::UniqueFd fd = openJudgedFolder(named);
    if (fd.get() < 0) return false;
    // By each name the app reaches it by: as given and at its real path.
    std::vector<std::string> names{named};
    std::error_code code;
    if (const std::string real = std::filesystem::canonical(named, code).string(); !code && real != named) names.push_back(real);
    for (const std::string& name : names) {
        quorvex::UniqueFd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (copy.get() < 0) {
            held.names.clear();
            return false;
        }
        held.names.push_back(std::make_unique<quorvex::HeldFolder>(name, std::move(copy)));
    }
    held.folder = named;
    // Its files are made 0600 whatever the umask.
    quorvex::set_private_folder(named);
    return true;
}

bool EngineLocator::writeDataFile(const QString& path, const QByteArray& bytes) {
    const std::string native = nativePath(path);
    if (!heldAbove(native)) return false;
    try {
        quorvex::write_file_atomic(native, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool EngineLocator::appendDataFile(const QString& path, const QByteArray& bytes) {
    const std::string native = nativePath(path);
    if (!heldAbove(native)) return false;
    const quorvex::UniqueFd fd(quorvex::open_held(
        native, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !quorvex::foreign_entry_reason(info).empty())
        return false;
    try {
        quorvex::write_all(fd.get(), quorvex::ByteView(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                           native);
    } catch (const std::exception&) {
        return false;
    }
    return ::fsync(fd.get()) == 0;
}

bool EngineLocator::makeDataSubfolder(const QString& path) {
    const std::string native = nativePath(path);
    if (!heldAbove(native)) return false;
    try {
        const std::optional<quorvex::HeldParent> at = quorvex::held_parent(native);
        if (!at) return false;
        if (::mkdirat(at->dir.get(), at->name.c_str(), 0700) == 0) {
            // The umask may have taken the owner's bits as well.
            if (::fchmodat(at->dir.get(), at->name.c_str(), 0700, 0) != 0) return false;
        } else if (errno != EEXIST) {
            return false;
        }
        struct stat info {};
        return ::fstatat(at->dir.get(), at->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
               info.st_uid == ::geteuid();
    } catch (const std::exception&) {
        return false;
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
