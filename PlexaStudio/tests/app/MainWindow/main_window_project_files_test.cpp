// The main window's project commands against the real engine: starting a new set, saving to the
// project's file or a new one, opening a project file (and its notice when the engine refuses),
// and the question before opening over unsaved work.
#include "Shell/crash_reporter.hpp"
#include "app/shared_engine_suite.hpp"
#include "Views/Common/customer_notices.hpp"
#include "engine/fake_engine.hpp"
#include "project_flow_kit.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace plexa::views {
namespace main_window_project_files_test {

using namespace project_flow_kit;

const QString kStartedText = QStringLiteral("New set started. Pick sounds from your sets to begin.");
// Save ends in this status when the set has no file and the picker gives no place, whether Save
// was chosen directly or through the question before opening. A cancelled Save As expects no
// status at all.
const QString kNotSavedToAFile = QStringLiteral(
    "Not saved to a file. Your set stays in Plexa Studio until you start a new one; choose Save Project As… to keep "
    "it in a file.");
// Starts with its own blank line because it is appended straight to the engine's message. That is
// why the message has to be trimmed first: a trailing line break in it would widen the gap.
const QString kUnchanged = QStringLiteral("\n\nThe project you were working on is still open, unchanged.");

// The tests reach the engine through real() and leave their set and project file behind in it, so
// a test that depends on either calls startAfresh() before building its rig.
class MainWindowProjectFiles : public SharedEngineSuite<MainWindowProjectFiles, ProjectFlowEngine> {};

// The trace of a save that goes through the picker. Here the status comes before "idle"; a Save
// into the project's own file reports them the other way round, so the two expectations can't
// share this list.
QStringList savedTrace(const QString& path) {
    return {"save picker", "busy: Saving project… | Please wait", "status: Saved " + path, "idle"};
}

// Each case pairs an answer to the question with what the save picker returns, and the trace after
// the question shows how far the command went. A new set starts on "Start new", or on "Save
// first…" once a file has been written.
TEST_F(MainWindowProjectFiles, NewProjectAsksFirstAndStartsOnlyWhenTold) {
    ProjectFlowEngine& engine = real();
    const QString kept = engine.projectPath(QStringLiteral("before-new.psproj"));
    // The edit window closes before the pages refresh, and the status is set while the window is
    // still busy. The whole list is compared, so a change in this order fails the test.
    QStringList started = {"busy: Starting a new set… | Please wait", "close edit window"};
    started += refreshTrace();
    started += QStringList{"status: " + kStartedText, "idle"};
    struct Case {
        const char* name;
        QString answer;
        // What the save picker returns: nullopt is a cancelled picker. In the cases whose trace
        // has no "save picker" entry the value goes unused.
        std::optional<QString> saveChoice;
        QStringList after;  // the trace after the question
    };
    // An empty answer is the dialog closed without a button, and it must act as Cancel. "Save
    // first…" with no file chosen stops after the picker: the set was not saved, so it must not be
    // cleared either.
    const Case cases[] = {
        {"cancel", "Cancel", std::nullopt, {}},
        {"closed", "", std::nullopt, {}},
        {"save first, no file chosen", QStringLiteral("Save first…"), std::nullopt, {"save picker"}},
        {"save first", QStringLiteral("Save first…"), kept, savedTrace(kept) + started},
        {"start new", "Start new", std::nullopt, started},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases replace the set, so each one begins from a fresh set and a new rig with
        // an empty trace.
        engine.startAfresh();
        ProjectFlowRig rig(engine.session.get());
        rig.dialogs->answers = {c.answer};
        rig.dialogs->saveChoices = {c.saveChoice};
        rig.run(Command::NewProject);

        EXPECT_EQ(rig.trace, QStringList{"dialog: Start a new set?"} + c.after);
        ASSERT_EQ(rig.dialogs->questions.size(), 1u);
        const SeenQuestion& asked = rig.dialogs->questions[0];
        EXPECT_EQ(asked.message, "Your new set is cleared: the sounds you placed and your Set Lists. The sets you "
                                 "imported stay under Sets. Save it to a file first if you want to come back to it.");
        EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Start new", QStringLiteral("Save first…")}));
        EXPECT_EQ(asked.defaultButton, QStringLiteral("Save first…"));
        // Every way out, the cancelled ones included, has to leave the flow free for the next
        // command.
        EXPECT_FALSE(rig.flow.isRunning());
    }
    // The copy saved first holds the set as it was; the new set has no file of its own.
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["name"], "");
}

// Adding to the user's own set, New Project starts no set: the question asks for a new project
// and says what of the adding is cleared.
TEST_F(MainWindowProjectFiles, NewProjectWhileAddingToMySetAsksForANewProject) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    // Set directly on the session, since the wording of the question depends on it alone here.
    engine.session->addingTo = QStringLiteral("LIVE_2024");
    ProjectFlowRig rig(engine.session.get());
    rig.dialogs->answers = {"Cancel"};
    rig.run(Command::NewProject);
    // Put back before the checks: a failing ASSERT returns from the test at once, and the name
    // left in the shared session would change the question in later tests.
    engine.session->addingTo.clear();
    EXPECT_EQ(rig.trace, QStringList{"dialog: Start a new project?"});
    ASSERT_EQ(rig.dialogs->questions.size(), 1u);
    EXPECT_EQ(rig.dialogs->questions[0].message,
              "What you add to your set LIVE_2024 is cleared: the sounds you placed and your Set Lists. The sets you "
              "imported stay under Sets. Save it to a file first if you want to come back to it.");
}

// One rig runs through the whole test. The trace is cleared between steps, but the questions and
// save pickers keep adding up, so the later indexes and counts include the earlier steps.
TEST_F(MainWindowProjectFiles, NewProjectOverASavedSetOnlyConfirmsAndTheTitleNamesTheFile) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    ProjectFlowRig rig(engine.session.get());
    QStringList titles;
    QObject::connect(&rig.flow, &ProjectFilesFlow::windowTitleChanged, [&titles](const QString& title) { titles << title; });
    const QString file = engine.projectPath(QStringLiteral("Winter Gig.psproj"));
    rig.dialogs->saveChoices = {file};
    rig.run(Command::SaveProjectAs);
    // The whole list is compared, so the save must announce the title exactly once, without the
    // .psproj ending.
    EXPECT_EQ(titles, QStringList{QString::fromUtf8("Winter Gig — Plexa Studio")});
    // The shorter question below depends on this state, so the test stops here if the save left
    // the set marked as changed.
    ASSERT_EQ(engine.call(QStringLiteral("plexa.project_file"))["unsavedChanges"], false);

    // Saved and unchanged since (as after a restart): nothing to save, the question only confirms.
    rig.trace.clear();
    // Answers are used up in order: "Cancel" goes to the New Project on the next line, "Start new"
    // to the second one further down.
    rig.dialogs->answers = {"Cancel", "Start new"};
    rig.run(Command::NewProject);
    ASSERT_EQ(rig.dialogs->questions.size(), 1u);
    EXPECT_EQ(rig.dialogs->questions[0].message, ProjectFilesFlow::newProjectSavedText("Winter Gig.psproj"));
    EXPECT_EQ(rig.dialogs->questions[0].buttons, (QStringList{"Cancel", "Start new"}));
    EXPECT_EQ(rig.dialogs->questions[0].defaultButton, "Start new");
    EXPECT_EQ(rig.trace, QStringList{"dialog: Start a new set?"});
    // After Cancel the engine still has the project open under its file name; the second run,
    // answered "Start new", is the one that empties it.
    EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["name"], "Winter Gig.psproj");
    rig.run(Command::NewProject);
    EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["name"], "");
    EXPECT_EQ(titles.last(), "Plexa Studio");
    // Still the one picker from Save As at the top: starting new over a saved set offers no save.
    EXPECT_TRUE(rig.dialogs->savePickers.size() == 1u);

    // A change since the save asks as before, saving first the default.
    engine.renameFirstSetList(QStringLiteral("Changed list"));
    rig.dialogs->answers = {"Cancel"};
    rig.run(Command::NewProject);
    // Two questions came from the confirmations above, so the one about the changed set is the
    // third, at index 2.
    ASSERT_EQ(rig.dialogs->questions.size(), 3u);
    EXPECT_EQ(rig.dialogs->questions[2].defaultButton, QStringLiteral("Save first…"));
    // The file open is told apart from its neighbours: a backup copy beside the project is named
    // with its ending.
    EXPECT_EQ(ProjectFilesFlow::windowTitleFor(""), "Plexa Studio");
    // The second argument marks unsaved changes with a star in front. The folder and the .psproj
    // ending are dropped: "/home/me/Gig.psproj" gives "*Gig".
    EXPECT_EQ(ProjectFilesFlow::windowTitleFor("/home/me/Gig.psproj", true), QString::fromUtf8("*Gig — Plexa Studio"));
    // The project's ending is recognised in capitals too.
    EXPECT_EQ(ProjectFilesFlow::windowTitleFor("/home/me/Gig.PSPROJ"), QString::fromUtf8("Gig — Plexa Studio"));
    EXPECT_EQ(ProjectFilesFlow::windowTitleFor("/home/me/Gig.bak"), QString::fromUtf8("Gig.bak — Plexa Studio"));
    // What counts is the ending at the very end of the name: in "Gig.psproj.bak" that is .bak, so
    // the name is shown whole and can't be taken for the project itself.
    EXPECT_EQ(ProjectFilesFlow::windowTitleFor("/home/me/Gig.psproj.bak"), QString::fromUtf8("Gig.psproj.bak — Plexa Studio"));
    // With no file the star goes before the program's name, so unsaved work still shows.
    EXPECT_EQ(ProjectFilesFlow::windowTitleFor("", true), "*Plexa Studio");
}

// Covers the two halves of saving: Save As settles the file, and the Save after it writes to that
// file without a picker.
TEST_F(MainWindowProjectFiles, SaveAsWritesTheChosenFileAndSaveGoesThereWithoutAsking) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    ProjectFlowRig rig(engine.session.get());
    // Chosen without an ending on purpose: "gig" is written as "gig.psproj", and the status must
    // name the file written, not the name typed.
    const QString chosen = engine.projectPath(QStringLiteral("gig"));
    const QString written = chosen + QStringLiteral(".psproj");
    rig.dialogs->saveChoices = {chosen};
    rig.run(Command::SaveProjectAs);
    EXPECT_EQ(rig.trace, savedTrace(written));
    ASSERT_EQ(rig.dialogs->savePickers.size(), 1u);
    EXPECT_EQ(rig.dialogs->savePickers[0].title, "Save the project as");
    // The name proposed while the set has no file of its own.
    EXPECT_EQ(rig.dialogs->savePickers[0].suggestedName, "My Plexa.psproj");
    EXPECT_EQ(rig.dialogs->savePickers[0].filter, "Plexa Studio project (*.psproj)");
    EXPECT_TRUE(QFileInfo::exists(written));

    rig.trace.clear();
    // Removes what Save As wrote, so that the file found at the end can only come from Save.
    // Without this the last check would pass even if Save wrote nothing.
    QFile::remove(written);
    rig.run(Command::SaveProject);
    EXPECT_EQ(rig.trace, (QStringList{"busy: Saving project… | Please wait", "idle", "status: Saved " + written}));
    // The count stays at one, which shows that Save took the known file and opened no second
    // picker.
    EXPECT_EQ(rig.dialogs->savePickers.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(written));

    // With a project open, Save As proposes that project's name.
    rig.dialogs->saveChoices = {std::nullopt};
    rig.run(Command::SaveProjectAs);
    ASSERT_EQ(rig.dialogs->savePickers.size(), 2u);
    // The proposal carries the ending the file was given on saving, although "gig" was typed.
    EXPECT_EQ(rig.dialogs->savePickers[1].suggestedName, "gig.psproj");
}

// Two kinds of ending without a save: no usable place, which is passed over in silence, and a
// place the engine refuses, which is reported in the status and in a dialog.
TEST_F(MainWindowProjectFiles, SaveAsEndsQuietlyWithoutAPlaceAndShowsTheEnginesRefusal) {
    ProjectFlowEngine& engine = real();
    const QString folderOnly = engine.projectPath(QString());  // ends with a slash: no file name
    const QString refusal = QStringLiteral("Choose a file name for the project, not only a folder.");
    struct Case {
        const char* name;
        std::optional<QString> choice;
        QStringList after;
    };
    // A name of spaces counts as a cancelled picker: the trace stops there and the window never
    // turns busy. The folder does reach the engine, so "busy" and "idle" come before its refusal.
    const Case cases[] = {
        {"cancelled", std::nullopt, {}},
        {"only spaces", QStringLiteral("   "), {}},
        {"refused", folderOnly,
         {"busy: Saving project… | Please wait", "idle", "status: " + refusal, "dialog: The project was not saved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.startAfresh();
        ProjectFlowRig rig(engine.session.get());
        rig.dialogs->saveChoices = {c.choice};
        // A case with a longer trace is the refused one, the only one that shows a dialog and
        // needs an answer for it.
        if (!c.after.isEmpty()) rig.dialogs->answers = {"OK"};
        rig.run(Command::SaveProjectAs);
        EXPECT_EQ(rig.trace, QStringList{"save picker"} + c.after);
        if (!c.after.isEmpty()) {
            ASSERT_EQ(rig.dialogs->questions.size(), 1u);
            // The dialog repeats the engine's sentence word for word, the same text the status
            // holds.
            EXPECT_EQ(rig.dialogs->questions[0].message, refusal);
            EXPECT_EQ(rig.dialogs->questions[0].buttons, QStringList{"OK"});
        }
    }
}

// A name the picker gives with another ending takes the project's ending in the engine, and the
// window says the name it became: a project standing at that name was never asked about, so it
// stays as it was and the window says why.
TEST_F(MainWindowProjectFiles, SaveAsUnderAnotherEndingLeavesTheProjectStandingAtItsNameAlone) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    ProjectFlowRig rig(engine.session.get());
    // An empty name gives the project folder itself. It is made here because the test writes a
    // file into it before any save, and QFile creates no folders.
    QDir().mkpath(engine.projectPath(QString()));
    const QString other = engine.projectPath(QStringLiteral("gig.psproj"));
    QFile standing(other);
    ASSERT_TRUE(standing.open(QIODevice::WriteOnly));
    // Content that is no project, so any write by the engine would show when the file is read back
    // below.
    standing.write("the newer project");
    standing.close();
    const QString refusal = QStringLiteral(
        "A project file's name ends in .psproj, so the name you chose takes that ending in place of its own. A file of "
        "that name is already in this folder, so the project was not saved over it. Choose another name, or choose "
        "that file itself to replace it, then save again.");
    // "gig.txt" turns into "gig.psproj", the file just written. The picker was given the .txt
    // name, so nobody has agreed to replace the .psproj one.
    rig.dialogs->saveChoices = {engine.projectPath(QStringLiteral("gig.txt"))};
    rig.dialogs->answers = {"OK"};
    rig.run(Command::SaveProjectAs);
    EXPECT_EQ(rig.trace, (QStringList{"save picker", "busy: Saving project… | Please wait", "idle", "status: " + refusal,
                                      "dialog: The project was not saved"}));
    ASSERT_TRUE(standing.open(QIODevice::ReadOnly));
    EXPECT_EQ(standing.readAll(), QByteArray("the newer project"));
    // The refused save must not fall back to the name as typed either.
    EXPECT_FALSE(QFileInfo::exists(engine.projectPath(QStringLiteral("gig.txt"))));

    // A free name with another ending is saved under the project's ending, and the status says so.
    const QString second = engine.projectPath(QStringLiteral("gig2.psproj"));
    rig.trace.clear();
    rig.dialogs->saveChoices = {engine.projectPath(QStringLiteral("gig2.txt"))};
    rig.run(Command::SaveProjectAs);
    // The trace is checked in pieces up to the status. value(2) gives an empty string when the
    // trace is too short, so a missing status fails the comparison instead of stopping the
    // program.
    EXPECT_EQ(rig.trace.mid(0, 2), (QStringList{"save picker", "busy: Saving project… | Please wait"}));
    EXPECT_EQ(rig.trace.value(2), "status: Saved " + second +
                                      QStringLiteral(". A project file's name ends in .psproj, so \u201Cgig2.txt\u201D "
                                                     "is saved as \u201Cgig2.psproj\u201D."));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(engine.projectPath(QStringLiteral("gig2.txt"))));
}

// Save on a set without a file first tries the save, then asks for a place. Unlike Save As, a
// cancelled picker here gets a status, so the user learns that no file was written.
TEST_F(MainWindowProjectFiles, SaveWithoutAFileAsksWhereAndSaysSoWhenNoPlaceIsChosen) {
    ProjectFlowEngine& engine = real();
    const QString chosen = engine.projectPath(QStringLiteral("first-save.psproj"));
    struct Case {
        const char* name;
        std::optional<QString> choice;
        QStringList after;
    };
    // mid(1) drops the leading "save picker" of savedTrace, because the shared start of the trace
    // below already holds it.
    const Case cases[] = {
        {"cancelled", std::nullopt, {"status: " + kNotSavedToAFile}},
        {"chosen", chosen, savedTrace(chosen).mid(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.startAfresh();
        ProjectFlowRig rig(engine.session.get());
        rig.dialogs->saveChoices = {c.choice};
        rig.run(Command::SaveProject);
        // "busy" and "idle" stand before the picker: the first attempt has ended before the user
        // is asked. With a place chosen, a second "busy" follows for the real save.
        EXPECT_EQ(rig.trace, QStringList({"busy: Saving project… | Please wait", "idle", "save picker"}) + c.after);
    }
    EXPECT_TRUE(QFileInfo::exists(chosen));
}

TEST_F(MainWindowProjectFiles, OpenGoesStraightToThePickerWithoutUnsavedWorkAndRefreshesAfter) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    engine.renameFirstSetList(QStringLiteral("Opened list"));
    const QString file = engine.projectPath(QStringLiteral("to-open.psproj"));
    // Saved through the engine directly, so no window takes part in preparing the file.
    engine.call(QStringLiteral("plexa.save_as"), JsonArgs::of("path", file));
    engine.startAfresh();
    // Open skips its question only when nothing is unsaved. The assert separates a wrong starting
    // state from a wrong flow.
    ASSERT_EQ(engine.call(QStringLiteral("plexa.project_file"))["unsavedChanges"], false);

    ProjectFlowRig rig(engine.session.get());
    // The first Open gets a cancelled picker, the second gets the file.
    rig.dialogs->openChoices = {std::nullopt, file};
    rig.run(Command::OpenProject);
    // A cancelled picker leaves no other entry: nothing turns busy, closes or refreshes.
    EXPECT_EQ(rig.trace, QStringList{"open picker"});

    rig.trace.clear();
    rig.run(Command::OpenProject);
    // The busy text shows the bare file name rather than the path. The edit window closes before
    // the refresh, as it does for a new set.
    QStringList expected = {"open picker", "busy: Opening project… | to-open.psproj", "close edit window"};
    expected += refreshTrace();
    expected += QStringList{"status: Opened to-open.psproj", "idle"};
    EXPECT_EQ(rig.trace, expected);
    ASSERT_EQ(rig.dialogs->openPickers.size(), 2u);
    EXPECT_EQ(rig.dialogs->openPickers[1].title, "Open a Plexa Studio project");
    EXPECT_EQ(rig.dialogs->openPickers[1].filter, "Plexa Studio project (*.psproj)");
    // Holds for both runs: with no unsaved work neither of them asked anything.
    EXPECT_TRUE(rig.dialogs->questions.empty());
    EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["name"], "to-open.psproj");
}

TEST_F(MainWindowProjectFiles, TheTitleNamesTheFileOpenAndUndoAfterSaveAsKeepsSavingThere) {
    ProjectFlowEngine& engine = real();
    engine.startAfresh();
    engine.renameFirstSetList(QStringLiteral("Gig list"));
    const QString project = engine.projectPath(QStringLiteral("Gig.psproj"));
    const QString backup = engine.projectPath(QStringLiteral("Gig.bak"));
    engine.call(QStringLiteral("plexa.save_as"), JsonArgs::of("path", project));
    // QFile::copy does not overwrite and returns false when the target exists, so the backup must
    // not be there yet.
    ASSERT_TRUE(QFile::copy(project, backup));
    // Leaves nothing unsaved, so opening the backup goes straight to the picker with no answer to
    // script.
    engine.startAfresh();

    ProjectFlowRig rig(engine.session.get());
    QStringList titles;
    QObject::connect(&rig.flow, &ProjectFilesFlow::windowTitleChanged, [&titles](const QString& title) { titles << title; });
    rig.dialogs->openChoices = {backup};
    rig.run(Command::OpenProject);
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last(), QString::fromUtf8("Gig.bak — Plexa Studio"));
    // Opened, the backup's own history starts: there is nothing from before it to take back.
    EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["nextUndo"], Json());

    // Gives the new history one step, which is the one Undo takes back further down.
    engine.renameFirstSetList(QStringLiteral("Tonight"));
    const QString copy = engine.projectPath(QStringLiteral("Gig Tonight.psproj"));
    rig.dialogs->saveChoices = {copy};
    rig.run(Command::SaveProjectAs);
    EXPECT_EQ(titles.last(), QString::fromUtf8("Gig Tonight — Plexa Studio"));
    // Read after Save As and before the undo, to be compared at the end. The file is closed again
    // when the lambda returns.
    const QByteArray backupBytes = [&] {
        QFile file(backup);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // Ctrl+Z takes back the rename; the file stays the one the title names, and Save writes it.
    rig.run(Command::Undo);
    EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["name"], "Gig Tonight.psproj");
    // Undo changes the set but not its file. The set now differs from what "Gig Tonight.psproj"
    // holds, so the title keeps the name and gains the star.
    EXPECT_EQ(titles.last(), QString::fromUtf8("*Gig Tonight — Plexa Studio"));
    rig.trace.clear();
    rig.run(Command::SaveProject);
    // Save writes to the copy without a picker. Had the undo brought back the earlier file as
    // well, this path would be the backup's.
    EXPECT_EQ(rig.trace, (QStringList{"busy: Saving project… | Please wait", "idle", "status: Saved " + copy}));
    EXPECT_EQ(titles.last(), QString::fromUtf8("Gig Tonight — Plexa Studio"));
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), backupBytes) << "the backup was saved over";
}

TEST_F(MainWindowProjectFiles, OpenRefusedShowsTheNoticeAndKeepsTheProjectInUse) {
    ProjectFlowEngine& engine = real();
    const QString notAProject = engine.projectPath(QStringLiteral("notes.psproj"));
    {
        // The inner block closes the file, so its text is on disk before the engine tries to open
        // it.
        QFile text(notAProject);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("These are my notes, not a project.");
    }
    const QString missing = engine.projectPath(QStringLiteral("gone.psproj"));
    struct Case {
        const char* name;
        QString path;
        QString messageStart;
    };
    // Only the start is compared, because the engine adds its own detail after "not a Plexa Studio
    // project: ". The file name in front tells the user which file is meant.
    const Case cases[] = {
        {"not a project", notAProject, "notes.psproj: That file is not a Plexa Studio project: "},
        {"missing", missing, "gone.psproj: The project file could not be found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.startAfresh();
        const QString kept = engine.projectPath(QStringLiteral("in-use.psproj"));
        // Saving the set first does two things: nothing is unsaved, so Open shows no question
        // before the picker, and the engine has a project name to check after the refusal.
        engine.call(QStringLiteral("plexa.save_as"), JsonArgs::of("path", kept));
        ProjectFlowRig rig(engine.session.get());
        rig.dialogs->openChoices = {c.path};
        rig.dialogs->answers = {"OK"};
        rig.run(Command::OpenProject);

        ASSERT_EQ(rig.dialogs->questions.size(), 1u);
        const SeenQuestion& notice = rig.dialogs->questions[0];
        EXPECT_EQ(notice.title, "The project could not be opened");
        EXPECT_TRUE(notice.message.startsWith(c.messageStart)) << notice.message.toStdString();
        EXPECT_TRUE(notice.message.endsWith(kUnchanged)) << notice.message.toStdString();
        EXPECT_EQ(notice.buttons, QStringList{"OK"});
        const QString fileName = QFileInfo(c.path).fileName();
        // The window is idle before the notice appears, and the status holds the same text as the
        // dialog.
        EXPECT_EQ(rig.trace, (QStringList{"open picker", "busy: Opening project… | " + fileName, "idle",
                                          "status: " + notice.message, "dialog: The project could not be opened"}));
        // The refusal must leave the project in use open in the engine too, as the notice
        // promises.
        EXPECT_EQ(engine.call(QStringLiteral("plexa.project_file"))["name"], "in-use.psproj");
    }
}

TEST_F(MainWindowProjectFiles, OpeningOverUnsavedWorkAsksWithSavingAsTheDefault) {
    ProjectFlowEngine& engine = real();
    const QString named = engine.projectPath(QStringLiteral("mine.psproj"));
    const QString opening =
        QStringLiteral("Opening another project replaces it. Save it first if you want to come back to it.");
    struct Case {
        const char* name;
        // Decides both the sentence and the save button: with a file the question names it and
        // offers "Save", without one it offers "Save first…".
        bool hasFile;
        QString answer;
        QStringList after;  // the trace after the question
    };
    // "Return" stands for the Enter key and must act as the default button, so the set is saved
    // into mine.psproj and the open picker follows. When saving first finds no place, the trace
    // ends without an open picker: the unsaved set must not be replaced.
    const Case cases[] = {
        {"cancel", true, "Cancel", {}},
        {"closed", false, "", {}},
        {"open without saving", false, "Open without saving", {"open picker"}},
        {"enter saves into the file", true, "Return",
         {"busy: Saving project… | Please wait", "idle", "status: Saved " + named, "open picker"}},
        {"save first, no place chosen", false, QStringLiteral("Save first…"),
         {"busy: Saving project… | Please wait", "idle", "save picker", "status: " + kNotSavedToAFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.startAfresh();
        // The save has to come before the rename. The other way round the rename would be in the
        // file and nothing would be unsaved.
        if (c.hasFile) engine.call(QStringLiteral("plexa.save_as"), JsonArgs::of("path", named));
        engine.renameFirstSetList(QStringLiteral("Unsaved"));
        ASSERT_EQ(engine.call(QStringLiteral("plexa.project_file"))["unsavedChanges"], true);
        ProjectFlowRig rig(engine.session.get());
        rig.dialogs->answers = {c.answer};
        rig.run(Command::OpenProject);  // every picker is cancelled: nothing is opened

        EXPECT_EQ(rig.trace, QStringList{"dialog: Save your changes first?"} + c.after);
        ASSERT_EQ(rig.dialogs->questions.size(), 1u);
        const SeenQuestion& asked = rig.dialogs->questions[0];
        const QString save = c.hasFile ? QStringLiteral("Save") : QStringLiteral("Save first…");
        EXPECT_EQ(asked.message, c.hasFile ? "Your set has changes that are not saved in mine.psproj. " + opening
                                           : "Your set is not saved in a project file. " + opening);
        EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Open without saving", save}));
        EXPECT_EQ(asked.defaultButton, save);
    }
}

// The engine's part of each command succeeds and the failure is added to the refresh after it. The
// user must still get a message that belongs to the command, not a success.
TEST_F(MainWindowProjectFiles, AFailedRefreshAfterNewOrOpenIsReportedAsTheCommandsFailure) {
    ProjectFlowEngine& engine = real();
    const QString file = engine.projectPath(QStringLiteral("refresh.psproj"));
    engine.startAfresh();
    // With the set saved, Open goes straight to its picker, so the one scripted answer is left for
    // the failure notice.
    engine.call(QStringLiteral("plexa.save_as"), JsonArgs::of("path", file));
    const QString broken = QStringLiteral("The Programs could not be listed.");
    struct Case {
        Command command;
        QString answer;
        QString status;
    };
    // New Project puts its own name before the message. Open uses the full notice text with the
    // file name, the same as for a file the engine refuses.
    const Case cases[] = {
        {Command::NewProject, "Start new", "New project: " + broken},
        {Command::OpenProject, "OK", CustomerNotices::projectNotOpenedText("refresh.psproj", broken)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        ProjectFlowRig rig(engine.session.get());
        // Work added to the signal's FlowWork is awaited with the refresh, which is how a page's
        // failure gets back to the command.
        QObject::connect(&rig.flow, &ProjectFilesFlow::newSetListsReloadRequested, [broken](FlowWork* work) {
            // The text is passed as a parameter and not captured: a coroutine keeps its parameters
            // in its own frame, but the lambda is a temporary that is gone once the statement
            // ends. The unreachable co_return makes this a coroutine, so the exception is raised
            // inside the task and not while the task is being added.
            work->add([](QString message) -> QCoro::Task<> {
                throw std::runtime_error(message.toStdString());
                co_return;
            }(broken));
        });
        rig.dialogs->answers = {c.answer};
        rig.dialogs->openChoices = {file};
        rig.run(c.command);
        EXPECT_TRUE(rig.trace.contains("status: " + c.status)) << rig.trace.join(" / ").toStdString();
        EXPECT_FALSE(rig.trace.contains("reload Set Lists page"));
        // The failure must also take the busy overlay away, or the window would stay blocked.
        EXPECT_FALSE(rig.host.isBusy());
    }
}

TEST_F(MainWindowProjectFiles, OpeningWhenTheEngineCannotSayTheFileStateAsksAsForUnsavedWork) {
    QTemporaryDir dataHome;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Points the data folder at a temporary one before the session starts, so the log read below
    // holds entries from this test.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    {
        // The scripted engine reads and then exits with code 3, so the question about the file's
        // state gets an error in place of an answer. The inner block ends the session before the
        // variable is put back.
        engine::testing::FakeEngine fake(QStringLiteral("read\nexit 3"));
        EngineSession session(std::move(fake.client));
        ProjectFlowRig rig(&session);
        rig.dialogs->answers = {"Cancel"};
        rig.run(Command::OpenProject);

        EXPECT_EQ(rig.trace, QStringList{"dialog: Save your changes first?"});
        ASSERT_EQ(rig.dialogs->questions.size(), 1u);
        // With no answer there is no file name to show, so the question uses the wording for a set
        // without a file. Asking once too often is the side that loses no work.
        EXPECT_EQ(rig.dialogs->questions[0].message,
                  "Your set is not saved in a project file. Opening another project replaces it. Save it first if "
                  "you want to come back to it.");
        EXPECT_EQ(rig.dialogs->questions[0].defaultButton, QStringLiteral("Save first…"));
        QFile log(shell::CrashReporter::logPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The user sees only the question; the failure behind it is kept in the log under this
        // name.
        EXPECT_TRUE(log.readAll().contains("] ProjectFileStatus\n"));
    }
    qputenv("XDG_DATA_HOME", previous);
}

TEST_F(MainWindowProjectFiles, SoundsTakenOutReloadOnlyTheBrowsePagesAndSayAFailureAlone) {
    ProjectFlowEngine& engine = real();
    ProjectFlowRig rig(engine.session.get());
    // Awaited directly, as it is not one of the commands the rig runs. On success it shows neither
    // a busy overlay nor a status.
    await(rig.flow.builderSoundsTakenOutAsync());
    EXPECT_EQ(rig.trace, QStringList{"reload browse pages of the new set"});

    rig.trace.clear();
    QObject::connect(&rig.flow, &ProjectFilesFlow::newSetListsReloadRequested, [](FlowWork* work) {
        // No captures here, so the task does not depend on the lambda after the statement has
        // ended.
        work->add([]() -> QCoro::Task<> {
            throw std::runtime_error("Programs: the engine stopped.");
            co_return;
        }());
    });
    await(rig.flow.builderSoundsTakenOutAsync());
    // The reload is still recorded first. The failure then stands alone in the status, with no
    // command name in front and no dialog.
    EXPECT_EQ(rig.trace, (QStringList{"reload browse pages of the new set", "status: Programs: the engine stopped."}));
}

TEST(CustomerNotices, ProjectNotOpenedTextTrimsTheMessage) {
    // Spaces and line breaks go from both ends of the message, so exactly one blank line separates
    // it from the closing sentence.
    EXPECT_EQ(CustomerNotices::projectNotOpenedText("a.psproj", "  The project file could not be found. \n"),
              "a.psproj: The project file could not be found." + kUnchanged);
}

}  // namespace main_window_project_files_test
}  // namespace plexa::views
