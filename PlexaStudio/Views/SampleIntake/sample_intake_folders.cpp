// sample_intake_folders: the sample import's working folders (see the header).
#include "Views/SampleIntake/sample_intake_folders.hpp"

#include "files/dir_private.hpp"
#include "utils/faults.hpp"
#include "files/file_io.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <stdexcept>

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
quorvex::Dir heldImports() { return quorvex::private_temp_subfolder(kImports); }

// The name of the working folder `path` names, when it lies (links resolved) exactly one level
// below importsRoot(); empty otherwise.
QString workingFolderName(const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    const QFileInfo folder(path);
    if (!folder.exists() || !folder.isDir()) return {};
    const QString resolved = folder.canonicalFilePath();
    const QString root = QFileInfo(SampleIntakeFolders::importsRoot()).canonicalFilePath();
    if (resolved.isEmpty() || root.isEmpty()) return {};
    if (QFileInfo(resolved).absolutePath() != root || resolved == root) return {};
    return QFileInfo(resolved).fileName();
}

}  // namespace

QString SampleIntakeFolders::importsRoot() {
    const QString root = QDir(QString::fromStdString(quorvex::private_temp_dir().string())).filePath(QString::fromStdString(kImports));
    // The user's alone whatever the umask, as every folder of the app's.
    try {
        (void)heldImports();
    } catch (const std::exception&) {
        // Told by the first write that needs it.
    }
    return root;
}

QString SampleIntakeFolders::newTempFolder() {
    static std::atomic<int> made{0};
    const QString root = importsRoot();
    const QString base = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + QString::number(intakeTicksNow());
    try {
        const quorvex::Dir imports = heldImports();
        // Made beneath the folder held, never over anything: two creations in one tick still get
        // folders of their own.
        QString name = base;
        for (int attempt = 0;; ++attempt) {
            try {
                (void)imports.make_folder(name.toStdString(), 0700);
                return QDir(root).filePath(name);
            } catch (const quorvex::FileError& fault) {
                if (fault.error_number() != EEXIST || attempt > 1000) throw;
            }
            name = base + QLatin1Char('.') + QString::number(++made);
        }
    } catch (const std::exception&) {
        throw std::runtime_error("could not make the working folder " + QDir(root).filePath(base).toStdString());
    }
}

bool SampleIntakeFolders::deleteTempFolder(const QString& path) {
    const QString name = workingFolderName(path);
    if (name.isEmpty()) return false;
    // Emptied and removed through the folder held: a link put in its place goes itself, and no
    // mount is entered.
    try {
        return heldImports().remove_tree(name.toStdString());
    } catch (const std::exception&) {
        return false;
    }
}

void SampleIntakeFolders::writeFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo file(path);
    const QString name = workingFolderName(file.absolutePath());
    if (name.isEmpty() || file.fileName().isEmpty())
        throw std::runtime_error("could not write " + path.toStdString() + ": it is not in a working folder of the import");
    // Through the working folder, opened beneath the imports folder held: whole or not at all.
    heldImports().folder(name.toStdString()).write_whole(file.fileName().toStdString(),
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
