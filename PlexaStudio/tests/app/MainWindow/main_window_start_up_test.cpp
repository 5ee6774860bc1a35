// The main window's start-up: against the real engine (the order of the overlay, the first
// listing and the crash offer; the engine ended at closing), without an engine (a missing
// program, an engine that exits at once), and the crash bundle offered once.
#include "Views/MainWindow/MainWindow.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Views/Common/page_heading.hpp"
#include "Views/Pages/start_view.hpp"
#include "engine/fake_engine.hpp"
#include "engine/program_scratch.hpp"
#include "app/main_window_test_support.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <exception>
#include <memory>

#include <signal.h>

namespace plexa::views {
namespace main_window_start_up_test {

using main_window_test_support::DataFolderScope;
using main_window_test_support::DialogsScope;

const QString kOfferTitle = QStringLiteral("Plexa Studio closed unexpectedly last time");
const QString kStartFailureTitle = QStringLiteral("The engine did not start");
const QString kNotRunningTitle = QStringLiteral("The engine is not running");

// Keeps what happened in start-up, in order.
class RecordingStart : public StartView {
public:
    explicit RecordingStart(QStringList& events) : m_events(events) {}
    MainWindow* window = nullptr;
    void setSession(engine::EngineSession* session) override {
        m_events.append(QStringLiteral("session"));
        m_hasSession = session != nullptr;
        StartView::setSession(session);
    }
    QCoro::Task<> refreshAsync() override {
        if (m_hasSession) m_events.append(QStringLiteral("refresh busy=%1").arg(window && window->isBusy()));
        co_await StartView::refreshAsync();
    }

private:
    QStringList& m_events;
    bool m_hasSession = false;
};

// A start page that asks the engine and, once answered or refused, reports the way of building
// `after`.
class AskingStart : public StartPage {
public:
    BuildMode after;
    void setSession(engine::EngineSession* session) override { m_session = session; }
    QCoro::Task<> refreshAsync() override { co_return; }
    QCoro::Task<> askThenReportAsync() {
        try {
            co_await m_session->client().infoAsync();
        } catch (const std::exception&) {
        }
        Q_EMIT modeChanged(after);
    }

private:
    engine::EngineSession* m_session = nullptr;
};

QString writeBundle(const DataFolderScope& data, const QString& name) {
    QDir().mkpath(data.file(QString::fromLatin1(shell::CrashReporter::kCrashFolder)));
    const QString path = data.file(QStringLiteral("crash/") + name);
    QFile bundle(path);
    EXPECT_TRUE(bundle.open(QIODevice::WriteOnly));
    bundle.write(shell::CrashReporter::kMagic);
    return path;
}

// A project database of 4 KB of "x": the engine refuses to start over it.
bool writeDamagedDatabase(const DataFolderScope& data) {
    QDir().mkpath(data.dataFolder());
    QFile database(data.file(QStringLiteral("project.brndb")));
    return database.open(QIODevice::WriteOnly) && database.write(QByteArray(4096, 'x')) == 4096;
}

QString labelText(MainWindow& window, const char* name) {
    auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(MainWindowStartUp, StartsTheEngineOffersTheCrashOnceAndEndsTheEngine) {
    DataFolderScope data;
    DialogsScope scripted;
    const QString bundle = writeBundle(data, QStringLiteral("PlexaStudio-crash-20261201-120000.psdiag"));
    QStringList events;
    auto* start = new RecordingStart(events);
    MainWindowPages pages;
    pages.start = start;
    auto* window = new MainWindow(pages);
    start->window = window;
    scripted.dialogs->onShown = [&events, window] {
        events.append(QStringLiteral("offer busy=%1").arg(window->isBusy()));
    };
    QObject::connect(window, &MainWindow::startupFinished, [&events] { events.append(QStringLiteral("finished")); });
    window->show();
    EXPECT_TRUE(window->isBusy());
    EXPECT_EQ(labelText(*window, "BusyTitle"), "Starting the engine…");
    EXPECT_EQ(labelText(*window, "BusyDetail"), "Loading the Korg format engine.");
    ASSERT_TRUE(QTest::qWaitFor([&events] { return events.contains(QStringLiteral("finished")); }, 60000));
    ASSERT_NE(window->session(), nullptr) << window->statusText().toStdString();
    EXPECT_EQ(events, (QStringList{"session", "refresh busy=1", "offer busy=0", "finished"}));
    EXPECT_FALSE(window->isBusy());
    EXPECT_EQ(window->statusText(), "No set imported.");
    EXPECT_EQ(labelText(*window, "EngineBadge"), QStringLiteral("engine ") + window->session()->appVersion);
    EXPECT_FALSE(window->session()->appVersion.isEmpty());
    EXPECT_EQ(labelText(*window, "UserBadge"), window->session()->username);
    EXPECT_TRUE(labelText(*window, "PageTitle").startsWith("Build a set for your ")) << labelText(*window, "PageTitle").toStdString();
    // The offer: its words, "Show in file manager" the default; closing it marks the bundle.
    auto& dialogs = *scripted.dialogs;
    EXPECT_EQ(dialogs.titles, QStringList{kOfferTitle});
    EXPECT_TRUE(dialogs.texts.join("\n").contains(
        QStringLiteral("A protected diagnostic file was created. It contains technical logs only — no sound data — and "
                       "can only be read by Corvane.\n\nPlease email it to ") +
        shell::CrashReporter::supportEmail() + QStringLiteral(" so the problem can be fixed:\n") + bundle))
        << dialogs.texts.join("|").toStdString();
    EXPECT_TRUE(dialogs.buttons.contains("Close"));
    EXPECT_EQ(dialogs.defaultButton, "Show in file manager");
    EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral(".reported")));
    const qint64 group = window->session()->client().processId();
    ASSERT_GT(group, 0);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([group] { return ::kill(-static_cast<pid_t>(group), 0) != 0; }, 10000));
    EXPECT_TRUE(QFile::exists(data.file("ui-window.json")));
    delete window;

    // The next start offers nothing.
    MainWindow next;
    ASSERT_TRUE(main_window_test_support::startAndWait(next));
    EXPECT_EQ(dialogs.titles.size(), 1);
    EXPECT_EQ(next.statusText(), "No set imported.");
}

TEST(MainWindowStartUp, WithoutAnEngineTheWindowStaysOpenAndStillOffersTheCrash) {
    struct Case {
        const char* name;
        bool fake;  // the scripted engine, which exits at once; else a program that does not exist
    };
    for (const Case& c : {Case{"missing program", false}, Case{"engine exits", true}}) {
        SCOPED_TRACE(c.name);
        DataFolderScope data;
        DialogsScope scripted;
        scripted.dialogs->answer = shell::Dialog::Primary;
        if (c.fake) {
            qputenv("PLEXA_ENGINE", engine::testing::fakeEngineProgram().toUtf8());
            qputenv("FAKE_ENGINE_SCRIPT", "err broken data folder\nexit 1");
        } else {
            qputenv("PLEXA_ENGINE", QDir(data.temp.path()).filePath("no-such-engine").toUtf8());
        }
        const QString bundle = writeBundle(data, QStringLiteral("PlexaStudio-crash-20261202-090000.psdiag"));
        QStringList launched;
        auto previous = shell::DesktopShell::setLauncher(
            [&launched](const QString& program, const QStringList& arguments) { launched << program << arguments; });
        MainWindow window;
        const bool finished = main_window_test_support::startAndWait(window);
        shell::DesktopShell::setLauncher(previous);
        qunsetenv("FAKE_ENGINE_SCRIPT");
        ASSERT_TRUE(finished);
        EXPECT_EQ(window.session(), nullptr);
        EXPECT_TRUE(window.statusText().startsWith("The engine did not start: ")) << window.statusText().toStdString();
        EXPECT_GT(window.statusText().size(), QStringLiteral("The engine did not start: ").size());
        EXPECT_FALSE(window.isBusy());
        EXPECT_EQ(labelText(window, "EngineBadge"), "");
        EXPECT_EQ(scripted.dialogs->titles, (QStringList{kStartFailureTitle, kOfferTitle}));
        EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral(".reported")));
        EXPECT_EQ(launched, (QStringList{"xdg-open", QFileInfo(bundle).absolutePath()}));
        // The flows that need the engine say it is not running; the window's own commands still work.
        QSignalSpy diagnostics(&window, &MainWindow::sendDiagnosticsRequested);
        for (QAction* action : window.findChildren<QAction*>())
            if (action->text() == "Send Diagnostics to Support…") action->trigger();
        EXPECT_EQ(diagnostics.count(), 0);
        EXPECT_EQ(scripted.dialogs->titles.last(), kNotRunningTitle);
        window.stepZoom(-1);
        EXPECT_EQ(window.zoom().index(), 1);
        window.close();
    }
}

// The database moved out of its folder while the engine's copies of it stand (the way out the
// refusal of a damaged one offers): the real engine starts with a new, empty one, and the window
// says so whole in a dialog, naming the copy to bring back; the next start says nothing.
TEST(MainWindowStartUp, ANewEmptyDatabaseBesideCopiesIsToldWholeInADialog) {
    DataFolderScope data;
    DialogsScope scripted;
    {
        MainWindow first;
        ASSERT_TRUE(main_window_test_support::startAndWait(first));
        const qint64 group = first.session()->client().processId();
        first.close();
        ASSERT_TRUE(QTest::qWaitFor([group] { return ::kill(-static_cast<pid_t>(group), 0) != 0; }, 10000));
    }
    const QStringList copies = QDir(data.dataFolder()).entryList({QStringLiteral("project.*.bak")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(copies.isEmpty());
    for (const char* name : {"project.brndb", "project.brndb-wal", "project.brndb-shm"})
        QFile::remove(data.file(QString::fromLatin1(name)));
    scripted.dialogs->titles.clear();
    scripted.dialogs->texts.clear();
    // The dialog as shown, for a look at it (PLEXA_AFRESH_DIALOG_PICTURE names the PNG).
    bool drawn = false;
    scripted.dialogs->onShown = [&drawn] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->adjustSize();
                const QPixmap picture = dialog->grab();
                drawn = !picture.isNull();
                if (const QByteArray path = qgetenv("PLEXA_AFRESH_DIALOG_PICTURE"); !path.isEmpty())
                    picture.save(QString::fromLocal8Bit(path));
            }
    };
    MainWindow window;
    ASSERT_TRUE(main_window_test_support::startAndWait(window));
    ASSERT_NE(window.session(), nullptr) << window.statusText().toStdString();
    ASSERT_EQ(scripted.dialogs->titles, QStringList{QStringLiteral("Plexa Studio started with a new, empty database")});
    const QString database = data.file(QStringLiteral("project.brndb"));
    const QString told = QStringLiteral("The project database '") + database +
                         QStringLiteral("' was not in its folder, so Plexa Studio started with a new, empty one; ") +
                         (copies.size() == 1 ? QStringLiteral("the one copy it made of the one before stays")
                                             : QStringLiteral("the %1 copies it made of the one before stay").arg(copies.size())) +
                         QStringLiteral(" beside it, the newest that reads whole '") +
                         copies.last() +
                         QStringLiteral("': to bring it back, close Plexa Studio, move 'project.brndb' out of the "
                                        "folder and rename that copy to 'project.brndb'.");
    EXPECT_TRUE(scripted.dialogs->texts.contains(told)) << scripted.dialogs->texts.join('|').toStdString();
    EXPECT_TRUE(drawn);
    scripted.dialogs->onShown = nullptr;
    const qint64 group = window.session()->client().processId();
    window.close();
    ASSERT_TRUE(QTest::qWaitFor([group] { return ::kill(-static_cast<pid_t>(group), 0) != 0; }, 10000));

    MainWindow next;
    ASSERT_TRUE(main_window_test_support::startAndWait(next));
    EXPECT_EQ(scripted.dialogs->titles.size(), 1);
}

// The real engine refusing a damaged database: the whole sentence, which the status line cuts,
// stands in a dialog; then each command that needs the engine (the Sets page's and the menu's
// "Import a set…", the start page's choice) says in a dialog that it is not running, and why.
TEST(MainWindowStartUp, AStartFailureIsShownWholeInADialogAndEveryEngineCommandSaysItIsNotRunning) {
    DataFolderScope data;
    DialogsScope scripted;
    ASSERT_TRUE(writeDamagedDatabase(data));
    MainWindow window;
    ASSERT_TRUE(main_window_test_support::startAndWait(window));
    EXPECT_EQ(window.session(), nullptr);
    ASSERT_EQ(scripted.dialogs->titles, QStringList{kStartFailureTitle});
    const QString sentence = QStringLiteral("The project database '") + data.file(QStringLiteral("project.brndb")) +
                             QStringLiteral("' is damaged, so Plexa Studio cannot open it. Move the damaged file out "
                                            "of its folder, and Plexa Studio starts with a new, empty one (the sets "
                                            "and sign-in it recorded start afresh); then start again.");
    EXPECT_TRUE(scripted.dialogs->texts.contains(sentence)) << scripted.dialogs->texts.join('|').toStdString();
    EXPECT_EQ(window.statusText(), QStringLiteral("The engine did not start: ") + sentence);

    const QString notRunning =
        QStringLiteral("This needs Plexa Studio's engine, which is not running. It did not start: ") + sentence;
    auto* import = window.findChild<QPushButton*>(QStringLiteral("SourcesImportButton"));
    ASSERT_NE(import, nullptr);
    import->click();
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QString::fromUtf8("Import a set…")) action->trigger();
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Build a new set")) button->click();
    QTest::qWait(0);
    ASSERT_GE(scripted.dialogs->titles.size(), 3);
    for (qsizetype shown = 1; shown < scripted.dialogs->titles.size(); ++shown)
        EXPECT_EQ(scripted.dialogs->titles[shown], kNotRunningTitle);
    EXPECT_TRUE(scripted.dialogs->texts.contains(notRunning)) << scripted.dialogs->texts.join('|').toStdString();
    window.close();
}

// An engine another account put in place, or could change, is not started: the start dialog
// names the file and why, and the window stays open without a session.
TEST(MainWindowStartUp, AnEngineAnotherAccountCouldChangeIsRefusedInTheStartDialog) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's files are made by chown, as root";
    struct Case {
        const char* name;
        const char* program;
        uid_t owner;
        const char* shared;  // a folder on its way that everyone may write in, not sticky
        const char* reason;
    };
    const Case cases[] = {
        {"another account's", "theirs/engine_host", engine::testing::kOtherAccount, nullptr,
         "the file belongs to another account"},
        {"in a shared folder", "shared/engine_host", ::geteuid(), "shared",
         "other accounts may write in the folder %2 on its way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolderScope data;
        DialogsScope scripted;
        const engine::testing::ProgramScratch programs;
        const QString planted = programs.program(QString::fromUtf8(c.program), c.owner);
        if (c.shared) programs.folder(QString::fromUtf8(c.shared), ::geteuid(), 0777);
        qputenv("PLEXA_ENGINE", planted.toUtf8());
        MainWindow window;
        ASSERT_TRUE(main_window_test_support::startAndWait(window));
        EXPECT_EQ(window.session(), nullptr);
        ASSERT_EQ(scripted.dialogs->titles, QStringList{kStartFailureTitle});
        const QString sentence =
            QStringLiteral("Plexa Studio did not start the engine %1: ").arg(planted) +
            QString::fromUtf8(c.reason).replace(QStringLiteral("%2"), programs.path(QString::fromUtf8(c.shared ? c.shared : ""))) +
            QStringLiteral(". It starts only a program of yours or the system's, in folders only you or the system may change.");
        EXPECT_TRUE(scripted.dialogs->texts.contains(sentence)) << scripted.dialogs->texts.join('|').toStdString();
        EXPECT_EQ(window.statusText(), QStringLiteral("The engine did not start: ") + sentence);
        window.close();
        programs.folder(QStringLiteral("."));
    }
}

// With the engine refused, every page's action that needs it says so, as Import does, with the
// cause; none of them opens anything or leaves the page as it was without a word.
TEST(MainWindowStartUp, EveryPageActionThatNeedsTheEngineSaysItIsNotRunning) {
    DataFolderScope data;
    DialogsScope scripted;
    ASSERT_TRUE(writeDamagedDatabase(data));
    MainWindow window;
    ASSERT_TRUE(main_window_test_support::startAndWait(window));
    ASSERT_EQ(window.session(), nullptr);
    QSignalSpy intake(&window, &MainWindow::sampleIntakeRequested);
    const struct {
        const char* page;
        const char* button;
    } actions[] = {
        {"validation", "RunValidationButton"},   {"multisamples", "SampleEditorButton"},
        {"multisamples", "SampleIntakeButton"},  {"audit", "VerifyIntegrityButton"},
        {"settings", "OpenDataFolderButton"},    {"settings", "OpenLogsFolderButton"},
        {"builder", "SourcePreviewButton"},      {"builder", "AddWholeSetListButton"},
        {"builder", "TargetPreviewButton"},      {"builder", "EqTagButton"},
        {"builder", "NewSetListButton"},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.button);
        QWidget* page = window.page(QString::fromLatin1(action.page));
        ASSERT_NE(page, nullptr);
        auto* button = page->findChild<QPushButton*>(QString::fromLatin1(action.button));
        ASSERT_NE(button, nullptr);
        const qsizetype before = scripted.dialogs->titles.size();
        button->click();
        QTest::qWait(0);
        ASSERT_EQ(scripted.dialogs->titles.size(), before + 1);
        EXPECT_EQ(scripted.dialogs->titles.last(), kNotRunningTitle);
        EXPECT_TRUE(scripted.dialogs->texts.last().startsWith(
            QStringLiteral("This needs Plexa Studio's engine, which is not running. It did not start: The project "
                           "database '")))
            << scripted.dialogs->texts.last().toStdString();
    }
    EXPECT_EQ(intake.count(), 0);
    // The Set Lists page's own list menu and its name box need it too.
    for (const char* item : {"DuplicateSetListItem", "SortSetListItem", "DeleteSetListItem"}) {
        auto* action = window.page("builder")->findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        const qsizetype before = scripted.dialogs->titles.size();
        action->trigger();
        QTest::qWait(0);
        ASSERT_EQ(scripted.dialogs->titles.size(), before + 1) << item;
        EXPECT_EQ(scripted.dialogs->titles.last(), kNotRunningTitle);
    }
    auto* name = window.page("builder")->findChild<QLineEdit*>("TargetNameBox");
    ASSERT_NE(name, nullptr);
    const qsizetype beforeName = scripted.dialogs->titles.size();
    name->setText("Gig");
    name->setModified(true);
    QMetaObject::invokeMethod(name, "returnPressed");
    QTest::qWait(0);
    EXPECT_EQ(scripted.dialogs->titles.size(), beforeName + 1);
    // The Help menu's folders are the engine's too.
    for (const char* text : {"Show Data Folder in file manager", "Show Logs in file manager"}) {
        const qsizetype before = scripted.dialogs->titles.size();
        for (QAction* action : window.findChildren<QAction*>())
            if (action->text() == QString::fromUtf8(text)) action->trigger();
        QTest::qWait(0);
        EXPECT_EQ(scripted.dialogs->titles.size(), before + 1) << text;
    }
    window.close();
}

// An engine that stopped after the start (it crashed, or was killed) is not running either: the
// Sample Editor and the sample import say so in the user's words with the way to start it again,
// rather than ask for a set the stopped engine can no longer list.
TEST(MainWindowStartUp, AnEngineThatStoppedAfterTheStartIsSaidToBeNotRunning) {
    DataFolderScope data;
    DialogsScope scripted;
    MainWindow window;
    ASSERT_TRUE(main_window_test_support::startAndWait(window));
    ASSERT_NE(window.session(), nullptr);
    const qint64 engine = window.session()->client().processId();
    ASSERT_GT(engine, 0);
    ::kill(static_cast<pid_t>(engine), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.session()->isRunning(); }, 20000));
    QSignalSpy intake(&window, &MainWindow::sampleIntakeRequested);
    for (const char* button : {"SampleEditorButton", "SampleIntakeButton"}) {
        SCOPED_TRACE(button);
        auto* pressed = window.page("multisamples")->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(pressed, nullptr);
        const qsizetype before = scripted.dialogs->titles.size();
        pressed->click();
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return scripted.dialogs->titles.size() == before + 1; }, 5000));
        EXPECT_EQ(scripted.dialogs->titles.last(), QStringLiteral("Plexa Studio's engine stopped"));
        EXPECT_TRUE(scripted.dialogs->texts.contains(
            QStringLiteral("This needs the engine. The engine, the part of Plexa Studio that reads and writes your "
                           "sets, stopped. Nothing you saved is lost: your imported sets, your projects and every "
                           "change it had finished are kept. Start it again to go on working.")))
            << scripted.dialogs->texts.join('|').toStdString();
        EXPECT_EQ(scripted.dialogs->buttons.size(), 2);
        EXPECT_TRUE(scripted.dialogs->buttons.contains(QStringLiteral("Start the engine again")));
    }
    EXPECT_EQ(intake.count(), 0);
    window.close();
}

// Deleting the window ends its engine, which resumes the calls still waiting on it; what they
// run (a new way of building the start page reports) finds every part of the window whole.
TEST(MainWindowStartUp, WhatTheEndOfTheEngineResumesFindsTheWindowWhole) {
    DataFolderScope data;
    DialogsScope scripted;
    auto* start = new AskingStart;
    MainWindowPages pages;
    pages.start = start;
    auto window = std::make_unique<MainWindow>(pages);
    ASSERT_TRUE(main_window_test_support::startAndWait(*window) && window->session());
    {
        BuildMode adding;
        adding.adding = true;
        adding.setName = QString::fromUtf8("LIVE 2024");  // one text the window and the session share
        Q_EMIT start->modeChanged(adding);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(window->session()->addingTo, "LIVE 2024");
    start->after.adding = true;
    start->after.setName = QString::fromUtf8("NAUT STAGE");
    bool reported = false;
    QObject::connect(start, &StartPage::modeChanged, [&reported] { reported = true; });
    QCoro::Task<> asking = start->askThenReportAsync();
    window.reset();
    EXPECT_TRUE(reported);
}

}  // namespace main_window_start_up_test
}  // namespace plexa::views
