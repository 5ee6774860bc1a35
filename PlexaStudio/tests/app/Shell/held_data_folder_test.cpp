// The app's own files in the data folder it holds from its start: a folder put in its place later
// gets none of the app's writes, which land in the folder held; a folder others may write in is
// never held, and nothing of the app's is written there.
#include "Engine/engine_locator.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/window_placement.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace plexa::shell {
namespace held_app_data_folder {

using engine::EngineLocator;

// The data folder pointed at a temporary folder for one test, with a crash bundle still to write.
struct AppDataFolder : ::testing::Test {
    QTemporaryDir temp;
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    void SetUp() override {
        qputenv("XDG_DATA_HOME", temp.path().toUtf8());
        CrashReporter::resetRunForTesting();
    }
    void TearDown() override {
        CrashReporter::resetRunForTesting();
        qputenv("XDG_DATA_HOME", previousData);
    }
    QString data() const { return EngineLocator::defaultDataDirectory(); }
    // Every write the app makes in its data folder.
    static void writeEverything() {
        ThemePreference::save(false);
        LastFolder::remember(QDir::tempPath());
        QWidget window;
        window.resize(1100, 700);
        WindowPlacement::save(window, 1.25);
        CrashReporter::logCrash(QStringLiteral("AppDataFolder"), std::make_exception_ptr(std::runtime_error("gone")));
        if (const std::optional<QString> bundle = CrashReporter::tryWriteBundle(QStringLiteral("held")))
            CrashReporter::markReported(*bundle);
    }
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// The held folder is told by its identity alone: once it is moved away and another folder put at
// its name, the app's writes by that name land nowhere, the folder at the name lends none of its
// files, and the held folder, reached where it stands, takes them as its own (0600).
TEST_F(AppDataFolder, AFolderPutInThePlaceOfTheHeldOneGetsNoneOfTheAppsWrites) {
    ASSERT_TRUE(EngineLocator::holdDataDirectory(data()));
    const QString away = QDir(temp.path()).filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(data(), away));
    ASSERT_TRUE(QDir().mkdir(data()));
    QFile planted(QDir(data()).filePath(QLatin1String(ThemePreference::kFile)));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    ASSERT_EQ(planted.write("planted"), 7);
    planted.close();

    writeEverything();

    EXPECT_EQ(entries(data()), QStringList{QLatin1String(ThemePreference::kFile)});
    EXPECT_TRUE(entries(away).isEmpty()) << entries(away).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(EngineLocator::readDataFile(QDir(data()).filePath(QLatin1String(ThemePreference::kFile))));
    EXPECT_EQ(EngineLocator::openDataFile(QDir(data()).filePath(QLatin1String(ThemePreference::kFile))), -1);
    EXPECT_FALSE(EngineLocator::writeDataFile(QDir(data()).filePath(QStringLiteral("x.txt")), "by the name"));
    ASSERT_TRUE(EngineLocator::writeDataFile(QDir(away).filePath(QStringLiteral("x.txt")), "where it stands"));
    ASSERT_TRUE(EngineLocator::makeDataSubfolder(QDir(away).filePath(QStringLiteral("sub"))));
    for (const char* name : {"x.txt", "sub"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(QDir(away).filePath(QLatin1String(name))).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, S_ISDIR(info.st_mode) ? 0700u : 0600u);
    }
    EXPECT_EQ(entries(data()), QStringList{QLatin1String(ThemePreference::kFile)});
}

// The held folder is known by its identity, not by how a path is spelt: a file spelt through a
// link to it, or where it stands after a move, lands in it and is read back from it; a folder
// elsewhere, one a link in it leads out to, or the folder at its old name, gets nothing.
TEST_F(AppDataFolder, AFileSpeltAnotherWayIsTheHeldFoldersWhenItLeadsThere) {
    ASSERT_TRUE(EngineLocator::holdDataDirectory(data()));
    const QString alias = QDir(temp.path()).filePath(QStringLiteral("alias"));
    const QString away = QDir(temp.path()).filePath(QStringLiteral("away"));
    const QString elsewhere = QDir(temp.path()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(data(), alias));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, QDir(data()).filePath(QStringLiteral("out"))));
    EXPECT_TRUE(EngineLocator::writeDataFile(QDir(alias).filePath(QStringLiteral("linked.txt")), "through a link"));
    ASSERT_TRUE(QDir().rename(data(), away));
    ASSERT_TRUE(QDir().mkdir(data()));
    EXPECT_TRUE(EngineLocator::writeDataFile(QDir(away).filePath(QStringLiteral("moved.txt")), "where it stands"));
    EXPECT_FALSE(EngineLocator::writeDataFile(QDir(elsewhere).filePath(QStringLiteral("stray.txt")), "elsewhere"));
    EXPECT_FALSE(EngineLocator::writeDataFile(QDir(away).filePath(QStringLiteral("out/stray.txt")), "led out"));
    EXPECT_EQ(EngineLocator::readDataFile(QDir(away).filePath(QStringLiteral("linked.txt"))),
              std::optional<QByteArray>("through a link"));
    EXPECT_EQ(EngineLocator::readDataFile(QDir(alias).filePath(QStringLiteral("moved.txt"))), std::nullopt)
        << "the link leads to the folder at the old name now";
    EXPECT_EQ(EngineLocator::readDataFile(QDir(away).filePath(QStringLiteral("moved.txt"))),
              std::optional<QByteArray>("where it stands"));
    EXPECT_FALSE(EngineLocator::readDataFile(QDir(data()).filePath(QStringLiteral("moved.txt"))));
    EXPECT_FALSE(EngineLocator::writeDataFile(QDir(data()).filePath(QStringLiteral("by-name.txt")), "by the old name"));
    EXPECT_EQ(entries(away), (QStringList{QStringLiteral("linked.txt"), QStringLiteral("moved.txt"), QStringLiteral("out")}));
    EXPECT_TRUE(entries(data()).isEmpty()) << entries(data()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(entries(elsewhere).isEmpty()) << entries(elsewhere).join(QLatin1Char(' ')).toStdString();
}

TEST_F(AppDataFolder, AFolderOthersMayWriteInIsNotHeldAndGetsNothing) {
    ASSERT_TRUE(QDir().mkpath(data()));
    ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), 0777), 0);
    EXPECT_FALSE(EngineLocator::holdDataDirectory(data()));
    writeEverything();
    EXPECT_TRUE(entries(data()).isEmpty()) << entries(data()).join(QLatin1Char(' ')).toStdString();
}

}  // namespace held_app_data_folder
}  // namespace plexa::shell
