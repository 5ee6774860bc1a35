// Finding the engine program and the data folder.
#include "Engine/engine_client.hpp"
#include "Engine/engine_locator.hpp"
#include "engine/program_scratch.hpp"
#include "support/await_task.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace plexa::engine {
namespace {

using plexa::testing::await;

using testing::kOtherAccount;
using Scratch = testing::ProgramScratch;

// The sentence that refuses `program` for `reason`.
std::string refusedFor(const QString& program, const QString& reason) {
    return QStringLiteral("Plexa Studio did not start the engine %1: %2. It starts only a program of yours or the system's, "
                          "in folders only you or the system may change.")
        .arg(program, reason)
        .toStdString();
}

struct EngineVariable {
    QByteArray previous = qgetenv("PLEXA_ENGINE");
    bool had = qEnvironmentVariableIsSet("PLEXA_ENGINE");
    EngineVariable() { qunsetenv("PLEXA_ENGINE"); }
    ~EngineVariable() {
        if (had) qputenv("PLEXA_ENGINE", previous);
        else qunsetenv("PLEXA_ENGINE");
    }
};

// The refusal's words, or "(started)" when the program was chosen.
std::string refusalOf(const std::function<void()>& resolve) {
    try {
        resolve();
    } catch (const EngineRefusedException& refused) {
        return refused.what();
    }
    return "(started)";
}

std::string refusalText(const QString& program) { return EngineLocator::refusal(program).value_or(QString()).toStdString(); }

// Another account's engine_host planted at every place an app was once looked for its engine at
// (under Resources, in folders named quorvex in any case at and above the app's folder) is never
// started: the user's own beside the app is, and without it there is no engine to start.
TEST(EngineLocator, StartsOnlyTheUsersOwnEngineBesideTheApp) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's files are made by chown, as root";
    EngineVariable variable;
    Scratch scratch;
    ASSERT_TRUE(scratch.temp.isValid());
    const QString app = scratch.folder(QStringLiteral("app"));
    for (const char* planted : {"Resources/engine/engine_host", "quorvex/engine_host", "QUORVEX/engine_host",
                                "app/quorvex/engine_host", "app/Quorvex/engine_host"})
        scratch.program(QString::fromUtf8(planted), kOtherAccount);
    const QString beside = scratch.program(QStringLiteral("app/engine/engine_host"));

    const EngineLaunchSpec spec = EngineLocator::resolveFor(app, QString(), scratch.path(QStringLiteral("data")));
    EXPECT_EQ(spec.executable, beside);
    EXPECT_EQ(spec.workingDirectory, QFileInfo(beside).absolutePath());
    EXPECT_TRUE(spec.isFrozen);
    EXPECT_EQ(spec.dataDirectory, scratch.path(QStringLiteral("data")));
    qputenv("FAKE_ENGINE_SCRIPT", "read\nsay {\"id\":{id},\"ok\":true,\"result\":{\"appVersion\":\"the one beside\"}}");
    {
        EngineClient client(spec);
        const Json info = await(client.infoAsync());
        EXPECT_EQ(info.value("appVersion", std::string()), "the one beside");
    }
    qunsetenv("FAKE_ENGINE_SCRIPT");

    ASSERT_TRUE(QFile::remove(beside));
    try {
        EngineLocator::resolveFor(app, QString(), std::nullopt);
        ADD_FAILURE() << "an engine was chosen";
    } catch (const EngineRefusedException&) {
        ADD_FAILURE() << "another account's engine was judged as a candidate";
    } catch (const EngineNotFoundException& missing) {
        EXPECT_EQ(QString::fromUtf8(missing.what()),
                  QStringLiteral("There is no engine beside the app (%1).").arg(beside));
    }
    // The build tree's engine is judged as the one beside the app is.
    const QString foreignBuilt = scratch.path(QStringLiteral("quorvex/engine_host"));
    EXPECT_EQ(refusalOf([&] { EngineLocator::resolveFor(app, foreignBuilt, std::nullopt); }),
              refusedFor(foreignBuilt, QStringLiteral("the file belongs to another account")));
    const QString ownBuilt = scratch.program(QStringLiteral("build/quorvex/engine_host"));
    const EngineLaunchSpec built = EngineLocator::resolveFor(app, ownBuilt, std::nullopt);
    EXPECT_EQ(built.executable, ownBuilt);
    EXPECT_FALSE(built.isFrozen);
}

// What stands beside the app is judged as OpenSSH judges a key file: the file and every folder
// and link on its way this user's or root's, none writable by its group or by everyone but a sticky
// folder of this user's or root's, as /tmp, where nobody else may move what is ours. A refusal
// names the file and why.
TEST(EngineLocator, AnEngineAnotherAccountCouldHavePlacedOrChangedIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's files are made by chown, as root";
    EngineVariable variable;
    struct Case {
        const char* name;
        // Lays out the app in `app` with its engine beside it; the reason it is refused, or empty.
        std::function<QString(const Scratch&)> layOut;
    };
    const QString beside = QStringLiteral("app/engine/engine_host");
    const auto target = [](const Scratch& s) { return s.program(QStringLiteral("own/engine_host")); };
    const auto link = [&](const Scratch& s, const QString& to, uid_t owner) {
        s.folder(QStringLiteral("app/engine"));
        const QByteArray at = QFile::encodeName(s.path(beside));
        EXPECT_EQ(::symlink(QFile::encodeName(to).constData(), at.constData()), 0);
        EXPECT_EQ(::lchown(at.constData(), owner, owner), 0);
    };
    const Case cases[] = {
        {"root's own", [&](const Scratch& s) { s.program(beside); return QString(); }},
        {"read-only to others", [&](const Scratch& s) { s.program(beside, ::geteuid(), 0500); return QString(); }},
        {"another account's file",
         [&](const Scratch& s) {
             s.program(beside, kOtherAccount);
             return QStringLiteral("the file belongs to another account");
         }},
        {"a file its group may change",
         [&](const Scratch& s) {
             s.program(beside, ::geteuid(), 0775);
             return QStringLiteral("other accounts may change the file");
         }},
        {"a file everyone may change",
         [&](const Scratch& s) {
             s.program(beside, ::geteuid(), 0757);
             return QStringLiteral("other accounts may change the file");
         }},
        {"another account's folder",
         [&](const Scratch& s) {
             s.program(beside);
             s.folder(QStringLiteral("app/engine"), kOtherAccount);
             return QStringLiteral("the folder %1 on its way belongs to another account").arg(s.path("app/engine"));
         }},
        {"a folder its group may write in",
         [&](const Scratch& s) {
             s.program(beside);
             s.folder(QStringLiteral("app"), ::geteuid(), 0775);
             return QStringLiteral("other accounts may write in the folder %1 on its way").arg(s.path("app"));
         }},
        {"a sticky folder of the user's everyone may write in, as /tmp",
         [&](const Scratch& s) {
             s.program(beside);
             s.folder(QStringLiteral("app"), ::geteuid(), 01777);
             return QString();
         }},
        {"another account's entry in a sticky folder",
         [&](const Scratch& s) {
             s.program(beside);
             s.folder(QStringLiteral("app"), ::geteuid(), 01777);
             s.folder(QStringLiteral("app/engine"), kOtherAccount);
             return QStringLiteral("the folder %1 on its way belongs to another account").arg(s.path("app/engine"));
         }},
        {"a sticky folder of another account's",
         [&](const Scratch& s) {
             s.program(beside);
             s.folder(QStringLiteral("app"), kOtherAccount, 01777);
             return QStringLiteral("the folder %1 on its way belongs to another account").arg(s.path("app"));
         }},
        {"a folder everyone may write in, not sticky",
         [&](const Scratch& s) {
             s.program(beside);
             s.folder(QStringLiteral("app"), ::geteuid(), 0777);
             return QStringLiteral("other accounts may write in the folder %1 on its way").arg(s.path("app"));
         }},
        {"the user's own link to the user's own file", [&](const Scratch& s) {
             link(s, target(s), ::geteuid());
             return QString();
         }},
        {"a relative link", [&](const Scratch& s) {
             target(s);
             link(s, QStringLiteral("../../own/engine_host"), ::geteuid());
             return QString();
         }},
        {"another account's link to the user's own file",
         [&](const Scratch& s) {
             link(s, target(s), kOtherAccount);
             return QStringLiteral("the link %1 on its way belongs to another account").arg(s.path(beside));
         }},
        {"the user's own link into a folder everyone may write in",
         [&](const Scratch& s) {
             const QString there = s.program(QStringLiteral("shared/engine_host"));
             s.folder(QStringLiteral("shared"), ::geteuid(), 0777);
             link(s, there, ::geteuid());
             return QStringLiteral("other accounts may write in the folder %1 on its way").arg(s.path("shared"));
         }},
        {"a folder of the name",
         [&](const Scratch& s) {
             s.folder(beside);
             return QStringLiteral("it is not a program file");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        ASSERT_TRUE(scratch.temp.isValid());
        const QString app = scratch.folder(QStringLiteral("app"));
        const QString reason = c.layOut(scratch);
        const QString program = scratch.path(beside);
        if (reason.isEmpty()) {
            EXPECT_EQ(EngineLocator::resolveFor(app, QString(), std::nullopt).executable, program);
            EXPECT_EQ(refusalText(program), "");
        } else {
            EXPECT_EQ(refusalOf([&] { EngineLocator::resolveFor(app, QString(), std::nullopt); }), refusedFor(program, reason));
            EXPECT_EQ(refusalText(program), refusedFor(program, reason));
        }
        // Taken back so the folder can be removed.
        scratch.folder(QStringLiteral("app"), ::geteuid(), 0755);
    }
}

// PLEXA_ENGINE names the program to start in place of the one beside the app; it is judged as
// that one is. A blank one names none.
TEST(EngineLocator, ThePlexaEngineVariableIsJudgedAsTheEngineBesideTheApp) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's files are made by chown, as root";
    EngineVariable variable;
    Scratch scratch;
    ASSERT_TRUE(scratch.temp.isValid());
    const QString app = scratch.folder(QStringLiteral("app"));
    const QString beside = scratch.program(QStringLiteral("app/engine/engine_host"));
    const QString own = scratch.program(QStringLiteral("mine/engine_host"));
    const QString foreign = scratch.program(QStringLiteral("theirs/engine_host"), kOtherAccount);
    qputenv("PLEXA_ENGINE", "   ");
    EXPECT_EQ(EngineLocator::resolveFor(app, QString(), std::nullopt).executable, beside);
    qputenv("PLEXA_ENGINE", own.toUtf8());
    EXPECT_EQ(EngineLocator::resolveFor(app, QString(), QString()).executable, own);
    EXPECT_EQ(EngineLocator::resolveFor(app, QString(), QString()).dataDirectory, "")
        << "an empty data folder is kept, not replaced by the default";
    qputenv("PLEXA_ENGINE", foreign.toUtf8());
    EXPECT_EQ(refusalOf([&] { EngineLocator::resolveFor(app, QString(), std::nullopt); }),
              refusedFor(foreign, QStringLiteral("the file belongs to another account")));
    const QString missing = scratch.path(QStringLiteral("mine/no-such-engine"));
    qputenv("PLEXA_ENGINE", missing.toUtf8());
    EXPECT_EQ(refusalOf([&] { EngineLocator::resolveFor(app, QString(), std::nullopt); }),
              refusedFor(missing, QStringLiteral("it is not there")));
}

// The app of this build tree starts the engine the tree built, known when it was built.
TEST(EngineLocator, TheBuildTreesEngineIsKnownWhenTheAppIsBuilt) {
    EngineVariable variable;
    const QString built = EngineLocator::builtEngine();
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(QFileInfo(built).fileName(), "engine_host");
    EXPECT_EQ(refusalText(built), "");
    const EngineLaunchSpec spec = EngineLocator::resolve(QString());
    EXPECT_EQ(spec.executable, QDir::cleanPath(built));
    EXPECT_FALSE(spec.isFrozen);
    // Installed where the package puts it, the same program looks only beside itself.
    EXPECT_EQ(EngineLocator::builtEngineFor(QCoreApplication::applicationDirPath()), built);
    for (const char* installed : {"/usr/lib/plexa-studio", "/opt/plexa-studio", "/"})
        EXPECT_EQ(EngineLocator::builtEngineFor(QString::fromUtf8(installed)), "") << installed;
}

TEST(EngineLocator, TheDataFolder) {
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    EngineVariable variable;
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(EngineLocator::defaultDataDirectory(), "/data/home/Plexa Studio");
    EXPECT_EQ(EngineLocator::resolve().dataDirectory, "/data/home/Plexa Studio");
    qputenv("XDG_DATA_HOME", "relative");
    EXPECT_TRUE(EngineLocator::defaultDataDirectory().endsWith("/.local/share/Plexa Studio"));
    qputenv("XDG_DATA_HOME", previousData);
}
// Whatever the umask, every folder made for the data folder (~/.local and ~/.local/share of a
// fresh home as well) is its user's alone; a folder that was there is left as it was.
TEST(EngineLocator, EveryFolderMadeForTheDataFolderIsPrivateWhateverTheUmask) {
    for (mode_t mask : {mode_t(000), mode_t(022)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir root;
        const QString home = QDir(root.path()).filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkdir(home));
        ::chmod(QFile::encodeName(home).constData(), 0755);
        const mode_t before = ::umask(mask);
        const bool made = EngineLocator::makeDataDirectory(QDir(home).filePath(QStringLiteral(".local/share/Plexa Studio")));
        ::umask(before);
        ASSERT_TRUE(made);
        const auto mode = [&](const QString& relative) {
            struct stat info {};
            EXPECT_EQ(::stat(QFile::encodeName(QDir(home).filePath(relative)).constData(), &info), 0) << relative.toStdString();
            return info.st_mode & 07777;
        };
        EXPECT_EQ(mode(QStringLiteral(".")), 0755u);
        for (const char* made_here : {".local", ".local/share", ".local/share/Plexa Studio"})
            EXPECT_EQ(mode(QString::fromUtf8(made_here)), 0700u) << made_here;
        EXPECT_TRUE(EngineLocator::makeDataDirectory(QDir(home).filePath(QStringLiteral(".local/share/Plexa Studio"))));
    }
}

// The settings the file dialogs write are made private before the first dialog: a fresh
// ~/.config and an empty QtProject.conf, whatever the umask; one that was there stays as it was.
TEST(EngineLocator, TheFileDialogsSettingsAreMadePrivateWhateverTheUmask) {
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    for (mode_t mask : {mode_t(000), mode_t(022)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir root;
        qputenv("HOME", root.path().toUtf8());
        const mode_t before = ::umask(mask);
        const bool made = EngineLocator::makeSettingsHome();
        ::umask(before);
        ASSERT_TRUE(made);
        const auto mode = [&](const QString& relative) {
            struct stat info {};
            EXPECT_EQ(::stat(QFile::encodeName(QDir(root.path()).filePath(relative)).constData(), &info), 0);
            return info.st_mode & 07777;
        };
        EXPECT_EQ(mode(".config"), 0700u);
        EXPECT_EQ(mode(".config/QtProject.conf"), 0600u);
        ::chmod(QFile::encodeName(QDir(root.path()).filePath(".config/QtProject.conf")).constData(), 0640);
        EXPECT_TRUE(EngineLocator::makeSettingsHome());
        EXPECT_EQ(mode(".config/QtProject.conf"), 0640u);
    }
    qputenv("HOME", previousHome);
    if (hadConfig) qputenv("XDG_CONFIG_HOME", previousConfig);
}

}  // namespace
}  // namespace plexa::engine
