// The export command: a whole export through the real engine, read back with the independent
// .PCG reader; the last question, which says where the package goes before anything is written;
// and against a scripted stand-in engine its refusals and failures, the name
// question, the folder picker, one export at a time, the build modes' questions and request, the
// result dialog with the load guide and the file manager, the finish sound, and the notice.
#include "Engine/count_words.hpp"
#include "Views/Common/customer_notices.hpp"
#include "Views/Common/flow_notice.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Export/export_folder_question.hpp"

#include "Shell/Controls/info_bar.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/export_progress_window.hpp"
#include "Shell/loading_guide_window.hpp"
#include "Shell/sound_player.hpp"
#include "Shell/window_placement.hpp"
#include "Views/Export/export_words.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Pages/validation_view.hpp"
#include "app/flow_test_support.hpp"
#include "app/my_samples_library.hpp"
#include "engine/fake_engine.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/checks/package_read.hpp"
#include "support/engine/engine_process.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "files/held/unique_fd.hpp"
#include "core/platform/model_profile.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace plexa::views {
namespace main_window_export_test {

using engine::Json;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogs;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;

// Builds two script lines, one that reads a request and one that answers it. The text of `result`
// is pasted in unescaped, so it must already be valid JSON; the literal {id} stays in the line as
// a placeholder for the request's id. Replies are used up in the order of the requests, so a
// script has to list them in the order the flow asks.
QString exportReplyLine(const std::string& result) {
    return QStringLiteral("read\nsay {\"id\":{id},\"ok\":true,\"result\":") + QString::fromStdString(result) + "}";
}

// The refusing counterpart of exportReplyLine. The message goes between quotes without escaping,
// so it must hold no double quote or backslash. An empty reason leaves the "reason" field out
// altogether instead of sending it empty, which lets a test send the same words with and without
// "needsASet" and see that the flow goes by the reason and not by the message.
QString exportRefusalLine(const QString& message, const QString& reason = {}) {
    return QStringLiteral(R"(read
say {"id":{id},"ok":false,"error":{"type":"ValueError","message":")") + message + "\"" +
           (reason.isEmpty() ? QString() : QStringLiteral(R"(,"reason":")") + reason + "\"") + "}}";
}

// The engine's answer of the folder an export writes: the name as the flow sends it, nothing in its way.
QString exportFolderLine() {
    // Goes between the replies to the checks and the reply to the export, because the last
    // question asks for the folder before Export can be pressed. With "refusal" empty and
    // "replaces" false, Export is on and no further question follows it.
    return exportReplyLine(R"({"folderName":"My_Gig","replaces":false,"note":"","refusal":""})");
}

// Lets events run until `done` holds, for work started without being awaited (at most 10 s).
void exportEventsUntil(const std::function<bool()>& done) {
    // A timeout is recorded as a failure here but does not end the calling test, so callers still
    // check the state they waited for before they index into it.
    EXPECT_TRUE(QTest::qWaitFor(done, 10000));
}

// The checks' requests answered with nothing to ask: five of them in either build mode.
QString exportQuietChecks() {
    // The count has to match the requests of the checks exactly: a new set asks the five in
    // kNewSetChecks, and adding to a set also asks five, with plexa.room_check in and
    // plexa.mute_layers out. One reply too many or too few would shift the folder and export
    // replies that follow in the script onto the wrong requests.
    QStringList lines;
    for (int i = 0; i < 5; ++i) lines << exportReplyLine("{}");
    return lines.join('\n');
}

// Records what it was asked to play instead of playing it.
class ExportRecordingPlayer : public shell::SoundPlayer {
public:
    // Keeps a reference to the caller's list, so the list must outlive the player. ExportPlayed
    // sees to that by owning the list and taking the player out of use in its destructor.
    explicit ExportRecordingPlayer(QStringList& played) : m_played(played) {}
    // Answers true, as for a sound that did play, so the caller sees no failure to react to.
    bool play(const QString& file) override {
        m_played.append(file);
        return true;
    }

private:
    QStringList& m_played;
};

// Swaps the process-wide sound player for the recording one as long as this object lives, and puts
// the earlier player back afterwards, so a test's recorder does not leak into the next test.
struct ExportPlayed {
    QStringList files;
    // Must stay below `files`: members are initialised in the order they are declared, and this
    // initialiser hands `files` to the new player. install() gives back the player it replaced,
    // which is kept here for the destructor.
    std::unique_ptr<shell::SoundPlayer> previous =
        shell::SoundPlayer::install(std::make_unique<ExportRecordingPlayer>(files));
    // Runs before the members are destroyed, so the recording player is no longer the installed
    // one by the time the list it refers to goes away.
    ~ExportPlayed() { shell::SoundPlayer::install(std::move(previous)); }
};

// What the desktop was asked to open, in one trace with what the test adds to it.
struct ExportOpened {
    // Tests append their own marks here too, for example "guide" when the load guide opens, so one
    // list shows the order of things opened by the desktop and by the app.
    QStringList trace;
    // The launcher captures `this`, so the object must not be moved or copied while it is
    // installed. The program's name is ignored and the first argument alone is recorded; value(0)
    // gives an empty string for an empty argument list instead of failing. A launch for /a/b is
    // traced as "open /a/b".
    shell::DesktopShell::Launcher previous = shell::DesktopShell::setLauncher(
        [this](const QString&, const QStringList& arguments) { trace.append("open " + arguments.value(0)); });
    // The earlier launcher goes back before `trace` is destroyed, since the one installed here
    // writes to it.
    ~ExportOpened() { shell::DesktopShell::setLauncher(std::move(previous)); }
};

// Every showing and hiding of the progress window, as the user would see it.
class ExportProgressSeen : public QObject {
public:
    int shown = 0;
    int hidden = 0;
    bool modal = false;
    // This and the bar's value are taken at the moment of hiding, because the tests look at them
    // after the export has ended and the window has closed.
    bool finishedWhenHidden = false;
    // Starts at a value a progress bar with its usual range does not show, so a window that was
    // never hidden cannot be mistaken for one that closed at 0.
    int barWhenHidden = -1;

    // A filter on the application object sees the events of the widgets before they do, so the
    // progress window is found without the flow having to hand it out.
    ExportProgressSeen() { qApp->installEventFilter(this); }
    ~ExportProgressSeen() override { qApp->removeEventFilter(this); }

    // Watches the events of the whole application, so everything but an ExportProgressWindow is
    // let through at once. It returns false in all cases: true would swallow the event and the
    // window would not behave as it does for the user.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<shell::ExportProgressWindow*>(watched);
        if (!window) return false;
        if (event->type() == QEvent::Show) {
            ++shown;
            // Read when the window appears. Either sign of modality counts, whether it blocks the
            // whole application or just the window it belongs to.
            modal = window->isModal() || window->windowModality() != Qt::NonModal;
        } else if (event->type() == QEvent::Hide) {
            ++hidden;
            finishedWhenHidden = window->isFinished();
            // The bar is found by its object name, so renaming it in the window means renaming it
            // here.
            barWhenHidden = window->findChild<QProgressBar*>("plexa.progress")->value();
        }
        return false;
    }
};

// The flow with everything it talks to: the window stand-in, the scripted dialogs, the checks,
// the import command for "Import a set…", the build mode and the target name it reads.
struct ExportWorld {
    // The order of the members matters. The host, the dialogs, the checks and the import are
    // handed by reference to what is declared below them, so they must be built first; as members
    // are destroyed in reverse, the flow goes before the things it uses.
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    // A shorthand for the scripted dialogs that `scope` owns. It has to be declared after `scope`,
    // or it would be bound before there is anything to refer to.
    ScriptedFlowDialogs& dialogs = *scope.dialogs;
    ExportPlayed played;
    ExportOpened opened;
    ExportProgressSeen progress;
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    // The checks get two callbacks. The one for silent parts fails the test if it is ever called,
    // as no test here scripts such a sound; the one for room returns no question, so the room
    // check never opens a dialog.
    PreExportChecks checks{host,
                           [](std::vector<SilentSound>, QString) -> QCoro::Task<bool> {
                               ADD_FAILURE() << "the silent parts dialog was not expected";
                               co_return false;
                           },
                           [](const Json&) -> std::optional<RoomQuestion> { return std::nullopt; }};
    // The flow reads the mode and the target name through lambdas at the time it needs them, so a
    // test may change both after the world is built, and even between two exports of the same
    // world.
    BuildMode mode;
    QString target = "My Gig";
    ExportFlow flow{host, checks, import, [this] { return mode; }, [this] { return target; }};

    // Without a session the host reports no engine. That is enough for tests of the name question,
    // the result dialog and the sound, which call the flow's steps directly.
    explicit ExportWorld(engine::EngineSession* session = nullptr) { host.sessionPointer = session; }
};

// The new set exported through the window into "out" of the engine's temporary folder, the name,
// folder and result questions answered: the package folder, the dialogs seen and the status lines.
struct WindowExport {
    QString packageFolder;
    std::vector<flow_test_support::SeenDialog> seen;
    QStringList statuses;
};
WindowExport exportThroughTheWindow(flow_test_support::RealFlowEngine& engine) {
    // The world lives for this one export. What the caller needs from it, the dialogs and the
    // status lines, is copied into the returned value before the world is destroyed.
    ExportWorld world(engine.session.get());
    const QString out = QDir(engine.temp.path()).filePath("out");
    EXPECT_TRUE(QDir().mkpath(out));
    // The answers are used up in the order the dialogs appear: the name question, the last
    // question, the result and the load guide. A test can therefore rely on seen[2] being the
    // result. The name is accepted as proposed.
    world.dialogs.answers = {pressButton(QString::fromUtf8("Choose folder…")), pressButton("Export"), pressButton("Next"),
                             pressButton("Close")};
    // One pick is enough, because the folder is chosen once and not changed in the last question.
    world.dialogs.picks = {out};
    await(world.flow.exportAsync());
    // The proposed name is "My Gig", and the space becomes an underscore in the folder's name,
    // hence My_Gig.
    return {QDir(out).filePath("My_Gig"), world.dialogs.seen, world.host.statuses};
}

// The world over a scripted engine.
struct ExportRig {
    // The engine comes first, then the session that takes over its client, then the world that
    // holds the session's address. Moving a line here would build the world or the session on
    // something not yet made.
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    ExportWorld world{&session};

    // What the script leaves unanswered (the word that the user read the result) gets an empty result.
    explicit ExportRig(const QString& script) : fake(script + "\nroutes"), session(std::move(fake.client)) {}
    // The client is disposed of while the scripted engine and the world still exist, because a
    // destructor's body runs before the members are destroyed.
    ~ExportRig() { session.client().dispose(); }

    // The methods in the order they were requested, repeats included. Comparing the whole list
    // therefore catches a missing request, an extra one and a changed order alike.
    std::vector<std::string> methods() const {
        std::vector<std::string> list;
        for (const Json& request : fake.requests()) list.push_back(request["method"].get<std::string>());
        return list;
    }
    // The name is compared as a whole, so plexa.export_folder and plexa.export_told are not taken
    // for the export. The result is null when no export was requested.
    Json exportRequest() const {
        for (const Json& request : fake.requests())
            if (request["method"] == "plexa.export") return request;
        return nullptr;
    }
};

using ExportTemporaryFolder = flow_test_support::EngineTemporaryFolder;

// The requests of the checks for a new set, in the order the flow sends them. Scripts depend on
// this order: a reply meant for plexa.mute_layers, for instance, has to be the fourth.
const std::vector<std::string> kNewSetChecks = {"plexa.nautilus_for_duderu", "plexa.usersample_survey_for_nautilus",
                                                "plexa.known_limitations", "plexa.mute_layers", "plexa.mute_timbres"};

// Goes the whole way without scripted replies: a set is imported, two of its slots are placed, the
// export is run through its dialogs, and then the dialogs, the status lines, the progress window
// and the files on disk are each checked.
TEST(MainWindowExport, WritesThePackageThroughTheRealEngineAndShowsItsResultAndLoadGuide) {
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    const quorvex::testkit::SetFolder set =
        quorvex::testkit::piano_set_folder(engine.setsFolder("export"), "Gm", quorvex::testkit::gm_setlist_pcg());
    engine::EngineClient& client = engine.session->client();
    const QString setPath = QString::fromStdString(set.root.string());
    // The import is given up to an hour, so a slow machine does not turn into a failure of this
    // test.
    const Json imported =
        await(client.callAsync("donor.import", engine::JsonArgs::of("path", setPath), std::chrono::hours(1)));
    const std::string package = imported["packageId"].get<std::string>();
    // The target keyboard is set before anything is placed, so the placements are made for that
    // keyboard.
    await(client.callAsync("plexa.set_device", engine::JsonArgs::of("device", "nautilus")));
    // Slot 0 goes to target slot 0 and slot 1 to target slot 5, so the new Set List has a gap
    // between its two sounds.
    for (int slot : {0, 1})
        await(client.callAsync("plexa.place", engine::JsonArgs::of("packageId", package, "setListIndex", 0, "slotIndex",
                                                                  slot, "targetSlot", slot * 5)));

    // Built after the engine, whose session it points to, and so destroyed before it.
    ExportWorld world(engine.session.get());
    const QString out = QDir(engine.temp.path()).filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString packageFolder = QDir(out).filePath("My_Gig");
    QString guideTitle;
    // The fourth answer is written out because the guide exists just while it is being answered:
    // its type and title have to be taken before Close is pressed.
    world.dialogs.answers = {pressButton(QString::fromUtf8("Choose folder…")), pressButton("Export"), pressButton("Next"),
                             [&guideTitle](QDialog& dialog) {
                                 EXPECT_TRUE(dynamic_cast<shell::LoadingGuideWindow*>(&dialog));
                                 guideTitle = dialog.windowTitle();
                                 pressButton("Close")(dialog);
                             }};
    world.dialogs.picks = {out};

    await(world.flow.exportAsync());

    // Stops the test here if the count is wrong, as the lines below index into the list.
    ASSERT_EQ(world.dialogs.seen.size(), 4u);
    EXPECT_EQ(world.dialogs.seen[0].title, "Name this export");
    EXPECT_EQ(world.dialogs.seen[1].title, ExportFlow::exportFolderTitle());
    const flow_test_support::SeenDialog& result = world.dialogs.seen[2];
    EXPECT_EQ(result.title, "Export complete");
    // The text is checked by its beginning and its end, because the number of copied files and
    // what follows it depend on the set.
    EXPECT_TRUE(result.text.startsWith("Package: " + packageFolder + "\nValidation: Passed\nFiles copied: "))
        << result.text.toStdString();
    EXPECT_TRUE(result.text.endsWith(
        "Next: the load settings, explained. The same is in README_LOAD_INSTRUCTIONS.txt in the folder."));
    // With a load guide to show, the closing button is called "Next"; a result without one has
    // "Close" in its place.
    EXPECT_EQ(result.buttons, QStringList({"Next", "Show in file manager"}));
    EXPECT_EQ(result.defaultButton, "Next");
    EXPECT_FALSE(guideTitle.isEmpty());
    EXPECT_EQ(world.dialogs.pickerTitles, QStringList{"Where should your new set's folder be written?"});
    // The whole list is compared: one line while the export runs and one when it has ended, with
    // nothing in between or after.
    EXPECT_EQ(world.host.statuses,
              QStringList({ExportFlow::exportingStatus(), "Exported to " + packageFolder + " (validation: Passed)."}));
    // "Next" leads to the guide alone. The file manager opens just for the button that names it.
    EXPECT_TRUE(world.opened.trace.isEmpty());

    // The progress window covered the request modally, showed the engine's last word and closed.
    EXPECT_EQ(world.progress.shown, 1);
    // One showing and one hiding means the window neither flickered nor stayed open behind the
    // result.
    EXPECT_EQ(world.progress.hidden, 1);
    EXPECT_TRUE(world.progress.modal);
    EXPECT_TRUE(world.progress.finishedWhenHidden);
    // The bar stood at the full 100 when the window closed, so the user saw the export reach its
    // end.
    EXPECT_EQ(world.progress.barWhenHidden, 100);
    EXPECT_FALSE(world.flow.isExporting());
    EXPECT_EQ(world.flow.lastExportName(), "My Gig");

    // The written set, read back whole by a reader that shares nothing with the engine's.
    const std::filesystem::path pcg = std::filesystem::path(packageFolder.toStdString()) / "My_Gig.PCG";
    // Ends the test if the file is missing, as reading it would then fail with a less telling
    // message.
    ASSERT_TRUE(std::filesystem::is_regular_file(pcg));
    const quorvex::Bytes bytes = quorvex::read_file_bytes(pcg);
    const quorvex::testkit::PcgCheck check = quorvex::testkit::check_pcg(quorvex::ByteView(bytes));
    // The reader collects what it finds wrong as texts, and comparing with an empty list prints
    // them all when the check fails.
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_FALSE(check.banks().empty());
    // The Set List the keyboard plays from and its names.
    EXPECT_NO_THROW(check.find("SBK1"));
    EXPECT_NO_THROW(check.find("SDB1"));
    // The package's folder takes the same rule as every folder in it.
    namespace fs = std::filesystem;
    // Compares each folder below the package with the package's own folder, so one made with other
    // permissions than the rest is reported by its path.
    for (const auto& entry : fs::recursive_directory_iterator(pcg.parent_path()))
        if (entry.is_directory())
            EXPECT_EQ(fs::status(pcg.parent_path()).permissions(), entry.status().permissions()) << entry.path();
}

// What the last question shows: each line of the engine's answer ("" when hidden) and whether
// Export is on.
struct FolderShown {
    // Each text is what the label shows, or empty when the label is hidden, so a comparison with
    // "" checks that nothing of that kind is told to the user.
    QString folder;
    QString note;
    QString replaces;
    QString refusal;
    bool exportOn = false;
};
FolderShown folderShown(QDialog& dialog) {
    // Asks isHidden() and not isVisible(): a label counts as hidden when it was hidden itself,
    // whereas isVisible() is also false while the dialog around it is not on screen. A name that
    // finds no label gives "" as well, so the names below must match the question's own.
    const auto line = [&dialog](const char* name) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        return label && !label->isHidden() ? label->text() : QString();
    };
    FolderShown shown{line("plexa.exportFolderName"), line("plexa.exportFolderNote"), line("plexa.exportFolderReplaces"),
                      line("plexa.exportFolderRefusal")};
    // The button is found by its caption. If the dialog has none called "Export", exportOn stays
    // false.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "Export") shown.exportOn = button->isEnabled();
    return shown;
}
// Waits for the answer to what the dialog holds after a change.
void awaitFolderAnswer(QDialog& dialog) {
    // Call this directly after the change, before events run. The first two checks need the moment
    // in which the old answer is already out of date and the new one has not come, and that moment
    // passes as soon as the reply is handled.
    auto* question = dialog.findChild<ExportFolderQuestion*>();
    ASSERT_TRUE(question);
    EXPECT_FALSE(question->isCurrent()) << "a change makes the answer shown an earlier one";
    EXPECT_FALSE(folderShown(dialog).exportOn) << "no Export before the answer to the change";
    // The ASSERT leaves this helper, not the dialog's answer that called it, so the caller goes on
    // and its own checks run against whatever the dialog then holds.
    ASSERT_TRUE(QTest::qWaitFor([question] { return question->isCurrent(); }, 10000));
}

// Before anything is written the last question says, in the engine's words, the folder the
// package goes to, why it is not named as typed, that an earlier package of the name is replaced,
// or why nothing can be written there (Export off); a name or folder changed in it is asked
// again. Only Export writes, and where it was said.
TEST(MainWindowExport, TheLastQuestionSaysWhereThePackageGoesBeforeAnythingIsWritten) {
    namespace fs = std::filesystem;
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    engine::EngineClient& client = engine.session->client();
    flow_test_support::placeTwoSounds(client, engine.setsFolder());
    // Resolves symbolic links in the temporary path, so the paths put together here are the real
    // ones and can be compared as plain text.
    const fs::path base = fs::canonical(engine.temp.path().toStdString());
    const QString out = QString::fromStdString((base / "out").string());
    const QString other = QString::fromStdString((base / "other").string());
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(other));
    // An earlier package "Gig", and a folder of the user's under "Mine".
    await(client.callAsync("plexa.export", ExportFlow::exportParams(out, "Gig", false), ExportFlow::kExportTimeout));
    // A folder holding a file that no export wrote. Its name can be asked for, but the engine
    // refuses to write there.
    quorvex::testkit::write_file(base / "out" / "Mine" / "notes.txt", "mine");
    // Taken before the exports of the test, so that a later digest can show the earlier package
    // was left as it was.
    const auto earlierGig = quorvex::testkit::tree_digest(base / "out" / "Gig");
    // Asks the engine the same thing the dialog asks. Comparing the dialog with this answer shows
    // that it repeats the engine's words, without copying their full text into the test.
    const auto told = [&client](const QString& root, const QString& name) {
        return await(client.callAsync("plexa.export_folder", engine::JsonArgs::of("outputRoot", root, "packageName", name)));
    };
    // Sorted, because a directory iterator lists its entries in no particular order.
    const auto folders = [&base] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(base / "out")) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = {"Gig", "Mine"};
    ASSERT_EQ(folders(), before);
    // One export through the window: `typed` in the name question, `picks` for the folder
    // pickers, `last` answering the last question; the dialogs seen.
    const auto exportAs = [&](const QString& typed, std::function<void(QDialog&)> last,
                              std::deque<std::optional<QString>> picks) {
        // A new world for each call, so the dialogs seen and the answers left over from one part
        // do not reach the next. The engine's session and the files on disk are shared by all the
        // parts.
        ExportWorld world(engine.session.get());
        // Types the wanted name over the proposed one. The two answers at the end serve the result
        // and the guide, and stay unused when the last question is cancelled.
        world.dialogs.answers = {[typed](QDialog& dialog) {
                                     dialog.findChild<QLineEdit*>("plexa.exportName")->setText(typed);
                                     pressButton(QString::fromUtf8("Choose folder…"))(dialog);
                                 },
                                 std::move(last), pressButton("Next"), pressButton("Close")};
        // One pick serves the first folder picker; a second is needed just where "Change folder…"
        // is pressed.
        world.dialogs.picks = std::move(picks);
        await(world.flow.exportAsync());
        return world.dialogs.seen;
    };

    {
        SCOPED_TRACE("the name of an earlier package, then another name");
        FolderShown first, second;
        // Kept by the client's log as long as it may write to it.
        const auto asked = std::make_shared<int>(0);
        // Counts the requests by the client's log. The space after the method's name is part of
        // the match, so a longer name that starts the same way would not be counted.
        client.onLog = [asked](const QString& line) { *asked += line.startsWith("plexa.export_folder ") ? 1 : 0; };
        const auto seen = exportAs("Gig", [&](QDialog& dialog) {
            first = folderShown(dialog);
            // Typed a letter at a time: asked once, after the last.
            auto* box = dialog.findChild<QLineEdit*>("plexa.exportName");
            // Taken when the dialog is already open, so the request made on opening is left out of
            // the count.
            const int before = *asked;
            // The four changes follow each other without events running in between, as in quick
            // typing. The flow is expected to wait for the last and send one request, for "Gig
            // Two", instead of four.
            for (const char* typed : {"Gig ", "Gig T", "Gig Tw", "Gig Two"}) box->setText(typed);
            awaitFolderAnswer(dialog);
            EXPECT_EQ(*asked - before, 1);
            second = folderShown(dialog);
            pressButton("Cancel")(dialog);
        }, {out});
        // At least two dialogs must have been seen for the index below to be valid.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[1].title, ExportFlow::exportFolderTitle());
        QStringList buttons = seen[1].buttons;
        // Sorted before the comparison, so the test says which buttons there are and not in what
        // order they stand.
        buttons.sort();
        EXPECT_EQ(buttons, QStringList({"Cancel", QString::fromUtf8("Change folder…"), "Export"}));
        EXPECT_EQ(seen[1].defaultButton, "Export");
        EXPECT_EQ(first.folder, ExportFolderQuestion::folderLine("Gig", out));
        // The folder "Gig" in this place came from an export, so it is announced as being replaced
        // and not refused.
        EXPECT_EQ(first.replaces, ExportFolderQuestion::replacesLine("Gig"));
        EXPECT_EQ(first.note, "");
        EXPECT_EQ(first.refusal, "");
        EXPECT_TRUE(first.exportOn);
        // "Gig Two" becomes Gig_Two on disk. No package of that name exists, so the line about
        // replacing is gone again.
        EXPECT_EQ(second.folder, ExportFolderQuestion::folderLine("Gig_Two", out));
        EXPECT_EQ(second.replaces, "");
        EXPECT_TRUE(second.exportOn);
        EXPECT_EQ(folders(), before) << "nothing is written before Export";
        // Ends the counting before the next part sends requests of its own.
        client.onLog = nullptr;
    }
    {
        SCOPED_TRACE("a name the engine changes, beside the earlier package of the changed name");
        // "?Gig?" loses its question marks and would become "Gig". As a package of that name is
        // already there and was not what the user typed, the engine goes on to "Gig_2" and
        // replaces nothing.
        const engine::Json answer = told(out, "?Gig?");
        ASSERT_EQ(answer["folderName"], "Gig_2");
        FolderShown shown;
        const auto seen = exportAs("?Gig?", [&shown](QDialog& dialog) {
            shown = folderShown(dialog);
            pressButton("Export")(dialog);
        }, {out});
        EXPECT_EQ(shown.folder, ExportFolderQuestion::folderLine("Gig_2", out));
        EXPECT_EQ(shown.note, QString::fromStdString(answer["note"].get<std::string>()));
        // What was typed, and what is written.
        EXPECT_TRUE(shown.note.contains("so \"?Gig?\" is written as \"Gig\"")) << shown.note.toStdString();
        EXPECT_EQ(shown.replaces, "");
        EXPECT_TRUE(shown.exportOn);
        // The name question, the last question and the result make three; the guide may follow.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[2].title, "Export complete");
        EXPECT_TRUE(seen[2].text.startsWith("Package: " + QDir(out).filePath("Gig_2") + "\n")) << seen[2].text.toStdString();
        // Written where it was said, whole; the earlier package untouched beside it.
        EXPECT_EQ(folders(), (std::vector<std::string>{"Gig", "Gig_2", "Mine"}));
        EXPECT_EQ(quorvex::testkit::tree_digest(base / "out" / "Gig"), earlierGig);
        const quorvex::Bytes bytes = quorvex::read_file_bytes(base / "out" / "Gig_2" / "Gig_2.PCG");
        const quorvex::testkit::PcgCheck check = quorvex::testkit::check_pcg(quorvex::ByteView(bytes));
        EXPECT_EQ(check.problems, std::vector<std::string>{});
        EXPECT_NO_THROW(check.find("SBK1"));
        // Besides the .PCG on its own, the whole package is read, so files that do not fit
        // together would show up here too.
        const quorvex::testkit::PackageRead read =
            quorvex::testkit::read_package(base / "out" / "Gig_2", "Gig_2", quorvex::testkit::PcgModel::Nautilus);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a folder of the user's under the name, then another output folder");
        // Asked directly first, to have the engine's refusal to compare with and to make sure that
        // it does refuse this folder.
        const engine::Json answer = told(out, "Mine");
        const QString refusal = QString::fromStdString(answer["refusal"].get<std::string>());
        ASSERT_FALSE(refusal.isEmpty());
        FolderShown first, second;
        exportAs("Mine", [&](QDialog& dialog) {
            first = folderShown(dialog);
            // Refused: the default button does nothing either.
            QTest::keyClick(&dialog, Qt::Key_Return);
            EXPECT_TRUE(dialog.isVisible());
            pressButton(QString::fromUtf8("Change folder…"))(dialog);
            // Follows the press at once, since the new folder makes the shown answer an old one
            // until the engine has replied for it.
            awaitFolderAnswer(dialog);
            second = folderShown(dialog);
            pressButton("Cancel")(dialog);
        }, {out, other});
        EXPECT_EQ(first.refusal, refusal);
        // With a refusal no folder line is shown, as there is no place the package would be
        // written to.
        EXPECT_EQ(first.folder, "");
        EXPECT_FALSE(first.exportOn);
        EXPECT_EQ(second.refusal, "");
        // The same name is accepted in the other folder, where nothing stands in its way. The
        // refusal belonged to the place and not to the name.
        EXPECT_EQ(second.folder, ExportFolderQuestion::folderLine("Mine", other));
        EXPECT_TRUE(second.exportOn);
        EXPECT_EQ(folders(), (std::vector<std::string>{"Gig", "Gig_2", "Mine"}));
        // Cancel after a change of folder leaves the new folder empty as well: asking the engine
        // about a folder creates nothing in it.
        EXPECT_TRUE(fs::is_empty(base / "other"));
    }
}

// The keyboard saved over the earlier package's .PCG: the last question says so, naming it, and
// Export asks before it replaces it; cancelled there, nothing is written and the keyboard's save
// stays byte for byte; agreed, the package is exported over it and the result says which earlier
// package it replaced.
TEST(MainWindowExport, ExportAsksBeforeItReplacesWhatTheKeyboardSavedOverTheEarlierPackage) {
    namespace fs = std::filesystem;
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    engine::EngineClient& client = engine.session->client();
    flow_test_support::placeTwoSounds(client, engine.setsFolder());
    const fs::path base = fs::canonical(engine.temp.path().toStdString());
    const QString out = QString::fromStdString((base / "out").string());
    ASSERT_TRUE(QDir().mkpath(out));
    await(client.callAsync("plexa.export", ExportFlow::exportParams(out, "Gig", false), ExportFlow::kExportTimeout));
    const fs::path pcg = base / "out" / "Gig" / "Gig.PCG";
    const std::string saved = "the keyboard's own save";
    // Overwrites the exported file with other content, which is how the engine can tell that it is
    // no longer the one it wrote.
    quorvex::testkit::write_file(pcg, saved);
    const QString question = ExportFolderQuestion::savedOverQuestion("Gig", {"Gig.PCG"});
    // The cancelled round must come first. It checks that the saved file is still there, and the
    // agreed round then replaces that file.
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "agreed" : "cancelled");
        ExportWorld world(engine.session.get());
        FolderShown shown;
        // The name has to be typed, because the proposed one, "My Gig", would lead to another
        // folder with nothing to replace.
        world.dialogs.answers = {[](QDialog& dialog) {
                                     dialog.findChild<QLineEdit*>("plexa.exportName")->setText("Gig");
                                     pressButton(QString::fromUtf8("Choose folder…"))(dialog);
                                 },
                                 [&shown](QDialog& dialog) {
                                     // Kept before Export is pressed, since the dialog with its
                                     // labels is gone once the question is answered.
                                     shown = folderShown(dialog);
                                     pressButton("Export")(dialog);
                                 },
                                 pressButton(agree ? "Replace" : "Cancel"), pressButton("Next"), pressButton("Close")};
        world.dialogs.picks = {out};
        await(world.flow.exportAsync());
        const auto& seen = world.dialogs.seen;
        // The list of files changes the line: it names what was saved over, and is not the plain
        // line about an earlier package.
        EXPECT_EQ(shown.replaces, ExportFolderQuestion::replacesLine("Gig", {"Gig.PCG"}));
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[2].title, "Replace what your keyboard saved?");
        EXPECT_EQ(seen[2].text, question);
        // Cancelled at the extra question, there is no result and no guide, so exactly three
        // dialogs were seen and the last two answers remain unused.
        if (!agree) {
            EXPECT_EQ(seen.size(), 3u);
            EXPECT_EQ(quorvex::testkit::read_file(pcg), saved);
            continue;
        }
        ASSERT_GE(seen.size(), 4u);
        EXPECT_EQ(seen[3].title, "Export complete");
        // The result's date and time differ from run to run, so the sentence is checked in two
        // pieces around them.
        EXPECT_TRUE(seen[3].text.contains("Your earlier package 'Gig' in " + out + ", exported ")) << seen[3].text.toStdString();
        EXPECT_TRUE(seen[3].text.contains("and Gig.PCG saved over since, which you agreed to lose.")) << seen[3].text.toStdString();
        // The file the agreed round left must be a real .PCG again. The text written over it above
        // would not pass this reader.
        EXPECT_EQ(quorvex::testkit::check_pcg(quorvex::ByteView(quorvex::read_file_bytes(pcg))).problems,
                  std::vector<std::string>{});
    }
}

// The last question runs the export's own refusals for the folder chosen (an earlier package of the
// name holding a file of the user's: Export off, with the reason), and a folder chosen on a USB
// drive that is a plain folder of the computer's disk now (the drive taken out, its mount folder
// left) is told there; the folder picker then opens beside it, where the drive would show. The
// checks are asked to run again when the question opens and when its folder changes.
TEST(MainWindowExport, TheLastQuestionSaysTheExportsRefusalsAndADriveThatIsGone) {
    // The test depends on an environment variable that tells the engine where to look for the
    // system's device tree, so it can run just where that variable is heeded.
    if (quorvex::testkit::release_build()) GTEST_SKIP() << "release builds leave out the hook QUORVEX_SYS_ROOT";
    namespace fs = std::filesystem;
    ExportTemporaryFolder temporary;
    // The system's device tree as a stick's, for the engine: the disk the test folder is on calls
    // itself removable while `removable` holds 1.
    QTemporaryDir sysFolder;
    const fs::path sys = fs::canonical(sysFolder.path().toStdString());
    // The path has the shape of a disk on a USB host in Linux's device tree. The partition sdb1 is
    // a folder inside the disk sdb, and the file "removable" belongs to the disk.
    const fs::path disk = sys / "devices" / "pci0000:00" / "0000:00:14.0" / "host6" / "block" / "sdb";
    fs::create_directories(disk / "sdb1");
    quorvex::testkit::write_file(disk / "removable", "1\n");
    // The variable is set for the start of this engine alone and put back right after it, so
    // engines started by later tests look at the real system. If it was not set before, it is
    // removed and not left empty.
    const QByteArray previousSys = qgetenv("QUORVEX_SYS_ROOT");
    qputenv("QUORVEX_SYS_ROOT", QByteArray::fromStdString(sys.string()));
    flow_test_support::RealFlowEngine engine;
    if (previousSys.isEmpty()) qunsetenv("QUORVEX_SYS_ROOT");
    else qputenv("QUORVEX_SYS_ROOT", previousSys);
    engine::EngineClient& client = engine.session->client();
    flow_test_support::placeTwoSounds(client, engine.setsFolder());
    const fs::path base = fs::canonical(engine.temp.path().toStdString());
    const QString out = QString::fromStdString((base / "stick").string());
    const QString other = QString::fromStdString((base / "other").string());
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(other));
    // The device number of the folder's file system is needed for the link below. The folder must
    // already exist for this call, which is why it is made first.
    struct stat info {};
    ASSERT_EQ(::stat(out.toUtf8().constData(), &info), 0);
    // Linux lists block devices under dev/block by their major and minor number, each as a link to
    // the device. For a file system on device 8:17 the link is called "8:17"; here it leads to the
    // made-up sdb1, so the test's own disk appears to be that stick.
    fs::create_directories(sys / "dev" / "block");
    fs::create_directory_symlink(disk / "sdb1", sys / "dev" / "block" /
                                                    (std::to_string(major(info.st_dev)) + ":" +
                                                     std::to_string(minor(info.st_dev))));

    // Read apart from FolderShown, as this line is about the drive and not part of the engine's
    // answer on the folder. Hidden gives "", as there.
    const auto driveLine = [](QDialog& dialog) {
        auto* label = dialog.findChild<QLabel*>("plexa.exportFolderDriveGone");
        return label && !label->isHidden() ? label->text() : QString();
    };
    // The first export onto the stick: nothing to tell, and the drive is remembered.
    {
        ExportWorld world(engine.session.get());
        // Counts the signal that asks for the checks to run again.
        QSignalSpy seen(&world.flow, &ExportFlow::outputFolderSeen);
        FolderShown shown;
        QString drive;
        world.dialogs.answers = {pressButton(QString::fromUtf8("Choose folder…")),
                                 [&](QDialog& dialog) {
                                     shown = folderShown(dialog);
                                     // Taken while the dialog is open, together with the rest, and
                                     // checked after the export.
                                     drive = driveLine(dialog);
                                     pressButton("Export")(dialog);
                                 },
                                 pressButton("Next"), pressButton("Close")};
        world.dialogs.picks = {out};
        await(world.flow.exportAsync());
        EXPECT_EQ(shown.folder, ExportFolderQuestion::folderLine("My_Gig", out));
        EXPECT_EQ(drive, "");
        EXPECT_TRUE(shown.exportOn);
        // The question opened once and its folder was not changed, so the signal came once.
        EXPECT_EQ(seen.count(), 1);
        // The next part puts a file into this package, so the test ends here if it was not
        // written.
        ASSERT_TRUE(fs::is_regular_file(base / "stick" / "My_Gig" / "My_Gig.PCG"));
    }
    // A file of the user's put in the package, and the stick taken out: its folder is the computer's.
    quorvex::testkit::write_file(base / "stick" / "My_Gig" / "setlist notes.txt", "Friday");
    // The engine now reads 0 for the same disk: the folder is still there, but no longer on
    // something removable.
    quorvex::testkit::write_file(disk / "removable", "0\n");
    // Taken after the user's file was added, so it covers that file too.
    const auto before = quorvex::testkit::tree_digest(base / "stick");
    const engine::Json refused = await(client.callAsync("plexa.export_folder",
                                                       engine::JsonArgs::of("outputRoot", out, "packageName", "My Gig")));
    const QString refusal = QString::fromStdString(refused["refusal"].get<std::string>());
    // The refusal must be the one about the user's file, not some other. Without this check the
    // comparison further down could pass for a different reason.
    ASSERT_TRUE(refusal.contains("setlist notes.txt")) << refusal.toStdString();
    {
        // A new world with a new flow. What is known of the stick therefore has to come from what
        // is remembered outside the flow.
        ExportWorld world(engine.session.get());
        QSignalSpy seen(&world.flow, &ExportFlow::outputFolderSeen);
        FolderShown first, second;
        QString firstDrive, secondDrive;
        world.dialogs.answers = {pressButton(QString::fromUtf8("Choose folder…")),
                                 [&](QDialog& dialog) {
                                     first = folderShown(dialog);
                                     firstDrive = driveLine(dialog);
                                     pressButton(QString::fromUtf8("Change folder…"))(dialog);
                                     awaitFolderAnswer(dialog);
                                     second = folderShown(dialog);
                                     secondDrive = driveLine(dialog);
                                     pressButton("Cancel")(dialog);
                                 }};
        // The first pick is the stick's folder again, now a plain one; the second answers "Change
        // folder…".
        world.dialogs.picks = {out, other};
        await(world.flow.exportAsync());
        // The picker opened beside the stick's folder, where the stick would show.
        ASSERT_GE(world.dialogs.pickerFolders.size(), 1);
        // The parent folder is expected here, not the folder of the last export.
        EXPECT_EQ(world.dialogs.pickerFolders[0], QString::fromStdString(base.string()));
        // The line about the drive and the refusal are shown together. Neither takes the place of
        // the other.
        EXPECT_EQ(firstDrive, ExportFolderQuestion::driveGoneLine(out));
        EXPECT_EQ(first.refusal, refusal);
        EXPECT_FALSE(first.exportOn);
        // Another folder was never on a removable drive, so the line goes away along with the
        // refusal.
        EXPECT_EQ(secondDrive, "");
        EXPECT_EQ(second.refusal, "");
        EXPECT_EQ(second.folder, ExportFolderQuestion::folderLine("My_Gig", other));
        EXPECT_TRUE(second.exportOn);
        EXPECT_EQ(seen.count(), 2);  // opened, then another folder
    }
    // Neither the refused question nor the cancelled one changed anything in the stick's folder.
    EXPECT_EQ(quorvex::testkit::tree_digest(base / "stick"), before);
    EXPECT_TRUE(fs::is_empty(base / "other"));
    // The remembered drive is shared by the whole process, so it is cleared here and does not
    // reach the folder pickers of later tests.
    shell::LastFolder::forgetRemovable(shell::FolderKind::Packages);
}

// A set saved by an early DUDERU system: the Checks page says to export with care, and the
// export's result and status line give the same verdict, as the Checks page does after it.
TEST(MainWindowExport, TheResultsVerdictIsTheChecksPagesOneWhenTheChecksWarn) {
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    std::string pcg = quorvex::testkit::gm_setlist_pcg(quorvex::testkit::PcgModel::Duderu);
    // Changes the one byte that holds the file's format version and leaves the rest of the set as
    // it is, so the warning comes from the version alone.
    pcg[quorvex::PCG_FORMAT_VERSION_AT] = 0;
    const quorvex::testkit::SetFolder set = quorvex::testkit::piano_set_folder(engine.setsFolder("early"), "OLDGIG", pcg);
    const QString package = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    // The source slots 0 and 1 go to the target slots 0 and 5.
    for (int slot : {0, 1})
        await(engine.session->client().callAsync(
            "plexa.place", engine::JsonArgs::of("packageId", package, "setListIndex", 0, "slotIndex", slot, "targetSlot", slot * 5)));
    QWidget window;
    // The page has no owner until it is put into the window's layout, which makes it a child of
    // the window and so deletes it with the window.
    auto* page = new ValidationView;
    (new QVBoxLayout(&window))->addWidget(page);
    window.show();
    page->setSession(engine.session.get());
    // Found by object name. The pointer stays valid as long as the page does, so the lambda below
    // can use it before and after the export.
    auto* summary = page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"));
    ASSERT_NE(summary, nullptr);
    // Runs the page's checks anew on each call and gives back the title and text it then shows.
    // Called once before and once after the export, it shows that the export did not change the
    // verdict.
    const auto checksSay = [&] {
        await(page->runAsync());
        return std::make_pair(summary->title(), summary->message());
    };
    const auto [title, said] = checksSay();
    // If the page gave no warning, agreement between the page and the result would prove little,
    // so the test stops here.
    ASSERT_EQ(title, "Export with care");
    ASSERT_TRUE(said.contains("Passed, with warnings")) << said.toStdString();

    const WindowExport exported = exportThroughTheWindow(engine);
    // Looked up by its title and not by its position, so a further question before the result
    // would not break the test.
    const auto result = std::find_if(exported.seen.begin(), exported.seen.end(),
                                     [](const flow_test_support::SeenDialog& seen) { return seen.title == "Export complete"; });
    ASSERT_NE(result, exported.seen.end());
    EXPECT_TRUE(result->text.contains("Package: " + exported.packageFolder + "\nValidation: Passed, with warnings\nFiles copied: "))
        << result->text.toStdString();
    // value() with an index outside the list gives an empty string, so an export without any
    // status line fails the comparison instead of crashing.
    EXPECT_EQ(exported.statuses.value(exported.statuses.size() - 1),
              "Exported to " + exported.packageFolder + " (validation: Passed, with warnings).");
    // The checks of the written package say it too.
    const auto [titleAfter, saidAfter] = checksSay();
    EXPECT_EQ(titleAfter, "Export with care");
    EXPECT_TRUE(saidAfter.contains("Passed, with warnings")) << saidAfter.toStdString();
}

// A warning only the Checks page gives (a sample of the set changed since its import): the
// export's result and status line give the Checks page's verdict, and say what it warns of.
TEST(MainWindowExport, TheResultsVerdictIsTheChecksPagesOneForAWarningOfTheChecksAlone) {
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    // A set without anything wrong in its .PCG, so the warning can come from nothing but the
    // sample changed below.
    const quorvex::testkit::SetFolder set = quorvex::testkit::piano_set_folder(
        engine.setsFolder("changed"), "Gm", quorvex::testkit::gm_setlist_pcg(quorvex::testkit::PcgModel::Duderu));
    const QString package = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    for (int slot : {0, 1})
        await(engine.session->client().callAsync(
            "plexa.place", engine::JsonArgs::of("packageId", package, "setListIndex", 0, "slotIndex", slot, "targetSlot", slot * 5)));
    // Must come after the import, which records the sample's fingerprint. Appending to the file
    // makes it differ from that record while the start of it stays the same.
    quorvex::testkit::write_file(set.ksf_files.at(0), quorvex::testkit::read_file(set.ksf_files.at(0)) + "changed");
    QWidget window;
    auto* page = new ValidationView;
    (new QVBoxLayout(&window))->addWidget(page);
    window.show();
    page->setSession(engine.session.get());
    await(page->runAsync());
    auto* summary = page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"));
    ASSERT_NE(summary, nullptr);
    // Makes sure the change is noticed before the export, as the rest compares the export with
    // this verdict.
    ASSERT_EQ(summary->title(), "Export with care");

    const WindowExport exported = exportThroughTheWindow(engine);
    const auto result = std::find_if(exported.seen.begin(), exported.seen.end(),
                                     [](const flow_test_support::SeenDialog& seen) { return seen.title == "Export complete"; });
    ASSERT_NE(result, exported.seen.end());
    EXPECT_TRUE(result->text.contains("\nValidation: Passed, with warnings\n")) << result->text.toStdString();
    // Exactly one sample file was changed, hence "1 file(s)". The text is cut off after "from",
    // where a path follows that depends on the run.
    EXPECT_TRUE(result->text.contains("\n• 1 file(s) differ from their recorded fingerprint: they changed since you imported Gm from "))
        << result->text.toStdString();
    EXPECT_EQ(exported.statuses.value(exported.statuses.size() - 1),
              "Exported to " + exported.packageFolder + " (validation: Passed, with warnings).");
}

// Programs of one name from two sets: the result's list of where the new sounds are names the set
// beside each, as the read-me does.
TEST(MainWindowExport, TheResultNamesTheSetBesideANameTwoSetsShare) {
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    // Counts up in the loop, so the sound of SUMMER goes to slot 0 and that of LIVE_2024 to slot
    // 1.
    int target = 0;
    for (const char* name : {"SUMMER", "LIVE_2024"}) {
        // Both sets are made alike and differ by their name, so the program in bank 0, slot 0 is
        // called "Keys" in each.
        const QString set = engine.importSet(engine.keyboardSetFolder(name, quorvex::testkit::PcgModel::Duderu, name), "duderu");
        await(engine.session->client().callAsync(
            "plexa.place_object", engine::JsonArgs::of("packageId", set, "objectType", "Program", "deviceBankId", 0,
                                                       "slot", 0, "targetSlot", target++)));
    }
    const WindowExport exported = exportThroughTheWindow(engine);
    const auto result = std::find_if(exported.seen.begin(), exported.seen.end(),
                                     [](const flow_test_support::SeenDialog& seen) { return seen.title == "Export complete"; });
    ASSERT_NE(result, exported.seen.end());
    EXPECT_TRUE(result->text.contains("Where the new sounds are:\n• Set List 000 slot 000: Keys (from SUMMER) -> Program "))
        << result->text.toStdString();
    EXPECT_TRUE(result->text.contains("\n• Set List 000 slot 001: Keys (from LIVE_2024) -> Program "))
        << result->text.toStdString();
    // No line may give the shared name alone, for the reader could not tell which of the two
    // sounds it means.
    EXPECT_FALSE(result->text.contains(": Keys -> ")) << result->text.toStdString();
}

// Sounds of two sets with their own User Sample Banks and one made in My Samples, exported
// through the window: the result says first what the package needs, and the package read back
// plays each sound's own samples.
TEST(MainWindowExport, TheResultOfAnExportOfSeveralSampleBanksSaysFirstWhatThePackageNeeds) {
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    const quorvex::testkit::BankMixSets sets = quorvex::testkit::bank_mix_sets(engine.setsFolder("mix"));
    // The two imported sets and the piano made below end up as three packages, each bringing
    // samples of its own.
    const QString live = engine.importSet(QString::fromStdString(sets.live.root.string()), "duderu");
    const QString spring = engine.importSet(QString::fromStdString(sets.spring.root.string()), "duderu");
    engine::EngineClient& client = engine.session->client();
    // The samples library is asked for with the target platform before a sound is made in it.
    await(client.callAsync("samples.library", engine::JsonArgs::of("platform", "duderu")));
    // Four zones cover the keyboard. Their root keys are 36, 48, 60 and 72, and they end at 47,
    // 59, 71 and 127: the last is stretched to the highest MIDI note so that no key above it stays
    // silent. The number passed to writeWav differs for each (300, 350, 400, 450), so the four
    // files are not alike.
    Json zones = Json::array();
    for (int key = 0; key < 4; ++key)
        zones.push_back(Json::object(
            {{"wav", my_samples_library::writeWav(engine.setsFolder("wav"), "p" + std::to_string(key) + ".wav",
                                                  300 + 50 * static_cast<std::size_t>(key))
                         .toStdString()},
             {"root", 36 + 12 * key},
             {"top", key == 3 ? 127 : 47 + 12 * key}}));
    // Making the sound reads and converts the recordings, so it gets up to ten minutes.
    const Json piano = await(client.callAsync("samples.create", engine::JsonArgs::of("name", "Piano", "zones", zones),
                                              std::chrono::minutes(10)));
    // The bank the new piano was put into. The same number is used below for the programs of the
    // two sets, so sounds from three packages come from equally numbered banks and must still be
    // kept apart.
    const std::int64_t bank = piano["program"]["deviceBankId"].get<std::int64_t>();
    // Package, bank and slot of each sound: three of the first set, two of the second and the
    // piano.
    const std::vector<std::tuple<QString, std::int64_t, int>> placed{
        {live, bank, 1},   {live, bank, 2},   {live, bank, 3}, {spring, bank, 1}, {spring, bank, 2},
        {QString::fromStdString(piano["packageId"].get<std::string>()), piano["program"]["deviceBankId"].get<std::int64_t>(),
         piano["program"]["slot"].get<int>()}};
    // The position in the list is the target slot, so the six sounds take slots 0 to 5.
    for (std::size_t i = 0; i < placed.size(); ++i)
        await(client.callAsync("plexa.place_object",
                               engine::JsonArgs::of("packageId", std::get<0>(placed[i]), "objectType", "Program",
                                                    "deviceBankId", std::get<1>(placed[i]), "slot", std::get<2>(placed[i]),
                                                    "targetSlot", static_cast<int>(i))));

    const WindowExport exported = exportThroughTheWindow(engine);
    const QString& packageFolder = exported.packageFolder;
    ASSERT_GE(exported.seen.size(), 3u);
    const flow_test_support::SeenDialog& result = exported.seen[2];
    EXPECT_EQ(result.title, "Export complete");
    // The text must begin with what has to be loaded, ahead of the package's path and the
    // validation. A reader who stops after the first lines has then seen what matters most.
    EXPECT_TRUE(result.text.startsWith(
        "What your new set needs:\n• Load My_Gig.KSC with your new set: it brings the samples its sounds play.\n\n"
        "Package: " + packageFolder + "\nValidation: Passed\n"))
        << result.text.toStdString();
    const quorvex::testkit::PackageRead read = quorvex::testkit::read_package(
        std::filesystem::path(packageFolder.toStdString()), "My_Gig", quorvex::testkit::PcgModel::Duderu);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    // Follows the sound from its program to the zones it plays, in the written package and not in
    // the engine's memory.
    const std::vector<quorvex::testkit::PlayedZone> pad = read.zones_of("Spring Pad");
    ASSERT_EQ(pad.size(), 1u);
    // Compares the audio itself with the set it came from. A reference to the wrong bank could
    // still lead to a valid sample, and just this comparison would show it.
    EXPECT_EQ(read.audio_of(pad[0]), quorvex::testkit::multisample_audio(sets.spring.root / "SPRING" / "SPR_PAD001.KMP"));
}

// A new set with a sound in the banks only, exported through the window: the result says where
// that sound is as a bank place, the check's status in words, the warnings to act on and, in one
// line, the routine notes the read-me lists.
TEST(MainWindowExport, TheResultSaysABankOnlySoundByItsBankPlaceAndRoutineNotesInOneLine) {
    ExportTemporaryFolder temporary;
    flow_test_support::RealFlowEngine engine;
    // The keyboard's set is imported first and its package id is not needed: nothing of it is
    // placed.
    engine.importSet(engine.keyboardSetFolder("BASE", quorvex::testkit::PcgModel::Duderu), "duderu");
    const QString live = engine.importSet(engine.setFolder("LIVE", quorvex::testkit::PcgModel::Duderu), "duderu");
    engine::EngineClient& client = engine.session->client();
    await(client.callAsync("plexa.place_object", engine::JsonArgs::of("packageId", live, "objectType", "Program",
                                                                      "deviceBankId", 0, "slot", 0, "targetSlot", 0)));
    // The second program is sent to the same target slot as the first, but with bankOnly. It must
    // go into a bank and leave slot 0 to the first program.
    await(client.callAsync("plexa.place_object",
                           engine::JsonArgs::of("packageId", live, "objectType", "Program", "deviceBankId", 0, "slot", 1,
                                                "targetSlot", 0, "bankOnly", true)));

    const WindowExport exported = exportThroughTheWindow(engine);
    const QString& packageFolder = exported.packageFolder;
    ASSERT_GE(exported.seen.size(), 3u);
    const QString text = exported.seen[2].text;
    // Prints the whole result text with any failure below, since most checks merely look for a
    // piece of it.
    SCOPED_TRACE(text.toStdString());
    // Either verdict is accepted, as this test is about the wording. The next line rules out the
    // engine's own one-word status in the text.
    EXPECT_TRUE(text.contains("\nValidation: Passed\n") || text.contains("\nValidation: Passed, with warnings\n"));
    EXPECT_FALSE(text.contains("PassedWithWarnings"));
    // The bank's name must be one word and the number three digits, as in "012". Which bank and
    // number the engine picks is left open.
    EXPECT_TRUE(text.contains(QRegularExpression("\n• In banks only: Pad -> Program \\S+ \\d{3}\n")));
    EXPECT_TRUE(text.contains(QRegularExpression("\n• Set List 000 slot 000: Keys -> Program \\S+ \\d{3}\n")));
    // The sound kept in the banks must not also be listed as standing in the slot.
    EXPECT_FALSE(text.contains("slot 000: Pad"));
    EXPECT_FALSE(text.contains("keeps the sound reference of the slot it was copied from"));

    // The package's full warning list: the routine notes, those the read-me files under its notes,
    // are counted in one line, the others listed.
    const QString readMe = [&] {
        // Gives an empty text if the file cannot be opened, in which case no line counts as
        // routine and the test stops at the ASSERT below.
        QFile readMeFile(QDir(packageFolder).filePath("README_LOAD_INSTRUCTIONS.txt"));
        return readMeFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(readMeFile.readAll()) : QString();
    }();
    // The part of the read-me from the heading of its notes to the end. indexOf() gives -1 when
    // the heading is missing, and the maximum with 0 then takes the whole text; the loop below
    // checks for the heading separately so that this does not count as a match.
    const QString readMeNotes = readMe.mid(std::max<qsizetype>(0, readMe.indexOf("NOTES (nothing to do)")));
    QFile file(QDir(packageFolder).filePath("Logs/build-warnings.txt"));
    // A warning goes to `routine` when the read-me has it as a list line after the notes heading,
    // and to `others` when it does not. The read-me thus decides what is routine, and the result
    // has to agree with it.
    QStringList routine;
    QStringList others;
    if (file.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            (readMe.contains("NOTES (nothing to do)") && readMeNotes.contains("- " + line + "\n") ? routine : others)
                .append(line);
    // With no routine note there would be no line about them to check.
    ASSERT_FALSE(routine.isEmpty());
    EXPECT_FALSE(text.contains("Your sound "));
    // The count is written by the same helper the app uses, so singular and plural follow its
    // rule.
    EXPECT_TRUE(text.contains("\n\n" + engine::CountWords::of(routine.size(), QStringLiteral("note")) + QStringLiteral(", nothing to do")));
    // The heading about warnings must be absent when there is nothing to act on, and not appear
    // with a count of none.
    if (others.isEmpty()) EXPECT_FALSE(text.contains(" to look at before you play"));
    else {
        EXPECT_TRUE(text.contains("\n\n" + engine::CountWords::of(others.size(), QStringLiteral("warning")) + " to look at before you play:\n• " +
                                  others.front() + "\n"));
        // What needs attention stands above what does not.
        EXPECT_LT(text.indexOf(" to look at before you play"), text.indexOf(" nothing to do: "));
    }
    // Each note is found in the read-me behind the heading, so the full text of what the result
    // sums up in one line can be looked up there.
    for (const QString& note : routine) EXPECT_GT(readMe.indexOf("- " + note), readMe.indexOf("NOTES (nothing to do)"));
}

// The build mode decides which checks are requested, which questions come of them and what the
// export request says. Each case runs the flow over a scripted engine and compares the complete
// list of requests.
TEST(MainWindowExport, BuildModesAskTheirQuestionsAndSendTheLayerAnswer) {
    // A reply that names a sound with a muted layer, which makes the flow ask what to do with it.
    // An empty reply asks nothing.
    const QString layers = exportReplyLine(R"({"sounds":[{"targetSlot":"A000","name":"Grand","layers":1}]})");
    struct Case {
        const char* name;
        bool adding;
        QString checks;                 // the checks' replies, in their order
        // Without a value no layer question is expected, and no answer is lined up for one.
        std::optional<QString> layerButton;
        std::vector<std::string> methods;
        bool switchOff;
        QString pickerTitle;
    };
    // Adding to a set asks for room in place of the muted layers, so plexa.mute_layers is missing
    // and plexa.room_check comes last among the checks.
    const std::vector<std::string> adding = {"plexa.nautilus_for_duderu", "plexa.usersample_survey_for_nautilus",
                                             "plexa.known_limitations", "plexa.mute_timbres", "plexa.room_check",
                                             "plexa.export_folder", "plexa.export", "plexa.export_told"};
    // The five checks, then the folder for the last question, the export itself and the word that
    // its result was read.
    std::vector<std::string> newSet = kNewSetChecks;
    newSet.push_back("plexa.export_folder");
    newSet.push_back("plexa.export");
    newSet.push_back("plexa.export_told");  // the result was read
    const QString quiet = exportReplyLine("{}");
    // The reply about the layers is fourth, at the place of plexa.mute_layers in kNewSetChecks.
    const QString newSetChecks = QStringList{quiet, quiet, quiet, layers, quiet}.join('\n');
    const Case cases[] = {
        {"adding: no layer question, nothing switched off", true, exportQuietChecks(), std::nullopt, adding, false,
         "Where should your set with the added sounds be written?"},
        {"new set, layers switched off", false, newSetChecks, "Switch them off", newSet, true,
         "Where should your new set's folder be written?"},
        {"new set, layers kept", false, newSetChecks, "Keep them as they are", newSet, false,
         "Where should your new set's folder be written?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRig rig(c.checks + "\n" + exportFolderLine() + "\n" +
                      exportReplyLine(R"({"outputPath":"/nowhere/My_Gig","validationStatus":"Passed"})"));
        rig.world.mode.adding = c.adding;
        // The layer question belongs to the checks and therefore comes before the name question,
        // so its answer has to be the first in the list.
        if (c.layerButton) rig.world.dialogs.answers.push_back(pressButton(*c.layerButton));
        rig.world.dialogs.answers.push_back(pressButton(QString::fromUtf8("Choose folder…")));
        rig.world.dialogs.answers.push_back(pressButton("Export"));
        QString statusWhileResultShown;
        // The result has no load guide, so its closing button is "Close". The status line is read
        // while the dialog is up, because afterwards it could no longer be told when it changed.
        rig.world.dialogs.answers.push_back([&rig, &statusWhileResultShown](QDialog& dialog) {
            statusWhileResultShown = rig.world.host.statusText();
            pressButton("Close")(dialog);
        });
        // The folder is not written to: the scripted engine answers without creating anything.
        rig.world.dialogs.picks = {"/tmp/out"};

        await(rig.world.flow.exportAsync());

        // The export has ended when its result shows: the status line no longer says it runs.
        EXPECT_EQ(statusWhileResultShown, "Exported to /nowhere/My_Gig (validation: Passed).");

        EXPECT_EQ(rig.methods(), c.methods);
        // Built as text and compared after parsing, so the order of the fields does not matter,
        // but a missing or additional one does.
        const std::string params = std::string(R"({"outputRoot":"/tmp/out","packageName":"My Gig",)") +
                                   R"("switchOffMuteLayers":)" + (c.switchOff ? "true" : "false") + "}";
        EXPECT_EQ(rig.exportRequest()["params"], Json::parse(params));
        EXPECT_EQ(rig.world.dialogs.pickerTitles, QStringList{c.pickerTitle});
        EXPECT_EQ(rig.world.host.statusText(), "Exported to /nowhere/My_Gig (validation: Passed).");
        // The questions come first and the progress window covers the export alone, so it is shown
        // once in each case.
        EXPECT_EQ(rig.world.progress.shown, 1);
        EXPECT_TRUE(rig.world.progress.finishedWhenHidden);
    }
}

// Runs the same export up to the request and changes just the reply to it: a refusal with or
// without a reason, a full or limited disk, an engine that ends, and a reply that cannot be read.
// In each case the flow must stop cleanly and leave its state as before.
TEST(MainWindowExport, RefusalsAndFailuresOfTheRequest) {
    const QString needsSet = "Nothing of this keyboard to build on: add one set your keyboard saved, then export.";
    struct Case {
        const char* name;
        QString reply;
        // The button to press in the stop dialog. It also decides whether such a dialog is
        // expected at all and so how many dialogs are counted.
        QString stopButton;          // "" when no stop dialog is expected
        QStringList stopButtons;
        QString stopText;
        bool offersImport;
        QString status;              // the last status line, or its start for a failure
    };
    const QString full = "The disk filled up while Plexa Studio was writing in /media/STICK, so this was not done. "
                         "Free some space on that disk, then try again.";
    const QString tooLarge = "A file grew larger than this computer lets Plexa Studio write in /media/FAT (a limit on "
                             "the size of files), so this was not done. Raise that limit or choose a folder on another "
                             "disk, then try again.";
    // A refusal is put into the status line behind this opening. In the table it is joined with
    // each message, so the whole line is checked and not just its start.
    const QString stopped = ExportFlow::stoppedStatus() + " ";
    // The second and third case carry the same words. Just the one with the reason offers to
    // import a set, so the button depends on the reason alone.
    const Case cases[] = {
        {"asks for a set, import chosen", exportRefusalLine(needsSet, "needsASet"), QString::fromUtf8("Import a set…"),
         {"Close", QString::fromUtf8("Import a set…")}, needsSet, true, stopped + needsSet},
        {"asks for a set, closed", exportRefusalLine(needsSet, "needsASet"), "Close",
         {"Close", QString::fromUtf8("Import a set…")}, needsSet, false, stopped + needsSet},
        {"the same words, no reason", exportRefusalLine(needsSet), "Close", {"Close"}, needsSet, false,
         stopped + needsSet},
        {"another refusal", exportRefusalLine("The package name is too long."), "Close", {"Close"},
         "The package name is too long.", false, stopped + "The package name is too long."},
        {"a full stick", exportRefusalLine(full), "Close", {"Close"}, full, false, stopped + full},
        {"a drive that cannot take the package", exportRefusalLine(tooLarge), "Close", {"Close"}, tooLarge, false,
         stopped + tooLarge},
        {"the engine stops", "read\nexit 3", "Close", {"Close"}, ExportFlow::engineStoppedText(), false,
         ExportFlow::stoppedStatusFor({"EngineDown", engine::EngineClient::kStoppedWords})},
        {"a reply that is not JSON", "read\nsay this is not JSON", "", {}, "", false, "Export failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRig rig(exportQuietChecks() + "\n" + exportFolderLine() + "\n" + c.reply);
        ExportWorld& world = rig.world;
        world.dialogs.answers.push_back(pressButton(QString::fromUtf8("Choose folder…")));
        world.dialogs.answers.push_back(pressButton("Export"));
        // The status line says what stopped the export while its dialog is up, not that it runs.
        QString statusUnderTheStop;
        // The caption is copied into the lambda, and the status is read before the button is
        // pressed, while the dialog is still open.
        if (!c.stopButton.isEmpty())
            world.dialogs.answers.push_back([&world, &statusUnderTheStop, button = c.stopButton](QDialog& dialog) {
                statusUnderTheStop = world.host.statusText();
                pressButton(button)(dialog);
            });
        if (c.offersImport) world.dialogs.answers.push_back(pressButton("Cancel"));  // the import's own question
        world.dialogs.picks = {"/tmp/out"};

        await(world.flow.exportAsync());
        // The name question and the last question make two. The stop dialog adds one and the
        // import's question another: four when the import is chosen, three for a plain refusal,
        // two for the reply that is not JSON.
        const std::size_t dialogs = 2 + (c.stopButton.isEmpty() ? 0 : 1) + (c.offersImport ? 1 : 0);
        // The import starts without being awaited: its question comes a moment later.
        exportEventsUntil([&] { return world.dialogs.seen.size() >= dialogs; });
        // Let the import end after its question, before its flow goes with the rig.
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();

        // Stops this test if the count is wrong, before seen[2] and seen[3] are used.
        ASSERT_EQ(world.dialogs.seen.size(), dialogs);
        if (!c.stopButton.isEmpty()) {
            const flow_test_support::SeenDialog& stopped = world.dialogs.seen[2];
            EXPECT_EQ(stopped.title, "Export stopped");
            EXPECT_EQ(stopped.buttons, c.stopButtons);
            EXPECT_EQ(stopped.defaultButton, "Close");
            // Just the start is compared, so the dialog may say more below the message.
            EXPECT_TRUE(stopped.text.startsWith(c.stopText)) << stopped.text.toStdString();
            EXPECT_EQ(statusUnderTheStop, c.status);
            EXPECT_EQ(world.host.statuses[1], c.status);
        }
        if (c.offersImport) {
            EXPECT_EQ(world.dialogs.seen[3].title, "Import a set");
        }
        // One line when the request starts and one when it fails. The import that is opened
        // afterwards, and cancelled, adds none.
        ASSERT_EQ(world.host.statuses.size(), 2);
        EXPECT_EQ(world.host.statuses[0], ExportFlow::exportingStatus());
        EXPECT_TRUE(world.host.statuses[1].startsWith(c.status)) << world.host.statuses[1].toStdString();
        // For the reply that is not JSON the table holds just the opening words. The line must be
        // longer than them, so that the reason follows.
        if (c.stopButton.isEmpty()) {
            EXPECT_GT(world.host.statuses[1].size(), c.status.size());
        }
        // A failed export does not play the finish sound.
        EXPECT_TRUE(world.played.files.isEmpty());
        EXPECT_EQ(world.progress.shown, 1);
        EXPECT_EQ(world.progress.hidden, 1);
        // The progress window is brought to its finished state before it closes, also when the
        // request failed.
        EXPECT_TRUE(world.progress.finishedWhenHidden);
        // Both flags must be cleared after a failure, or the next export would be turned away as a
        // second one.
        EXPECT_FALSE(world.flow.isExporting());
        EXPECT_FALSE(world.flow.isWritingPackage());
    }
}

// Most failures are handled where the request is made. This one happens earlier, in the folder
// picker, and has to be caught by the command itself.
TEST(MainWindowExport, AFailureOutsideTheRequestIsToldByTheCommand) {
    // The folder picker breaks: the flow leaves before anything is written.
    struct BrokenPicker : ScriptedFlowDialogs {
        // The co_return after the throw is never reached, but makes this function a coroutine.
        // Without it the exception would leave the call directly, whereas here it is stored in the
        // task and rethrown where the flow awaits it.
        QCoro::Task<std::optional<QString>> pickFolder(QWidget*, QString) override {
            throw std::runtime_error("the folder picker broke");
            co_return std::nullopt;
        }
    };
    // Just the checks are scripted, as the flow ends before it asks for a folder or an export.
    ExportRig rig(exportQuietChecks());
    // A plain pointer is kept to set the answers; the ownership goes to the dialog service two
    // statements further on.
    auto* dialogs = new BrokenPicker;
    dialogs->answers = {pressButton(QString::fromUtf8("Choose folder…"))};
    // Takes the place of the dialogs the rig installed and keeps those, so they can be put back.
    std::unique_ptr<shell::DialogService> scripted =
        shell::DialogService::install(std::unique_ptr<shell::DialogService>(dialogs));

    // The command is called, not exportAsync(): the former starts the work without handing out a
    // task, so it has to deal with the exception itself. That is also why the test waits for the
    // status line.
    rig.world.flow.onExport();
    exportEventsUntil([&] { return !rig.world.host.statuses.isEmpty(); });

    EXPECT_EQ(rig.world.host.statuses, QStringList{"Export failed: the folder picker broke"});
    EXPECT_FALSE(rig.world.flow.isExporting());
    // The checks ran, but the last question was never asked for its folder.
    EXPECT_EQ(rig.methods(), kNewSetChecks);
    EXPECT_EQ(rig.world.progress.shown, 0);
    // The rig's own dialogs must be back before the rig goes, as its scope expects to find them
    // installed. The checks above are EXPECTs, which go on after a failure, so this line is
    // reached.
    shell::DialogService::install(std::move(scripted));
}

TEST(MainWindowExport, TheFolderPickerCancelledEndsTheExportQuietly) {
    // No choice, an empty path and a path of blanks are all treated as cancelling.
    const std::optional<QString> picks[] = {std::nullopt, QString(), QStringLiteral("   ")};
    for (const std::optional<QString>& pick : picks) {
        SCOPED_TRACE(pick.value_or("none").toStdString());
        ExportRig rig(exportQuietChecks());
        rig.world.dialogs.answers = {pressButton(QString::fromUtf8("Choose folder…"))};
        rig.world.dialogs.picks = {pick};

        await(rig.world.flow.exportAsync());

        // No folder was asked about and nothing was exported: the requests end with the checks.
        EXPECT_EQ(rig.methods(), kNewSetChecks);
        EXPECT_EQ(rig.world.dialogs.seen.size(), 1u);
        // Cancelling is the user's own choice, so it leaves no message behind.
        EXPECT_TRUE(rig.world.host.statuses.isEmpty());
        EXPECT_EQ(rig.world.progress.shown, 0);
        EXPECT_FALSE(rig.world.flow.isExporting());
    }
}

// The command can be given again while a question of the first export is open. That second call
// must end at once, without asking or requesting anything.
TEST(MainWindowExport, ASecondCommandWhileTheChecksAskDoesNothing) {
    const QString limitations = exportReplyLine(R"({"sounds":[{"where":"S000","name":"Tune","kind":"song"}]})");
    const QString quiet = exportReplyLine("{}");
    const QString written = exportReplyLine(R"({"outputPath":"/x/My_Gig","validationStatus":"Passed"})");
    // The third reply names a sound the keyboard has limits with, which opens a question in the
    // middle of the checks. The other two checks are answered after it.
    ExportRig rig(QStringList{quiet, quiet, limitations, quiet, quiet, exportFolderLine(), written}.join('\n'));
    ExportWorld& world = rig.world;
    // These start with the opposite of what is expected, so an answer that never runs fails the
    // checks below. The count of requests starts at 0 for the same reason.
    bool secondReturnedAtOnce = false;
    bool exportingMeanwhile = false;
    bool writingMeanwhile = true;
    std::size_t requestsMeanwhile = 0;
    world.dialogs.answers = {
        [&](QDialog& dialog) {
            // Three requests have been sent when the question opens, the third being
            // plexa.known_limitations.
            requestsMeanwhile = rig.fake.requests().size();
            exportingMeanwhile = world.flow.isExporting();
            writingMeanwhile = world.flow.isWritingPackage();
            // A task that is ready when the call returns did not wait for anything. Had the second
            // export begun its checks, it would be waiting for the engine here.
            QCoro::Task<> second = world.flow.exportAsync();
            secondReturnedAtOnce = second.isReady();
            // The same through the menu's entry, which starts its work without a task to look at.
            // What it did would show in the list of requests and dialogs.
            world.flow.onExport();
            pressButton("Export anyway")(dialog);
        },
        pressButton(QString::fromUtf8("Choose folder…")), pressButton("Export"), pressButton("Close")};
    world.dialogs.picks = {"/tmp/out"};

    await(world.flow.exportAsync());

    EXPECT_TRUE(secondReturnedAtOnce);
    EXPECT_TRUE(exportingMeanwhile);
    // An export under way is not yet a package being written: the checks are part of the first and
    // not of the second.
    EXPECT_FALSE(writingMeanwhile);
    EXPECT_EQ(requestsMeanwhile, 3u);
    std::vector<std::string> methods = kNewSetChecks;
    methods.push_back("plexa.export_folder");
    methods.push_back("plexa.export");
    methods.push_back("plexa.export_told");  // the result was read
    // Each check appears once, so neither of the two further calls sent any.
    EXPECT_EQ(rig.methods(), methods);
    // The limitation, the name, the last question and the result. There is no load guide in the
    // reply, so no fifth dialog follows.
    EXPECT_EQ(world.dialogs.seen.size(), 4u);
    EXPECT_EQ(world.progress.shown, 1);
    EXPECT_FALSE(world.flow.isExporting());
}

// Without a session there is nothing to check or to write, so the command ends before it asks for
// a name, sets a status or shows the window as busy.
TEST(MainWindowExport, WithoutAnEngineTheCommandDoesNothing) {
    ExportWorld world;
    await(world.flow.exportAsync());
    EXPECT_TRUE(world.dialogs.seen.empty());
    EXPECT_TRUE(world.host.statuses.isEmpty());
    EXPECT_TRUE(world.host.busyShown.empty());
}

// The name goes on as typed: what it becomes on the drive is the engine's answer in the next step.
TEST(MainWindowExport, TheNameQuestionEnablesItsButtonOnlyForANameOfMoreThanBlanks) {
    struct Case {
        const char* name;
        QString typed;
        bool enabled;
        // What the question gives back, or no value when it was cancelled. Blanks around a name
        // stay in it.
        std::optional<QString> answer;
    };
    const Case cases[] = {
        {"plain", "My Gig", true, "My Gig"},
        {"accents and spaces around", "  Café Ünïcode ", true, "  Café Ünïcode "},
        {"a ligature", "\uFB01", true, "\uFB01"},
        {"Japanese", "\u30e9\u30a4\u30d6", true, "\u30e9\u30a4\u30d6"},
        {"only spaces", "    ", false, std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportWorld world;
        // Set to the wrong value first, so the check after the dialog fails if the answer was
        // never run.
        bool enabled = !c.enabled;
        world.dialogs.answers = {[&](QDialog& dialog) {
            auto* box = dialog.findChild<QLineEdit*>("plexa.exportName");
            auto* choose = dialog.findChild<QPushButton*>("plexa.primaryButton");
            // Ends this answer if a control is not found, before either is used.
            ASSERT_TRUE(box && choose);
            EXPECT_TRUE(choose->isEnabled());  // the proposed name
            box->setText(c.typed);
            enabled = choose->isEnabled();
            // Presses whichever button can be pressed in the state found, so the dialog closes
            // even when that state is not the expected one.
            pressButton(enabled ? QString::fromUtf8("Choose folder…") : QStringLiteral("Cancel"))(dialog);
        }};

        EXPECT_EQ(await(world.flow.askExportNameAsync()), c.answer);

        EXPECT_EQ(enabled, c.enabled);
        ASSERT_EQ(world.dialogs.seen.size(), 1u);
        EXPECT_EQ(world.dialogs.seen[0].title, "Name this export");
        EXPECT_EQ(world.dialogs.seen[0].buttons, QStringList({"Cancel", QString::fromUtf8("Choose folder…")}));
        EXPECT_EQ(world.dialogs.seen[0].defaultButton, QString::fromUtf8("Choose folder…"));
    }
}

// Builds the panel outside of any dialog. The proposed name has 38 characters and is cut to the 24
// the field can hold, which is "A name longer than twent".
TEST(MainWindowExport, TheNamePanel) {
    const ExportFlow::NamePanel panel = ExportFlow::exportNamePanel("A name longer than twenty-four letters");
    // The panel has no parent here to delete it, so the test takes it over. The name box is its
    // child and goes with it.
    std::unique_ptr<QWidget> owner(panel.panel);
    EXPECT_EQ(panel.nameBox->text(), "A name longer than twent");
    EXPECT_EQ(panel.nameBox->maxLength(), 24);
    EXPECT_EQ(panel.nameBox->placeholderText(), "MY_PLEXA");
    EXPECT_EQ(panel.nameBox->minimumWidth(), 420);
    EXPECT_EQ(panel.panel->minimumWidth(), 420);
    EXPECT_EQ(panel.panel->maximumWidth(), 460);
    EXPECT_EQ(panel.panel->findChild<QLabel*>("plexa.exportNameLabel")->text(), "Export name");
    EXPECT_EQ(panel.panel->findChild<QLabel*>("plexa.exportNameHint")->text(),
              "The exported folder and its files take this name, for example NAME.PCG and NAME.KSC: it is what you "
              "look for on the keyboard's Load screen. A name there holds only the letters A to Z, digits, \".\", \"_\" "
              "and \"-\": the "
              "next step shows the folder name it is written under, and why.");
    // Names both the full and the shortened name, so the user can see what was lost before
    // exporting.
    EXPECT_EQ(panel.panel->findChild<QLabel*>("plexa.exportNameShortened")->text(),
              QString::fromUtf8("An export name has at most 24 characters: \u201cA name longer than twenty-four letters\u201d "
                                "was shortened to \u201cA name longer than twent\u201d."));
    // A name that fits is not said to be shortened.
    const ExportFlow::NamePanel fits = ExportFlow::exportNamePanel("Friday Gig");
    std::unique_ptr<QWidget> fitsOwner(fits.panel);
    // For a name that fits, the label is not made at all, rather than made and hidden.
    EXPECT_EQ(fits.panel->findChild<QLabel*>("plexa.exportNameShortened"), nullptr);
}

// A name typed or pasted past the box's 24 characters is said to be cut where it is cut: under the
// box while it is there, and in the result of the export made under it.
TEST(MainWindowExport, ALongNameTypedOrPastedIsSaidToBeCutInTheFieldAndTheResult) {
    // Its first 24 characters are "My Very Long Summer Fest", the text expected in the field, in
    // the note and in the result.
    const QString longName = "My Very Long Summer Festival Main Stage Set Name 2025 Final";
    struct Case {
        const char* how;
        std::function<void(QLineEdit*)> enter;
    };
    // Both ways go through the field's own input, which applies its limit. Typing arrives one key
    // at a time and pasting all at once, so the cut has to be noticed in either.
    const Case cases[] = {
        {"typed", [&](QLineEdit* box) { box->clear(); QTest::keyClicks(box, longName); }},
        {"pasted", [&](QLineEdit* box) {
             QGuiApplication::clipboard()->setText(longName);
             box->selectAll();
             box->paste();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ExportWorld world;
        QString said;
        // Starts as true, so the check that no note was shown at first can pass just if the answer
        // ran.
        bool shownBefore = true;
        world.dialogs.answers = {[&](QDialog& dialog) {
                                     auto* box = dialog.findChild<QLineEdit*>("plexa.exportName");
                                     auto* note = dialog.findChild<QLabel*>("plexa.exportNameCut");
                                     shownBefore = note && !note->isHidden();
                                     c.enter(box);
                                     // `said` stays empty when the note is hidden, and the
                                     // comparison below then fails with the text that was
                                     // expected.
                                     if (note && !note->isHidden()) said = note->text();
                                     pressButton(QString::fromUtf8("Choose folder…"))(dialog);
                                 },
                                 pressButton("Close")};
        // Run on its own, without the rest of the export. The flow remembers from it that the name
        // was cut, and the result shown next reads that.
        EXPECT_EQ(await(world.flow.askExportNameAsync()), "My Very Long Summer Fest");
        EXPECT_FALSE(shownBefore);
        EXPECT_EQ(said, QString::fromUtf8("An export name has at most 24 characters: it stops at \u201cMy Very Long Summer "
                                          "Fest\u201d."));
        const Json reply = Json::parse(R"({"outputPath":"/out/My_Very_Long_Summer_Fest"})");
        await(world.flow.showExportResultAsync(reply));
        ASSERT_EQ(world.dialogs.seen.size(), 2u);
        // The line about the cut comes first, set apart by a blank line, and the usual text
        // follows unchanged.
        EXPECT_EQ(world.dialogs.seen[1].text, ExportFlow::nameCutLine("My Very Long Summer Fest") + "\n\n" +
                                                  ExportWords::exportResultText(reply).body);
        // The next result, of a name that fit, says nothing of it.
        world.dialogs.answers = {pressButton("Close")};
        // The same reply on the same flow, without a new name question in between. The note
        // belongs to one result and is not repeated.
        await(world.flow.showExportResultAsync(reply));
        EXPECT_EQ(world.dialogs.seen.back().text, ExportWords::exportResultText(reply).body);
    }
    EXPECT_EQ(ExportFlow::nameCutLine("AB").toStdString(),
              "Its name was cut to fit: an export name has at most 24 characters, so the package is \u201cAB\u201d.");
}

// The last export the engine remembers may be of another project: a project's first export
// proposes its own name, not the name typed there.
TEST(MainWindowExport, AProjectsFirstExportProposesItsOwnNameNotTheLastExportsName) {
    flow_test_support::RealFlowEngine engine;
    // Set in the session alone, as if it came from an earlier run. The flow has made no export for
    // the present target, so this name must not be proposed.
    engine.session->lastExportName = "GIGFULL";
    ExportWorld world(engine.session.get());
    world.target = "Choir_Night";
    QString proposed;
    world.dialogs.answers = {[&proposed](QDialog& dialog) {
        proposed = dialog.findChild<QLineEdit*>("plexa.exportName")->text();
        pressButton(QStringLiteral("Cancel"))(dialog);
    }};
    // Cancelling gives no name; the test is about what stood in the field before that.
    EXPECT_EQ(await(world.flow.askExportNameAsync()), std::nullopt);
    EXPECT_EQ(proposed, "Choir_Night");
}

// The last name typed is proposed again for as long as the target keeps its name. Here "Gig A" is
// proposed and "Night 1" typed, then "Night 1" is proposed, and after the target changes to "Gig
// B" that name is.
TEST(MainWindowExport, TheNextExportProposesTheLastNameWhileTheTargetNameIsUnchanged) {
    ExportWorld world;
    world.target = "Gig A";
    QStringList proposed;
    // Makes an answer for each round: it notes the proposed name, types over it if a name is given
    // and goes on. `typed` is copied into the inner lambda, since that runs long after this call
    // has returned.
    const auto answer = [&proposed](QString typed) {
        return [&proposed, typed](QDialog& dialog) {
            auto* box = dialog.findChild<QLineEdit*>("plexa.exportName");
            proposed.append(box->text());
            if (!typed.isEmpty()) box->setText(typed);
            pressButton(QString::fromUtf8("Choose folder…"))(dialog);
        };
    };
    world.dialogs.answers = {answer("Night 1"), answer(""), answer("")};

    EXPECT_EQ(await(world.flow.askExportNameAsync()), "Night 1");
    // The flow keeps the target's name along with the typed one. Comparing it with the present
    // target is how it knows whether the typed name still applies.
    EXPECT_EQ(world.flow.lastExportTargetName(), "Gig A");
    EXPECT_EQ(await(world.flow.askExportNameAsync()), "Night 1");
    world.target = "Gig B";
    // Accepting the proposed name counts as an answer too, so "Gig B" replaces "Night 1" as the
    // last name.
    EXPECT_EQ(await(world.flow.askExportNameAsync()), "Gig B");

    EXPECT_EQ(proposed, QStringList({"Gig A", "Night 1", "Gig B"}));
    EXPECT_EQ(world.flow.lastExportName(), "Gig B");
}

// Added to the user's own set, the package is that set: its name is proposed, not the name of the
// Set List open in the builder.
TEST(MainWindowExport, AddingToTheUsersSetProposesTheSetsNameNotTheListsName) {
    ExportWorld world;
    world.target = "Rehearsal";
    // In this mode the name comes from the set being added to, and the target's "Rehearsal" is
    // left aside.
    world.mode.adding = true;
    world.mode.setName = "LIVE_2024";
    QString proposed;
    world.dialogs.answers = {[&proposed](QDialog& dialog) {
        proposed = dialog.findChild<QLineEdit*>("plexa.exportName")->text();
        pressButton(QString::fromUtf8("Choose folder…"))(dialog);
    }};
    EXPECT_EQ(await(world.flow.askExportNameAsync()), "LIVE_2024");
    EXPECT_EQ(proposed, "LIVE_2024");

    // Named apart from another save of it, the set still proposes its own name.
    world.mode.setName = "LIVE_2024 in Backup";
    // The longer name tells two saves apart in the app. When the set's own name is given as well,
    // that is the one proposed for the package.
    world.mode.setOwnName = "LIVE_2024";
    world.dialogs.answers = {[&proposed](QDialog& dialog) {
        proposed = dialog.findChild<QLineEdit*>("plexa.exportName")->text();
        pressButton(QString::fromUtf8("Choose folder…"))(dialog);
    }};
    EXPECT_EQ(await(world.flow.askExportNameAsync()), "LIVE_2024");
    EXPECT_EQ(proposed, "LIVE_2024");
}

// Shows results directly, without an export, and follows what each button opens: the file manager,
// the load guide, both or neither.
TEST(MainWindowExport, TheResultDialogLeadsToTheFileManagerAndTheLoadGuide) {
    QTemporaryDir packageFolder;
    const std::string guide =
        R"("loadingGuide":{"title":"How to load","steps":[{"title":"Load the set","where":"Disk","settings":[]}]})";
    struct Case {
        const char* name;
        // Added to the reply behind the path, so it is either empty or begins with a comma.
        std::string extra;
        QString button;
        QString title;
        QString closeText;
        QStringList trace;  // what opened, in order
    };
    const QString open = "open " + packageFolder.path();
    const Case cases[] = {
        // The file manager at once, so a failure to open it is said then; the guide after it.
        {"guide, file manager", "," + guide, "Show in file manager", "Export complete", "Next", {open, "guide"}},
        {"guide only", "," + guide, "Next", "Export complete", "Next", {"guide"}},
        // The close box asks for neither.
        {"guide, closed", "," + guide, QString::fromUtf8("×"), "Export complete", "Next", {}},
        {"no guide, file manager", "", "Show in file manager", "Export complete", "Close", {open}},
        {"no guide, failed validation", R"(,"validationStatus":"Failed")", "Close", "Export finished with problems",
         "Close", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportWorld world;
        // The close box is no button with a caption to press, so its case rejects the dialog
        // instead.
        const std::function<void(QDialog&)> answer =
            c.button == QString::fromUtf8("×") ? std::function<void(QDialog&)>([](QDialog& dialog) { dialog.reject(); })
                                                : pressButton(c.button);
        // The second answer serves the guide and puts its mark into the same trace the file
        // manager writes to, which shows which of the two came first.
        world.dialogs.answers = {answer, [&world](QDialog& dialog) {
                                     world.opened.trace.append("guide");
                                     pressButton("Close")(dialog);
                                 }};
        const Json reply =
            Json::parse(R"({"outputPath":")" + packageFolder.path().toStdString() + "\"" + c.extra + "}");
        // The answer for the guide is taken out where no guide is expected, so that the list holds
        // just the answers the case needs.
        if (!c.trace.contains("guide")) world.dialogs.answers.pop_back();

        await(world.flow.showExportResultAsync(reply));

        ASSERT_FALSE(world.dialogs.seen.empty());
        EXPECT_EQ(world.dialogs.seen[0].title, c.title);
        EXPECT_EQ(world.dialogs.seen[0].text, ExportWords::exportResultText(reply).body);
        // The closing button reads "Next" when a guide is part of the reply and "Close" when not,
        // also if it is the other button that is pressed.
        EXPECT_EQ(world.dialogs.seen[0].buttons, QStringList({c.closeText, "Show in file manager"}));
        EXPECT_EQ(world.dialogs.seen[0].defaultButton, c.closeText);
        // The whole trace is compared, so something opened without being asked for fails as well.
        EXPECT_EQ(world.opened.trace, c.trace);
        EXPECT_EQ(world.host.statuses, QStringList{ExportFlow::exportedStatus(reply)});
    }
    EXPECT_EQ(ExportFlow::exportedStatus(Json::parse(R"({"outputPath":"P","validationStatus":"Passed"})")),
              "Exported to P (validation: Passed).");
    // A reply without a status leaves the place empty rather than making one up.
    EXPECT_EQ(ExportFlow::exportedStatus(Json::parse(R"({"outputPath":"P"})")), "Exported to P (validation: ).");
}

// Runs a whole export with the main window active. The progress window opens on top of it, and
// this must not count as the user being elsewhere.
TEST(MainWindowExport, NoFinishSoundWhileTheWindowIsInFront) {
    // The progress window over the window is the active one when the request ends.
    ExportRig rig(exportQuietChecks() + "\n" + exportFolderLine() + "\n" + exportReplyLine(R"({"outputPath":"/x/My_Gig"})"));
    ExportWorld& world = rig.world;
    world.host.owner.show();
    QApplication::setActiveWindow(&world.host.owner);
    // If the window could not be brought to the front, silence would mean nothing, so the test
    // stops here.
    ASSERT_TRUE(ExportFlow::windowInFront(&world.host.owner));
    world.dialogs.answers = {pressButton(QString::fromUtf8("Choose folder…")), pressButton("Export"), pressButton("Close")};
    world.dialogs.picks = {"/tmp/out"};

    await(world.flow.exportAsync());

    EXPECT_EQ(world.progress.shown, 1);
    // The user was looking at the app when the export ended, so no sound is needed.
    EXPECT_TRUE(world.played.files.isEmpty());
}

TEST(MainWindowExport, TheFinishSoundPlaysOnlyWhenTheWindowIsNotInFront) {
    struct Case {
        const char* name;
        const char* active;  // "window", "dialog" (a window the main window owns), "other", or none
        bool inFront;
    };
    const Case cases[] = {{"the window", "window", true},
                          {"a window it owns", "dialog", true},
                          {"another window", "other", false},
                          {"none of the app's", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportWorld world;
        // Its parent is the main window, which makes it a window the main window owns. `other` has
        // no parent and stands for a window that does not belong to it.
        QDialog owned(&world.host.owner);
        QWidget other;
        world.host.owner.show();
        owned.show();
        other.show();
        // A null pointer must not be turned into a std::string, so no active window is written as
        // an empty text, which matches none of the names below.
        const std::string active = c.active ? c.active : "";
        QApplication::setActiveWindow(active == "window"   ? &world.host.owner
                                      : active == "dialog" ? static_cast<QWidget*>(&owned)
                                      : active == "other"  ? &other
                                                           : nullptr);
        EXPECT_EQ(ExportFlow::windowInFront(&world.host.owner), c.inFront);

        // Called directly, so the one thing that differs between the cases is which window is
        // active.
        world.flow.exportFinishedNotification();

        // The list holds the completion sound exactly once, or nothing at all.
        EXPECT_EQ(world.played.files, c.inFront ? QStringList() : QStringList{shell::SoundPlayer::kCompletionSound});
    }
}

// Uses just the host and the scripted dialogs, as the notice needs neither an engine nor the
// export flow.
TEST(MainWindowExport, ANoticeLeavesItsTextInTheStatusLineAndShowsIt) {
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    QString statusWhileShown;
    scope.dialogs->answers = {[&](QDialog& dialog) {
        // Read while the notice is open: the text is to be in the status line before the user
        // closes the dialog, and the list of status lines below shows that it stays there
        // afterwards.
        statusWhileShown = host.statusText();
        pressButton("OK")(dialog);
    }};

    await(showNoticeAsync(host, "The sound was not taken out", "It is not there any more."));

    EXPECT_EQ(statusWhileShown, "It is not there any more.");
    EXPECT_EQ(host.statuses, QStringList{"It is not there any more."});
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "The sound was not taken out");
    EXPECT_EQ(scope.dialogs->seen[0].text, "It is not there any more.");
    EXPECT_EQ(scope.dialogs->seen[0].buttons, QStringList{"OK"});
}

}  // namespace main_window_export_test
}  // namespace plexa::views
