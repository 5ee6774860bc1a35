// SoundPlayer: the search for a player program and its detached start (see the header).
#include "Shell/sound_player.hpp"

#include <QFileInfo>
#include <QProcess>

#include "Engine/helper_programs.hpp"

namespace plexa::shell {

namespace {

std::unique_ptr<SoundPlayer>& soundPlayerCurrent() {
    static std::unique_ptr<SoundPlayer> player = std::make_unique<SoundPlayer>();
    return player;
}

}  // namespace

const QStringList& SoundPlayer::programs() {
    static const QStringList names{QStringLiteral("pw-play"), QStringLiteral("paplay"), QStringLiteral("aplay")};
    return names;
}

QString SoundPlayer::findProgram() {
    for (const QString& name : programs()) {
        const QString found = engine::HelperPrograms::find(name);
        if (!found.isEmpty()) return found;
    }
    return {};
}

bool SoundPlayer::play(const QString& file) {
    if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
    const QString program = findProgram();
    if (program.isEmpty()) return false;
    try {
        return start(program, {file});
    } catch (...) {
        // A player that cannot be started is reported as none.
        return false;
    }
}

bool SoundPlayer::start(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A player's complaints are not the app's output.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

SoundPlayer& SoundPlayer::instance() {
    return *soundPlayerCurrent();
}

std::unique_ptr<SoundPlayer> SoundPlayer::install(std::unique_ptr<SoundPlayer> player) {
    if (!player) player = std::make_unique<SoundPlayer>();
    return std::exchange(soundPlayerCurrent(), std::move(player));
}

}  // namespace plexa::shell
