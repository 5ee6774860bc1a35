// SamplePlayer: playback files, the player child process and the start-up sweep (see the header).
#include "Shell/sample_player.hpp"

#include "Shell/sound_player.hpp"
#include "files/own/own_folders.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "files/beneath/folder_emptying.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <sys/stat.h>

namespace plexa::shell {

namespace {

// The playback folder in the engine's private temporary folder (SamplePlayer::playbackFolder),
// held: made 0700 where missing, and a PermissionError when it is not a folder of this user.
constexpr const char* kPlaybackFolder = "playback";

// Removes the playback file `file` (a path in the playback folder) through the folder held.
void samplePlayerRemove(const QString& file) {
    (void)quorvex::own_folder(quorvex::OwnFolder::Temporary, {.below = kPlaybackFolder})
        .folder()
        .remove_file(QFileInfo(file).fileName().toStdString());
}

// A playback file written, or why it was not: `file` is where the player finds it (the held
// playback folder's place and its name), `failure` empty on success.
struct PlaybackWrite {
    QString file;
    QString failure;
};

// Writes the bytes to a new file `name` in the playback folder held.
PlaybackWrite samplePlayerWrite(QString name, QByteArray bytes) {
    std::optional<quorvex::Dir> held;
    try {
        held = quorvex::own_folder(quorvex::OwnFolder::Temporary, {.below = kPlaybackFolder}).folder();
    } catch (const std::exception& fault) {
        return {{}, QStringLiteral("Could not make the playback folder: %1").arg(QString::fromUtf8(fault.what()))};
    }
    const std::string entry = name.toStdString();
    const QString file = QString::fromStdString(held->shown_for(entry).string());
    // The user's alone whatever the umask, and never over a file that stands.
    const quorvex::UniqueFd out = held->open(entry, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!out.valid())
        return {file, QStringLiteral("Could not write the playback file %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)))};
    try {
        quorvex::write_all(out, quorvex::ByteView(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
                           file.toStdString());
    } catch (const std::exception& fault) {
        (void)held->remove_file(entry);
        return {file, QStringLiteral("Could not write the playback file %1: %2").arg(file, QString::fromUtf8(fault.what()))};
    }
    return {file, {}};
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
    const quorvex::Dir held = quorvex::own_folder(quorvex::OwnFolder::Temporary, {.below = kPlaybackFolder}).folder();
    return QString::fromStdString(held.shown().string());
}

QCoro::Task<void> SamplePlayer::playAsync(QByteArray wav) {
    stop();
    const std::uint32_t generation = ++m_generation;
    const QString program = SoundPlayer::findProgram();
    if (program.isEmpty()) throw NoAudioPlayer();
    const QString name = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                         QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".wav");
    QPointer<SamplePlayer> self(this);
    const PlaybackWrite written = co_await QtConcurrent::run(samplePlayerWrite, name, std::move(wav));
    if (!written.failure.isEmpty()) {
        if (self && generation == m_generation) throw std::runtime_error(written.failure.toStdString());
        co_return;
    }
    const QString& file = written.file;
    if (!self || generation != m_generation) {
        // Stopped or replaced while the file was written: this playback never starts.
        samplePlayerRemove(file);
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
        if (generation == m_generation && m_process == process) Q_EMIT ended();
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
            const QString file = std::exchange(m_file, QString());
            samplePlayerRemove(file);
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
        // A missing folder holds nothing to sweep; one that stands is listed, judged and emptied
        // through the folder held, each file by its name in it.
        if (!quorvex::own_folder(quorvex::OwnFolder::Temporary).folder().entry(kPlaybackFolder)) return;
        const quorvex::Dir held = quorvex::own_folder(quorvex::OwnFolder::Temporary, {.below = kPlaybackFolder}).folder();
        for (const quorvex::HeldEntry& entry : held.list()) {
            const QString name = QString::fromStdString(entry.name);
            if (!name.endsWith(QStringLiteral(".wav"), Qt::CaseSensitive) || !S_ISREG(entry.info.st_mode)) continue;
            const qint64 owner = samplePlayerOwner(name);
            if (owner == 0 || samplePlayerProcessAlive(owner)) continue;
            (void)held.remove_file(entry.name);
        }
    } catch (...) {
        // The sweep is housekeeping: nothing it meets stops the app.
    }
}

}  // namespace plexa::shell
