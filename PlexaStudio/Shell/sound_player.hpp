#pragma once
// sound_player: plays a sound file through the desktop's own player program: the first of
// pw-play, paplay and aplay found on the search path and judged fit to start (HelperPrograms: none
// another account could change), started directly with the file as its one
// argument (never through a shell) and not waited for. Callers learn whether a player could be
// started; a courtesy sound ignores that, a sample the user asked to hear says so. Tests install
// a player of their own that records what it was asked to play.
#include <QString>
#include <QStringList>

#include <memory>

namespace plexa::shell {

class SoundPlayer {
public:
    // The desktop theme's "done" sound, played when a long job ends while the app is behind others.
    static constexpr const char* kCompletionSound = "/usr/share/sounds/freedesktop/stereo/complete.oga";

    virtual ~SoundPlayer() = default;

    // Starts playing the file; false when the file is not there, no player program is found or it
    // could not be started.
    virtual bool play(const QString& file);

    // The player programs, in the order they are looked for.
    static const QStringList& programs();
    // The full path of the first player program on the search path judged fit to start, or "" when
    // there is none.
    static QString findProgram();

    static SoundPlayer& instance();
    // Replaces the player; returns the one it replaced. None restores the real one.
    static std::unique_ptr<SoundPlayer> install(std::unique_ptr<SoundPlayer> player);

protected:
    // Starts the program with its arguments without waiting; false when it could not be started.
    virtual bool start(const QString& program, const QStringList& arguments);
};

}  // namespace plexa::shell
