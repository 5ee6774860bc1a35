// The programs the app starts beside the engine, and those its libraries would start: none another
// account could have put on the search path or could change.
#include "Engine/helper_programs.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/sound_player.hpp"
#include "engine/program_scratch.hpp"

#include <QDBusConnection>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>

namespace plexa::engine {
namespace helper_programs_test {

using Scratch = testing::ProgramScratch;

// The variables a test sets, put back as they were after it.
struct Variables {
    std::vector<std::pair<const char*, std::optional<QByteArray>>> before;
    void set(const char* name, const std::optional<QByteArray>& value) {
        before.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~Variables() {
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (it->second) qputenv(it->first, *it->second);
            else qunsetenv(it->first);
        }
    }
};

// A program at `relative` that writes its own path into `ran` when it runs.
QString recorder(const Scratch& scratch, const QString& relative, const QString& ran) {
    return scratch.program(relative, ::geteuid(), 0755,
                           "#!/bin/sh\necho \"$0\" >> '" + QFile::encodeName(ran) + "'\n");
}

std::string readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The search path leads with a folder every account may write in, holding a dbus-launch, the
// players and xdg-open of this user's own: each is passed over for the next one on the path that
// nobody else could change, and none is run.
TEST(HelperPrograms, OnlyAProgramNoOtherAccountCouldChangeIsStarted) {
    Scratch scratch;
    const QString ran = scratch.path(QStringLiteral("ran"));
    for (const char* name : {"dbus-launch", "pw-play", "paplay", "aplay", "xdg-open"})
        recorder(scratch, QStringLiteral("open/") + name, ran);
    const QString open = scratch.folder(QStringLiteral("open"), ::geteuid(), 0777);
    const QString paplay = recorder(scratch, QStringLiteral("own/paplay"), ran);
    const QString opener = recorder(scratch, QStringLiteral("own/xdg-open"), ran);
    Variables variables;
    variables.set("PATH", (open + ":relative:" + scratch.path(QStringLiteral("own"))).toUtf8());

    EXPECT_EQ(HelperPrograms::find(QStringLiteral("pw-play")).toStdString(), "");
    EXPECT_EQ(HelperPrograms::find(QStringLiteral("dbus-launch")).toStdString(), "");
    EXPECT_EQ(HelperPrograms::find(QStringLiteral("paplay")).toStdString(), paplay.toStdString());
    EXPECT_EQ(shell::SoundPlayer::findProgram().toStdString(), paplay.toStdString());
    // The desktop's opener, started as the app starts it.
    shell::DesktopShell::openUrl(QStringLiteral("https://example.com/"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !readAll(ran).empty(); }, 20000));
    EXPECT_EQ(readAll(ran), opener.toStdString() + "\n");
}

// With no session bus named, a connection to one (as the platform, its theme and accessibility ask
// for) runs no dbus-launch from the search path, whether or not the desktop keeps a runtime folder
// (where a systemd session's own bus stands, which is named); a bus the desktop names is left as
// it is.
TEST(HelperPrograms, NoSessionBusIsStartedWhenTheDesktopNamesNone) {
    Scratch scratch;
    const QString ran = scratch.path(QStringLiteral("ran"));
    recorder(scratch, QStringLiteral("open/dbus-launch"), ran);
    const QString open = scratch.folder(QStringLiteral("open"), ::geteuid(), 0777);
    const QString runtime = scratch.folder(QStringLiteral("runtime"), ::geteuid(), 0700);
    Variables variables;
    variables.set("PATH", (open + ":/usr/bin:/bin").toUtf8());
    // A plain X session, where a library would start a bus of its own.
    variables.set("DISPLAY", ":97");
    for (const std::optional<QByteArray>& folder : {std::optional(QFile::encodeName(runtime)), std::optional<QByteArray>()}) {
        SCOPED_TRACE(folder ? "a runtime folder without a bus" : "no runtime folder");
        variables.set("XDG_RUNTIME_DIR", folder);
        variables.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        HelperPrograms::keepLibrariesFromStartingPrograms();
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("no-bus"));
        EXPECT_FALSE(bus.isConnected());
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
        EXPECT_EQ(readAll(ran), "");
    }
    variables.set("XDG_RUNTIME_DIR", "/run/user/1000");
    variables.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    HelperPrograms::keepLibrariesFromStartingPrograms();
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
    variables.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/other");
    HelperPrograms::keepLibrariesFromStartingPrograms();
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/other");
}

}  // namespace helper_programs_test
}  // namespace plexa::engine
