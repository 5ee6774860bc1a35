#pragma once
// sample_player: plays WAV bytes through the desktop's player program (the first of pw-play,
// paplay and aplay on the search path, as SoundPlayer finds it), one player per window that plays.
//
// Each playback gets its own file, "<app pid>-<32 hex digits>.wav" in `playback` of the private
// temporary folder, written on a worker so that a long loop render never holds the window. The
// program is started directly (no shell) with the file as the last argument and is a child of
// this object: stop() kills that one process and nothing else, and deletes the file. A
// generation counter ties the exit of a process to the playback that started it, so `ended`
// comes only for the latest play() and never after stop().
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <stdexcept>

namespace plexa::shell {

// No player program on the search path.
class NoAudioPlayer : public std::runtime_error {
public:
    NoAudioPlayer();
};

class SamplePlayer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoPlayerText =
        "No audio player was found. Install pw-play, paplay or aplay to hear samples.";

    explicit SamplePlayer(QObject* parent = nullptr);
    ~SamplePlayer() override;

    // Stops what plays, writes the bytes to a new playback file and starts the player on it.
    // Fails (NoAudioPlayer, or a file or start failure) with the failure reaching the caller; a
    // stop() or a newer play() while the file is being written ends it quietly, file removed.
    QCoro::Task<void> playAsync(QByteArray wav);
    // Stops and releases the player and deletes the playback file; never fails.
    void stop() noexcept;
    bool isPlaying() const;
    // Seconds since the current playback started; 0 when stopped.
    double elapsedSeconds() const;
    // The current playback file, "" when none.
    QString currentFile() const { return m_file; }
    // The running player's process id, 0 when none.
    qint64 processId() const;

    // Whether a player program is on the search path now.
    static bool playerAvailable();
    // Where `playback` in the private temporary folder stands, as the folder held there shows it
    // (made 0700 when missing; a PermissionError when it is not a folder of this user).
    static QString playbackFolder();
    // Deletes the regular .wav files of the playback folder (not of its subfolders) whose app
    // process is no longer running; never fails.
    static void sweepLeftovers() noexcept;

Q_SIGNALS:
    // The player of the latest play() exited by itself.
    void ended();

private:
    QPointer<QProcess> m_process;
    QString m_file;
    QElapsedTimer m_clock;
    std::uint32_t m_generation = 0;
};

}  // namespace plexa::shell
