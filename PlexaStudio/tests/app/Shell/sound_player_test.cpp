// The sound player: which player program it picks from the search path, that it hands the file
// over as one argument without a shell, and that it reports when it cannot play.
#include "Shell/sound_player.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::shell {
namespace sound_player_test {

// Records what would be started instead of starting it.
class SoundPlayerStarts : public SoundPlayer {
public:
    QStringList started;

protected:
    bool start(const QString& program, const QStringList& arguments) override {
        started.append(program + " | " + arguments.join(" | "));
        return true;
    }
};

// A search path of one folder holding the named programs, for one test.
struct SoundPlayerPath {
    QTemporaryDir folder;
    QByteArray previous = qgetenv("PATH");
    explicit SoundPlayerPath(const QStringList& programs, const QByteArray& script = "#!/bin/sh\nexit 0\n") {
        for (const QString& name : programs) {
            QFile program(QDir(folder.path()).filePath(name));
            EXPECT_TRUE(program.open(QIODevice::WriteOnly));
            program.write(script);
            program.close();
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", folder.path().toUtf8());
    }
    ~SoundPlayerPath() { qputenv("PATH", previous); }
    QString program(const QString& name) const { return QDir(folder.path()).filePath(name); }
};

TEST(SoundPlayer, PlaysWithTheFirstPlayerOnThePath) {
    QTemporaryDir sounds;
    const QString sound = QDir(sounds.path()).filePath("done.oga");
    EXPECT_TRUE(QFile(sound).open(QIODevice::WriteOnly));
    struct Case {
        const char* name;
        QStringList programs;
        QString chosen;  // "" when nothing plays
    };
    const Case cases[] = {
        {"all three", {"aplay", "paplay", "pw-play"}, "pw-play"},
        {"no PipeWire", {"aplay", "paplay"}, "paplay"},
        {"ALSA only", {"aplay"}, "aplay"},
        {"none", {"play"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundPlayerPath path(c.programs);
        SoundPlayerStarts player;
        EXPECT_EQ(SoundPlayer::findProgram(), c.chosen.isEmpty() ? QString() : path.program(c.chosen));
        EXPECT_EQ(player.play(sound), !c.chosen.isEmpty());
        EXPECT_EQ(player.started,
                  c.chosen.isEmpty() ? QStringList() : QStringList{path.program(c.chosen) + " | " + sound});
    }
    EXPECT_EQ(SoundPlayer::programs(), QStringList({"pw-play", "paplay", "aplay"}));
}

TEST(SoundPlayer, AFileThatIsNotThereIsNotPlayed) {
    SoundPlayerPath path({"paplay"});
    SoundPlayerStarts player;
    EXPECT_FALSE(player.play(QDir(path.folder.path()).filePath("missing.oga")));
    EXPECT_FALSE(player.play(QString()));
    EXPECT_TRUE(player.started.isEmpty());
}

TEST(SoundPlayer, TheFileIsOneArgumentAndNoShellReadsIt) {
    QTemporaryDir sounds;
    const QString sound = QDir(sounds.path()).filePath("a b $HOME;x.oga");
    EXPECT_TRUE(QFile(sound).open(QIODevice::WriteOnly));
    const QString told = QDir(sounds.path()).filePath("told.txt");
    // The stand-in player writes how many arguments it got and the first one, then ends.
    SoundPlayerPath path({"paplay"}, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > \"$SOUND_PLAYER_TOLD.part\"\n"
                                     "/bin/mv \"$SOUND_PLAYER_TOLD.part\" \"$SOUND_PLAYER_TOLD\"\n");
    qputenv("SOUND_PLAYER_TOLD", told.toUtf8());
    SoundPlayer player;

    EXPECT_TRUE(player.play(sound));

    // Not waited for by the player: the test waits for the stand-in's word.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(told); }, 10000));
    qunsetenv("SOUND_PLAYER_TOLD");
    QFile result(told);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()), "1\n" + sound + "\n");
}

TEST(SoundPlayer, AnInstalledPlayerTakesOverUntilPutBack) {
    auto* recording = new SoundPlayerStarts;
    std::unique_ptr<SoundPlayer> previous = SoundPlayer::install(std::unique_ptr<SoundPlayer>(recording));
    EXPECT_EQ(&SoundPlayer::instance(), recording);
    SoundPlayer::install(std::move(previous));
    EXPECT_NE(&SoundPlayer::instance(), recording);
    // None puts a real player in place.
    std::unique_ptr<SoundPlayer> real = SoundPlayer::install(nullptr);
    EXPECT_NE(&SoundPlayer::instance(), nullptr);
    SoundPlayer::install(std::move(real));
}

}  // namespace sound_player_test
}  // namespace plexa::shell
