// The Set Lists page over a scripted engine that answers some requests only when the test lets
// it: while a change waits the window goes on handling events and a second change does nothing;
// each failure reaches the status line with its prefix and its dialog; the whole-list overlay
// follows the progress file; keyboard notes are shown.
#include "app/builder_test_support.hpp"
#include "engine/fake_engine.hpp"

#include "Engine/operation_progress.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"

#include <QFile>
#include <QRadioButton>
#include <QSaveFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plexa::views {
namespace builder_view_gating_test {

using namespace builder_test_support;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;

// Drives the Set Lists page against canned engine replies and checks what the user would see. The
// JSON here and in gatingScript feeds the page's tiles, combos and memory bars, and a GatedRig
// joins fake engine, session and page for one test. A test puts its own routes in front, waits
// until the three source tiles exist, acts on the page, then compares status lines, dialogs, busy
// and idle counts and the requests received. Where a reply sits behind a Gate, the test first
// waits for the request to arrive, looks at the page in the meantime, and then opens the gate.
QString gatingPackages() {
    return QStringLiteral(R"({"packages":[{"id":"p1","name":"LIVE","files":3,"imported_at":"2026-12-01T10:00:00",)"
                          R"("root_path":"/sets/LIVE","sampleBytes":2048,"sampleSize":"2.0 KB"}],)"
                          R"("device":{"limitBytes":4096,"limitLabel":"4.0 KB"}})");
}

// The routes of a small engine: one imported set with a Set List of three sounds, an empty new
// set of one Set List, two keyboards; `extra` routes come first and win.
QString gatingScript(const QStringList& extra) {
    QStringList lines = extra;
    // Wraps a bare result in a successful reply. `{id}` stays literal in the script line, and the
    // brace appended last closes the outer object, so `result` must be complete JSON of its own.
    auto route = [&](const QString& method, const QString& result) {
        lines.append(QStringLiteral("when ") + method + QStringLiteral(R"( {"id":{id},"ok":true,"result":)") + result +
                     QLatin1Char('}'));
    };
    route("plexa.setlists", R"({"setLists":[{"index":0,"eq":"custom"},{"index":1}]})");
    route("donor.list", gatingPackages());
    route("donor.setlists", R"({"platform":"duderu","setLists":[{"index":0,"name":"Gig","slots":[)"
                            R"({"slot":0,"name":"Warm Pad","refType":1},{"slot":1,"name":"Soft Pad","refType":1},)"
                            R"({"slot":2,"name":"Rom Keys","refType":1}]}]})");
    // The budget is over its limit on purpose: 5120 of 4096 bytes is what the target bar's 125%
    // and "1.0 KB over" come from. The catalog's third entry has an empty label, so the keyboard
    // combo should offer two.
    route("plexa.state", R"({"targetName":"Main","placements":[],"lockedSlots":[],"bankPlacements":[],)"
                         R"("device":{"label":"DUDERU","platform":"duderu","catalog":[{"label":"DUDERU","key":"duderu"},)"
                         R"({"label":"NAUTILUS","key":"nautilus"},{"label":"","key":"x"}]},)"
                         R"("budget":{"sampleBytes":5120,"limitBytes":4096,"sampleSize":"5.0 KB","limitLabel":"4.0 KB"}})");
    // Closes the script, after every `when` line, those of `extra` included.
    lines.append(QStringLiteral("routes"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

using engine::testing::Gate;

// Member order matters: the session takes over the fake's client and the rig holds a pointer to
// the session, so they are built in this order and destroyed in reverse.
struct GatedRig {
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    BuilderRig rig;

    explicit GatedRig(const QString& script)
        : fake(script), session(std::move(fake.client)), rig(&session) {}
    // Counts what the engine has received so far, so it can be polled in a wait as well as checked
    // at the end.
    int requestsFor(const std::string& method) const {
        int count = 0;
        for (const Json& request : fake.requests())
            if (request["method"] == method) ++count;
        return count;
    }
};

TEST(BuilderViewGating, AWaitingPlacementLeavesTheWindowAliveAndRefusesASecondChange) {
    Gate gate;
    GatedRig gated(gatingScript({"when plexa.place gate " + gate.path + R"( {"id":{id},"ok":true,"result":{}})"}));
    BuilderRig& rig = gated.rig;
    // The lists load asynchronously; without this wait the presses below could find no tiles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() == 3; }, 10000));
    EXPECT_EQ(rig.find<QPushButton>("EqTagButton")->text(), "EQ: custom");
    EXPECT_EQ(rig.find<QComboBox>("DeviceCombo")->count(), 2);  // the entry without a label is not offered

    // The flag picks the side: false is a source tile, true a target tile. Source slot 0 is "Warm
    // Pad", so this pair asks for it in target slot 5.
    rig.pressTile(false, 0);
    rig.pressTile(true, 5);
    // Waiting for the request itself proves the change is in flight and held by the gate, not
    // merely about to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.requestsFor("plexa.place") == 1; }, 10000));
    EXPECT_TRUE(rig.page->changing());
    EXPECT_EQ(rig.busies, 1);
    // The window goes on: a timer fires, and a second placement and a double click on "Copy →"
    // do nothing.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    rig.pressTile(false, 1);
    rig.pressTile(true, 6);
    rig.click("SourceSelectToggle");
    rig.pressTile(false, 1);
    rig.pressTile(false, 2);
    rig.click("CopySelectedButton");
    rig.click("CopySelectedButton");
    // Runs events already posted, so a second change started by the presses above would show in
    // the busy count.
    QTest::qWait(0);
    EXPECT_EQ(rig.busies, 1);
    gate.open();
    ASSERT_TRUE(rig.settle());
    // Counted after settling, so a second placement that had merely queued behind the first would
    // be caught too.
    EXPECT_EQ(gated.requestsFor("plexa.place"), 1);
    EXPECT_EQ(rig.busies, 1);
    EXPECT_EQ(rig.idles, 1);
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::placed("Warm Pad", 5));
}

TEST(BuilderViewGating, EachFailureHasItsPrefixAndItsDialog) {
    ScriptedFlowDialogsScope scope;
    // `refused` is what sets this reply apart from the failure below, which lacks it.
    const QString refusal = R"( {"id":{id},"ok":false,"error":{"type":"ValueError","message":"Source slot is empty.","refused":true}})";
    // A failure of the computer, not a choice refused: it is called a failure.
    const QString failure = R"( {"id":{id},"ok":false,"error":{"type":"OSError","message":"The disk could not be read."}})";
    GatedRig gated(gatingScript({"when plexa.place" + failure, "when plexa.move" + refusal, "when plexa.clear" + refusal}));
    BuilderRig& rig = gated.rig;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() == 3; }, 10000));

    // The answer has to be queued before the call, because the dialog opens while the await is
    // still running.
    scope.dialogs->answers.push_back(pressButton("OK"));
    plexa::testing::await(rig.page->placeAsync(0, 5));
    // `value(0)` gives an empty string when no status matches, so a missing prefix fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(rig.statuses.filter("Placement failed: ").value(0), SetListOutcomes::placementFailed("The disk could not be read."));
    EXPECT_EQ(scope.dialogs->seen.back().title, "This sound was not placed");
    EXPECT_EQ(rig.page->lastRefusal(), "The disk could not be read.");

    scope.dialogs->answers.push_back(pressButton("OK"));
    plexa::testing::await(rig.page->moveAsync(1, 2));
    // `contains` on a string list matches a whole entry, so this also proves that a refused move
    // is said without a prefix.
    EXPECT_EQ(rig.statuses.contains("Source slot is empty."), true);
    EXPECT_EQ(scope.dialogs->seen.back().title, "The sound was not moved");

    scope.dialogs->answers.push_back(pressButton("OK"));
    plexa::testing::await(rig.page->clearAsync({3, 4}));
    EXPECT_EQ(rig.lastStatus().isEmpty(), false);
    EXPECT_TRUE(rig.statuses.contains("Clear: Source slot is empty."));
    EXPECT_EQ(scope.dialogs->seen.back().title, "Not every slot was removed");
    EXPECT_EQ(scope.dialogs->seen.back().text, QString());  // the outcome text sits in a scroller, not a message

    EXPECT_EQ(rig.busies, rig.idles);
    // One busy period for each of the three changes: clearing two slots counts once.
    EXPECT_EQ(rig.busies, 3);
}

TEST(BuilderViewGating, TheWholeListOverlayFollowsTheProgressFile) {
    ScriptedFlowDialogsScope scope;
    Gate gate;
    GatedRig gated(gatingScript(
        {"when plexa.place_setlist gate " + gate.path +
         R"( {"id":{id},"ok":true,"result":{"placed":3,"targetSetList":"001","name":"Gig","skipped":[],"songs":[],"empty":[]}})"}));
    BuilderRig& rig = gated.rig;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() == 3; }, 10000));
    // The two dry runs are gated too: open the gate for each before the question.
    scope.dialogs->answers.push_back(pressButton(SetListOutcomes::addButton(3)));
    rig.click("AddWholeSetListButton");
    for (int dryRun = 1; dryRun <= 2; ++dryRun) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return gated.requestsFor("plexa.place_setlist") == dryRun; }, 10000));
        gate.open();
    }
    // The third request is the real placement. The gate stays shut, so the overlay can be watched
    // while it waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.requestsFor("plexa.place_setlist") == 3; }, 10000));
    EXPECT_FALSE(rig.find<QPushButton>("AddWholeSetListButton")->isEnabled());
    {
        // QSaveFile writes aside and puts the file in place on commit, so the page can't read half
        // a JSON object.
        QSaveFile progress(BuilderView::wholeListProgressFile());
        ASSERT_TRUE(progress.open(QIODevice::WriteOnly));
        progress.write(R"({"active":true,"done":1,"total":3,"name":"Soft Pad"})");
        ASSERT_TRUE(progress.commit());
    }
    // The line names the sound being worked on, not the count finished: `done` 1 of 3 reads
    // "Adding 2 of 3".
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.busyLines.contains(QStringLiteral("Adding 2 of 3 — Soft Pad")); }, 5000));
    gate.open();
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.find<QPushButton>("AddWholeSetListButton")->isEnabled());
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::added(3, "001", "Gig"));
    // Both dry runs, the question and the placement fall within a single busy period.
    EXPECT_EQ(rig.busies, 1);
    EXPECT_EQ(rig.idles, 1);
}

// A Set List the engine refuses is said in the refusal's own words; only a failure is called one.
TEST(BuilderViewGating, AWholeListRefusedIsSaidInItsWordsAndOnlyAFailureIsCalledOne) {
    struct Case {
        const char* error;
        QString status;
        bool told;  // in the refusal's dialog too
    };
    const QString words = QStringLiteral("Set List 001 has no place in your new set.");
    // The two replies carry the same message and differ in type and `refused`, so any difference
    // in wording comes from those.
    const Case cases[] = {
        {R"({"type":"ValueError","message":"Set List 001 has no place in your new set.","refused":true})", words, true},
        {R"({"type":"OSError","message":"Set List 001 has no place in your new set."})",
         QStringLiteral("Adding the Set List failed: ") + words, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Made anew for each case, so that the dialogs seen and the statuses start out empty.
        ScriptedFlowDialogsScope scope;
        GatedRig gated(gatingScript(
            {QStringLiteral(R"(when plexa.place_setlist {"id":{id},"ok":false,"error":)") + c.error + QLatin1Char('}')}));
        BuilderRig& rig = gated.rig;
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() == 3; }, 10000));
        if (c.told) scope.dialogs->answers.push_back(pressButton("OK"));
        rig.click("AddWholeSetListButton");
        // Waits for the words alone, so a wrong prefix shows up as a failed comparison below and
        // not as a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.statuses.isEmpty() && rig.lastStatus().contains(words); }, 10000));
        ASSERT_TRUE(rig.settle());
        EXPECT_EQ(rig.lastStatus(), c.status);
        EXPECT_EQ(scope.dialogs->seen.size(), c.told ? 1u : 0u);
    }
}

TEST(BuilderViewGating, KeyboardNotesAreShownAndTheBarsShowTheEnginesFigures) {
    ScriptedFlowDialogsScope scope;
    // The notes mix a sentence with an empty string and a null, which the page has to get through
    // without failing.
    GatedRig gated(gatingScript(
        {R"(when plexa.set_device {"id":{id},"ok":true,"result":{"device":{"label":"NAUTILUS"},"notes":["2 placed sound(s) now come from the Nautilus copy of their set.","",null]}})"}));
    BuilderRig& rig = gated.rig;
    // The source figures come from the package list: 2048 of 4096 bytes, hence 50%.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.find<QLabel>("SourceMemText")->text() == "2.0 KB of 4.0 KB"; }, 10000));
    EXPECT_EQ(rig.find<QLabel>("SourceMemHint")->text(), "50% of the keyboard's sample memory, if this set were loaded alone");
    EXPECT_EQ(rig.find<QLabel>("TargetMemText")->text(), "5.0 KB of 4.0 KB");
    // 5120 / 4096 is 125%, and the 1024 bytes left over are the 1.0 KB.
    EXPECT_EQ(rig.find<QLabel>("TargetMemHint")->text(), "125% of the keyboard's sample memory: 1.0 KB over the limit");

    scope.dialogs->answers.push_back(pressButton("OK"));
    EXPECT_TRUE(plexa::testing::await(rig.page->chooseKeyboardAsync(&gated.session, "nautilus", "NAUTILUS", true)));
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::buildingFor("NAUTILUS"));
    // Stops the test here if no dialog came, since `back()` on an empty list is undefined.
    ASSERT_FALSE(scope.dialogs->seen.empty());
    EXPECT_EQ(scope.dialogs->seen.back().title, "Building for NAUTILUS");
    for (const Json& request : gated.fake.requests()) {
        if (request["method"] != "plexa.set_device") continue;
        EXPECT_EQ(request["params"]["device"], "nautilus");
        EXPECT_EQ(request["params"]["asked"], true);
        // The Set List shown, index 0, goes to the engine as three digits.
        EXPECT_EQ(request["params"]["targetSetList"], "000");
    }
}

}  // namespace builder_view_gating_test
}  // namespace plexa::views
