#include "Engine/engine_locator.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/data_folder_entries.hpp"
#include "utils/faults.hpp"
#include "files/writes/held_modes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "files/folder/held_acts.hpp"
#include "files/named/program_trust.hpp"
#include "files/whole/whole_file.hpp"

namespace plexa::engine {

namespace {

const char* const kEngineProgram = "engine_host";

// The engine of the build tree this app was built in, and that tree.
#ifdef PLEXA_BUILT_ENGINE
const char* const kBuiltEngine = PLEXA_BUILT_ENGINE;
const char* const kBuildTree = PLEXA_BUILD_TREE;
#else
const char* const kBuiltEngine = "";
const char* const kBuildTree = "";
#endif

QString absoluteClean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

std::optional<quorvex::ProgramRefusal> judged(const QString& program) {
    return quorvex::refuse_untrusted_program(QFile::encodeName(program).toStdString());
}

// Why a program was not started, said of the place on its way the judging stopped at.
QString reasonFor(const quorvex::ProgramRefusal& refused) {
    using Why = quorvex::ProgramRefusal::Why;
    const QString place = QFile::decodeName(refused.place.c_str());
    switch (refused.why) {
    case Why::Missing: return QStringLiteral("it is not there");
    case Why::NotAFile: return QStringLiteral("it is not a program file");
    case Why::ForeignFile: return QStringLiteral("the file belongs to another account");
    case Why::OthersMayChangeFile: return QStringLiteral("other accounts may change the file");
    case Why::ForeignFolder: return QStringLiteral("the folder %1 on its way belongs to another account").arg(place);
    case Why::OthersMayChangeFolder:
        return QStringLiteral("other accounts may write in the folder %1 on its way").arg(place);
    case Why::ForeignLink: return QStringLiteral("the link %1 on its way belongs to another account").arg(place);
    case Why::Unreadable: return QStringLiteral("its way cannot be followed at %1").arg(place);
    }
    return QStringLiteral("it could not be judged");
}

// The launch spec for `program` once judged fit to start; else the refusal naming it and why.
EngineLaunchSpec chosen(const QString& program, bool packaged) {
    if (const std::optional<QString> refused = EngineLocator::refusal(program))
        throw EngineRefusedException(refused->toStdString());
    EngineLaunchSpec spec;
    spec.executable = program;
    spec.workingDirectory = QFileInfo(program).absolutePath();
    spec.isFrozen = packaged;
    return spec;
}

// Whether anything stands at `program`: what stands there is judged, refused or started, and
// never passed over for a place further down the list.
bool standsThere(const QString& program) {
    const std::optional<quorvex::ProgramRefusal> refused = judged(program);
    return !refused || refused->why != quorvex::ProgramRefusal::Why::Missing;
}

}  // namespace

EngineLaunchSpec EngineLocator::resolve(const std::optional<QString>& dataDirectory) {
    return resolveFor(appBaseFolder(), builtEngineFor(appBaseFolder()), dataDirectory);
}

EngineLaunchSpec EngineLocator::resolveFor(const QString& appFolder, const QString& builtEngine,
                                           const std::optional<QString>& dataDirectory) {
    const QString data = dataDirectory ? *dataDirectory : defaultDataDirectory();
    const auto withData = [&data](EngineLaunchSpec spec) {
        spec.dataDirectory = data;
        return spec;
    };
    if (const std::optional<QString> named = engineOverride()) return withData(chosen(absoluteClean(*named), true));
    const QString beside = packagedEngine(appFolder);
    if (standsThere(beside)) return withData(chosen(beside, true));
    if (!builtEngine.isEmpty() && standsThere(absoluteClean(builtEngine)))
        return withData(chosen(absoluteClean(builtEngine), false));
    throw EngineNotFoundException(
        (builtEngine.isEmpty() ? QStringLiteral("There is no engine beside the app (%1).")
                               : QStringLiteral("There is no engine beside the app (%1), nor in the build tree the app was "
                                                "built in."))
            .arg(beside)
            .toStdString());
}

QString EngineLocator::builtEngine() { return QString::fromUtf8(kBuiltEngine); }

QString EngineLocator::builtEngineFor(const QString& appFolder) {
    const QString tree = QDir::cleanPath(QString::fromUtf8(kBuildTree));
    const QString folder = absoluteClean(appFolder);
    if (tree.isEmpty() || !QDir::isAbsolutePath(tree)) return {};
    const bool inTree = folder == tree || folder.startsWith(tree + QLatin1Char('/'));
    return inTree ? builtEngine() : QString();
}

QString EngineLocator::packagedEngine(const QString& appFolder) {
    return absoluteClean(QDir(appFolder).filePath(QStringLiteral("engine/") + kEngineProgram));
}

std::optional<QString> EngineLocator::refusal(const QString& program) {
    const std::optional<quorvex::ProgramRefusal> refused = judged(program);
    if (!refused) return std::nullopt;
    return QStringLiteral("Plexa Studio did not start the engine %1: %2. It starts only a program of yours or the "
                          "system's, in folders only you or the system may change.")
        .arg(program, reasonFor(*refused));
}

QString EngineLocator::defaultDataDirectory() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir(xdg).filePath("Plexa Studio");
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QDir::currentPath();
    return QDir(home).filePath(".local/share/Plexa Studio");
}

namespace {

std::string nativePath(const QString& path) { return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdString(); }

// The folder held as the engine holds its data folder, the folder alone (own_folder, not at the
// engine's start: one level at a time from the root, none a link, seen to be the one `folder`
// names now, this user's with nobody else allowed to write in it, then closed to everyone else),
// and made one of the engine's own folders, whose files are made 0600 whatever the umask.
std::optional<quorvex::Dir> openJudgedFolder(const std::string& folder) {
    try {
        return quorvex::own_folder(quorvex::OwnFolder::Data, {.at = folder, .start = false}).folder();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct HeldData {
    std::mutex guard;
    std::string folder;  // empty: none held
    std::optional<quorvex::Dir> dir;
};

HeldData& heldData() {
    static HeldData* held = new HeldData;  // outlives the crash handlers that write through it
    return *held;
}

// An entry below the held data folder: a descriptor of the folder and the entry's name below it.
struct HeldPlace {
    quorvex::Dir folder;
    std::filesystem::path relative;
};

// `path` when it lies in the held data folder: spelt below the name it was held by, beneath the
// folder held (a folder put at that name since gets nothing); spelt otherwise (through a link to
// it, or where the held folder stands now), in the folder its way leads to when that folder is
// the held one or lies below it, told by their identities.
std::optional<HeldPlace> placeBelow(const std::string& path) {
    std::lock_guard lock(heldData().guard);
    const HeldData& held = heldData();
    const std::string& folder = held.folder;
    if (!held.dir || folder.empty()) return std::nullopt;
    try {
        if (path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/') {
            const std::filesystem::path relative = std::filesystem::path(path.substr(folder.size() + 1)).lexically_normal();
            if (relative.empty() || *relative.begin() == "..") return std::nullopt;
            return HeldPlace{held.dir->copy(), relative};
        }
        const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
        if (!file.is_absolute() || !file.has_filename() || !file.parent_path().has_relative_path()) return std::nullopt;
        quorvex::Dir above = quorvex::open_named_folder(file.parent_path());
        if (!quorvex::held_folder_within(above, *held.dir)) return std::nullopt;
        return HeldPlace{std::move(above), file.filename()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// `path` below the held data folder, holding the default one first when none is.
std::optional<HeldPlace> heldPlace(const std::string& path) {
    if (std::optional<HeldPlace> place = placeBelow(path)) return place;
    EngineLocator::holdDataDirectory(EngineLocator::defaultDataDirectory());
    return placeBelow(path);
}

}  // namespace

std::optional<QByteArray> EngineLocator::readDataFile(const QString& path, qint64 maxBytes) {
    const std::string native = nativePath(path);
    const std::uint64_t most = static_cast<std::uint64_t>(std::max<qint64>(maxBytes, 0));
    try {
        // Below the held data folder through it; any other file through its own folder, opened once.
        std::optional<HeldPlace> place = placeBelow(native);
        if (!place) {
            const std::filesystem::path file(native);
            place = HeldPlace{quorvex::open_named_folder(file.parent_path()), file.filename()};
        }
        const std::string text = quorvex::read_private_entry_text(place->folder, place->relative, most);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

quorvex::UniqueFd EngineLocator::openDataFile(const QString& path) {
    const std::string native = nativePath(path);
    try {
        std::optional<HeldPlace> place = placeBelow(native);
        if (!place) {
            const std::filesystem::path file(native);
            place = HeldPlace{quorvex::open_named_folder(file.parent_path()), file.filename()};
        }
        return quorvex::open_private_entry(place->folder, place->relative, std::numeric_limits<std::uint64_t>::max());
    } catch (const std::exception&) {
        return quorvex::UniqueFd(-1);
    }
}

bool EngineLocator::holdDataDirectory(const QString& folder) {
    const std::string named = nativePath(folder);
    HeldData& held = heldData();
    std::lock_guard lock(held.guard);
    if (held.folder == named) return true;
    held.dir.reset();
    held.folder.clear();
    if (!makeDataDirectory(folder)) return false;
    std::optional<quorvex::Dir> dir = openJudgedFolder(named);
    if (!dir) return false;
    held.dir = std::move(dir);
    held.folder = named;
    return true;
}

bool EngineLocator::writeDataFile(const QString& path, const QByteArray& bytes) {
    const std::optional<HeldPlace> place = heldPlace(nativePath(path));
    if (!place) return false;
    try {
        quorvex::write_whole(place->folder, place->relative,
                             quorvex::ByteView(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                             {.mode = 0600});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool EngineLocator::appendDataFile(const QString& path, const QByteArray& bytes) {
    const std::string native = nativePath(path);
    const std::optional<HeldPlace> place = heldPlace(native);
    if (!place) return false;
    const quorvex::UniqueFd fd(place->folder.open(place->relative, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0600));
    const std::optional<struct stat> info = quorvex::held_regular_status(fd);
    if (!info || !quorvex::foreign_entry_reason(*info).empty()) return false;
    try {
        quorvex::write_all(fd, quorvex::ByteView(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                           native);
    } catch (const std::exception&) {
        return false;
    }
    return quorvex::flush_held(fd) == 0;
}

bool EngineLocator::makeDataSubfolder(const QString& path) {
    const std::optional<HeldPlace> place = heldPlace(nativePath(path));
    if (!place) return false;
    try {
        const quorvex::Dir parent = place->relative.has_parent_path() ? place->folder.folder(place->relative.parent_path())
                                                                      : place->folder.copy();
        const std::string name = place->relative.filename().string();
        if (!parent.entry(name)) {
            try {
                const quorvex::Dir made = parent.make_folder(name, 0700);
                // The umask may have taken the owner's bits as well.
                if (quorvex::change_mode(made, 0700) != 0) return false;
            } catch (const quorvex::FileError&) {
                // Made meanwhile: judged below as one that stood.
            }
        }
        const std::optional<struct stat> info = parent.entry(name);
        return info && S_ISDIR(info->st_mode) && info->st_uid == ::geteuid();
    } catch (const std::exception&) {
        return false;
    }
}

bool EngineLocator::makeDataDirectory(const QString& folder) {
    // Every missing level, top first, is its user's alone: ~/.local and ~/.local/share as well,
    // as the XDG rule asks of a missing data home (the engine refuses a data folder below a
    // folder others may write in). One that stands is only opened, its fault the answer.
    try {
        (void)quorvex::open_named_folder(nativePath(folder), {.make = true, .mode = 0700, .exact_mode = true});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool EngineLocator::makeSettingsHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QDir::currentPath();
    const QString folder = !xdg.isEmpty() && QDir::isAbsolutePath(xdg) ? xdg : QDir(home).filePath(QStringLiteral(".config"));
    if (!makeDataDirectory(folder)) return false;
    // Qt writes the file through a temporary sibling that keeps the mode of the one it replaces.
    try {
        const quorvex::Dir home = quorvex::open_named_folder(QFile::encodeName(folder).toStdString());
        const quorvex::UniqueFd fd = home.open("QtProject.conf", O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!fd.valid()) return errno == EEXIST;
        return quorvex::change_mode(fd, 0600) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QString> EngineLocator::engineOverride() {
    const QString named = qEnvironmentVariable("PLEXA_ENGINE");
    if (named.trimmed().isEmpty()) return std::nullopt;
    return named;
}

QString EngineLocator::appBaseFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

}  // namespace plexa::engine
