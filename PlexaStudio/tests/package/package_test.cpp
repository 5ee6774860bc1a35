// The Debian package of this build tree: made with cpack as a release is, unpacked with
// dpkg-deb, its files looked at and its engine started from the unpacked folder.
#include "core/engine/engine_tables.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/json_text.hpp"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace plexa {
namespace {

namespace fs = std::filesystem;
using quorvex::Json;

// Builds the .deb with cpack, unpacks it into a temporary folder and checks the result from its
// control fields down to running its programs. The suite's setup does the slow part once and
// leaves the folder, package path and unpacked root in static members that the tests share. If
// that fails, SetUp skips each test, so one failure is reported instead of many. External tools
// run through runCommand, whose captured output is attached to the failure messages.
const std::string kAppId = "com.corvane.PlexaStudio";
// Relative on purpose: joining an absolute path to the unpacked root would discard the root and
// point at the installed system.
const std::string kAppDir = "usr/lib/plexa-studio";

struct Command {
    // Stays -1 unless the program started and ended normally, so a crash cannot pass for an exit
    // code.
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs a program to its end and returns its result. Both waits are without a time limit, so a
// program that hangs holds up the test run.
Command runCommand(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Command done;
    if (!process.waitForStarted(-1)) return {-1, program.toStdString() + " did not start"};
    process.waitForFinished(-1);
    done.output = process.readAll().toStdString();
    // Qt's exit code has meaning only after a normal exit, so a crash is mapped to -1.
    done.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return done;
}

QString text(const fs::path& path) { return QString::fromStdString(path.string()); }

// One package per run of the program: cpack is the slow part.
class Package : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this function, not the suite, so the static paths may stay
    // empty; SetUp looks at them for that reason.
    static void SetUpTestSuite() {
        folder = new quorvex::testkit::TempDir;
        // The build folder is a string literal that joins with the one after it. The package is
        // written to the temporary folder, so the search below cannot pick up an older .deb.
        const Command packed = runCommand(QStringLiteral(PLEXA_CPACK),
                                          {"--config", PLEXA_BUILD_DIR "/CPackConfig.cmake", "-G", "DEB", "-B",
                                           text(folder->path() / "out")});
        ASSERT_EQ(packed.exitCode, 0) << packed.output;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder->path() / "out"))
            if (entry.path().extension() == ".deb") deb = entry.path();
        ASSERT_FALSE(deb.empty()) << "cpack made no .deb:\n" << packed.output;
        root = folder->path() / "root";
        // With -x the files are only extracted: nothing is installed and no package script runs,
        // so no root rights are needed.
        const Command unpacked = runCommand("dpkg-deb", {"-x", text(deb), text(root)});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
        // The engine names its folder as the system resolves its own program.
        root = fs::canonical(root);
    }
    static void TearDownTestSuite() {
        // Removes the package and the unpacked tree, so nothing may use deb or root after this.
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        if (deb.empty() || !fs::is_directory(root)) GTEST_SKIP() << "no package was made (see the first failure)";
    }

    // Reads one control field. Only newlines at the end are cut, so those inside a long
    // Description survive for its test.
    static std::string field(const char* name) {
        const Command shown = runCommand("dpkg-deb", {"-f", text(deb), name});
        EXPECT_EQ(shown.exitCode, 0) << shown.output;
        std::string value = shown.output;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    // The entries of one "[Desktop Entry]" file, key by key.
    static std::map<std::string, std::string> desktopEntry(const fs::path& path) {
        std::map<std::string, std::string> entries;
        QFile file(text(path));
        // An unreadable file gives an empty map, and the comparisons in the test then fail on
        // empty values.
        if (!file.open(QIODevice::ReadOnly)) return entries;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int equals = line.indexOf('=');
            // The first equals sign divides key from value, so a value may contain more of them.
            // Requiring a position above 0 drops group headings and blank lines, which have none.
            if (equals > 0 && !line.startsWith('#')) entries[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
        }
        return entries;
    }

    // One scalable icon plus a PNG for each configured size; a size of 48 gives the folder 48x48.
    // Both the contents test and the icon test use this list, so they stay in step.
    static std::vector<std::string> iconFiles() {
        std::vector<std::string> files{"usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg"};
        for (int size : {PLEXA_ICON_SIZES})
            files.push_back("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" +
                            kAppId + ".png");
        return files;
    }

    static inline quorvex::testkit::TempDir* folder = nullptr;
    static inline fs::path deb;
    static inline fs::path root;
};

TEST_F(Package, NameVersionMaintainerAndWorkedOutDependencies) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the architecture part of the name open.
    EXPECT_EQ(deb.filename().string().rfind("plexa-studio_" PLEXA_VERSION "_", 0), 0u) << deb;
    EXPECT_EQ(field("Package"), "plexa-studio");
    EXPECT_EQ(field("Version"), PLEXA_VERSION) << "the project's one version";
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
    EXPECT_NE(field("Description").find('\n'), std::string::npos) << "a summary line and a longer text";
    const std::string depends = field("Depends");
    // One library only the app links, one only the engine links: dpkg-shlibdeps read both.
    for (const char* library : {"libqt6widgets6", "libsqlite3-0", "libc6", "qt6-qpa-plugins"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
}

// Compares whole sets, so a missing file and an extra one both fail.
TEST_F(Package, HoldsTheAppItsEngineAndDataAndNothingElse) {
    std::set<std::string> expected{"usr/bin/plexa-studio",
                                   kAppDir + "/PlexaStudio",
                                   kAppDir + "/engine/engine_host",
                                   "usr/share/applications/" + kAppId + ".desktop",
                                   "usr/share/metainfo/" + kAppId + ".metainfo.xml"};
    for (const std::string& icon : iconFiles()) expected.insert(icon);
    // The data files come from the engine's own manifest, so a new entry there is expected here
    // without a change to this test.
    for (const quorvex::PinnedFile& pinned : quorvex::MANIFEST()) expected.insert(kAppDir + "/engine/data/" + pinned.name);
    std::set<std::string> found;
    // A link to a folder also counts as a directory, so links are let in explicitly. Plain folders
    // are left out because only files are listed as expected.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory() || entry.is_symlink()) found.insert(entry.path().lexically_relative(root).string());
    EXPECT_EQ(found, expected) << "no test, benchmark or fuzz program, nothing of the build tree";

    for (const std::string& program : {kAppDir + "/PlexaStudio", kAppDir + "/engine/engine_host"}) {
        // Installed files normally belong to root, so an ordinary user can start them only with
        // the execute bit for others.
        const fs::perms perms = fs::status(root / program).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
    }
    EXPECT_TRUE(quorvex::verify_tree(root / kAppDir / "engine/data").empty())
        << "every pinned data file with its size and digest";
}

TEST_F(Package, TheDesktopEntryStartsTheAppBesideItsEngine) {
    const fs::path entryPath = root / "usr/share/applications" / (kAppId + ".desktop");
    const Command valid = runCommand("desktop-file-validate", {text(entryPath)});
    EXPECT_EQ(valid.exitCode, 0) << valid.output;
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(valid.output, "");
    auto entry = desktopEntry(entryPath);
    EXPECT_EQ(entry["Name"], "Plexa Studio");
    EXPECT_EQ(entry["Categories"], "AudioVideo;Audio;");
    EXPECT_EQ(entry["Icon"], kAppId);
    // The program is found on the PATH, and the link there leads to the app beside its engine.
    const std::string program = entry["Exec"].substr(0, entry["Exec"].find(' '));
    const fs::path onPath = root / "usr/bin" / program;
    // Must be an ASSERT, because read_symlink on the next line throws for anything but a link.
    ASSERT_TRUE(fs::is_symlink(onPath)) << program;
    // An absolute target would lead out of the unpacked folder to whatever is installed on the
    // machine.
    EXPECT_TRUE(fs::read_symlink(onPath).is_relative()) << "it leads into the package wherever it is unpacked";
    EXPECT_EQ(fs::canonical(onPath), fs::canonical(root / kAppDir / "PlexaStudio"));
    // Starts from the resolved program, not from the link, since usr/bin has no engine folder.
    EXPECT_TRUE(fs::is_regular_file(fs::canonical(onPath).parent_path() / "engine/engine_host"));
}

TEST_F(Package, IconsAtEverySizeFromTheAppsTile) {
    for (const std::string& icon : iconFiles()) {
        SCOPED_TRACE(icon);
        const fs::path path = root / icon;
        if (path.extension() == ".svg") {
            QFile file(text(path));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QXmlStreamReader svg(&file);
            int paths = 0;
            // A parse error also ends this loop, so the error check after it is what tells a
            // broken file from a finished one.
            while (!svg.atEnd())
                if (svg.readNext() == QXmlStreamReader::StartElement && svg.name() == QLatin1String("path")) ++paths;
            EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
            EXPECT_EQ(paths, 2) << "the tile and its letter";
            continue;
        }
        // The folder two levels up is named like 48x48, and stoi stops at the x, giving 48.
        const int size = std::stoi(path.parent_path().parent_path().filename().string());
        const QImage image(text(path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(size, size));
        // The tile fills the middle; its white letter crosses the middle row, its corners stay clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        // Counts pure white only; softened edge pixels of the letter do not match.
        int white = 0;
        for (int x = 0; x < size; ++x)
            if (image.pixelColor(x, size / 2) == QColor(Qt::white)) ++white;
        EXPECT_GT(white, 0);
        // For size 48 this is the pixel at 6, 24, close to the left edge in the middle row, where
        // the tile must already be opaque.
        EXPECT_EQ(image.pixelColor(size / 8, size / 2).alpha(), 255);
    }
}

TEST_F(Package, AppStreamDescriptionValidates) {
    const fs::path metainfo = root / "usr/share/metainfo" / (kAppId + ".metainfo.xml");
    // Without network checks the result does not depend on a connection or on remote pages.
    const Command valid = runCommand("appstreamcli", {"validate", "--no-net", text(metainfo)});
    EXPECT_EQ(valid.exitCode, 0) << valid.output;
    const QByteArray xml = [&] {
        QFile file(text(metainfo));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Ends at the quote after the version, so further attributes of the release element may
    // follow.
    EXPECT_TRUE(xml.contains(QByteArray("<release version=\"" PLEXA_VERSION "\"")));
    // The trailing bracket begins the closing tag, so the id has to end exactly there.
    EXPECT_TRUE(xml.contains(QByteArray::fromStdString("<launchable type=\"desktop-id\">" + kAppId + ".desktop<")));
}

TEST_F(Package, TheUnpackedEngineAnswersAsTheOwnerWithItsDataBesideIt) {
    quorvex::testkit::TempDir home;
    // Only the temporary folder is made beforehand; the data folder is just named, in the engine's
    // options.
    fs::create_directories(home.path() / "tmp");
    quorvex::testkit::EngineOptions options{{(home.path() / "data").string()},
                                            {"HOME=" + home.path().string(), "TMPDIR=" + (home.path() / "tmp").string()}};
    // Points the session at the unpacked engine, so the packaged program is what answers.
    options.program = (root / kAppDir / "engine/engine_host").string();
    quorvex::testkit::EngineSession engine(options);
    // Signing in comes first, and the information request uses the same session. Both replies are
    // asserted before their results are read.
    const Json signedIn = quorvex::parse_json(engine.request(R"({"id": 1, "method": "auth.owner_session"})"));
    ASSERT_EQ(signedIn["ok"], true) << quorvex::dump_json(signedIn);
    const Json info =
        quorvex::parse_json(engine.request(R"({"id": 2, "method": "engine.info", "params": {"deepDataCheck": true}})"));
    ASSERT_EQ(info["ok"], true) << quorvex::dump_json(info);
    const Json& result = info["result"];
    EXPECT_EQ(result["appVersion"], PLEXA_VERSION);
    EXPECT_EQ(result["dataDir"], (home.path() / "data").string());
    const Json& data = result["data"];
    EXPECT_EQ(data["frozen"], true) << "the packaged engine is a release program";
    // Compared as text, which works because the setup replaced root by its canonical path.
    EXPECT_EQ(data["root"], (root / kAppDir / "engine/data").string()) << "it reads its data beside itself";
    EXPECT_EQ(data["ok"], true) << quorvex::dump_json(data);
    EXPECT_EQ(data["files"].size(), quorvex::MANIFEST().size());
    // The engine also has to end with code 0 once the session is finished.
    EXPECT_EQ(engine.finish(), 0);
}

TEST_F(Package, TheUnpackedAppStartsFromTheDesktopEntrysProgram) {
    // Its libraries and the Qt platform load: asked for a picture of a page it does not have, the
    // app lists its pages and ends with 2. (A picture of the main window starts the engine too,
    // which costs seconds.)
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the developer's shell would otherwise reach the app and could affect
    // which engine it uses.
    environment.remove(QStringLiteral("PLEXA_ENGINE"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The value is a page name, a colon and the picture's path; the page is one the app does not
    // have.
    environment.insert(QStringLiteral("PLEXA_PICTURE"), QStringLiteral("no-such-page:") + text(folder->path() / "n.png"));
    const Command started = runCommand(text(root / "usr/bin/plexa-studio"), {}, environment);
    // The code 2 comes from the app itself, while a missing library or a crash would give another
    // code or -1.
    EXPECT_EQ(started.exitCode, 2) << started.output;
    EXPECT_NE(started.output.find("No page 'no-such-page' to picture."), std::string::npos) << started.output;
    // The commas on both sides match "main" as an entry inside the printed page list, not as part
    // of a longer name.
    EXPECT_NE(started.output.find(", main,"), std::string::npos) << started.output;
}

}  // namespace
}  // namespace plexa
