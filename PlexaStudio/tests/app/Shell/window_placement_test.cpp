// Window placement, the theme choice and the version: the app's small files and their rules.
#include "Shell/window_placement.hpp"

#include "Engine/engine_locator.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plexa::shell {
namespace {

using Saved = WindowPlacement::Saved;
using Screen = WindowPlacement::Screen;

// Points the data folder at a temporary folder for one test.
struct DataFolder {
    QTemporaryDir temp;
    QByteArray previous = qgetenv("XDG_DATA_HOME");
    DataFolder() { qputenv("XDG_DATA_HOME", temp.path().toUtf8()); }
    ~DataFolder() { qputenv("XDG_DATA_HOME", previous); }
    QString file(const char* name) const { return QDir(temp.path()).filePath(QStringLiteral("Plexa Studio/") + name); }
    void write(const char* name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        QFile out(file(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
};

TEST(WindowPlacement, PlansTheWindowOnTheScreensThereAre) {
    const QSize minimum(1024, 664);
    const Screen laptop{QRect(0, 0, 1440, 875), 1};
    const Screen external{QRect(1440, 0, 1920, 1055), 1};
    struct Case {
        const char* name;
        std::optional<Saved> saved;
        std::vector<Screen> screens;
        QRect geometry;
        bool centred;
        double zoom;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, {laptop}, QRect(57, 35, 1325, 805), true, 1.0},
        {"saved on an unplugged screen", Saved{1200, 800, 2000, 100, false, 1.25}, {laptop}, QRect(57, 35, 1325, 805), true, 1.25},
        {"saved on the second screen", Saved{1200, 800, 2000, 100, false, 1.1}, {laptop, external}, QRect(2000, 100, 1200, 800), false, 1.1},
        {"sticks out on the right", Saved{1200, 800, 400, 50, false, 1}, {laptop}, QRect(240, 50, 1200, 800), false, 1.0},
        {"above the work area", Saved{1200, 800, 100, -10, false, 1}, {Screen{QRect(0, 0, 1440, 875), 1}}, QRect(100, 0, 1200, 800), false, 1.0},
        {"narrower than the minimum", Saved{600, 400, 10, 10, false, 0}, {laptop}, QRect(10, 10, 1024, 664), false, 1.0},
        {"wider than the screen", Saved{3000, 2000, 0, 0, false, 2}, {laptop}, QRect(0, 0, 1440, 875), false, 2.0},
        {"low on the screen keeps 40 pixels", Saved{1200, 800, 100, 850, false, 1}, {laptop}, QRect(100, 835, 1200, 800), false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = WindowPlacement::plan(c.saved, c.screens, minimum);
        if (c.centred) EXPECT_EQ(plan.geometry.size(), c.geometry.size());
        else EXPECT_EQ(plan.geometry, c.geometry);
        EXPECT_EQ(plan.centred, c.centred);
        EXPECT_EQ(plan.zoom, c.zoom);
    }
}

TEST(WindowPlacement, ReadsAndWritesTheFileStrictly) {
    const Saved saved{1180, 764, 120, 80, false, 1.25};
    EXPECT_EQ(WindowPlacement::serialize(saved), R"({"Width":1180,"Height":764,"X":120,"Y":80,"Maximized":false,"Zoom":1.25})");
    EXPECT_EQ(WindowPlacement::parse(WindowPlacement::serialize(saved)), saved);
    EXPECT_EQ(WindowPlacement::parse(R"({"Width":900,"Extra":1})"), (Saved{900, 0, 0, 0, false, 0}));
    for (const char* broken : {R"({"X":"12"})", R"({"Width":null})", R"({"X":1.5})", R"({"Width":1,})", "[1]", "",
                               R"({"Maximized":1})"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(WindowPlacement::parse(broken));
    }
}

TEST(WindowPlacement, SavingWhileMaximisedKeepsTheLastNormalBounds) {
    DataFolder data;
    data.write(WindowPlacement::kFile, WindowPlacement::serialize(Saved{1100, 700, 30, 40, false, 1}));
    QWidget window;
    window.resize(1300, 800);
    window.setWindowState(Qt::WindowMaximized);
    window.show();
    WindowPlacement::save(window, 1.4);
    EXPECT_EQ(WindowPlacement::load(), (Saved{1100, 700, 30, 40, true, 1.4}));
}

TEST(ThemePreference, ReadsOnlyTheExactWords) {
    DataFolder data;
    EXPECT_EQ(ThemePreference::load(), std::nullopt);
    struct Case {
        const char* text;
        std::optional<bool> light;
    };
    const Case cases[] = {{"light", true}, {"dark", false}, {" \n dark\n", false}, {"Dark", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        data.write(ThemePreference::kFile, c.text);
        EXPECT_EQ(ThemePreference::load(), c.light);
    }
    ThemePreference::save(false);
    QFile file(data.file(ThemePreference::kFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "dark");
}

TEST(AppInfo, VersionFromThePropertyListElseTheFallback) {
    QTemporaryDir temp;
    const QString plist = QDir(temp.path()).filePath("Info.plist");
    EXPECT_EQ(AppInfo::versionFrom(plist, QString("1.0.0")), "1.0.0");
    EXPECT_EQ(AppInfo::versionFrom(plist, QString("  ")), "—");
    EXPECT_EQ(AppInfo::versionFrom(plist, std::nullopt), "—");
    QFile file(plist);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<dict>\n<key>CFBundleShortVersionString</key>\n  <string>2.1 </string>\n</dict>");
    file.close();
    EXPECT_EQ(AppInfo::versionFrom(plist, QString("1.0.0")), "2.1 ");
}

}  // namespace
}  // namespace plexa::shell

namespace plexa::shell {
namespace {

// A test's remembered choices are its own: never the account's app data, nor a choice another test
// or a test program run beside it left (the Checks page judges the folder last exported into).
TEST(LastFolder, EachTestStartsWithADataFolderOfItsOwn) {
    const QString data = QDir::cleanPath(engine::EngineLocator::defaultDataDirectory());
    EXPECT_FALSE(data.startsWith(QDir::homePath() + "/.local")) << data.toStdString();
    EXPECT_TRUE(data.startsWith(QDir::cleanPath(QDir::tempPath()) + "/")) << data.toStdString();
    for (const FolderKind kind : {FolderKind::Sets, FolderKind::Packages, FolderKind::Copies})
        EXPECT_EQ(LastFolder::load(kind), "") << static_cast<int>(kind);
    LastFolder::startIn(FolderKind::Packages, QDir::tempPath());
    EXPECT_EQ(LastFolder::load(FolderKind::Packages), QDir::tempPath());
}

// The file dialogs open where the user last picked, not in the working folder.
TEST(LastFolder, KeepsTheFolderOfTheLastPickWhileItExists) {
    const DataFolder data;
    QTemporaryDir sets;
    const QString gig = QDir(sets.path()).filePath("Gig");
    ASSERT_TRUE(QDir().mkpath(gig));
    EXPECT_EQ(LastFolder::load(), "");
    LastFolder::remember(QDir(gig).filePath("GIG.PCG"));
    EXPECT_EQ(LastFolder::load(), gig);
    // A picked folder keeps the folder it was picked in, beside its neighbours.
    LastFolder::remember(gig + "/");
    EXPECT_EQ(LastFolder::load(), sets.path());
    LastFolder::remember("");
    EXPECT_EQ(LastFolder::load(), sets.path());
    // Gone, or not a folder: nothing is offered.
    for (const QByteArray& text : {QByteArray("relative/folder"), QFile::encodeName(QDir(gig).filePath("GIG.PCG")),
                                   QFile::encodeName(QDir(sets.path()).filePath("gone"))}) {
        data.write(LastFolder::kFile, text);
        EXPECT_EQ(LastFolder::load(), "") << text.toStdString();
    }
}

// Each kind of file opens where the last pick of its kind was, else in its home folder: a project
// or a copy is never offered the folder a set was imported from, nor the working folder.
TEST(LastFolder, EachKindKeepsItsOwnFolderAndStartsInItsHomeFolder) {
    const DataFolder data;
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
    struct Case {
        FolderKind kind;
        QString homeFolder;  // below the home folder, once Documents and Music exist
    };
    const Case cases[] = {{FolderKind::Sets, ""},
                          {FolderKind::Projects, "Documents"},
                          {FolderKind::Copies, "Documents"},
                          {FolderKind::Samples, "Music"},
                          {FolderKind::Packages, ""}};
    // Without Documents or Music, every kind starts in the home folder.
    for (const Case& c : cases) EXPECT_EQ(LastFolder::startFolder(c.kind), home.path());
    for (const char* below : {"Documents", "Music"}) ASSERT_TRUE(QDir(home.path()).mkpath(below));
    for (const Case& c : cases)
        EXPECT_EQ(LastFolder::startFolder(c.kind), QDir::cleanPath(QDir(home.path()).filePath(c.homeFolder)))
            << static_cast<int>(c.kind);

    // A set imported from its folder: the sets' picker opens beside it, no other.
    QTemporaryDir sets;
    const QString gig = QDir(sets.path()).filePath("Gig");
    ASSERT_TRUE(QDir().mkpath(gig));
    LastFolder::remember(gig + "/");
    EXPECT_EQ(LastFolder::startFolder(), sets.path());
    for (const Case& c : cases)
        if (c.kind != FolderKind::Sets) EXPECT_NE(LastFolder::startFolder(c.kind), sets.path()) << static_cast<int>(c.kind);
    // A project saved somewhere: projects open there, the sets' picker where it was.
    QTemporaryDir projects;
    LastFolder::remember(FolderKind::Projects, QDir(projects.path()).filePath("Gig.psproj"));
    EXPECT_EQ(LastFolder::startFolder(FolderKind::Projects), projects.path());
    EXPECT_EQ(LastFolder::startFolder(), sets.path());
    // While a scope says a kind, the forms without one act on it; after it, on the sets again.
    {
        const LastFolder::KindScope scope(FolderKind::Projects);
        EXPECT_EQ(LastFolder::currentKind(), FolderKind::Projects);
        EXPECT_EQ(LastFolder::startFolder(), projects.path());
    }
    EXPECT_EQ(LastFolder::currentKind(), FolderKind::Sets);
    qputenv("HOME", previousHome);
    if (previousConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", previousConfig);
}

// A folder chosen (a set's to import, a copy's, a package's) is the one the next such picker opens
// in, not its parent; one that is gone (a drive pulled) opens the kind's home folder, never a folder
// the user did not choose.
TEST(LastFolder, AFolderChosenIsTheOneKeptAndAGoneOneFallsBackHome) {
    const DataFolder data;
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
    ASSERT_TRUE(QDir(home.path()).mkpath("Documents"));
    ASSERT_TRUE(QDir(home.path()).mkpath("Music"));
    struct Case {
        FolderKind kind;
        QString homeBelow; // where it opens once the chosen folder is gone
    };
    const Case cases[] = {{FolderKind::Copies, "Documents"},
                          {FolderKind::Packages, ""},
                          {FolderKind::Sets, ""},
                          {FolderKind::Samples, "Music"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        QTemporaryDir media;
        const QString stick = QDir(media.path()).filePath("STICK");
        ASSERT_TRUE(QDir().mkpath(stick));
        LastFolder::rememberFolder(c.kind, stick + "/");
        EXPECT_EQ(LastFolder::startFolder(c.kind), stick);
        ASSERT_TRUE(QDir(stick).removeRecursively());
        EXPECT_EQ(LastFolder::startFolder(c.kind), QDir::cleanPath(QDir(home.path()).filePath(c.homeBelow)));
    }
    qputenv("HOME", previousHome);
    if (previousConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", previousConfig);
}

}  // namespace
}  // namespace plexa::shell
