// The sample player against a fake player program on the search path: where its playback file
// goes and how it is named, the file as the player's last argument, stop killing only its own
// player, the end of playback, no player at all, and the start-up sweep of leftover files.
#include "Shell/sample_player.hpp"

#include "app/fake_player.hpp"
#include "support/await_task.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace plexa::shell {
namespace sample_player_test {

using plexa::testing::await;

using plexa::testing::FakePlayerPath;

// Signal 0 sends nothing and only asks whether the process exists. The guard on pid > 0 matters
// because kill takes 0 as the caller's own process group and -1 as every process it may signal, so
// an unset id would look alive. A child that has ended but has not been waited for still counts as
// existing, so a false result also shows that the player was reaped.
bool samplePlayerTestAlive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(SamplePlayer, PlaysItsOwnFileAndStopKillsOnlyItsOwnPlayer) {
    FakePlayerPath path("pw-play", false);
    ASSERT_TRUE(SamplePlayer::playerAvailable());
    SamplePlayer first;
    SamplePlayer second;
    QSignalSpy firstEnded(&first, &SamplePlayer::ended);
    await(first.playAsync("RIFF-one"));
    await(second.playAsync("RIFF-two"));
    ASSERT_TRUE(first.isPlaying());
    ASSERT_TRUE(second.isPlaying());
    const QString file = first.currentFile();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(SamplePlayer::playbackFolder()).absolutePath());
    // The name is this application's process id, a hyphen, 32 lower-case hex digits and ".wav".
    // The id in front ties a file to the process that wrote it, which the sweep test below relies
    // on.
    EXPECT_TRUE(QRegularExpression("^" + QString::number(QCoreApplication::applicationPid()) + "-[0-9a-f]{32}\\.wav$")
                    .match(QFileInfo(file).fileName())
                    .hasMatch())
        << file.toStdString();
    EXPECT_NE(file, second.currentFile());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "RIFF-one");
    // Both ids are read while the players run, because the checks after stop need them to look for
    // the processes themselves.
    const qint64 firstPid = first.processId();
    const qint64 secondPid = second.processId();
    // The fake player is a separate process that records its arguments in its own time, so the
    // test polls for that record before reading it.
    QTRY_VERIFY(QFile::exists(path.argsOf(firstPid)));
    EXPECT_EQ(path.arguments(firstPid), QStringList{file}) << "the file is the one (and last) argument";

    // No events are processed between this call and the checks on the process, the file and the
    // cleared state, so stop has to finish all of that before it returns.
    first.stop();
    EXPECT_FALSE(first.isPlaying());
    EXPECT_FALSE(samplePlayerTestAlive(firstPid));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(first.currentFile().isEmpty());
    EXPECT_EQ(first.elapsedSeconds(), 0.0);
    EXPECT_TRUE(samplePlayerTestAlive(secondPid)) << "another window's player plays on";
    EXPECT_TRUE(second.isPlaying());
    // Delivers whatever the killed process left in the event queue, so a late end notice would be
    // counted by the next check instead of slipping past it.
    QCoreApplication::processEvents();
    EXPECT_EQ(firstEnded.count(), 0) << "a stopped playback never ends by itself";
    first.stop();  // stopping twice changes nothing

    // Kept before the next play, which gives the player a new current file.
    const QString secondFile = second.currentFile();
    await(second.playAsync("RIFF-three"));
    EXPECT_FALSE(samplePlayerTestAlive(secondPid)) << "a new play stops the old one first";
    EXPECT_FALSE(QFile::exists(secondFile));
    second.stop();
}

TEST(SamplePlayer, APlayerThatEndsRaisesEndedOnce) {
    FakePlayerPath path("paplay", true);
    SamplePlayer player;
    QSignalSpy ended(&player, &SamplePlayer::ended);
    await(player.playAsync("RIFF"));
    const qint64 pid = player.processId();
    ASSERT_TRUE(ended.wait());
    EXPECT_EQ(ended.count(), 1);
    // The file name can still be read after playback has ended by itself, whereas stop clears it.
    EXPECT_EQ(path.arguments(pid), QStringList{player.currentFile()});
    EXPECT_FALSE(player.isPlaying());
    player.stop();
    EXPECT_EQ(ended.count(), 1);
}

TEST(SamplePlayer, WithoutAPlayerNothingIsWritten) {
    FakePlayerPath path(nullptr);
    EXPECT_FALSE(SamplePlayer::playerAvailable());
    SamplePlayer player;
    // The folder may already hold files, so the listing is compared before and after rather than
    // expected to be empty.
    const QStringList before = QDir(SamplePlayer::playbackFolder()).entryList(QDir::Files);
    try {
        await(player.playAsync("RIFF"));
        ADD_FAILURE() << "played without a player";
    } catch (const NoAudioPlayer& failure) {
        EXPECT_STREQ(failure.what(), "No audio player was found. Install pw-play, paplay or aplay to hear samples.");
    }
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(QDir(SamplePlayer::playbackFolder()).entryList(QDir::Files), before);
}

TEST(SamplePlayer, StopWhileTheFileIsWrittenStartsNothing) {
    FakePlayerPath path("aplay", false);
    SamplePlayer player;
    // One mebibyte (1 << 20 bytes) gives the write some length, and the task is not awaited yet,
    // so stop is called before the play has been seen to finish.
    auto task = player.playAsync(QByteArray(1 << 20, 'x'));
    player.stop();
    // The task still has to complete, and without throwing: a play that was stopped early is not
    // reported as a failure.
    await(std::move(task));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.currentFile().isEmpty());
    EXPECT_TRUE(QDir(SamplePlayer::playbackFolder()).entryList({"*.wav"}, QDir::Files).isEmpty());
}

TEST(SamplePlayer, TheSweepRemovesOnlyFilesOfEndedApps) {
    const QDir folder(SamplePlayer::playbackFolder());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("sub")));
    // A folder whose name fits the pattern shows that the sweep looks at what an entry is, not
    // just at its name. The number 999999999 lies above the highest process id Linux hands out, so
    // no running process can own it.
    ASSERT_TRUE(QDir().mkpath(folder.filePath("999999999-folder.wav")));
    const QString alive = QString::number(QCoreApplication::applicationPid());
    struct Case {
        const char* name;
        bool removed;
    };
    // Just the first row has the id of an ended process in front, a lower-case ".wav" and a place
    // directly in the folder. The other rows each miss one of these and must stay.
    const Case cases[] = {
        {"999999999-0123456789abcdef0123456789abcdef.wav", true},
        {"999999998-x.WAV", false},  // the pattern is "*.wav"
        {"notes.txt", false},
        {"left.wav", false},  // not a playback file of any app process
        {"sub/999999999-y.wav", false},
    };
    for (const Case& c : cases) {
        QFile file(folder.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
    }
    QFile own(folder.filePath(alive + "-mine.wav"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    // The link's name fits the pattern too. Its target was created by the loop above and is also
    // expected to survive.
    ASSERT_TRUE(QFile::link(folder.filePath("notes.txt"), folder.filePath("999999999-link.wav")));

    SamplePlayer::sweepLeftovers();

    for (const Case& c : cases) EXPECT_EQ(QFile::exists(folder.filePath(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFile::exists(own.fileName())) << "this app still runs";
    EXPECT_TRUE(QFileInfo(folder.filePath("999999999-link.wav")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder.filePath("999999999-folder.wav")).isDir());
    // Clears what the test made, including the entries the sweep had to leave, and so sets up the
    // call on a folder that is gone.
    QDir(folder).removeRecursively();
    SamplePlayer::sweepLeftovers();  // a missing folder is no failure
}

}  // namespace sample_player_test
}  // namespace plexa::shell
