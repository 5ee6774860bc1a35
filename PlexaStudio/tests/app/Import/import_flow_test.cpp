// Importing sets: the import command against the real engine (a set folder, a bare .PCG, a
// folder of two sets) with the busy overlay fed by the engine's own progress file and the
// which-keyboard question answered each way; the engine's refusals and failures in the user's
// words (a scripted stand-in engine for the failures the real one does not give on demand); the
// one-time notice about a source that holds several sets; and the texts built from replies.
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/shell_messages.hpp"
#include "Shell/window_placement.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"

#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

namespace plexa::views {
namespace import_flow_test {

using engine::Json;
using engine::OperationProgress;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;
using quorvex::testkit::PcgModel;

// The text for failures whose own message would tell the user nothing: an internal error, an empty
// message, an answer that is not JSON and a success with an empty result. It is written out here
// and not taken from the flow, so new wording has to be changed in both places. fromUtf8 keeps the
// arrow and the ellipsis intact.
const QString kGeneral = QString::fromUtf8(
    "Something went wrong while Plexa Studio was reading this set, so it was not imported. Close Plexa Studio, open it "
    "again and import the set once more. If this keeps happening, choose Help ▸ Send Diagnostics to Support… so we can "
    "see what happened.");
// Expected when the engine process ends after it has read the request and before it has answered.
const QString kStopped = QString::fromUtf8(
    "Plexa Studio stopped while reading this set, so it was not imported. Close Plexa Studio, open it again and import "
    "the set once more. If this keeps happening, choose Help ▸ Send Diagnostics to Support… so we can see what "
    "happened.");
// Expected for the error type EngineTimeout. The engine's message, "late" in the case below, is
// not shown.
const QString kTooLong = QString::fromUtf8(
    "Reading this set took too long, so it was not imported. Choose the set's own folder, the one that holds its .PCG "
    "file, not a whole drive or your Documents folder, and import it again. If this keeps happening, choose Help ▸ "
    "Send Diagnostics to Support… so we can see what happened.");
// Expected when the picker returns a place such as an smb address. It is refused before the
// overlay shows, so the import never begins.
const QString kNotLocal = QStringLiteral(
    "Plexa Studio could not use that place: it is not a folder on this computer. Choose the folder that holds the "
    "set's .PCG file.");

// What the window does for a chosen keyboard: its own line in the status, before the refresh.
QCoro::Task<> importTestKeyboardSet(StandInHost& host, QString label) {
    // The line goes into the host's list of statuses, where its position against the later lines
    // shows when the keyboard was set. The label is taken by value because a coroutine may outlive
    // its caller's arguments; the host is a reference and has to outlive the task.
    host.setStatusText("Building for " + label);
    co_return;
}

QCoro::Task<> importTestKeyboardRefused() {
    throw std::runtime_error("The builder could not take the keyboard.");
    // Never reached, yet it must stay: co_return is what makes this function a coroutine. Without
    // it the exception would leave the call itself, inside the signal handler, instead of being
    // kept in the task and coming out where the flow waits for it.
    co_return;
}

// The window's side of one import: the host, both flows and the signals the window follows.
struct ImportRig {
    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse. Both flows keep to this host, the import flow needs the sets flow, and the spies
    // need the flow they watch.
    StandInHost host;
    ImportedSetsFlow sets{host};
    ImportFlow flow{host, sets};
    ScriptedFlowDialogsScope scope;
    // Refers to what the scope holds, so it has to be declared after it. Tests queue button
    // presses in `answers` and picker results in `picks`, then read the dialogs that were shown
    // from `seen`.
    flow_test_support::ScriptedFlowDialogs& dialogs = *scope.dialogs;
    // The spies record from their construction on, so the counts cover everything a test does with
    // the rig. Where a test demands exactly 0 or 1, an extra signal fails it just as a lost one
    // would.
    QSignalSpy progress{&flow, &ImportFlow::busyProgress};
    QSignalSpy chosen{&flow, &ImportFlow::keyboardChosen};
    QSignalSpy listed{&sets, &ImportedSetsFlow::packagesChanged};
    QSignalSpy sources{&sets, &ImportedSetsFlow::browseSourcesChanged};
    QSignalSpy start{&sets, &ImportedSetsFlow::startPageRefreshRequested};
    QSignalSpy pages{&sets, &ImportedSetsFlow::librariesChanged};

    // The session is put in after both flows have been built, so a flow has to ask the host for it
    // when a command runs and not keep it from its constructor. The pointer does not own the
    // session, which must outlive the rig.
    explicit ImportRig(engine::EngineSession* session) { host.sessionPointer = session; }

    // Looks for the whole name as the sets flow lists it, so a second save counts under its longer
    // name, such as "TWINSAVE in Stick". Asking by name also keeps a test independent of other
    // sets the shared engine may already hold.
    bool listsSet(const QString& name) const {
        const auto& rows = sets.packages();
        return std::any_of(rows.begin(), rows.end(), [&](const engine::PackageRow& row) { return row.name == name; });
    }
    // The overlay showed the chosen name first, then at least one snapshot of the engine's progress.
    void expectOverlayFedByProgress(const QString& shownName) const {
        // Guards front() and back(), which are undefined on an empty list. Inside a helper, ASSERT
        // leaves only the helper, so the calling test goes on with its own checks after a failure
        // here.
        ASSERT_GE(host.busyShown.size(), 2u);
        EXPECT_EQ(host.busyShown.front(), std::make_pair(QString::fromUtf8("Loading the set…"), shownName));
        const auto& last = host.busyShown.back();
        // A title other than the opening one shows that a snapshot of the engine's progress
        // reached the overlay. The exact phase depends on timing with a real engine, so it is not
        // compared.
        EXPECT_NE(last.first, QString::fromUtf8("Loading the set…"));
        EXPECT_FALSE(last.first.isEmpty());
        // Matches the start of the line only, because a file name may follow the percentage, as in
        // "42%  PIANO_C2.KSF".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,3}%")).match(last.second).hasMatch())
            << last.second.toStdString();
        ASSERT_GE(progress.count(), 2);
        EXPECT_EQ(progress.front().at(0).toInt(), 0);
        // Exactly one hide for the whole import: none would leave the window blocked, and a second
        // would mean that two paths both end the overlay.
        EXPECT_EQ(host.hides, 1);
        EXPECT_FALSE(host.busy);
    }
};

class ImportFlowTest : public flow_test_support::SharedEngineSuite<ImportFlow> {};

TEST_F(ImportFlowTest, SetFolderImportsUnderTheProgressOverlayAndNotNowLeavesTheKeyboard) {
    RealFlowEngine& engine = real();
    const QString folder = engine.setFolder("LIVE", PcgModel::Nautilus, "one");
    ImportRig rig(engine.session.get());
    // One answer is used for each dialog, in the order they open: the choice of folder or file,
    // the keyboard question, then the engine's note. A dialog more or less would shift the
    // answers, which the size check after the import catches before the entries are read.
    rig.dialogs.answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton(QStringLiteral("Not now")),
                           pressButton("OK")};
    rig.dialogs.picks = {folder + "/"};  // a trailing slash still names the folder

    await(rig.flow.importAsync());

    ASSERT_EQ(rig.dialogs.seen.size(), 3u);
    const auto& ask = rig.dialogs.seen[0];
    EXPECT_EQ(ask.title, "Import a set");
    EXPECT_EQ(ask.text, "Choose your set's .PCG file or its folder.");
    EXPECT_EQ(ask.buttons, QStringList({"Cancel", QString::fromUtf8("Choose a folder…"), QString::fromUtf8("Choose a .PCG file…")}));
    EXPECT_EQ(ask.defaultButton, QString::fromUtf8("Choose a .PCG file…"));
    EXPECT_EQ(rig.dialogs.pickerTitles, QStringList{"Choose the folder holding the set"});
    rig.expectOverlayFedByProgress(QStringLiteral("LIVE"));

    const auto& question = rig.dialogs.seen[1];
    EXPECT_EQ(question.title, "Building for");
    EXPECT_TRUE(question.text.contains("NAUTILUS")) << question.text.toStdString();
    EXPECT_EQ(question.buttons, QStringList({"Not now", QString::fromUtf8("No, choose…"), "Yes"}));
    EXPECT_EQ(question.defaultButton, "Yes") << "Enter takes the keyboard the set was made for";
    // "Not now" must send no signal at all, so the window keeps the keyboard it had.
    EXPECT_EQ(rig.chosen.count(), 0);
    // The engine's note on the set comes last, after the summary.
    EXPECT_EQ(rig.dialogs.seen[2].title, "About this set");
    EXPECT_FALSE(rig.dialogs.seen[2].text.isEmpty());

    EXPECT_TRUE(rig.listsSet("LIVE"));
    // The count of sets is shown only in passing. The summary overwrites it, so this line is
    // looked for among all statuses and the summary is compared as the current one.
    EXPECT_TRUE(rig.host.statuses.contains(shell::ShellMessages::setsImported(static_cast<qint64>(rig.sets.packages().size()))));
    EXPECT_EQ(rig.host.statusText(),
              QString::fromUtf8("Imported 'LIVE' — PCG 1, KSC 1, KMP 1, KSF 2. Recorded in audit log."));
    EXPECT_GE(rig.listed.count(), 1);
    EXPECT_GE(rig.sources.count(), 1);
    EXPECT_GE(rig.start.count(), 1);
    // The refresh of the pages is wanted once per import, while the other signals are only
    // required to have come at least once.
    EXPECT_EQ(rig.pages.count(), 1);
    EXPECT_FALSE(rig.flow.isImporting());
    // The next import's pickers open in the folder chosen, not in the folder above it.
    EXPECT_EQ(shell::LastFolder::startFolder(shell::FolderKind::Sets), folder);
}

TEST_F(ImportFlowTest, BarePcgFileAndYesForADuderuSetPicksOneOfItsKeyboards) {
    RealFlowEngine& engine = real();
    // The file stands alone in its folder, without samples beside it, which is why the summary
    // further down counts 1 PCG and 0 of everything else.
    const std::filesystem::path bare = engine.setsFolder("SOLO") / "SOLO.PCG";
    {
        const std::string bytes = flow_test_support::flowTestPcg(PcgModel::Duderu, {"Organ", "Bass"});
        // The stream is a temporary that closes at the end of this statement, so all bytes are on
        // disk before the engine opens the file. Binary mode keeps the content from being altered
        // on platforms that translate line ends.
        std::ofstream(bare, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ImportRig rig(engine.session.get());
    QStringList pickerRows;
    bool okStartedDisabled = false;
    bool okEnabledBySelection = false;
    rig.dialogs.answers = {
        pressButton(QString::fromUtf8("Choose a .PCG file…")), pressButton("Yes"), [&](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("KeyboardPickerList");
            auto* ok = dialog.findChild<QPushButton*>("plexa.primaryButton");
            ASSERT_TRUE(list && ok);
            for (int row = 0; row < list->count(); ++row) pickerRows.append(list->item(row)->text());
            // Read before a row is chosen; once one is selected, the button can no longer show how
            // it started.
            okStartedDisabled = !ok->isEnabled();
            // The second row is taken, not the first, so that a picker which ignored the selection
            // and returned its first entry would fail the checks on the key and the label.
            list->setCurrentRow(1);
            okEnabledBySelection = ok->isEnabled();
            ok->click();
        },
        pressButton("OK")};
    rig.dialogs.picks = {QString::fromStdString(bare.string())};
    // Plays the window's part. The handler adds its work to the FlowWork it is given, and the
    // import waits for that work before it lists the sets again. The order of the status lines
    // checked below rests on this.
    QObject::connect(&rig.flow, &ImportFlow::keyboardChosen, &rig.flow,
                     [&rig](const QString&, const QString& label, FlowWork* work) {
                         work->add(importTestKeyboardSet(rig.host, label));
                     });

    await(rig.flow.importAsync());

    EXPECT_EQ(rig.dialogs.pickerTitles, QStringList{"Choose your set's .PCG file"});
    EXPECT_EQ(rig.dialogs.pickerFilters, QStringList{"KORG set (.PCG) (*.PCG *.pcg)"});
    rig.expectOverlayFedByProgress(QStringLiteral("SOLO.PCG"));
    ASSERT_EQ(rig.dialogs.seen.size(), 4u);
    EXPECT_EQ(rig.dialogs.seen[3].title, "About this set");
    EXPECT_TRUE(rig.dialogs.seen[1].text.contains("DUDERU")) << rig.dialogs.seen[1].text.toStdString();
    EXPECT_EQ(rig.dialogs.seen[2].title, "Building for");
    EXPECT_EQ(rig.dialogs.seen[2].buttons, QStringList({"Cancel", "OK"}));
    EXPECT_EQ(rig.dialogs.seen[2].defaultButton, "OK");
    // Yes for a DUDERU set offers the DUDERU keyboards only.
    EXPECT_EQ(pickerRows.size(), 5);
    EXPECT_TRUE(std::all_of(pickerRows.begin(), pickerRows.end(), [](const QString& row) { return row.contains("Duderu"); }));
    EXPECT_TRUE(okStartedDisabled);
    EXPECT_TRUE(okEnabledBySelection);
    ASSERT_EQ(rig.chosen.count(), 1);
    EXPECT_EQ(rig.chosen[0][0].toString(), "duderu_exp");
    EXPECT_EQ(rig.chosen[0][1].toString(), pickerRows.value(1));
    // The keyboard is set before the sets are listed again and the summary is written.
    const qsizetype keyboardLine = rig.host.statuses.indexOf("Building for " + pickerRows.value(1));
    const qsizetype listedLine = rig.host.statuses.indexOf(shell::ShellMessages::setsImported(static_cast<qint64>(rig.sets.packages().size())));
    // indexOf gives -1 for a line that was never written, and -1 is smaller than any position, so
    // the order check alone would pass without a keyboard line. If the listing line were the
    // absent one, the comparison would fail by itself.
    ASSERT_GE(keyboardLine, 0);
    EXPECT_LT(keyboardLine, listedLine);
    EXPECT_EQ(rig.host.statusText(),
              QString::fromUtf8("Imported 'SOLO' — PCG 1, KSC 0, KMP 0, KSF 0. Recorded in audit log."));
    EXPECT_TRUE(rig.listsSet("SOLO"));
    // A file chosen: the next picker opens in its folder.
    EXPECT_EQ(shell::LastFolder::startFolder(shell::FolderKind::Sets), QString::fromStdString(bare.parent_path().string()));
}

// A second save of one set is told in the status line as the Sets page names it.
TEST_F(ImportFlowTest, ASecondSaveOfOneSetIsNamedApartInTheStatusLine) {
    RealFlowEngine& engine = real();
    // The first save straight through the engine, the keyboard left as it was for the next test.
    await(engine.session->client().callAsync(
        "donor.import", engine::JsonArgs::of("path", engine.setFolder("TWINSAVE", PcgModel::Nautilus, "Backup")),
        std::chrono::hours(1)));
    // The rig's sets flow has not seen the first save, which went straight to the engine. It
    // learns of both saves from the listing that follows this import.
    ImportRig rig(engine.session.get());
    rig.dialogs.answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton(QStringLiteral("Not now")),
                           pressButton("OK")};
    rig.dialogs.picks = {engine.setFolder("TWINSAVE", PcgModel::Nautilus, "Stick")};

    await(rig.flow.importAsync());

    EXPECT_EQ(rig.host.statusText().toStdString(),
              "Imported 'TWINSAVE in Stick' — PCG 1, KSC 1, KMP 1, KSF 2. Recorded in audit log.");
    // Once two sets share a name, both are told apart by the folder above them. The earlier save
    // is therefore listed as "TWINSAVE in Backup" too, and not under its plain name.
    EXPECT_TRUE(rig.listsSet("TWINSAVE in Stick"));
    EXPECT_TRUE(rig.listsSet("TWINSAVE in Backup"));
}

TEST_F(ImportFlowTest, FolderOfTwoSetsImportsEachAndNoShowsEveryKeyboard) {
    RealFlowEngine& engine = real();
    engine.setFolder("FIRST", PcgModel::Nautilus, "pair");
    engine.setFolder("SECOND", PcgModel::Nautilus, "pair");
    ImportRig rig(engine.session.get());
    int pickerRows = 0;
    rig.dialogs.answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton(QString::fromUtf8("No, choose…")),
                           [&](QDialog& dialog) {
                               // The rows are counted while the dialog is open, and only then is
                               // it cancelled through the same helper the other answers use.
                               pickerRows = dialog.findChild<QListWidget*>("KeyboardPickerList")->count();
                               pressButton("Cancel")(dialog);
                           },
                           pressButton("OK")};
    // The pick is the folder above both sets, so the engine has to find FIRST and SECOND inside it
    // by itself.
    rig.dialogs.picks = {QString::fromStdString(engine.setsFolder("pair").string())};

    await(rig.flow.importAsync());

    rig.expectOverlayFedByProgress(QStringLiteral("pair"));
    // "No" offers 6 keyboards where "Yes" for a DUDERU set offered 5, so the list is not narrowed
    // to the kind of keyboard the question named.
    EXPECT_EQ(pickerRows, 6);
    EXPECT_EQ(rig.chosen.count(), 0);  // cancelled: nothing is set
    EXPECT_TRUE(rig.listsSet("FIRST"));
    EXPECT_TRUE(rig.listsSet("SECOND"));
    EXPECT_EQ(rig.host.statusText(), QString::fromUtf8("Imported 2 sets from ‘pair’, each as its own set."));
    // Four dialogs for two sets: the choice, one keyboard question, the picker and one note. The
    // question is not asked again for the second set.
    ASSERT_EQ(rig.dialogs.seen.size(), 4u);
    EXPECT_EQ(rig.dialogs.seen[3].title, "Several sets in one folder");
    EXPECT_FALSE(rig.dialogs.seen[3].text.isEmpty());
}

TEST_F(ImportFlowTest, CancelledOrUnusableChoicesImportNothing) {
    struct Case {
        const char* name;
        const char* button;
        // No value stands for a picker closed without a choice, which differs from a choice that
        // cannot be used: the first ends in silence, the second in a notice.
        std::optional<QString> pick;
        bool notice;
    };
    const Case cases[] = {
        {"cancel", "Cancel", std::nullopt, false},
        {"no file", "Choose a .PCG file…", std::nullopt, false},
        {"no folder", "Choose a folder…", std::nullopt, false},
        {"not on this computer", "Choose a folder…", QStringLiteral("smb://nas/sets/LIVE"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for every row, so that statuses, dialogs and signal counts start from nothing
        // and the exact comparisons below hold for each row by itself.
        ImportRig rig(real().session.get());
        rig.host.setStatusText("Before.");
        rig.dialogs.answers = {pressButton(QString::fromUtf8(c.button))};
        if (c.notice) rig.dialogs.answers.push_back(pressButton("OK"));
        // "Cancel" closes the first dialog and no picker opens, so no pick is queued for it.
        if (QString::fromUtf8(c.button) != "Cancel") rig.dialogs.picks = {c.pick};

        await(rig.flow.importAsync());

        EXPECT_TRUE(rig.host.busyShown.empty());
        EXPECT_EQ(rig.listed.count(), 0);
        // Every queued answer was used, which shows that the expected dialogs really opened. For
        // the refused place this includes the "OK" on its notice.
        EXPECT_TRUE(rig.dialogs.answers.empty());
        if (c.notice) {
            EXPECT_EQ(rig.dialogs.seen.back().title, "This set was not imported");
            EXPECT_EQ(rig.dialogs.seen.back().text, kNotLocal);
            EXPECT_EQ(rig.host.statusText(), "Import failed: " + kNotLocal);
        } else {
            // The whole list is compared, so not even a passing message may appear when the user
            // backs out; "Before." stays the current line.
            EXPECT_EQ(rig.host.statuses, QStringList{"Before."});
        }
    }
}

TEST_F(ImportFlowTest, EngineRefusalKeepsTheEnginesWordsAndStartsNothingWhileBusy) {
    RealFlowEngine& engine = real();
    const std::filesystem::path empty = engine.setsFolder("nothing here");
    ImportRig rig(engine.session.get());
    rig.dialogs.answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton("OK")};
    rig.dialogs.picks = {QString::fromStdString(empty.string())};

    await(rig.flow.importAsync());

    ASSERT_EQ(rig.dialogs.seen.size(), 2u);
    const auto& notice = rig.dialogs.seen[1];
    EXPECT_EQ(notice.title, "This set was not imported");
    EXPECT_EQ(notice.buttons, QStringList{"OK"});
    EXPECT_FALSE(notice.text.isEmpty());
    // The engine's sentence is not written out here, so its wording may change freely. It only
    // must not be replaced by the general text, and the status line has to repeat whatever the
    // notice said.
    EXPECT_NE(notice.text, kGeneral);
    EXPECT_EQ(rig.host.statusText(), "Import failed: " + notice.text);
    EXPECT_EQ(rig.host.hides, 1);
    EXPECT_FALSE(rig.host.busy);
    EXPECT_EQ(rig.listed.count(), 0);
    EXPECT_FALSE(rig.flow.isImporting());

    // While the overlay shows, the command does nothing at all.
    rig.host.busy = true;
    await(rig.flow.importAsync());
    EXPECT_EQ(rig.dialogs.seen.size(), 2u);
}

TEST_F(ImportFlowTest, EngineFailuresAreWordedForTheUser) {
    struct Case {
        const char* name;
        const char* afterRequest;  // the stand-in's directives after it read the import request
        QString shown;
    };
    // Sorted by what the user may be shown. The type EngineTimeout picks its own text, whatever
    // the message says. A message that speaks of an internal error, or is empty, gives the general
    // text, as does a success without content. Only a refusal with a real sentence, "No .PCG in
    // 'X'.", passes through unchanged.
    const Case cases[] = {
        {"engine stopped", "exit 3", kStopped},
        {"time-out", R"(say {"id":{id},"ok":false,"error":{"type":"EngineTimeout","message":"late"}})", kTooLong},
        {"internal error", R"(say {"id":{id},"ok":false,"error":{"type":"RuntimeError","message":"Internal Error: index 7"}})",
         kGeneral},
        {"empty message", R"(say {"id":{id},"ok":false,"error":{"type":"ValueError","message":""}})", kGeneral},
        {"not a reply", "say this is not JSON", kGeneral},
        {"empty reply", R"(say {"id":{id},"ok":true,"result":{}})", kGeneral},
        {"refusal", R"(say {"id":{id},"ok":false,"error":{"type":"ValueError","message":"No .PCG in 'X'."}})",
         QStringLiteral("No .PCG in 'X'.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::testing::FakeEngine fake(QStringLiteral("read\n") + c.afterRequest);
        engine::EngineSession session(std::move(fake.client));
        ImportRig rig(&session);
        rig.dialogs.answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton("OK")};
        rig.dialogs.picks = {QStringLiteral("/sets/X")};

        await(rig.flow.importAsync());

        ASSERT_EQ(rig.dialogs.seen.size(), 2u);
        EXPECT_EQ(rig.dialogs.seen[1].title, "This set was not imported");
        EXPECT_EQ(rig.dialogs.seen[1].text, c.shown);
        EXPECT_EQ(rig.host.statusText(), "Import failed: " + c.shown);
        EXPECT_EQ(rig.host.hides, 1);
        EXPECT_FALSE(rig.flow.isImporting());
        const auto requests = fake.requests();
        // One request in all: after a failure the flow neither tries again nor asks for the list
        // of sets. The chosen path is passed on as it was picked.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["method"], "donor.import");
        EXPECT_EQ(requests[0]["params"], Json::parse(R"({"path":"/sets/X"})"));
        session.client().dispose();
    }
}

TEST_F(ImportFlowTest, FailuresAfterTheReplyAreLoggedAndTheSetStaysImported) {
    // Yes settles the keyboard at once, but the window fails to take it; then the listing after
    // the import comes back without its "packages".
    engine::testing::FakeEngine fake(QStringLiteral(
        "read\n"
        R"(say {"id":{id},"ok":true,"result":{"name":"X","counts":{"pcg":1,"ksc":1,"kmp":0,"ksf":0},"keyboardQuestion":{"question":"Was X last saved on a NAUTILUS?","keyboard":"NAUTILUS","device":"nautilus","choices":[{"key":"nautilus","label":"Korg Nautilus"}]}}})"
        "\nread\n"
        R"(say {"id":{id},"ok":true,"result":{}})"));
    engine::EngineSession session(std::move(fake.client));
    QTemporaryDir logs;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    // Sends the log into the temporary folder, so the test reads only what this import wrote and
    // leaves the user's own log alone.
    qputenv("XDG_DATA_HOME", logs.path().toUtf8());
    ImportRig rig(&session);
    rig.dialogs.answers = {pressButton(QString::fromUtf8("Choose a folder…")), pressButton("Yes")};
    rig.dialogs.picks = {QStringLiteral("/sets/X")};
    QObject::connect(&rig.flow, &ImportFlow::keyboardChosen, &rig.flow,
                     [](const QString&, const QString&, FlowWork* work) { work->add(importTestKeyboardRefused()); });

    await(rig.flow.importAsync());
    // The path has to be asked for while the variable still points at the temporary folder. The
    // variable is put back before the first ASSERT, since that could leave the test early and
    // carry the setting into later ones.
    const QString logPath = shell::CrashReporter::logPath();
    qputenv("XDG_DATA_HOME", previousData);

    ASSERT_EQ(rig.chosen.count(), 1);
    EXPECT_EQ(rig.chosen[0][0].toString(), "nautilus");
    EXPECT_EQ(rig.dialogs.seen.size(), 2u);  // no picker: Yes chose the device
    // The listing failed after the import had succeeded, so this sentence takes the place of the
    // usual summary and does not tell the user to import again.
    EXPECT_EQ(rig.host.statusText(), QStringLiteral("The set was imported, but the Sets page could not be refreshed. "
                                                    "Close Plexa Studio and open it again to see it."));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << logPath.toStdString();
    const QString written = QString::fromUtf8(log.readAll());
    // Both failures must be in the log of the same run: the one over the keyboard is written down
    // and does not keep the flow from going on to the listing, whose own failure is logged as
    // ImportDonorShown.
    EXPECT_TRUE(written.contains("KeyboardQuestion")) << written.toStdString();
    EXPECT_TRUE(written.contains("The builder could not take the keyboard."));
    EXPECT_TRUE(written.contains("ImportDonorShown"));
    EXPECT_FALSE(rig.flow.isImporting());
    session.client().dispose();
}

TEST_F(ImportFlowTest, ASourceHoldingSeveralSetsIsNamedOncePerRun) {
    engine::testing::FakeEngine fake(QStringLiteral(
        R"(serve {"id":{id},"ok":true,"result":{"packages":[{"id":"p1","name":"MIX","files":3,"imported_at":"2026-01-02T03:04:05Z","root_path":"/sets/MIX","severalSets":["MIX A","MIX B"]},{"id":"p2","name":"ONE","files":2,"imported_at":"2026-01-02T03:04:05Z","root_path":"/sets/ONE","severalSets":["ONE"]}]}})"));
    engine::EngineSession session(std::move(fake.client));
    StandInHost host;
    host.sessionPointer = &session;
    ImportedSetsFlow sets(host);
    ScriptedFlowDialogsScope scope;
    // A single answer for three refreshes. The second source in the reply names just one set in
    // severalSets, which is not several, so it must not bring up a notice either.
    scope.dialogs->answers = {pressButton("OK")};

    // The scripted `serve` gives the same listing each time, so the condition for the notice is
    // met on every round and only the flow's memory holds it back.
    for (int i = 0; i < 3; ++i) await(sets.refreshPackagesAsync());

    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "A source holds several sets");
    EXPECT_EQ(scope.dialogs->seen[0].text,
              QString::fromUtf8("‘MIX’ holds 2 sets: MIX A, MIX B.\n\nPlexa Studio shows only one of them, and their "
                                "samples can get mixed up. Remove it under Sets and import the same folder again: each "
                                "set is then imported on its own."));
    EXPECT_EQ(sets.packages().size(), 2u);
    // The status line is written on every refresh; only the notice is held to once.
    EXPECT_EQ(host.statuses, QStringList({"2 sets imported.", "2 sets imported.", "2 sets imported."}));
    EXPECT_EQ(sets.displayName("p2", "this set"), "ONE");
    // An id that is not in the listing gives the caller's fallback text.
    EXPECT_EQ(sets.displayName("gone", "this set"), "this set");
    session.client().dispose();
}

TEST_F(ImportFlowTest, ProgressSnapshotsShowPhasePercentAndDetail) {
    struct Case {
        OperationProgress::Snapshot snapshot;
        const char* title;
        const char* detail;
    };
    // An empty phase falls back to "Importing…", so the overlay always has a title. The detail
    // follows the percentage after two spaces and is dropped when it holds only blanks: "  " at
    // 100 gives "100%" with nothing behind it.
    const Case cases[] = {
        {{.phase = "", .percent = 0, .detail = ""}, "Importing…", "0%"},
        {{.phase = "Reading samples", .percent = 42, .detail = "PIANO_C2.KSF"}, "Reading samples", "42%  PIANO_C2.KSF"},
        {{.phase = "Done", .percent = 100, .detail = "  "}, "Done", "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImportFlow::progressTitle(c.snapshot), QString::fromUtf8(c.title));
        EXPECT_EQ(ImportFlow::progressDetail(c.snapshot), QString::fromUtf8(c.detail));
    }
}

TEST_F(ImportFlowTest, SummaryAndNotesFollowTheReply) {
    struct Case {
        const char* reply;
        const char* path;
        const char* summary;
        QStringList notes;
    };
    // The number of packages is set against folderSets: 2 of 2 gives the plain sentence, 2 of 3
    // points to the note, and 1 of 1 reads like a single set with its counts. A count that is
    // absent leaves its place empty, and "1" as text prints like the number. Notes lose null and
    // empty entries and keep their order.
    const Case cases[] = {
        {R"({"name":"LIVE","counts":{"pcg":1,"ksc":1,"kmp":3,"ksf":40}})", "/sets/LIVE",
         "Imported 'LIVE' — PCG 1, KSC 1, KMP 3, KSF 40. Recorded in audit log.", {}},
        {R"({"name":"X"})", "/sets/X", "Imported 'X' — PCG , KSC , KMP , KSF . Recorded in audit log.", {}},
        {R"({"packages":[{},{}],"folderSets":2,"notes":["A note.",null,"","Another."]})", "/sets/TWO//",
         "Imported 2 sets from ‘TWO’, each as its own set.", {"A note.", "Another."}},
        {R"({"packages":[{},{}],"folderSets":3,"notes":["One was refused."]})", "/sets/TRIO",
         "Imported 2 of the 3 sets in ‘TRIO’; the note says why the others were not.", {"One was refused."}},
        {R"({"name":"P","packages":[{}],"folderSets":1,"counts":{"pcg":"1"},"notes":[]})", "/sets/P.PCG",
         "Imported 'P' — PCG 1, KSC , KMP , KSF . Recorded in audit log.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Json reply = Json::parse(c.reply);
        EXPECT_EQ(ImportFlow::summary(reply, QString::fromUtf8(c.path)), QString::fromUtf8(c.summary));
        EXPECT_EQ(ImportFlow::notes(reply), c.notes);
    }
    // Slashes at the end are dropped before the last part is taken, so "/a/b///" gives "b". For
    // "/" nothing would be left, so it is returned as it is.
    EXPECT_EQ(ImportFlow::lastPart("/a/b.PCG"), "b.PCG");
    EXPECT_EQ(ImportFlow::lastPart("/a/b///"), "b");
    EXPECT_EQ(ImportFlow::lastPart("/"), "/");
}

TEST_F(ImportFlowTest, AMessageAskingForASetOffersTheImport) {
    // This host is given no session, so the import offered below has no engine to run on and opens
    // no dialog of its own.
    StandInHost host;
    ImportedSetsFlow sets(host);
    ImportFlow flow(host, sets);
    ScriptedFlowDialogsScope scope;
    int before = 0;
    scope.dialogs->answers = {pressButton("Close"), pressButton(QString::fromUtf8("Import a set…"))};

    // Offered only as the engine said, whatever the words.
    await(flow.sayOrOfferImportAsync(&host.owner, "Cannot place",
                                     "To build for this keyboard, add one set your keyboard saved.", "Close", false));
    // The last argument runs when the import button is pressed, ahead of the import. The first
    // call passes false and gets only "Close", whatever its sentence asks for.
    await(flow.sayOrOfferImportAsync(&host.owner, "Cannot place", "Import a set first.", "Close", true,
                                     [&before] { ++before; }));

    ASSERT_EQ(scope.dialogs->seen.size(), 2u);
    EXPECT_EQ(scope.dialogs->seen[0].buttons, QStringList{"Close"});
    EXPECT_EQ(scope.dialogs->seen[1].buttons, QStringList({"Close", QString::fromUtf8("Import a set…")}));
    // Enter closes the message; an import has to be chosen on purpose.
    EXPECT_EQ(scope.dialogs->seen[1].defaultButton, "Close");
    EXPECT_EQ(before, 1);  // the import then starts, and without an engine ends at once
}

}  // namespace import_flow_test
}  // namespace plexa::views
