// SamplePlayer: playback files, the player child process and the start-up sweep (see the header).
#include "Shell/sample_player.hpp"

#include "Shell/sound_player.hpp"
#include "files/file_io.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace plexa::shell {

namespace {

// Writes the bytes to a new file of that name; "" on success, else the reason.
QString samplePlayerWrite(QString folder, QString file, QByteArray bytes) {
    try {
        quorvex::make_private_folders(folder.toStdString());
    } catch (const std::exception&) {
        return QStringLiteral("Could not make the playback folder %1.").arg(folder);
    }
    QFile out(file);
    // The user's alone whatever the umask.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("Could not write the playback file %1: %2").arg(file, out.errorString());
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString reason = out.errorString();
        out.close();
        QFile::remove(file);
        return QStringLiteral("Could not write the playback file %1: %2").arg(file, reason);
    }
    out.close();
    return {};
}

// The app process id a playback file name begins with, or 0 for a name of another form.
qint64 samplePlayerOwner(const QString& name) {
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash <= 0) return 0;
    bool ok = false;
    const qint64 pid = name.left(dash).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool samplePlayerProcessAlive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

NoAudioPlayer::NoAudioPlayer() : std::runtime_error(SamplePlayer::kNoPlayerText) {}

SamplePlayer::SamplePlayer(QObject* parent) : QObject(parent) {}

SamplePlayer::~SamplePlayer() { stop(); }

bool SamplePlayer::playerAvailable() { return !SoundPlayer::findProgram().isEmpty(); }

QString SamplePlayer::playbackFolder() {
    return QDir(QString::fromStdString(quorvex::private_temp_dir().string())).filePath(QStringLiteral("playback"));
}

QCoro::Task<void> SamplePlayer::playAsync(QByteArray wav) {
    stop();
    const std::uint32_t generation = ++m_generation;
    const QString program = SoundPlayer::findProgram();
    if (program.isEmpty()) throw NoAudioPlayer();
    const QString folder = playbackFolder();
    const QString file = QDir(folder).filePath(QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                                               QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".wav"));
    QPointer<SamplePlayer> self(this);
    const QString failure = co_await QtConcurrent::run(samplePlayerWrite, folder, file, std::move(wav));
    if (!failure.isEmpty()) {
        if (self && generation == m_generation) throw std::runtime_error(failure.toStdString());
        co_return;
    }
    if (!self || generation != m_generation) {
        // Stopped or replaced while the file was written: this playback never starts.
        QFile::remove(file);
        co_return;
    }
    m_file = file;
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({file});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process, generation] {
        if (generation == m_generation && m_process == process) emit ended();
    });
    m_process = process;
    process->start();
    if (!process->waitForStarted()) {
        const QString reason = process->errorString();
        stop();
        throw std::runtime_error(QStringLiteral("Could not start %1: %2").arg(program, reason).toStdString());
    }
    m_clock.start();
}

void SamplePlayer::stop() noexcept {
    try {
        ++m_generation;
        m_clock.invalidate();
        if (QProcess* process = m_process.data()) {
            m_process = nullptr;
            process->disconnect(this);
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(1000);
            }
            process->deleteLater();
        }
        if (!m_file.isEmpty()) {
            QFile::remove(m_file);
            m_file.clear();
        }
    } catch (...) {
        // Stopping never fails outwards.
    }
}

bool SamplePlayer::isPlaying() const { return m_process && m_process->state() != QProcess::NotRunning; }

double SamplePlayer::elapsedSeconds() const {
    return m_clock.isValid() ? static_cast<double>(m_clock.nsecsElapsed()) / 1e9 : 0.0;
}

qint64 SamplePlayer::processId() const { return m_process ? m_process->processId() : 0; }

void SamplePlayer::sweepLeftovers() noexcept {
    try {
        const QDir folder(playbackFolder());
        if (!folder.exists()) return;
        const QStringList names = folder.entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
        for (const QString& name : names) {
            const QString path = folder.filePath(name);
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            const qint64 owner = samplePlayerOwner(name);
            if (owner == 0 || samplePlayerProcessAlive(owner)) continue;
            QFile::remove(path);
        }
    } catch (...) {
        // The sweep is housekeeping: nothing it meets stops the app.
    }
}

}  // namespace plexa::shell
