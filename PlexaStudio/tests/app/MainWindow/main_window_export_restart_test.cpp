// What the export leaves for the next run of the app, through the real engine: the next run
// proposes the last export's name and opens the folder picker where it went, and a start after the
// engine was stopped part way through an export (the app or the engine killed, the engine started
// again from the window) says where the whole package is, in a dialog kept until it is closed.
#include "Views/Export/export_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/window_placement.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"
#include "support/engine/engine_process.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/unique_fd.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace plexa::views {
namespace main_window_export_restart_test {

namespace fs = std::filesystem;
using engine::Json;
using flow_test_support::pressButton;
using flow_test_support::StandInHost;
using plexa::testing::await;

// One run of the app's export flow over an engine started on the data folder.
struct RestartRun {
    std::unique_ptr<engine::EngineSession> session;
    StandInHost host;
    flow_test_support::ScriptedFlowDialogsScope scope;
    flow_test_support::ScriptedFlowDialogs& dialogs = *scope.dialogs;
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    PreExportChecks checks{host,
                           [](std::vector<SilentSound>, QString) -> QCoro::Task<bool> { co_return false; },
                           [](const Json&) -> std::optional<RoomQuestion> { return std::nullopt; }};
    QString target = "Set List 000";
    ExportFlow flow{host, checks, import, [] { return BuildMode{}; }, [this] { return target; }};

    explicit RestartRun(const QString& dataFolder)
        : session(await(engine::EngineSession::startAsync(nullptr, dataFolder))) {
        host.sessionPointer = session.get();
    }
    ~RestartRun() { session->client().dispose(); }

    void placeTwoSounds(const fs::path& sets) { flow_test_support::placeTwoSounds(session->client(), sets); }
};

// Types `name` over the proposed one (kept in `proposed`) and chooses the folder.
std::function<void(QDialog&)> nameAs(const QString& name, QString& proposed) {
    return [name, &proposed](QDialog& dialog) {
        auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("plexa.exportName"));
        ASSERT_TRUE(box);
        proposed = box->text();
        box->setText(name);
        pressButton(QString::fromUtf8("Choose folder…"))(dialog);
    };
}

// Closes whatever the export ended with: its result (then its guide), or the stop.
std::function<void(QDialog&)> closeTheEnd() {
    return [](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isVisible() && (button->text() == "Close" || button->text() == "Next")) return button->click();
        dialog.reject();
    };
}

// Empty when it cannot be read whole: a process of the machine's that ends while its /proc entry is
// read fails the read (ESRCH), and the busier the machine, the likelier.
std::string restartFile(const fs::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::exception&) {
        return {};
    }
}

// The export "Friday Gig" the engine's record of the last export keeps untold for the next start,
// as it stands in the data folder of `window`'s engine.
bool untoldInRecord(const MainWindow& window) {
    const std::string text =
        restartFile(fs::path(window.session()->dataDirectory.toStdString()) / "last-export.json");
    const Json record = Json::parse(text, nullptr, false);
    return record.is_object() && record.contains("untold") && record["untold"].value("packageName", "") == "Friday Gig";
}

// The engines started while it lives end as kill -9 ends them at the step of their first export
// that places the staging folder's marker: the folder stands and the package is still to be
// written, and the engine has marked the export under way. The engine kills itself there, so the
// stop comes at that step however slow or fast the machine.
class EnginesKilledAtStaging {
public:
    EnginesKilledAtStaging() : previous_(qgetenv(kVariable)), had_(qEnvironmentVariableIsSet(kVariable)) {
        qputenv(kVariable, "staging marker");
    }
    ~EnginesKilledAtStaging() {
        if (had_) qputenv(kVariable, previous_);
        else qunsetenv(kVariable);
    }
    EnginesKilledAtStaging(const EnginesKilledAtStaging&) = delete;
    EnginesKilledAtStaging& operator=(const EnginesKilledAtStaging&) = delete;

private:
    static constexpr const char* kVariable = "QUORVEX_KILL_PACKAGE_WRITE";
    QByteArray previous_;
    bool had_;
};

// A data folder and the engine's temporary folder of their own, and the folder the package
// "Friday_Gig" is exported to.
struct RestartFolders {
    main_window_test_support::DataFolderScope data;
    flow_test_support::EngineTemporaryFolder temporary;
    fs::path base = fs::canonical(data.temp.path().toStdString());
    fs::path out = base / "out";
    fs::path package = out / "Friday_Gig";
    RestartFolders() { fs::create_directories(out); }
};

// The app's window, its engine started, with two sounds placed from sets in `folders`; none when
// the engine did not start.
std::unique_ptr<MainWindow> windowWithTwoSoundsPlaced(const RestartFolders& folders) {
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    if (!main_window_test_support::startAndWait(*window) || !window->session()) return nullptr;
    flow_test_support::placeTwoSounds(window->session()->client(), folders.base / "sets");
    return window;
}

// Answers the window's export dialogs up to the build: "Friday Gig" (the name proposed kept in
// `proposed`), exported to `out`, parts that may not play exported unchanged.
void answerTheExport(main_window_test_support::TitledDialogs& dialogs, const fs::path& out, QString& proposed) {
    dialogs.answers["Name this export"] = nameAs("Friday Gig", proposed);
    dialogs.answers[ExportFlow::exportFolderTitle()] = pressButton("Export");
    dialogs.picks[ExportFlow::folderPickerTitle(false)] = QString::fromStdString(out.string());
    dialogs.answers["Parts that may not play"] = pressButton("Export unchanged");
    dialogs.answers["Building your set"] = [](QDialog&) {};
}

// The next two starts of the app after an export was cut short: the first says what `said` gives
// once it has started, and the package under its name is whole with nothing left beside it; the
// second says nothing of it.
void expectToldOnceAtTheNextStart(const std::function<QString()>& said, const fs::path& out, const fs::path& package) {
    main_window_test_support::DialogsScope dialogs;
    {
        const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
        // Told in a dialog, and kept in the engine's record until it is closed: an app stopped while
        // it is up says it again.
        bool keptWhileShown = false;
        dialogs.dialogs->onShown = [&] { keptWhileShown = untoldInRecord(*window); };
        ASSERT_TRUE(main_window_test_support::startAndWait(*window));
        EXPECT_EQ(window->statusText(), said());
        EXPECT_EQ(dialogs.dialogs->titles, QStringList{"Your last export was stopped"});
        EXPECT_TRUE(dialogs.dialogs->texts.contains(said())) << dialogs.dialogs->texts.join('|').toStdString();
        EXPECT_TRUE(keptWhileShown);
        EXPECT_FALSE(untoldInRecord(*window));
        const quorvex::Bytes bytes = quorvex::read_file_bytes(package / "Friday_Gig.PCG");
        EXPECT_EQ(quorvex::testkit::check_pcg(quorvex::ByteView(bytes)).problems, std::vector<std::string>{});
        // What the stopped export left beside the package was swept as the engine started.
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
            EXPECT_EQ(entry.path().filename(), "Friday_Gig") << entry.path();
    }
    // Said once: the start after that one says nothing of it, only that the unsaved set is back.
    const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(main_window_test_support::startAndWait(*window));
    EXPECT_EQ(window->statusText(), "1 set imported. Your set is back as you left it; it is not saved in a project file "
                                    "yet (File > Save Project).");
}

TEST(MainWindowExportRestart, TheNextRunProposesTheProjectsNameAndOpensThePickerWhereTheLastExportWent) {
    main_window_test_support::DataFolderScope data;
    flow_test_support::EngineTemporaryFolder temporary;
    const fs::path base = fs::canonical(data.temp.path().toStdString());
    const QString out = QString::fromStdString((base / "out").string());
    ASSERT_TRUE(QDir().mkpath(out));
    {
        RestartRun first(data.dataFolder());
        first.placeTwoSounds(base / "sets");
        // A set was picked in its folder's parent: the first export's picker opens in the home
        // folder instead, not beside the original set; a cancelled pick leaves the set's folder.
        const QString sets = QString::fromStdString((base / "sets").string());
        shell::LastFolder::startIn(sets);
        QString proposed;
        first.dialogs.answers = {nameAs("Friday Gig", proposed)};
        first.dialogs.picks = {std::nullopt};
        await(first.flow.exportAsync());
        EXPECT_EQ(proposed, "Set List 000");
        EXPECT_EQ(shell::LastFolder::load(), sets);
        first.dialogs.answers = {nameAs("Friday Gig", proposed), pressButton("Export"), closeTheEnd(), closeTheEnd()};
        first.dialogs.picks = {out};
        await(first.flow.exportAsync());
        EXPECT_EQ(first.dialogs.pickerFolders, (QStringList{QDir::homePath(), QDir::homePath()}));
        ASSERT_TRUE(fs::is_regular_file(base / "out" / "Friday_Gig" / "Friday_Gig.PCG"));
    }
    // Since then a set was picked elsewhere: the export's picker still opens where the export went.
    shell::LastFolder::remember(QString::fromStdString((base / "sets" / "Gm").string()));

    RestartRun next(data.dataFolder());
    // The result was read: the engine tells no export stopped.
    EXPECT_FALSE(next.session->stoppedExport);
    QString proposed;
    next.dialogs.answers = {nameAs("Friday Gig", proposed)};
    next.dialogs.picks = {std::nullopt};
    await(next.flow.exportAsync());
    // The last export may be of another project: the name proposed is this project's own.
    EXPECT_EQ(proposed, "Set List 000");
    EXPECT_EQ(next.dialogs.pickerFolders, QStringList{out});
    // Packages keep their folder apart from the sets'.
    EXPECT_EQ(shell::LastFolder::load(shell::FolderKind::Packages), out);
    EXPECT_EQ(shell::LastFolder::load(), QString::fromStdString((base / "sets").string()));
    EXPECT_EQ(next.host.statuses, QStringList());

    // Exported under that name again, the package takes the earlier one's place, and its result says so.
    QString result;
    const auto readResult = [&result](QDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>()) result += label->text() + "\n";
        for (QPlainTextEdit* box : dialog.findChildren<QPlainTextEdit*>()) result += box->toPlainText() + "\n";
        for (QTextEdit* box : dialog.findChildren<QTextEdit*>()) result += box->toPlainText() + "\n";
        closeTheEnd()(dialog);
    };
    next.dialogs.answers = {nameAs("Friday Gig", proposed), pressButton("Export"), readResult, closeTheEnd()};
    next.dialogs.picks = {out};
    await(next.flow.exportAsync());
    EXPECT_TRUE(result.contains("Your earlier package 'Friday_Gig' in " + out + ", exported ")) << result.toStdString();
    EXPECT_TRUE(result.contains(" UTC, was replaced: it held only what Plexa Studio wrote there.")) << result.toStdString();
    EXPECT_TRUE(fs::is_regular_file(base / "out" / "Friday_Gig" / "Friday_Gig.PCG"));
}

TEST(MainWindowExportRestart, AStartAfterTheEngineWasStoppedInAnExportSaysWhereTheWholePackageIs) {
    if (quorvex::testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_KILL_PACKAGE_WRITE";
    RestartFolders folders;
    const main_window_test_support::DataFolderScope& data = folders.data;
    const fs::path &base = folders.base, &out = folders.out, &package = folders.package;
    std::string earlierManifest;
    {
        RestartRun run(data.dataFolder());
        run.placeTwoSounds(base / "sets");
        QString proposed;
        run.dialogs.answers = {nameAs("Friday Gig", proposed), pressButton("Export"), closeTheEnd(), closeTheEnd()};
        run.dialogs.picks = {QString::fromStdString(out.string())};
        await(run.flow.exportAsync());
        earlierManifest = restartFile(package / "manifest.json");
        ASSERT_FALSE(earlierManifest.empty());
    }
    {
        // The same export again, its engine stopped as the package's staging folder is made.
        std::optional<RestartRun> run;
        {
            const EnginesKilledAtStaging killed;
            run.emplace(data.dataFolder());
        }
        QString proposed;
        run->dialogs.answers = {nameAs("Friday Gig", proposed), pressButton("Export"), closeTheEnd()};
        run->dialogs.picks = {QString::fromStdString(out.string())};
        await(run->flow.exportAsync());
        EXPECT_EQ(run->dialogs.seen.back().title, "Export stopped");
        // Its staging folder stands beside the earlier package, which is untouched.
        bool staged = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
            staged = staged || entry.path().filename().string().starts_with(".Friday_Gig.partial-");
        EXPECT_TRUE(staged);
        EXPECT_EQ(restartFile(package / "manifest.json"), earlierManifest);
    }

    // The package under its name is the earlier one, whole.
    const QString said = QString::fromUtf8("Plexa Studio stopped during the export of \u201cFriday Gig\u201d, before the "
                                           "new package was written: the earlier one is whole in ") +
                         QString::fromStdString(package.string()) + ".";
    expectToldOnceAtTheNextStart([&] { return said; }, out, package);
}

// The engine killed in an export under the window: the stop is told in plain words, in the status
// line too; started again from the window, the engine says what it found of that export, in a
// dialog whose finding the engine's record keeps until it is closed.
TEST(MainWindowExportRestart, AnEngineKilledInAnExportIsToldPlainlyAndItsStartAgainSaysWhatBecameOfThePackage) {
    if (quorvex::testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_KILL_PACKAGE_WRITE";
    RestartFolders folders;
    main_window_test_support::TitledDialogsScope scripted;
    main_window_test_support::TitledDialogs& dialogs = *scripted.dialogs;
    // Its engine ends as its export's staging folder is made; the one the window starts again does not.
    std::unique_ptr<MainWindow> window;
    {
        const EnginesKilledAtStaging killed;
        window = windowWithTwoSoundsPlaced(folders);
    }
    ASSERT_TRUE(window);
    MainWindowFlows& flows = *MainWindowFlows::of(*window);
    QString proposed;
    answerTheExport(dialogs, folders.out, proposed);
    QString statusUnderTheStop;
    dialogs.answers["Export stopped"] = [&](QDialog& dialog) {
        statusUnderTheStop = window->statusText();
        pressButton("Close")(dialog);
    };
    Q_EMIT window->exportRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.exporting().isExporting(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.exporting().isExporting(); }, 120000));
    ASSERT_TRUE(dialogs.shown.contains("Export stopped")) << dialogs.shown.join(" | ").toStdString();
    EXPECT_TRUE(dialogs.texts["Export stopped"].contains(ExportFlow::engineStoppedText()))
        << dialogs.texts["Export stopped"].toStdString();
    const QString stopped = ExportFlow::stoppedStatusFor({"EngineDown", engine::EngineClient::kStoppedWords});
    EXPECT_EQ(statusUnderTheStop, stopped);
    EXPECT_EQ(window->statusText(), stopped);

    const QString told = QStringLiteral("Your last export was stopped");
    bool keptWhileShown = false;
    dialogs.answers[told] = [&](QDialog& dialog) {
        keptWhileShown = untoldInRecord(*window);
        pressButton("OK")(dialog);
    };
    QSignalSpy restarted(window.get(), &MainWindow::restartFinished);
    auto* restart = window->findChild<QPushButton*>(QStringLiteral("RestartEngineButton"));
    ASSERT_NE(restart, nullptr);
    restart->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !restarted.isEmpty(); }, 60000));
    ASSERT_TRUE(dialogs.shown.contains(told)) << dialogs.shown.join(" | ").toStdString();
    const QString said = QString::fromUtf8("Plexa Studio stopped during the export of \u201cFriday Gig\u201d");
    EXPECT_TRUE(dialogs.texts[told].contains(said)) << dialogs.texts[told].toStdString();
    EXPECT_TRUE(window->statusText().startsWith(said)) << window->statusText().toStdString();
    EXPECT_TRUE(keptWhileShown);
    EXPECT_FALSE(untoldInRecord(*window));
}

// The engine killed while the export's result is up: the user read how the export ended, so the
// engine started again from the window says nothing of it, nor does the next start of the app.
TEST(MainWindowExportRestart, AnEngineKilledWhileTheResultIsUpIsToldNothingOfItAgain) {
    RestartFolders folders;
    main_window_test_support::TitledDialogsScope scripted;
    main_window_test_support::TitledDialogs& dialogs = *scripted.dialogs;
    {
        const std::unique_ptr<MainWindow> window = windowWithTwoSoundsPlaced(folders);
        ASSERT_TRUE(window);
        MainWindowFlows& flows = *MainWindowFlows::of(*window);
        QString proposed;
        answerTheExport(dialogs, folders.out, proposed);
        dialogs.answers["Export complete"] = [&](QDialog& dialog) {
            const auto engine = static_cast<pid_t>(window->session()->client().processId());
            ::kill(engine, SIGKILL);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->session()->isRunning(); }, 10000));
            closeTheEnd()(dialog);
        };
        dialogs.answers["How to load your set"] = closeTheEnd();
        Q_EMIT window->exportRequested();
        ASSERT_TRUE(QTest::qWaitFor([&] { return flows.exporting().isExporting(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.exporting().isExporting(); }, 120000));
        ASSERT_TRUE(dialogs.shown.contains("Export complete")) << dialogs.shown.join(" | ").toStdString();

        QSignalSpy restarted(window.get(), &MainWindow::restartFinished);
        auto* restart = window->findChild<QPushButton*>(QStringLiteral("RestartEngineButton"));
        ASSERT_NE(restart, nullptr);
        restart->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !restarted.isEmpty(); }, 60000));
        EXPECT_FALSE(dialogs.shown.contains("Your last export was stopped")) << dialogs.shown.join(" | ").toStdString();
    }
    const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(main_window_test_support::startAndWait(*window));
    EXPECT_FALSE(dialogs.shown.contains("Your last export was stopped")) << dialogs.shown.join(" | ").toStdString();
}

// The app's export flow over the data folder the test below gives it in its environment, in a run
// of this program that test starts of itself, until the test stops that run with SIGTERM.
bool isTheTerminatedRun() { return qEnvironmentVariableIsSet("PLEXA_TEST_TERMINATED_DATA"); }
void exportUntilTerminated() {
    RestartRun run(qEnvironmentVariable("PLEXA_TEST_TERMINATED_DATA"));
    QString proposed;
    run.dialogs.answers = {nameAs("Friday Gig", proposed), pressButton("Export"), closeTheEnd(), closeTheEnd()};
    // Or stopped while the user reads the result.
    if (qEnvironmentVariableIsSet("PLEXA_TEST_TERMINATED_AT_RESULT"))
        run.dialogs.answers = {nameAs("Friday Gig", proposed), pressButton("Export"), [](QDialog&) { ::raise(SIGTERM); }};
    run.dialogs.picks = {qEnvironmentVariable("PLEXA_TEST_TERMINATED_OUT")};
    await(run.flow.exportAsync());
    // The stop comes while the export waits for its turn at the output folder; should the export
    // end first, this run waits for it, a minute at most.
    QTest::qWait(60000);
}

// The engine processes started on `dataFolder` (their first argument).
std::vector<pid_t> enginesOn(const std::string& dataFolder) {
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = restartFile(entry.path() / "cmdline");
        if (line.find("engine_host") != std::string::npos && line.find(dataFolder) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// The output folder held as another export holds it, by a lock on the folder itself: an export
// there waits for its turn, says so in the engine's log, and writes nothing, nor answers, until
// the hold is let go. An app stopped while its export waits was stopped before any answer could
// reach it, however slow the machine.
class HeldOutputFolder {
public:
    explicit HeldOutputFolder(const fs::path& folder)
        : held_(quorvex::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))),
          taken_(quorvex::lock_without_waiting(*held_)) {}
    bool taken() const { return taken_; }
    void letGo() { held_.reset(); }

private:
    std::optional<quorvex::UniqueFd> held_;
    bool taken_;
};

// Until the export of the run `app` waits for its turn at the held output folder, as the engine's
// log in the folders' data folder tells; false when the run ended first.
bool exportWaitsForItsTurn(const QProcess& app, const RestartFolders& folders) {
    const fs::path log = fs::path(folders.data.dataFolder().toStdString()) / "logs" / "engine.log";
    const auto waits = [&] { return restartFile(log).find("\"export_waits_for_folder\"") != std::string::npos; };
    (void)QTest::qWaitFor([&] { return waits() || app.state() == QProcess::NotRunning; }, 120000);
    return waits();
}

// The state letter of the process `pid` (T: stopped), as the system tells it.
char processState(pid_t pid) {
    const std::string stat = restartFile(fs::path("/proc") / std::to_string(pid) / "stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The export run (exportUntilTerminated) started over the folders, with `more` in its environment:
// this program again, running only the test that runs it.
void startTerminatedRun(QProcess& app, const RestartFolders& folders, const QStringList& more = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child runs its one test whatever shard of the tests this process runs.
    for (const QString& key : environment.keys())
        if (key.startsWith("GTEST_")) environment.remove(key);
    environment.insert("PLEXA_TEST_TERMINATED_DATA", folders.data.dataFolder());
    environment.insert("PLEXA_TEST_TERMINATED_OUT", QString::fromStdString(folders.out.string()));
    for (const QString& key : more) environment.insert(key, "1");
    app.setProcessEnvironment(environment);
    // Its own test's lines too: when it ends before its export is under way, they say why.
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=MainWindowExportRestart.AnAppTerminatedDuringAnExportIsToldAtTheNextStartWhereThePackageIs"});
}

// The two sounds placed by a run of their own, whose engine ends before the app under test starts.
void placeBeforeTheRun(const RestartFolders& folders) {
    RestartRun run(folders.data.dataFolder());
    run.placeTwoSounds(folders.base / "sets");
}

// The app run stopped by SIGTERM: once the engine it left has finished the package and ended too,
// the next start says the package was finished and where it is, once.
void expectTheFinishedPackageToldAfter(QProcess& app, const RestartFolders& folders) {
    ASSERT_TRUE(app.state() == QProcess::NotRunning || app.waitForFinished(120000));
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    // The engine it left finishes the export, finds no one to answer and ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enginesOn(folders.data.dataFolder().toStdString()).empty(); }, 120000));
    const QString said = QString::fromUtf8("Plexa Studio stopped during the export of \u201cFriday Gig\u201d. Its package "
                                           "was finished and is whole in ") +
                         QString::fromStdString(folders.package.string()) + ".";
    expectToldOnceAtTheNextStart([&] { return said; }, folders.out, folders.package);
}

// The app itself stopped by SIGTERM while its export runs: the engine finishes the package, and the
// next start of the app says that the export was stopped and where its package is, once.
TEST(MainWindowExportRestart, AnAppTerminatedDuringAnExportIsToldAtTheNextStartWhereThePackageIs) {
    // In the run this test starts of itself (below), the export the test stops.
    if (isTheTerminatedRun()) return exportUntilTerminated();
    RestartFolders folders;
    placeBeforeTheRun(folders);
    HeldOutputFolder held(folders.out);
    ASSERT_TRUE(held.taken());
    QProcess app;
    startTerminatedRun(app, folders);
    ASSERT_TRUE(app.waitForStarted());
    ASSERT_TRUE(exportWaitsForItsTurn(app, folders))
        << "the export run ended (exit code " << app.exitCode() << ") before its export was under way";
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(120000));
    // Its export goes on without it.
    held.letGo();
    expectTheFinishedPackageToldAfter(app, folders);
}

// The app stopped by SIGTERM after the engine has answered its export but before the app read the
// answer, or while its result is up: the engine's record marks the export answered, yet the user
// never read where the package went, so the next start says it, once.
TEST(MainWindowExportRestart, AnAppTerminatedBeforeItReadTheExportsAnswerIsToldAtTheNextStart) {
    RestartFolders folders;
    placeBeforeTheRun(folders);
    HeldOutputFolder held(folders.out);
    ASSERT_TRUE(held.taken());
    QProcess app;
    startTerminatedRun(app, folders);
    ASSERT_TRUE(app.waitForStarted());
    const auto pid = static_cast<pid_t>(app.processId());
    ASSERT_TRUE(exportWaitsForItsTurn(app, folders))
        << "the export run ended (exit code " << app.exitCode() << ") before its export was under way";
    // Held still before the engine may write the package and its answer, so the app reads none of it.
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return processState(pid) == 'T'; }, 10000));
    held.letGo();
    const fs::path record = fs::path(folders.data.dataFolder().toStdString()) / "last-export.json";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Json text = Json::parse(restartFile(record), nullptr, false);
            return text.is_object() && text.value("path", "").find("Friday_Gig") != std::string::npos &&
                   text.contains("underWay") && text["underWay"].value("answered", false);
        },
        120000))
        << restartFile(record);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    expectTheFinishedPackageToldAfter(app, folders);
}

TEST(MainWindowExportRestart, AnAppTerminatedWhileItsResultIsUpIsToldAtTheNextStart) {
    RestartFolders folders;
    placeBeforeTheRun(folders);
    QProcess app;
    startTerminatedRun(app, folders, {"PLEXA_TEST_TERMINATED_AT_RESULT"});
    ASSERT_TRUE(app.waitForStarted());
    expectTheFinishedPackageToldAfter(app, folders);
}

// A record of the last export the engine cannot read (cut short) is said at the next start in the
// dialog and the status line a stopped export's end is said in: where it is kept beside, byte for
// byte, and what it may mean. Closed, the next start says nothing of it.
TEST(MainWindowExportRestart, ARecordTheEngineCannotReadIsSaidOnceWithWhereItIsKept) {
    main_window_test_support::DataFolderScope data;
    flow_test_support::EngineTemporaryFolder temporary;
    const fs::path folder = data.dataFolder().toStdString();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const std::string damaged = "{\"underWay\": {\"outputRoot\": \"/media/stick/Gi";
    std::ofstream(folder / "last-export.json", std::ios::binary) << damaged;
    fs::permissions(folder / "last-export.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    const fs::path kept = folder / "last-export.damaged-1.json";
    {
        main_window_test_support::DialogsScope dialogs;
        const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
        ASSERT_TRUE(main_window_test_support::startAndWait(*window));
        EXPECT_EQ(dialogs.dialogs->titles, QStringList{"Your last export may have been cut short"});
        // What the status line says is the dialog's text too.
        const QString said = window->statusText();
        EXPECT_TRUE(dialogs.dialogs->texts.contains(said)) << dialogs.dialogs->texts.join('|').toStdString();
        EXPECT_TRUE(said.contains(QString::fromStdString("'" + kept.string() + "'"))) << said.toStdString();
        EXPECT_TRUE(said.contains("cut short")) << said.toStdString();
        EXPECT_FALSE(said.contains("/media/stick")) << said.toStdString();
        EXPECT_EQ(restartFile(kept), damaged);
    }
    main_window_test_support::DialogsScope dialogs;
    const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(main_window_test_support::startAndWait(*window));
    EXPECT_EQ(dialogs.dialogs->titles, QStringList{});
    EXPECT_EQ(restartFile(kept), damaged);
}

// The user closes the notice of one kept record while the engine has noted a newer one (an export
// met another damaged record): the engine is told of the one read alone, and the next start says
// the newer one, once.
TEST(MainWindowExportRestart, ClosingTheNoticeOfOneKeptRecordLeavesANewerOneToTell) {
    main_window_test_support::DataFolderScope data;
    flow_test_support::EngineTemporaryFolder temporary;
    const fs::path folder = data.dataFolder().toStdString();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(folder / "last-export.json", std::ios::binary) << "{\"path\": ";
    const fs::path first = folder / "last-export.damaged-1.json";
    const fs::path newer = folder / "last-export.damaged-2.json";
    {
        main_window_test_support::DialogsScope dialogs;
        const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
        dialogs.dialogs->onShown = [&] {
            std::ofstream(newer, std::ios::binary) << "{\"underWay\": ";
            std::ofstream(folder / "last-export.json", std::ios::binary | std::ios::trunc)
                << "{\"untoldDamage\": \"last-export.damaged-2.json\"}";
        };
        ASSERT_TRUE(main_window_test_support::startAndWait(*window));
        EXPECT_TRUE(window->statusText().contains(QString::fromStdString("'" + first.string() + "'")))
            << window->statusText().toStdString();
    }
    {
        main_window_test_support::DialogsScope dialogs;
        const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
        ASSERT_TRUE(main_window_test_support::startAndWait(*window));
        EXPECT_EQ(dialogs.dialogs->titles, QStringList{"Your last export may have been cut short"});
        EXPECT_TRUE(window->statusText().contains(QString::fromStdString("'" + newer.string() + "'")))
            << window->statusText().toStdString();
    }
    EXPECT_EQ(restartFile(newer), "{\"underWay\": ");
    main_window_test_support::DialogsScope dialogs;
    const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(main_window_test_support::startAndWait(*window));
    EXPECT_EQ(dialogs.dialogs->titles, QStringList{});
}

// The data folder of `folders` made as the engine keeps it, its record of the last export `record`.
void writeRecord(const RestartFolders& folders, const std::string& record) {
    const fs::path folder = folders.data.dataFolder().toStdString();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(folder / "last-export.json", std::ios::binary | std::ios::trunc) << record;
}

// The notice of a kept record read and deleted by the user, an export then meets another damaged
// record and keeps it under the name freed: closing that export's result tells the engine nothing
// of the new one, whose notice waits for the next start.
TEST(MainWindowExportRestart, AnExportsResultNeverTellsTheNoticeOfARecordKeptAsideSince) {
    RestartFolders folders;
    const fs::path kept = fs::path(folders.data.dataFolder().toStdString()) / "last-export.damaged-1.json";
    writeRecord(folders, "{\"path\": ");
    main_window_test_support::TitledDialogsScope scripted;
    main_window_test_support::TitledDialogs& dialogs = *scripted.dialogs;
    const QString notice = QStringLiteral("Your last export may have been cut short");
    dialogs.answers[notice] = pressButton("OK");
    QString proposed;
    answerTheExport(dialogs, folders.out, proposed);
    dialogs.answers["Export complete"] = closeTheEnd();
    dialogs.answers["How to load your set"] = closeTheEnd();
    const std::unique_ptr<MainWindow> window = windowWithTwoSoundsPlaced(folders);
    ASSERT_TRUE(window);
    ASSERT_TRUE(dialogs.shown.contains(notice)) << dialogs.shown.join(" | ").toStdString();
    ASSERT_EQ(restartFile(kept), "{\"path\": ");
    // Heard by the engine, the notice is no longer the session's.
    EXPECT_TRUE(window->session()->exportRecordNotices.empty());
    fs::remove(kept);
    writeRecord(folders, "{\"underWay\": ");

    MainWindowFlows& flows = *MainWindowFlows::of(*window);
    Q_EMIT window->exportRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flows.exporting().isExporting(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flows.exporting().isExporting(); }, 120000));
    ASSERT_TRUE(dialogs.shown.contains("Export complete")) << dialogs.shown.join(" | ").toStdString();
    EXPECT_EQ(restartFile(kept), "{\"underWay\": ");
    const Json info = await(window->session()->client().infoAsync());
    ASSERT_TRUE(info.contains("damagedExportRecord")) << info.dump();
    EXPECT_EQ(info["damagedExportRecord"].value("keptAs", ""), kept.string()) << info.dump();
}

// The engine's requests to tell what the user was shown (plexa.export_told), as its log in the data
// folder `folder` lists them: the parameters of each.
std::vector<Json> toldRequests(const fs::path& folder) {
    std::vector<Json> told;
    std::istringstream log(restartFile(folder / "logs" / "engine.log"));
    for (std::string line; std::getline(log, line);) {
        if (line.find("\"plexa.export_told\"") == std::string::npos) continue;
        const Json event = Json::parse(line, nullptr, false);
        if (event.is_object() && event.value("method", "") == "plexa.export_told")
            told.push_back(event.value("params", Json::object()));
    }
    return told;
}

// Whether the engine's log holds `name` as `logged`: whole, or, when it is long, its start with
// the rest counted (a long TMPDIR makes long paths).
bool loggedAs(const std::string& logged, const std::string& name) {
    const std::size_t cut = logged.find("\u2026(+");
    return logged == name || (cut != std::string::npos && cut > 0 && name.starts_with(logged.substr(0, cut)));
}

// A damaged record that cannot be kept aside holds the note of one kept before: the start's dialog
// says both, and closing it tells the engine both in one word, each by its own name.
TEST(MainWindowExportRestart, EveryNoticeOfTheRecordIsSaidAndAllAreToldInOneWord) {
    RestartFolders folders;
    const fs::path folder = folders.data.dataFolder().toStdString();
    writeRecord(folders, "{\"untoldDamage\": \"last-export.damaged-5.json\", \"underWay\": 7}");
    for (int number = 1; number <= 999; ++number)
        std::ofstream(folder / ("last-export.damaged-" + std::to_string(number) + ".json"), std::ios::binary) << "{}";
    main_window_test_support::DialogsScope dialogs;
    const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(main_window_test_support::startAndWait(*window));
    EXPECT_EQ(dialogs.dialogs->titles, QStringList{"Your last export may have been cut short"});
    const QString said = window->statusText();
    EXPECT_TRUE(said.contains(QString::fromStdString("'" + (folder / "last-export.damaged-5.json").string() + "'")))
        << said.toStdString();
    EXPECT_TRUE(said.contains("stays as it is")) << said.toStdString();
    // Each was told and heard: the session keeps neither, and the engine says no more of the one left.
    EXPECT_TRUE(window->session()->exportRecordNotices.empty());
    const Json info = await(window->session()->client().infoAsync());
    EXPECT_FALSE(info.contains("damagedExportRecordUnsettled")) << info.dump();
    const std::vector<Json> told = toldRequests(folder);
    ASSERT_EQ(told.size(), 1u);
    std::vector<std::string> names;
    for (const Json& name : told.front().value("damagedKeptAs", Json::array())) names.push_back(name.get<std::string>());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> kept = {"", (folder / "last-export.damaged-5.json").string()};
    ASSERT_EQ(names.size(), kept.size()) << told.front().dump();
    for (std::size_t at = 0; at < kept.size(); ++at)
        EXPECT_TRUE(loggedAs(names[at], kept[at])) << told.front().dump();
}

// A session whose notices no dialog said (the flow run over a session of its own): the export's
// result, once closed, tells the engine nothing of them.
TEST(MainWindowExportRestart, AnExportsResultTellsNothingOfNoticesNeverShown) {
    RestartFolders folders;
    const fs::path kept = fs::path(folders.data.dataFolder().toStdString()) / "last-export.damaged-1.json";
    writeRecord(folders, "{\"path\": ");
    RestartRun run(folders.data.dataFolder());
    ASSERT_EQ(run.session->exportRecordNotices.size(), 1u);
    run.placeTwoSounds(folders.base / "sets");
    QString proposed;
    run.dialogs.answers = {nameAs("Friday Gig", proposed), pressButton("Export"), closeTheEnd(), closeTheEnd()};
    run.dialogs.picks = {QString::fromStdString(folders.out.string())};
    await(run.flow.exportAsync());
    ASSERT_TRUE(fs::is_regular_file(folders.package / "Friday_Gig.PCG"));
    const Json info = await(run.session->client().infoAsync());
    ASSERT_TRUE(info.contains("damagedExportRecord")) << info.dump();
    EXPECT_EQ(info["damagedExportRecord"].value("keptAs", ""), kept.string()) << info.dump();
}

// A notice read while the engine is being told of others (the engine held still, so its answer
// waits) is kept to be told by a word of its own: the answer takes away only what it was told.
TEST(MainWindowExportRestart, ANoticeReadWhileTheEngineIsBeingToldIsKeptToBeTold) {
    RestartFolders folders;
    const fs::path kept = fs::path(folders.data.dataFolder().toStdString()) / "last-export.damaged-1.json";
    writeRecord(folders, "{\"path\": ");
    RestartRun run(folders.data.dataFolder());
    ASSERT_EQ(run.session->exportRecordNotices.size(), 1u);
    const pid_t engine = static_cast<pid_t>(run.session->client().processId());
    ASSERT_EQ(::kill(engine, SIGSTOP), 0);
    QCoro::Task<> told = ExportFlow::toldAsync(run.session.get(), true);
    const QString newer = QString::fromStdString((kept.parent_path() / "last-export.damaged-2.json").string());
    run.session->exportRecordNotices.push_back({QStringLiteral("A newer record was kept aside."), newer});
    run.session->toldKeptAs.push_back(newer);
    ASSERT_EQ(::kill(engine, SIGCONT), 0);
    await(std::move(told));
    EXPECT_EQ(run.session->toldKeptAs, std::vector<QString>{newer});
    // The newer one is still to be told: an engine started again hears it.
    EXPECT_TRUE(run.session->exportToldUnheard);
    ASSERT_EQ(run.session->exportRecordNotices.size(), 1u);
    EXPECT_EQ(run.session->exportRecordNotices.front().keptAs, newer);
    const std::vector<Json> requests = toldRequests(kept.parent_path());
    ASSERT_EQ(requests.size(), 1u);
    const Json names = requests.front().value("damagedKeptAs", Json());
    ASSERT_TRUE(names.is_array() && names.size() == 1u) << requests.front().dump();
    ASSERT_TRUE(names.front().is_string()) << requests.front().dump();
    EXPECT_TRUE(loggedAs(names.front().get<std::string>(), kept.string())) << requests.front().dump();
}

}  // namespace main_window_export_restart_test
}  // namespace plexa::views
