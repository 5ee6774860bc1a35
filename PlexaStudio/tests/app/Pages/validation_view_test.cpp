// The Checks page: its answers, failures and row actions over a scripted engine, and one run of
// the checks over the real engine.
#include "Views/Pages/validation_view.hpp"

#include "Engine/count_words.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/Common/customer_notices.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Export/export_words.hpp"
#include "Shell/window_placement.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"
#include "app/my_samples_library.hpp"
#include "engine/fake_engine.hpp"
#include "support/await_task.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/files/temp_dir.hpp"

#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace plexa::views {
namespace validation_view_test {

using engine::Json;
using engine::ValidationRow;
using plexa::testing::await;
using Severity = shell::InfoBar::Severity;

// Pastes the result in as it comes, so it must already be JSON: "{}" gives
// {"id":{id},"ok":true,"result":{}}. The {id} stays in the text as written, and the line is only
// JSON once a request's id takes its place. The result must hold no line break, because the rig
// joins its routes with line breaks.
QString validationReply(const QString& result) {
    return QStringLiteral(R"({"id":{id},"ok":true,"result":)") + result + QLatin1Char('}');
}

// The message goes between quotes without escaping, so a quote or a backslash in it would break
// the JSON. The error type is AuthError whatever the message says; the tests look only at the
// message.
QString validationRefusal(const QString& message) {
    return QStringLiteral(R"({"id":{id},"ok":false,"error":{"type":"AuthError","message":")") + message +
           QStringLiteral("\"}}");
}

// The page in a shown window over a scripted engine that answers each method by its route.
struct ValidationRig {
    main_window_test_support::DataFolderScope data;  // the crash log lands here
    // Declared before the session because the session is built from this object's client, which is
    // moved out in the constructor. The fake itself stays here, since sent() reads its recorded
    // requests.
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    // Members are destroyed in reverse order, so the window, and the page inside it, goes before
    // the session the page points to. Moving this above session would leave the page holding a
    // dead session for a moment.
    QWidget window;
    // Created without a parent; the layout on the window takes it as a child, so the window
    // deletes it and nothing here may.
    ValidationView* page = new ValidationView;
    QStringList statuses;
    QStringList busies;
    // Counts the ends of work. Tests wait on this number rather than on the request count, because
    // a request is counted as soon as it is sent, before the page has shown its answer.
    int idles = 0;
    QStringList changedLists;

    // Each method answered by its route.
    explicit ValidationRig(const QStringList& routes)
        : ValidationRig(routes.join(QLatin1Char('\n')) + QStringLiteral("\nroutes\n")) {}
    // Takes a whole script as it stands. The other constructor turns a list of routes into one,
    // which answers a method the same way each time; a script of read and say lines is for a test
    // that needs a different answer to the second request.
    explicit ValidationRig(const QString& script) : fake(script), session(std::move(fake.client)) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        window.resize(1200, 800);
        // The page is the context of each connection, so the connections end with it. The lambdas
        // hold this rig's address, so a rig must stay where it was built.
        QObject::connect(page, &ValidationPage::status, page, [this](const QString& text) { statuses.append(text); });
        QObject::connect(page, &ValidationPage::busy, page,
                         [this](const QString& title, const QString&) { busies.append(title); });
        QObject::connect(page, &ValidationPage::idle, page, [this] { ++idles; });
        QObject::connect(page, &ValidationPage::setListChanged, page,
                         [this](const QString& list) { changedLists.append(list); });
        // Shown for real because isVisible() is false for any widget whose window is not shown,
        // and several tests rely on it.
        window.show();
        // Comes last, after the signals are connected, so nothing the page emits once it has a
        // session escapes the lists and counters.
        page->setSession(&session);
    }
    // These lookups go by object name and give null when no child has it. The tests use the
    // results unchecked, so a renamed widget shows up as a crash here and not as a failed
    // expectation.
    shell::InfoBar* summary() const { return page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary")); }
    QLabel* empty() const { return page->findChild<QLabel*>(QStringLiteral("ValidationEmpty")); }
    QPushButton* run() const { return page->findChild<QPushButton*>(QStringLiteral("RunValidationButton")); }
    QListView* list() const { return page->findChild<QListView*>(QStringLiteral("ValidationList")); }
    // Counts from the start of the rig and is never reset, so the numbers the tests expect are
    // running totals: 2 means the first run and one more.
    int sent(const std::string& method) const {
        int count = 0;
        for (const Json& request : fake.requests())
            if (request["method"] == method) ++count;
        return count;
    }
};

// Each case is one engine answer with everything the page should make of it: the bar, the status
// line and the rows. This is where the reading of an answer is pinned down with literal values;
// the tests over a real engine lean on the page's own helpers instead.
TEST(ValidationView, ShowsTheAnswerAsASummaryAndOneRowPerFinding) {
    struct Case {
        const char* name;
        QString result;
        Severity severity;
        QString title;
        QString message;
        QString status;
        std::vector<ValidationRow> rows;
    };
    // The last three values are the row's action: its kind, Set List and slot. Empty, empty and -1
    // together are what a finding without an action is read as.
    const ValidationRow error{"error", "Fingerprints", "LIVE", "A file changed.", "LIVE.PCG", "", "", -1};
    const ValidationRow warning{"warning", "Budget", "Samples", "Close to the limit.", "", "", "", -1};
    // The first answer counts three warnings but carries one warning row, so the totals must come
    // from the answer's own fields and not from counting rows. Both failed answers have one error;
    // exportRefused alone turns "Do not export yet" into "Cannot export yet". Absent counts read
    // as 0, an absent status as blank words, and a finding without a level as info. An action of
    // kind "renumber" is dropped with its Set List and slot, while "keepDrums" is kept.
    const Case cases[] = {
        {"one error and three warnings",
         QStringLiteral(R"({"status":"Failed","errors":1,"warnings":3,"findings":[)"
                        R"({"level":"error","check":"Fingerprints","target":"LIVE","message":"A file changed.","detail":"LIVE.PCG"},)"
                        R"({"level":"warning","check":"Budget","target":"Samples","message":"Close to the limit.","detail":""}]})"),
         Severity::Error, "Do not export yet", "Failed — 1 error, 3 warnings.",
         "Validation: Failed (1 error, 3 warnings).", {error, warning}},
        {"an export that would be refused",
         QStringLiteral(R"({"status":"Failed","errors":1,"warnings":0,"exportRefused":true,"findings":[)"
                        R"({"level":"error","check":"Export refusal","target":"Your new set","message":"Swap one.","detail":""}]})"),
         Severity::Error, "Cannot export yet", "Failed — 1 error, 0 warnings.",
         "Validation: Failed (1 error, 0 warnings).",
         {ValidationRow{"error", "Export refusal", "Your new set", "Swap one.", "", "", "", -1}}},
        {"an empty answer", "{}", Severity::Success, "Ready to export", " — 0 errors, 0 warnings.",
         "Validation:  (0 errors, 0 warnings).", {}},
        {"warnings only", R"({"status":"PassedWithWarnings","warnings":2,"notes":1,"findings":[{"check":"Set Lists"}]})",
         Severity::Warning, "Export with care", "Passed, with warnings — 0 errors, 2 warnings, 1 note.",
         "Validation: Passed, with warnings (0 errors, 2 warnings).",
         {ValidationRow{"info", "Set Lists", "", "", "", "", "", -1}}},
        // The notes counted are the engine's (the export's routine notes), not every row of information.
        {"rows of every kind",
         QStringLiteral(R"({"status":"Passed","errors":0,"warnings":0,"notes":2,"findings":[{"level":"pass","check":"Package"},)"
                        R"({"check":"Drums","action":{"kind":"keepDrums","targetSetList":"002","targetSlot":7}},)"
                        R"({"check":"Other","action":{"kind":"renumber","targetSetList":"002","targetSlot":7}},)"
                        R"({"level":"info","check":"Export","message":"Not exported yet."}]})"),
         Severity::Success, "Ready to export", "Passed — 0 errors, 0 warnings, 2 notes.",
         "Validation: Passed (0 errors, 0 warnings).",
         {ValidationRow{"pass", "Package", "", "", "", "", "", -1},
          ValidationRow{"info", "Drums", "", "", "", "keepDrums", "002", 7},
          ValidationRow{"info", "Other", "", "", "", "", "", -1},
          ValidationRow{"info", "Export", "", "Not exported yet.", "", "", "", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so idles, statuses and busies start from nothing and can be
        // compared whole.
        ValidationRig rig(QStringList{QStringLiteral("when validation.run ") + validationReply(c.result)});
        EXPECT_FALSE(rig.summary()->isOpen());
        EXPECT_EQ(rig.empty()->text(), "Run validation to check this set before you export it.");
        rig.run()->click();
        // The wait keeps the event loop turning, which the answer needs to arrive. A timeout
        // leaves the whole test, so the cases after it are not tried.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.idles == 1; }, 10000));
        EXPECT_TRUE(rig.summary()->isOpen());
        EXPECT_EQ(rig.summary()->severity(), c.severity);
        EXPECT_EQ(rig.summary()->title(), c.title);
        EXPECT_EQ(rig.summary()->message(), c.message);
        // The status line leaves the notes out: the "warnings only" answer has 1 note, which its
        // summary message names and this text does not.
        EXPECT_EQ(rig.statuses, QStringList{c.status});
        EXPECT_EQ(rig.busies, QStringList{"Validating…"});
        EXPECT_TRUE(rig.run()->isEnabled());
        EXPECT_EQ(rig.page->rows(), c.rows);
        // The label and the rows exclude each other: it is seen exactly when the answer brought no
        // rows, and its words then change from the invitation to run into the report that nothing
        // was found.
        EXPECT_EQ(rig.empty()->isVisible(), c.rows.empty());
        if (c.rows.empty()) {
            EXPECT_EQ(rig.empty()->text(), "No findings — nothing to report.");
        }
        // A row has a button rectangle exactly when it has an action. In the last case only row 1,
        // "Drums", has one; row 2 came with an action the page does not take up, so it must offer
        // no button.
        for (std::size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(rig.page->actionButtonRect(static_cast<int>(row)).isEmpty(), !c.rows[row].hasAction()) << row;
        EXPECT_FALSE(rig.page->grab().isNull());  // the rows paint
    }
}

// A target wider than its column, a file name with no space in it, wraps within the column: its
// row is as tall as the name needs, not cut at the column's edge.
TEST(ValidationView, ATargetNameWiderThanItsColumnWrapsInsteadOfBeingCut) {
    // Both findings have the same level, check and message, so only the length of the target can
    // make the second row taller than the first.
    ValidationRig rig(QStringList{QStringLiteral("when validation.run ") + validationReply(QStringLiteral(
        R"({"status":"Passed","findings":[{"level":"pass","check":"Package","target":"LIVE","message":"Fine."},)"
        R"({"level":"pass","check":"Package","target":"My_Very_Long_Summer_Festival_Main_Stage_Set.PCG","message":"Fine."}]})"))});
    rig.run()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.idles == 1; }, 10000));
    // Checked before the heights are compared, because a size hint asked for a row that does not
    // exist says nothing about wrapping.
    ASSERT_EQ(rig.list()->model()->rowCount(), 2);
    EXPECT_GT(rig.list()->sizeHintForRow(1), rig.list()->sizeHintForRow(0));
}

// The gate holds an answer back until it is opened, which gives the test time to look at the page
// in the middle of a run. Each of the two runs needs its own open(): after the first one the
// second answer waits again.
TEST(ValidationView, WhileARunWaitsTheButtonIsOffAndTheTableKeepsTheLastResult) {
    engine::testing::Gate gate;
    const QString answer = QStringLiteral(R"({"status":"Passed","findings":[{"level":"pass","check":"Package"}]})");
    ValidationRig rig(QStringList{QStringLiteral("when validation.run gate ") + gate.path + QLatin1Char(' ') +
                                  validationReply(answer)});
    rig.run()->click();
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.idles == 1; }, 10000));
    ASSERT_EQ(rig.page->rows().size(), 1u);

    // Closed by hand between the runs. That lets the later checks tell two things apart: starting
    // a run does not open the bar again, and its answer does.
    rig.page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"))->setOpen(false);
    rig.run()->click();
    // Waits for the request to reach the engine and not for idle, which cannot come while the gate
    // is shut.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("validation.run") == 2; }, 10000));
    EXPECT_FALSE(rig.run()->isEnabled());
    EXPECT_EQ(rig.busies.size(), 2);
    // Two busy signals against one idle is the state of a run under way; the second idle comes
    // only after the gate opens.
    EXPECT_EQ(rig.idles, 1);
    // The row of the first run is still there, so a user can go on reading the last result while
    // the new one is worked out.
    EXPECT_EQ(rig.page->rows().size(), 1u);
    EXPECT_FALSE(rig.summary()->isOpen());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.idles == 2; }, 10000));
    EXPECT_TRUE(rig.run()->isEnabled());
    EXPECT_TRUE(rig.summary()->isOpen());
}

TEST(ValidationView, AFailedRunKeepsThePreviousRowsAndWritesNoCrashLog) {
    const QString answer = QStringLiteral(R"({"status":"Passed","findings":[{"level":"pass","check":"Package"}]})");
    // The script is read in order: the first request gets the passing answer, the second the
    // refusal. Routes could not do this, as both requests are for the same method.
    ValidationRig rig(QStringLiteral("read\nsay ") + validationReply(answer) + QStringLiteral("\nread\nsay ") +
                      validationRefusal("The engine is busy elsewhere.") + QLatin1Char('\n'));
    // The first run fills the table so that the second has something to lose.
    await(rig.page->runAsync());
    await(rig.page->runAsync());
    // The bar now tells of the failure while the table still shows the earlier result, so the two
    // describe different runs on purpose.
    EXPECT_EQ(rig.summary()->severity(), Severity::Error);
    EXPECT_EQ(rig.summary()->title(), "Validation could not run");
    EXPECT_EQ(rig.summary()->message(), "The engine is busy elsewhere.");
    EXPECT_EQ(rig.page->rows(), (std::vector<ValidationRow>{{"pass", "Package", "", "", "", "", "", -1}}));
    EXPECT_FALSE(rig.empty()->isVisible());
    EXPECT_EQ(rig.statuses.back(), "Validation: The engine is busy elsewhere.");
    // A failed run must signal idle too. Without it whatever listens for busy and idle would stay
    // busy after a refusal.
    EXPECT_EQ(rig.idles, 2);
    // An engine's refusal is an ordinary answer shown to the user, so it must not be logged as a
    // crash. The rig's data folder scope keeps the log's place to this test, so a file from
    // elsewhere cannot upset the check.
    EXPECT_FALSE(QFileInfo::exists(shell::CrashReporter::logPath()));
}

// The same refusal as a first run, with no earlier rows to keep.
TEST(ValidationView, ARefusedRunIsShownInTheSummaryAndTheStatusLine) {
    ValidationRig rig(QStringList{QStringLiteral("when validation.run ") + validationRefusal("Sign in first.")});
    await(rig.page->runAsync());
    EXPECT_TRUE(rig.summary()->isOpen());
    EXPECT_EQ(rig.summary()->severity(), Severity::Error);
    EXPECT_EQ(rig.summary()->title(), "Validation could not run");
    EXPECT_EQ(rig.summary()->message(), "Sign in first.");
    EXPECT_EQ(rig.statuses, QStringList{"Validation: Sign in first."});
    EXPECT_TRUE(rig.page->rows().empty());
    // The label still invites the user to run the checks. "No findings" would be wrong here, since
    // nothing was judged.
    EXPECT_EQ(rig.empty()->text(), "Run validation to check this set before you export it.");
    EXPECT_TRUE(rig.run()->isEnabled());
    EXPECT_EQ(rig.idles, 1);
}

// One warning whose action points at Set List 002, slot 7, the same place as the one slot in
// kValidationHazard. The two answers must go on naming the same slot for the keep-drums flow to
// make sense.
const QString kValidationDrums = QStringLiteral(
    R"({"status":"PassedWithWarnings","warnings":1,"findings":[{"level":"warning","check":"Transpose",)"
    R"("target":"Set List 002 slot 007","message":"Trans moves the drums.","detail":"",)"
    R"("action":{"kind":"keepDrums","targetSetList":"002","targetSlot":7}}]})");
// The slot is transposed by 12 and its one timbre gets -12, which sum to 0: that is how the drums
// stay in place. Its name and its soundName differ, so a test can tell which of them the page uses
// in its words.
const QString kValidationHazard = QStringLiteral(
    R"({"slots":[{"targetSetList":"002","targetSlot":7,"name":"Stage Kit","soundName":"Live Drums",)"
    R"("objectType":"Combination","transpose":12,"fixable":true,"state":"","timbres":[{"timbre":1,)"
    R"("programName":"Kit A","reason":"drumKit","status":"INT","fromKeys":true,"transpose":0,"newTranspose":-12,)"
    R"("fits":true,"ticked":true}]}],"keepDrumsAvailable":true})");

// Follows one row action from end to end: run the checks, click the row's button, look up the
// slot, answer the dialog, send the change, then run the checks again without being asked.
TEST(ValidationView, ARowsKeepDrumsChangeRunsTheChecksAgain) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    // The answer is queued before anything opens the dialog; the script presses the button when it
    // appears, so the test does not block on it.
    scope.dialogs->answers.push_back(flow_test_support::pressButton("Keep drums in place"));
    ValidationRig rig(QStringList{QStringLiteral("when validation.run ") + validationReply(kValidationDrums),
                       QStringLiteral("when plexa.transpose_hazards ") + validationReply(kValidationHazard),
                       QStringLiteral("when plexa.fix_transpose_hazard ") + validationReply(R"({"updated":1})")});
    await(rig.page->runAsync());
    ASSERT_EQ(rig.page->rows().size(), 1u);
    // The rectangle is in the coordinates of the list's viewport, so the click below is sent to
    // the viewport and not to the list or the page.
    const QRect button = rig.page->actionButtonRect(0);
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(rig.list()->viewport(), Qt::LeftButton, {}, button.center());
    // Four idles stand for the first run, the slot lookup, the change and the second run. Waiting
    // for the second request alone would let the checks below look before its answer was shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("validation.run") == 2 && rig.idles == 4; }, 10000))
        << rig.busies.join("|").toStdString();
    EXPECT_EQ(rig.sent("plexa.fix_transpose_hazard"), 1);
    EXPECT_EQ(rig.changedLists, QStringList{"002"});
    // Entry 0 is the first run's status and entry 1 the change's; the second run adds its own
    // after it. value() gives an empty text if the entry is not there, so a short list fails the
    // check without a crash. The words use the sound's name, 'Live Drums', and not the slot's,
    // 'Stage Kit'.
    EXPECT_EQ(rig.statuses.value(1),
              "Slot 007 now plays a copy of 'Live Drums' with its drums kept in place. Undo takes it back.");
    EXPECT_EQ(rig.busies, (QStringList{"Validating…", "Checking the slot…", "Keep drums in place…", "Validating…"}));
}

// The checks judge the folder the user chose for the export, and are run again after every change
// and export: at once while the page shows, else when it shows; never before they have run once.
TEST(ValidationView, TheChecksJudgeTheChosenFolderAndRunAgainAfterEachChange) {
    const QString answer = QStringLiteral(R"({"status":"Passed","findings":[{"level":"pass","check":"Package"}]})");
    ValidationRig rig(QStringList{QStringLiteral("when validation.run ") + validationReply(answer)});
    // No run has been made yet, so this change must not start one.
    rig.page->projectChanged();
    // That nothing is sent can only be shown by giving the event loop time to send it. Without the
    // wait the count would be 0 even if a run had been queued.
    QTest::qWait(50);
    EXPECT_EQ(rig.sent("validation.run"), 0);

    QTemporaryDir stick;
    // Remembered before the run, because the page takes the folder to judge from here when it
    // asks.
    shell::LastFolder::rememberFolder(shell::FolderKind::Packages, stick.path());
    await(rig.page->runAsync());
    // Gives the folder sent with each run, in order, with "none" for a run that named no folder.
    // Reading all runs at once also shows that no extra one slipped in between.
    const auto sentRoots = [&] {
        QStringList roots;
        for (const Json& request : rig.fake.requests())
            if (request["method"] == "validation.run")
                roots.append(request["params"].is_object() && request["params"].contains("outputRoot")
                                 ? QString::fromStdString(request["params"]["outputRoot"].get<std::string>())
                                 : QStringLiteral("none"));
        return roots;
    };
    EXPECT_EQ(sentRoots(), QStringList{stick.path()});

    // The page is showing, so the change starts the second run at once.
    rig.page->projectChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("validation.run") == 2 && rig.idles == 2; }, 10000));
    // While the page is hidden a change is only remembered. Showing it gives two reasons to run,
    // the change it missed and the folder it judged before, yet they must make one run between
    // them.
    rig.page->hide();
    rig.page->projectChanged();
    QTest::qWait(50);
    EXPECT_EQ(rig.sent("validation.run"), 2);
    rig.page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("validation.run") == 3 && rig.idles == 3; }, 10000));
    // A folder gone (a stick pulled out) is not asked about.
    const QString gone = stick.path();
    stick.remove();
    rig.page->projectChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("validation.run") == 4 && rig.idles == 4; }, 10000));
    // The four runs are the first one, the change while showing, the return to view and the change
    // after the folder was removed. The last still runs, only without a folder.
    EXPECT_EQ(sentRoots(), (QStringList{gone, gone, gone, "none"}));
}

// A run that judged the export's folder is asked again each time the page shows: the stick may
// have been emptied or filled meanwhile, with no change to the set.
TEST(ValidationView, AFolderJudgedIsJudgedAgainEachTimeThePageShows) {
    const QString answer = QStringLiteral(R"({"status":"Passed","findings":[{"level":"pass","check":"Package"}]})");
    ValidationRig rig(QStringList{QStringLiteral("when validation.run ") + validationReply(answer)});
    QTemporaryDir stick;
    shell::LastFolder::rememberFolder(shell::FolderKind::Packages, stick.path());
    // This run names the folder, and that is what makes the page ask again when it is next shown;
    // no projectChanged() is called in this test.
    await(rig.page->runAsync());
    ASSERT_EQ(rig.sent("validation.run"), 1);
    rig.page->hide();
    rig.page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sent("validation.run") == 2 && rig.idles == 2; }, 10000));
    // With no folder to judge, showing again asks nothing.
    stick.remove();
    // This run finds no folder and so replaces the earlier state: the rule looks at the latest run
    // and not at whether a folder was ever judged.
    await(rig.page->runAsync());
    ASSERT_EQ(rig.sent("validation.run"), 3);
    rig.page->hide();
    rig.page->show();
    QTest::qWait(50);
    EXPECT_EQ(rig.sent("validation.run"), 3);
}

// The rig has no route for the change itself, as a cancelled dialog must stop before that request
// is made.
TEST(ValidationView, ClosingTheKeepDrumsDialogChangesNothing) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(flow_test_support::pressButton("Cancel"));
    ValidationRig rig(QStringList{QStringLiteral("when validation.run ") + validationReply(kValidationDrums),
                       QStringLiteral("when plexa.transpose_hazards ") + validationReply(kValidationHazard)});
    await(rig.page->runAsync());
    // Goes straight to the page's method with the row, without a click, so the whole action has
    // ended when await returns and no waiting on counters is needed.
    await(rig.page->actOnRowAsync(rig.page->rows().at(0)));
    EXPECT_EQ(rig.sent("validation.run"), 1);
    EXPECT_EQ(rig.sent("plexa.fix_transpose_hazard"), 0);
    EXPECT_TRUE(rig.changedLists.isEmpty());
    // One busy for the checks and one for looking up the slot. A third would mean that the change
    // or a new run had begun after Cancel.
    EXPECT_EQ(rig.busies.size(), 2);
    EXPECT_EQ(rig.idles, 2);
    // A row without an action does nothing.
    await(rig.page->actOnRowAsync(ValidationRow{"info", "Other", "", "", "", "", "", -1}));
    // Still the one lookup from the cancelled dialog: the row without an action did not even ask
    // the engine.
    EXPECT_EQ(rig.sent("plexa.transpose_hazards"), 1);
}

class ValidationViewEngine : public flow_test_support::SharedEngineSuite<ValidationViewEngine> {};

// Compares the page with a direct call of the same method on the same engine. Nothing changes
// between the two, so both answers should be alike.
TEST_F(ValidationViewEngine, RunsTheEnginesChecksOnce) {
    flow_test_support::RealFlowEngine& engine = real();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new ValidationView;
    column->addWidget(page);
    QStringList statuses;
    QObject::connect(page, &ValidationPage::status, page, [&](const QString& text) { statuses.append(text); });
    window.show();
    page->setSession(engine.session.get());
    await(page->runAsync());
    // Asked without parameters, so the comparison holds while the page has no folder of its own to
    // send; with one, the two would be different questions.
    const Json answer = await(engine.session->client().callAsync(QStringLiteral("validation.run"), std::nullopt,
                                                                 ValidationView::kRunTimeout));
    // The rows are built with the page's own reader, so this proves that every finding is shown,
    // in the engine's order, and not that each field is read correctly.
    std::vector<ValidationRow> expected;
    for (const Json& finding : answer["findings"]) expected.push_back(ValidationView::readFinding(finding));
    EXPECT_EQ(page->rows(), expected);
    const QString status = CustomerNotices::checkStatusWords(QString::fromStdString(answer["status"].get<std::string>()));
    const qint64 errors = answer["errors"].get<qint64>();
    const qint64 warnings = answer["warnings"].get<qint64>();
    auto* summary = page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"));
    EXPECT_TRUE(summary->isOpen());
    EXPECT_EQ(summary->message(), ValidationView::summaryMessage(status, errors, warnings, answer["notes"].get<qint64>()));
    // Put together by hand from the counts, without the notes, to match the form the scripted
    // cases expect.
    EXPECT_EQ(statuses.back(), QStringLiteral("Validation: ") + status + QStringLiteral(" (") +
                                   engine::CountWords::of(errors, QStringLiteral("error")) + QStringLiteral(", ") +
                                   engine::CountWords::of(warnings, QStringLiteral("warning")) + QStringLiteral(")."));
}

// The page in a shown window over a real engine, after one run of its checks.
struct ShownValidationPage {
    QWidget window;
    ValidationView* page = new ValidationView;
    explicit ShownValidationPage(engine::EngineSession* session) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(page);
        window.resize(1200, 800);
        window.show();
        page->setSession(session);
        await(page->runAsync());
    }
};

// The GM set imported into a real engine that builds for a NAUTILUS: the id of its package.
std::string importGmForNautilus(flow_test_support::RealFlowEngine& engine) {
    const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), "Gm", quorvex::testkit::gm_setlist_pcg());
    engine::EngineClient& client = engine.session->client();
    const Json imported = await(client.callAsync("donor.import",
                                                 engine::JsonArgs::of("path", QString::fromStdString(set.root.string())),
                                                 std::chrono::hours(1)));
    await(client.callAsync("plexa.set_device", engine::JsonArgs::of("device", "nautilus")));
    return imported["packageId"].get<std::string>();
}

// Two sets whose Keys multisamples hold different audio under one file name, a sound of each
// placed: the page says the set cannot be exported yet, with a row in the very words the export
// then refuses with.
TEST(ValidationViewEngineRefusal, ThePageRefusesWhatTheExportRefusesInItsWords) {
    flow_test_support::RealFlowEngine engine;
    engine::EngineClient& client = engine.session->client();
    await(client.callAsync("plexa.set_device", engine::JsonArgs::of("device", "nautilus")));
    // The two sets differ only in name, audio step (113 against 457) and target slot. The same
    // multisample gives the same file names, and the different steps give different audio, which
    // makes the clash. The first entry is spelled out as a tuple to set the type the second one's
    // braces convert to.
    for (const auto& [name, step, target] : {std::tuple{"Alpha", 113, 0}, {"Beta", 457, 1}}) {
        // A copy, so changing the step leaves the shared constant as it is for the other set and
        // other tests.
        quorvex::testkit::BankedMultisample keys = quorvex::testkit::KEYS_MULTISAMPLE;
        keys.audio_step = step;
        const auto set = quorvex::testkit::banked_donor_set(engine.setsFolder(), name, quorvex::testkit::KEYS_SET_BANK,
                                                            {keys}, quorvex::testkit::keys_set_pcg(std::string(name) + " Keys"));
        const Json imported = await(client.callAsync(
            "donor.import", engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::hours(1)));
        await(client.callAsync("plexa.place_object",
                               engine::JsonArgs::of("packageId", QString::fromStdString(imported["packageId"].get<std::string>()),
                                                    "objectType", "Program", "deviceBankId", 17, "slot", 1, "targetSlot",
                                                    target)));
    }
    ShownValidationPage shown(engine.session.get());
    ValidationView* page = shown.page;
    auto* summary = page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"));
    EXPECT_EQ(summary->severity(), Severity::Error);
    EXPECT_EQ(summary->title(), "Cannot export yet");
    // Only error rows of this one check are collected, so other findings on the page cannot
    // disturb the count.
    QStringList refusals;
    for (const ValidationRow& row : page->rows())
        if (row.check == QLatin1String("Export refusal") && row.level == QLatin1String("error")) refusals.append(row.message);
    // One clash must give one row, and the check also guards the front() calls below, which need a
    // list that is not empty.
    ASSERT_EQ(refusals.size(), 1) << refusals.join('\n').toStdString();
    EXPECT_EQ(refusals.front(), "Two of your sets bring different sample files that would both be KEYS_C3.KSF: "
                                "'Alpha Keys' (Alpha) and 'Beta Keys' (Beta). Swap one of the sounds.");

    const QString out = QString::fromStdString((std::filesystem::path(engine.temp.path().toStdString()) / "out").string());
    std::filesystem::create_directories(out.toStdString());
    QString refused;
    // The export is expected to throw. If it returns instead, the failure is recorded, and refused
    // stays empty, so the comparison after it fails as well.
    try {
        await(client.callAsync("plexa.export", ExportFlow::exportParams(out, "Gig", false), ExportFlow::kExportTimeout));
        ADD_FAILURE() << "the export went ahead";
    } catch (const engine::EngineException& refusal) {
        refused = refusal.error().message;
    }
    // Looks for the row's sentence inside the refusal and not for equality, so the export may put
    // other words around it.
    EXPECT_TRUE(refused.contains(refusals.front())) << refused.toStdString();
}

// A stray file in the earlier package refuses the export there; taken out of it while the page
// was away, the page says so when it shows again, with no change to the set.
TEST(ValidationViewEngineFolder, AFileTakenOutOfTheEarlierPackageIsSeenWhenThePageShowsAgain) {
    flow_test_support::RealFlowEngine engine;
    engine::EngineClient& client = engine.session->client();
    const std::string package = importGmForNautilus(engine);
    await(client.callAsync("plexa.place", engine::JsonArgs::of("packageId", package,
                                                               "setListIndex", 0, "slotIndex", 0, "targetSlot", 0)));
    const std::filesystem::path stick = std::filesystem::path(engine.temp.path().toStdString()) / "stick";
    std::filesystem::create_directories(stick);
    // Makes the earlier package first, while its folder is still as the export leaves it; the
    // stray file is added only afterwards, into the folder named after the package.
    await(client.callAsync("plexa.export", ExportFlow::exportParams(QString::fromStdString(stick.string()), "Gig", false),
                           ExportFlow::kExportTimeout));
    const std::filesystem::path stray = stick / "Gig" / "NOTES.TXT";
    quorvex::testkit::write_file(stray, "mine");
    // The folder remembered is the one that holds the package, not the package itself, the same
    // folder the export was given. It must be set before the page below is built, since that runs
    // the checks at once.
    shell::LastFolder::rememberFolder(shell::FolderKind::Packages, QString::fromStdString(stick.string()));
    ShownValidationPage shown(engine.session.get());
    auto* summary = shown.page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"));
    // Reads the page's rows anew at each call, so it can be used both for the check now and inside
    // the wait at the end.
    const auto strayTold = [&] {
        for (const ValidationRow& row : shown.page->rows())
            if (row.check == QLatin1String("Export refusal") && row.message.contains(QLatin1String("NOTES.TXT"))) return true;
        return false;
    };
    EXPECT_EQ(summary->title(), "Cannot export yet");
    EXPECT_TRUE(strayTold());

    // Hidden before the file goes and shown after it, so only the return to view can start the run
    // that notices.
    shown.page->hide();
    std::filesystem::remove(stray);
    shown.page->show();
    // Waits for the row and the title together, because the old result stays up until the new
    // answer comes. The limit is longer than in the scripted tests as a real engine does the work
    // here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strayTold() && summary->title() != QLatin1String("Cannot export yet"); }, 30000))
        << summary->title().toStdString();
}

// One sound placed in three slots is one sound of the Size budget row, named once beside the other.
TEST(ValidationViewEngineBudget, TheSizeBudgetRowNamesASoundInThreeSlotsOnceAndCountsSounds) {
    flow_test_support::RealFlowEngine engine;
    engine::EngineClient& client = engine.session->client();
    const std::string package = importGmForNautilus(engine);
    // GM Piano (slot 0 of the set's Set List) into slots 0, 1 and 2, GM Strings into 3.
    for (const auto& [from, to] : {std::pair{0, 0}, {0, 1}, {0, 2}, {1, 3}})
        await(client.callAsync("plexa.place", engine::JsonArgs::of("packageId", package, "setListIndex", 0, "slotIndex",
                                                                   from, "targetSlot", to)));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new ValidationView;
    column->addWidget(page);
    window.show();
    page->setSession(engine.session.get());
    await(page->runAsync());
    std::vector<ValidationRow> budget;
    for (const ValidationRow& row : page->rows())
        if (row.check == QLatin1String("Size budget") && row.level == QLatin1String("info")) budget.push_back(row);
    // The budget must fit in one row of information; a row for each sound or slot would fail here,
    // before front() is used.
    ASSERT_EQ(budget.size(), 1U);
    EXPECT_EQ(budget.front().message, "2 sounds play no user samples (ROM, EXs and EXi sounds need none).");
    EXPECT_EQ(budget.front().detail, "GM Piano, GM Strings");
}

// A Program of My Samples placed in the new set: the library holds no Set List, so no row says
// its sounds still match one; the summary counts what the user has to look at and the export's
// notes, never the passes.
TEST(ValidationViewMySamples, RowsApplyToTheSetTheyNameAndTheCountLeavesOutPassedChecks) {
    flow_test_support::RealFlowEngine engine;
    const my_samples_library::Library library = my_samples_library::makeLibrary(engine);
    auto& client = engine.session->client();
    // The bank and slot of the Program are taken from the library's own listing, so the test does
    // not depend on where the library puts it. at() throws if the listing is empty.
    const Json browse = await(client.callAsync("donor.programs", engine::JsonArgs::of("packageId", library.packageId)));
    const Json& first = browse.at("items").at(0);
    await(client.callAsync("plexa.place_object",
                           engine::JsonArgs::of("packageId", library.packageId, "objectType", "Program", "deviceBankId",
                                                first.at("deviceBankId"), "slot", first.at("slot"), "targetSlot", 1)));
    ShownValidationPage shown(engine.session.get());
    ValidationView* page = shown.page;
    // Without rows the loop below would check nothing and still pass.
    ASSERT_FALSE(page->rows().empty());
    qint64 notes = 0;
    bool passes = false;
    for (const ValidationRow& row : page->rows()) {
        SCOPED_TRACE(row.check.toStdString() + " / " + row.target.toStdString());
        EXPECT_FALSE(row.check == "Set references" && row.target.contains("My Samples"));
        // The comparison adds 1 or 0, so notes ends as the number of information rows that belong
        // to the export's notes; other information rows are left out.
        notes += row.level == "info" && row.check == "Export notes";
        passes = passes || row.level == "pass";
    }
    // Shows that there are passed checks at all; otherwise a summary that does not count them
    // would prove nothing.
    EXPECT_TRUE(passes);
    auto* summary = page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"));
    EXPECT_FALSE(summary->message().contains("finding")) << summary->message().toStdString();
    // The expected end of the summary: with 2 notes it is ", 2 notes." and with none just ".", as
    // the summary does not mention zero notes.
    const QString tail = notes > 0 ? QStringLiteral(", ") + engine::CountWords::of(notes, QStringLiteral("note")) + QLatin1Char('.')
                                   : QStringLiteral(".");
    // Accepts one warning or several, as the number is not fixed here. What matters is that only
    // the notes may follow the warnings.
    EXPECT_TRUE(summary->message().endsWith(" warning" + tail) || summary->message().endsWith(" warnings" + tail))
        << summary->message().toStdString();
}

// The Checks page and "Export complete" of the same project tell the same warnings and notes, in
// the same words: the page's rows hold every sentence of the export's, and its counts are the
// export's; after the export, the page over its package still counts them so.
TEST(ValidationViewEngineNotes, ThePageCountsAndTellsTheExportsOwnWarningsAndNotes) {
    // One sound to place: which of the two sets it comes from, its slot there, and the bank and
    // slot it is pinned to, if it is.
    struct Placement {
        bool fromLive;
        int slot;
        const char* pinBank;  // "" for none
        int pinSlot;
    };
    struct Case {
        const char* name;
        std::vector<Placement> placements;
        qint64 warnings;  // the export's warnings to look at
    };
    // A sound pinned to a bank the set the new set is built on does not have (SUMMER's sounds
    // outnumber LIVE_2024's) is a warning; the sounds that took unused slots are routine notes.
    const Case cases[] = {
        {"sounds into free slots: routine notes alone", {{true, 0, "", 0}, {true, 1, "", 0}}, 0},
        {"a chosen slot the base does not have", {{true, 0, "USER-A", 1}, {false, 0, "", 0}, {false, 1, "", 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, as placements and imports of one would change the counts of
        // the next.
        flow_test_support::RealFlowEngine engine;
        const QString live = engine.importSet(
            QString::fromStdString(quorvex::testkit::piano_set_folder(engine.setsFolder("l"), "LIVE_2024",
                                                                      flow_test_support::flowTestKeyboardPcg(
                                                                          quorvex::testkit::PcgModel::Duderu,
                                                                          {"Honky Tonk", "Felt Piano"}, {}, true))
                                       .root.string()),
            "duderu");
        const QString summer = engine.importSet(
            QString::fromStdString(quorvex::testkit::piano_set_folder(engine.setsFolder("s"), "SUMMER",
                                                                      flow_test_support::flowTestKeyboardPcg(
                                                                          quorvex::testkit::PcgModel::Duderu,
                                                                          {"Warm Pad", "Brass"}, {}))
                                       .root.string()),
            "duderu");
        engine::EngineClient& client = engine.session->client();
        // Counts up with each placement, so the sounds take target slots 0, 1, 2 in the order they
        // are listed.
        int target = 0;
        for (const Placement& placed : c.placements) {
            Json params = engine::JsonArgs::of("packageId", placed.fromLive ? live : summer, "objectType", "Program",
                                               "deviceBankId", 0, "slot", placed.slot, "targetSlot", target++);
            // An empty bank name means no pin, and then neither key is sent at all, rather than an
            // empty bank or slot 0.
            if (*placed.pinBank) {
                params["pinBank"] = placed.pinBank;
                params["pinSlot"] = placed.pinSlot;
            }
            await(client.callAsync("plexa.place_object", params));
        }
        // Runs the checks before the export exists and keeps that result, which the loop below
        // compares with a page built afterwards.
        ShownValidationPage before(engine.session.get());
        const QString out = QDir(engine.temp.path()).filePath("out");
        QDir().mkpath(out);
        const Json reply =
            await(client.callAsync("plexa.export", ExportFlow::exportParams(out, "Gig", false), ExportFlow::kExportTimeout));
        // Counts are read from the text a user would see, not from the fields of the reply, so a
        // difference in wording between the two places is caught as well.
        const QString told = ExportWords::exportResultText(reply).body;
        const qint64 warnings = flow_test_support::countSaid(told, "warning");
        const qint64 notes = flow_test_support::countSaid(told, "note");
        EXPECT_EQ(warnings, c.warnings) << told.toStdString();
        if (c.warnings > 0)
            EXPECT_TRUE(told.contains("Honky Tonk (from LIVE_2024): the slot chosen for it, USER-A 001, is in a bank"))
                << told.toStdString();
        // Every case has to bring some notes; with none the comparison of notes further down would
        // be of 0 with 0.
        EXPECT_GE(notes, 2) << told.toStdString();
        ShownValidationPage after(engine.session.get());
        for (ValidationView* page : {before.page, after.page}) {
            SCOPED_TRACE(page == before.page ? "before the export" : "after it");
            const QString summary = page->findChild<shell::InfoBar*>(QStringLiteral("ValidationSummary"))->message();
            EXPECT_EQ(flow_test_support::countSaid(summary, "warning"), warnings) << summary.toStdString();
            EXPECT_EQ(flow_test_support::countSaid(summary, "note"), notes) << summary.toStdString();
            // Each row goes in twice, as its message alone and as "target: message", because a
            // sentence of the export may match either form. The plus signs bind before the stream
            // operator, so these are two entries.
            QStringList said;
            for (const ValidationRow& row : page->rows())
                if (row.level == "warning" || row.level == "info") said << row.message << row.target + ": " + row.message;
            // Checks one direction: each of the export's sentences must be among the rows. The
            // page may have further rows of its own, such as findings on matters the export does
            // not mention.
            for (const Json& sentence : reply["warnings"])
                EXPECT_TRUE(said.contains(QString::fromStdString(sentence.get<std::string>())))
                    << sentence.get<std::string>() << "\n" << said.join('\n').toStdString();
        }
    }
}

// The target column breaks a long file name after a part of its name or before its extension,
// and cuts a part too wide for it in its middle: never inside the extension.
TEST(ValidationViewTargets, AFileNameBreaksAtItsPartsOrIsElidedNeverInsideItsExtension) {
    const struct {
        const char* name;
        QString text;
        QStringList expected;  // empty: only the extension rule is checked
    } cases[] = {
        {"short", "LIVE.PCG", {"LIVE.PCG"}},
        {"words", "My Samples - Nautilus", {"My Samples - Nautilus"}},
        {"parts", "My_Very_Long_Summer_Fest.PCG", {}},
        {"one long part", "MyVeryLongSummerFestivalOfSoundsNumberTwo.PCG", {}},
        {"two names", "SUMMER.PCG and My_Very_Long_Summer_Fest_Of_Sounds.KSC", {}},
    };
    // A fixed pixel size, and the same font for measuring as for breaking the lines, so the widths
    // below mean the same to the test and to the page.
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From a column too narrow for most of the names to one that holds the short ones whole.
        // The exact lines are compared only at 180, as the narrower widths may break them.
        for (const int width : {60, 100, 180}) {
            const QStringList lines = ValidationView::targetLines(font, width, c.text);
            ASSERT_FALSE(lines.isEmpty());
            if (!c.expected.isEmpty() && width == 180) EXPECT_EQ(lines, c.expected);
            for (const QString& line : lines) {
                SCOPED_TRACE(line.toStdString());
                EXPECT_LE(metrics.horizontalAdvance(line), width);
                // An extension stands whole at the end of its name, never at the start of a line.
                const qsizetype dot = line.lastIndexOf('.');
                // The text from the last dot on only has to begin with the extension, since more
                // words can follow it: "SUMMER.PCG and" gives ".PCG and". A cut one such as ".PC"
                // fails.
                if (dot >= 0) EXPECT_TRUE(line.mid(dot).startsWith(".PCG") || line.mid(dot).startsWith(".KSC"));
                // These are the beginnings a line would have if an extension had been split over
                // two lines. No name in the table has a part starting with G, CG or SC; one that
                // did would fail here for no reason.
                EXPECT_FALSE(line.startsWith("CG") || line.startsWith("SC") || line.startsWith("G") || line.startsWith("."));
            }
            // Joining the lines would mend a split extension, so this does not look for splits. It
            // shows that none was lost when a part was cut in its middle, and none repeated: "two
            // names" must still have one .PCG and one .KSC.
            const QString joined = lines.join(QString());
            for (const char* extension : {".PCG", ".KSC"})
                EXPECT_EQ(joined.count(QString::fromLatin1(extension)), c.text.count(QString::fromLatin1(extension)));
        }
    }
}


// A NAUTILUS owner's new set with LIVE_2024's Reed EP, a DUDERU sound carried in its whole bank:
// the Checks page says before the export what the export then says of the keyboard's banks the
// package replaces, in the same lines.
TEST(ValidationView, TheChecksListTheBanksThePackageReplacesAsTheExportDoes) {
    flow_test_support::RealFlowEngine engine;
    const auto import = [&](const quorvex::testkit::SetFolder& set) {
        return engine.importSet(QString::fromStdString(set.root.string()), "nautilus");
    };
    import(quorvex::testkit::piano_set_folder(engine.setsFolder(), "STUDIO_N", quorvex::testkit::studio_n_pcg()));
    // Kept in a variable, unlike the set before it, because its file is read again below to find
    // the bank to place from.
    const quorvex::testkit::SetFolder live = quorvex::testkit::piano_set_folder(
        engine.setsFolder(), "LIVE_2024", quorvex::testkit::bank_sounds_pcg("LIVE_2024", {{"Reed EP", {}}}));
    const QString liveId = import(live);
    // The bank id comes from the first bank of the set's own file, so the test follows the fixture
    // if its banks are numbered otherwise.
    await(engine.session->client().callAsync(
        "plexa.place_object",
        engine::JsonArgs::of("packageId", liveId, "objectType", "Program", "deviceBankId",
                             quorvex::parse_pcg_inventory(live.pcg).bank_maps.front().device_bank_id, "slot", 1,
                             "targetSetList", "000", "targetSlot", 0)));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* checks = new ValidationView;
    column->addWidget(checks);
    window.show();
    checks->setSession(engine.session.get());
    await(checks->runAsync());
    QStringList rows;
    // Collects the messages of this one check in page order; comparing the whole list later also
    // rules out a second row for the same bank.
    for (const ValidationRow& row : checks->rows())
        if (row.check == "What loading it replaces") rows.append(row.message);
    // One expected sentence, used for the page and for the export. Since both are compared with
    // it, they are shown to agree with each other too.
    const QString replaced = "Program bank G takes the whole bank USER-A of LIVE_2024, every sound in it; your set "
                             "STUDIO_N holds 2 sounds there now, and loading this set replaces them.";
    EXPECT_EQ(rows, QStringList{replaced});
    const std::filesystem::path out = engine.setsFolder("out");
    const Json exported = await(engine.session->client().callAsync(
        "plexa.export", engine::JsonArgs::of("outputRoot", out.string(), "packageName", "Gig"), std::chrono::hours(1)));
    // Asserted before the value is read, because indexing a constant JSON object with a key it
    // lacks is undefined. The whole reply is printed if the key is absent.
    ASSERT_TRUE(exported.contains("replacedBanks")) << quorvex::dump_json(exported);
    // Compared as a whole array, so the export must name this one bank and no other.
    EXPECT_EQ(exported["replacedBanks"], Json::array({replaced.toStdString()}));
}

}  // namespace validation_view_test
}  // namespace plexa::views
