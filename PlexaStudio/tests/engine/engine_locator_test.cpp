// Finding the engine program and the data folder.
#include "Engine/engine_locator.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace plexa::engine {
namespace {

// Makes an empty file (and its folders) under the root.
QString touch(const QTemporaryDir& root, const QString& relative) {
    const QString path = QDir(root.path()).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return QFileInfo(path).canonicalFilePath();
}

TEST(EngineLocator, PrefersThePackagedEngineUnderResources) {
    QTemporaryDir root;
    const QString resources = touch(root, "Contents/Resources/engine/engine_host");
    const QString beside = touch(root, "Contents/MacOS/engine/engine_host");
    const QString base = QDir(root.path()).filePath("Contents/MacOS");
    EXPECT_EQ(EngineLocator::findPackagedEngine(base), resources);
    QFile::remove(resources);
    EXPECT_EQ(EngineLocator::findPackagedEngine(base), beside);
    QFile::remove(beside);
    EXPECT_FALSE(EngineLocator::findPackagedEngine(base));
}

TEST(EngineLocator, FindsTheBuildTreesEngineAtOrAboveTheApp) {
    QTemporaryDir root;
    touch(root, "build/Quorvex/engine_host");
    QDir().mkpath(QDir(root.path()).filePath("build/PlexaStudio/tests"));
    // A file of the name on the way holds no engine: the walk goes on above it.
    touch(root, "build/PlexaStudio/quorvex");
    const auto found = EngineLocator::findRepositoryRoot(QDir(root.path()).filePath("build/PlexaStudio/tests"));
    ASSERT_TRUE(found);
    EXPECT_EQ(QFileInfo(*found).fileName(), "Quorvex");
    EXPECT_EQ(EngineLocator::findRepositoryRoot(QDir(root.path()).filePath("build/Quorvex")), found)
        << "the base folder itself may be the engine's folder";
    QTemporaryDir empty;
    EXPECT_FALSE(EngineLocator::findRepositoryRoot(empty.path()));
}

TEST(EngineLocator, ThePlexaEngineVariableAndTheDataFolder) {
    const QByteArray previousEngine = qgetenv("PLEXA_ENGINE");
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("PLEXA_ENGINE", "   ");
    EXPECT_FALSE(EngineLocator::engineOverride());
    qputenv("PLEXA_ENGINE", "/opt/fake engine");
    const EngineLaunchSpec spec = EngineLocator::resolve(QString());
    EXPECT_EQ(spec.executable, "/opt/fake engine");
    EXPECT_EQ(spec.dataDirectory, "") << "an empty data folder is kept, not replaced by the default";
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(EngineLocator::defaultDataDirectory(), "/data/home/Plexa Studio");
    EXPECT_EQ(EngineLocator::resolve().dataDirectory, "/data/home/Plexa Studio");
    qputenv("XDG_DATA_HOME", "relative");
    EXPECT_TRUE(EngineLocator::defaultDataDirectory().endsWith("/.local/share/Plexa Studio"));
    qputenv("PLEXA_ENGINE", previousEngine);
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
