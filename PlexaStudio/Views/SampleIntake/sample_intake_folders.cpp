// sample_intake_folders: the sample import's working folders (see the header).
#include "Views/SampleIntake/sample_intake_folders.hpp"

#include "utils/file_io.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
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

}  // namespace

QString SampleIntakeFolders::importsRoot() {
    const QString root = QDir(QString::fromStdString(quorvex::private_temp_dir().string())).filePath(QStringLiteral("imports"));
    // The user's alone whatever the umask, as every folder of the app's.
    try {
        quorvex::make_private_folders(root.toStdString());
    } catch (const std::exception&) {
        // Told by the first write that needs it.
    }
    return root;
}

QString SampleIntakeFolders::newTempFolder() {
    static std::atomic<int> made{0};
    const QString root = importsRoot();
    const QString base = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + QString::number(intakeTicksNow());
    // Two creations in one tick still get folders of their own.
    QString path = QDir(root).filePath(base);
    for (int attempt = 0; QFileInfo::exists(path); ++attempt)
        path = QDir(root).filePath(base + QLatin1Char('.') + QString::number(++made));
    try {
        quorvex::make_private_folders(path.toStdString());
    } catch (const std::exception&) {
        throw std::runtime_error("could not make the working folder " + path.toStdString());
    }
    return path;
}

bool SampleIntakeFolders::deleteTempFolder(const QString& path) {
    if (path.trimmed().isEmpty()) return false;
    const QFileInfo folder(path);
    if (!folder.exists() || !folder.isDir()) return false;
    const QString resolved = folder.canonicalFilePath();
    const QString root = QFileInfo(importsRoot()).canonicalFilePath();
    if (resolved.isEmpty() || root.isEmpty()) return false;
    if (QFileInfo(resolved).absolutePath() != root || resolved == root) return false;
    return QDir(resolved).removeRecursively();
}

void SampleIntakeFolders::writeFile(const QString& path, const QByteArray& bytes) {
    quorvex::write_file_atomic(path.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())), false);
}

int SampleIntakeFolders::sweepLeftovers() {
    int swept = 0;
    const QDir root(importsRoot());
    for (const QFileInfo& entry : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.fileName().section(QLatin1Char('-'), 0, 0).toLongLong(&number);
        if (!number || intakeProcessRuns(pid)) continue;
        if (deleteTempFolder(entry.filePath())) ++swept;
    }
    return swept;
}

}  // namespace plexa::views
