// sample_intake_folders: the sample import's working folders (see the header).
#include "Views/SampleIntake/sample_intake_folders.hpp"

#include "files/own/own_folders.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/whole/whole_file.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>

namespace plexa::views {

namespace {

// Ticks of 100 ns since 0001-01-01 UTC, as the folder names carry them.
qint64 intakeTicksNow() {
    constexpr qint64 kEpochTicks = 621355968000000000LL;  // 0001-01-01 to 1970-01-01
    return kEpochTicks + QDateTime::currentMSecsSinceEpoch() * 10000;
}

bool intakeProcessRuns(qint64 pid) {
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) == 0) return true;
    return errno == EPERM;
}

const std::string kImports = "imports";

// `imports` in the private temporary folder, held (made 0700 when missing): every folder and file
// of the import is made, written and removed beneath it, never by a path.
quorvex::Dir heldImports() { return quorvex::own_folder(quorvex::OwnFolder::Temporary, {.below = kImports}).folder(); }

// The name of the working folder `path` names: one name right in the imports folder's place as
// the folder held shows it, as newTempFolder gives them; empty otherwise. Only the path's text is
// read: every act on the folder goes beneath the imports folder held, with no link followed.
QString workingFolderName(const quorvex::Dir& imports, const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    const QFileInfo named(QDir::cleanPath(path));
    const QString name = named.fileName();
    if (named.absolutePath() != QString::fromStdString(imports.shown().string()) || name.isEmpty() ||
        name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    return name;
}

}  // namespace

QString SampleIntakeFolders::importsRoot() { return QString::fromStdString(heldImports().shown().string()); }

QString SampleIntakeFolders::newTempFolder() {
    static std::atomic<int> made{0};
    const QString base = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + QString::number(intakeTicksNow());
    try {
        const quorvex::Dir imports = heldImports();
        // Made beneath the folder held, never over anything: two creations in one tick still get
        // folders of their own.
        QString name = base;
        for (int attempt = 0;; ++attempt) {
            try {
                (void)imports.make_folder(name.toStdString(), 0700);
                return QString::fromStdString(imports.shown_for(name.toStdString()).string());
            } catch (const quorvex::FileError& fault) {
                if (fault.error_number() != EEXIST || attempt > 1000) throw;
            }
            name = base + QLatin1Char('.') + QString::number(++made);
        }
    } catch (const std::exception& fault) {
        throw std::runtime_error("could not make the working folder " + base.toStdString() + " of the import: " + fault.what());
    }
}

bool SampleIntakeFolders::deleteTempFolder(const QString& path) {
    // Judged and emptied through the imports folder held: only a folder of this user's at the
    // name, never a link in its place, and no mount is entered.
    try {
        const quorvex::Dir imports = heldImports();
        const std::string name = workingFolderName(imports, path).toStdString();
        if (name.empty()) return false;
        const std::optional<struct stat> entry = imports.entry(name);
        if (!entry || !S_ISDIR(entry->st_mode) || entry->st_uid != ::geteuid()) return false;
        return imports.remove_tree(name);
    } catch (const std::exception&) {
        return false;
    }
}

void SampleIntakeFolders::writeFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo file(path);
    const quorvex::Dir imports = heldImports();
    const QString name = workingFolderName(imports, file.absolutePath());
    if (name.isEmpty() || file.fileName().isEmpty())
        throw std::runtime_error("could not write " + path.toStdString() + ": it is not in a working folder of the import");
    // Through the working folder, opened beneath the imports folder held: whole or not at all.
    quorvex::write_whole(imports.folder(name.toStdString()), file.fileName().toStdString(),
                         quorvex::ByteView(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
                         {.flush = false, .mode = 0600});
}

int SampleIntakeFolders::sweepLeftovers() {
    int swept = 0;
    // Listed, judged and removed through the imports folder held: only this user's folders, never
    // through a link nor into another mount.
    try {
        const quorvex::Dir imports = heldImports();
        for (const quorvex::HeldEntry& entry : imports.list()) {
            if (!S_ISDIR(entry.info.st_mode) || entry.info.st_uid != ::geteuid()) continue;
            bool number = false;
            const qint64 pid = QString::fromStdString(entry.name).section(QLatin1Char('-'), 0, 0).toLongLong(&number);
            if (!number || intakeProcessRuns(pid)) continue;
            if (imports.remove_tree(entry.name)) ++swept;
        }
    } catch (const std::exception&) {
        // No imports folder of this user's: nothing of the app's to sweep.
    }
    return swept;
}

}  // namespace plexa::views
