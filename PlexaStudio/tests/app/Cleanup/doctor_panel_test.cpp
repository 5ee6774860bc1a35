// The Set Inspector panel: against a scripted engine whose replies the test hands back when it
// chooses (filters, late replies dropped, a second click while busy, refusals), and against the
// real engine over a damaged DUDERU set: checked, repaired through its preview token, the repair
// taken back by its label, the set's files untouched.
#include "Views/Cleanup/doctor_panel.hpp"

#include "Engine/engine_client.hpp"
#include "Views/Cleanup/text_lines_view.hpp"
#include "app/flow_test_support.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/settle.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <map>
#include <set>

namespace plexa::views {
namespace doctor_panel_test {

using Json = DoctorWords::Json;

// A call the engine holds until the test answers it.
struct HeldCall {
    // Method and parameters are kept as the panel sent them, so a test can check a request while
    // its reply is still outstanding.
    QString method;
    Json params;
    bool answered = false;
    Json reply;
    // When set, the waiting call throws this message and the reply is not used.
    std::optional<QString> refusal;
    // Null until the call really waits, and null again once it has been resumed.
    std::coroutine_handle<> waiting;

    // Resumes the panel from inside this call, so its texts and buttons have already changed when
    // answer returns, unless the panel then waits for another held request. The tests can
    // therefore check right after it.
    void answer(Json value) {
        reply = std::move(value);
        release();
    }
    void refuse(const QString& message) {
        refusal = message;
        release();
    }
    // The flag is set first, so a call that has not begun to wait finds its answer ready. The
    // handle is taken out before it is resumed, because resuming can run the panel to its end and
    // start further calls; the same coroutine must not be resumed twice.
    void release() {
        answered = true;
        if (waiting) std::exchange(waiting, nullptr).resume();
    }
};

// Lets a coroutine wait for a held call. An answered call does not suspend at all, which makes the
// scripted replies arrive within the click that asked for them. The shared pointer keeps the call
// alive while either the test or the coroutine still needs it.
struct HoldCall {
    std::shared_ptr<HeldCall> call;
    bool await_ready() const noexcept { return call->answered; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiting = handle; }
    void await_resume() const noexcept {}
};

// Answers at once from `answers`, or holds the methods named in `held`.
struct ScriptedDoctorEngine {
    // Read when a call is made and copied into it, so changing an entry affects later calls and
    // not those already sent.
    std::map<QString, Json> answers;
    // Also read when a call is made: a test adds a method just before the request it wants to
    // hold, and earlier requests have then been answered.
    std::set<QString> held;
    // Every call in the order sent, answered or not. The tests count these to show that a click
    // sent nothing.
    std::vector<std::shared_ptr<HeldCall>> calls;

    // The returned function points back to this engine, which must therefore live longer than the
    // panel that calls it.
    DoctorPanel::Call call() {
        return [this](QString method, Json params) -> QCoro::Task<Json> {
            auto entry = std::make_shared<HeldCall>();
            entry->method = method;
            entry->params = params;
            calls.push_back(entry);
            // A method that is not held is answered before the wait below, with an empty object
            // when the test scripted nothing for it. A held one stays unanswered until the test
            // calls answer or refuse.
            if (!held.count(method)) {
                const auto found = answers.find(method);
                entry->answered = true;
                entry->reply = found == answers.end() ? Json::object() : found->second;
            }
            HoldCall hold{entry};
            co_await hold;
            // Looked at after the wait, since a refusal may arrive long after the call was made.
            // The panel meets it as an exception, as it would a refusal from the real engine.
            if (entry->refusal) throw engine::EngineException({"ValueError", *entry->refusal});
            co_return entry->reply;
        };
    }
    // Picks out the calls of one method, oldest first. The list is a snapshot, so a test asks
    // again after new requests, but its entries are shared and answering one resumes the real
    // call.
    std::vector<std::shared_ptr<HeldCall>> sent(const QString& method) const {
        std::vector<std::shared_ptr<HeldCall>> out;
        for (const auto& entry : calls)
            if (entry->method == method) out.push_back(entry);
        return out;
    }
};

// Gives the wanted number of warnings, each with two repairs, and one Blocking finding that has
// none. dpScan(2) thus holds three findings, of which two belong in the problem list. Warning
// number n has the id "fn" and points at slot n of Set List 0, which lets a test tell from a
// request or a text which problem was chosen.
Json dpScan(int repairable, const char* title = "Plays an empty slot") {
    Json findings = Json::array();
    for (int index = 0; index < repairable; ++index)
        findings.push_back(Json{{"id", "f" + std::to_string(index)}, {"class", "playsEmptySlot"}, {"severity", "Warning"},
                                {"title", title}, {"detail", "The slot plays an Init Program."},
                                {"objects", Json::array({Json{{"kind", "SetListSlot"}, {"list", 0}, {"slot", index}}})},
                                {"repairs", Json::array({"assign", "clear"})}});
    findings.push_back(Json{{"id", "m"}, {"class", "missingSample"}, {"severity", "Blocking"}, {"title", "A sample is missing"},
                            {"repairs", Json::array()}});
    return Json{{"counts", {{"Blocking", 1}, {"Warning", repairable}, {"Info", 0}}}, {"findings", findings}};
}

// Index 0 in the repairs list stands for c1 and index 1 for c2.
const Json kDpChoices = Json::parse(R"({"choices":[{"id":"c1","label":"Play Grand"},{"id":"c2","label":"Clear the slot"}]})");
// Has a token, does something and refuses nothing, which together switch Repair on. The previews
// that lack one of these are tried further down.
const Json kDpPreview = Json::parse(R"({"token":"tok","doesSomething":true,"changes":["Slot 000 plays Grand"]})");

struct OpenPanel {
    // Declared before the panel, because the panel's initialiser calls it and because members are
    // destroyed in reverse order, so the panel goes first.
    ScriptedDoctorEngine engine;
    DoctorPanel panel{"P1", engine.call()};
    OpenPanel() {
        engine.answers["doctor.scan"] = dpScan(2);
        engine.answers["doctor.repairs"] = kDpChoices;
        engine.answers["doctor.repair_preview"] = kDpPreview;
        panel.build();
    }
    template <typename T>
    T* find(const char* name) {
        // Looks the widget up by its object name. A wrong name is reported with the name, but the
        // null is still returned and the caller would use it, so the names here must match the
        // panel's.
        T* found = panel.findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    QComboBox* problems() { return find<QComboBox>("SetInspectorProblems"); }
    QComboBox* repairs() { return find<QComboBox>("SetInspectorRepairs"); }
    QString text(const char* name) { return find<QLabel>(name)->text(); }
    QStringList lines(const char* name) { return find<TextLinesView>(name)->lines(); }
    // Checked, a problem and a repair chosen and previewed.
    void previewed(int problem = 0, int choice = 0) {
        // The order is fixed by the panel: the check fills the problems, choosing one fetches its
        // repairs, and choosing a repair makes a preview possible. With nothing held the replies
        // come within each step, so after three requests (scan, repairs, preview) Repair is ready.
        button("SetInspectorCheck")->click();
        problems()->setCurrentIndex(problem);
        repairs()->setCurrentIndex(choice);
        button("SetInspectorPreview")->click();
    }
};

TEST(DoctorPanel, ChecksWithTheChosenFilterAndListsTheRepairableProblems) {
    struct Case {
        const char* filter;
        Json severity;  // null: no key
    };
    for (const Case& c : {Case{"SetInspectorShowAll", nullptr}, Case{"SetInspectorShowWarnings", "Warning"},
                          Case{"SetInspectorShowBlocking", "Blocking"}, Case{"SetInspectorShowInfo", "Info"}}) {
        // A fresh panel for each filter, so that exactly one scan has been sent when it is
        // counted.
        OpenPanel open;
        open.find<QRadioButton>(c.filter)->setChecked(true);
        open.button("SetInspectorCheck")->click();
        const auto scans = open.engine.sent("doctor.scan");
        ASSERT_EQ(scans.size(), 1u);
        // A missing key is turned into null, which matches the null in the Show all case: that
        // filter must leave the key out of the request.
        EXPECT_EQ(scans[0]->params.contains("severity") ? scans[0]->params["severity"] : Json(), c.severity) << c.filter;
        EXPECT_EQ(scans[0]->params["packageId"], "P1");
    }
    OpenPanel open;
    EXPECT_FALSE(open.problems()->isEnabled());
    // The repairs follow a problem: dimmed with the problem list, and until a problem is chosen.
    EXPECT_FALSE(open.repairs()->isEnabled());
    EXPECT_FALSE(open.button("SetInspectorPreview")->isEnabled());
    EXPECT_FALSE(open.button("SetInspectorRepair")->isEnabled());
    open.button("SetInspectorCheck")->click();
    EXPECT_EQ(open.text("SetInspectorSummary"), "Found: 1 Blocking, 2 warnings, 0 for information.");
    EXPECT_EQ(open.lines("SetInspectorFindings").first(), "Warning - Plays an empty slot");
    EXPECT_EQ(open.problems()->count(), 2);
    // Row 1 is finding f1, whose object has slot 1. The finding without repairs is not in this
    // list, though it is counted as Blocking in the summary.
    EXPECT_EQ(open.problems()->itemText(1), "Plays an empty slot: Set List 000 slot 001");
    // No problem is chosen on the user's behalf, which is also why no repairs have been asked for
    // yet.
    EXPECT_EQ(open.problems()->currentIndex(), -1);
    EXPECT_TRUE(open.problems()->isEnabled());
    EXPECT_EQ(open.text("SetInspectorHint"), "Choose a problem to repair.");
    EXPECT_TRUE(open.engine.sent("doctor.repairs").empty());
    EXPECT_FALSE(open.repairs()->isEnabled());

    // Leaves the Blocking finding alone, so there is a problem but none that can be repaired. The
    // hint has to say that, and the two rows from the first check must go.
    open.engine.answers["doctor.scan"] = dpScan(0);
    open.button("SetInspectorCheck")->click();
    EXPECT_FALSE(open.problems()->isEnabled());
    EXPECT_EQ(open.problems()->count(), 0);
    EXPECT_EQ(open.text("SetInspectorHint"), "No problem found here has a repair yet.");
}

TEST(DoctorPanel, RepairNeedsAPreviewOfTheChosenRepairThatCanBeMade) {
    OpenPanel open;
    open.previewed();
    EXPECT_TRUE(open.repairs()->isEnabled());
    // Comparing the whole dump fixes the set of keys and their order, so an extra or renamed key
    // fails as well. The keys stand as they were added, not sorted.
    EXPECT_EQ(open.engine.sent("doctor.repairs")[0]->params.dump(), R"({"packageId":"P1","findingId":"f0"})");
    EXPECT_EQ(open.engine.sent("doctor.repair_preview")[0]->params.dump(),
              R"({"packageId":"P1","findingId":"f0","choice":"c1"})");
    EXPECT_EQ(open.text("SetInspectorResult"), "Slot 000 plays Grand\nClick Repair to make this change.");
    EXPECT_TRUE(open.button("SetInspectorRepair")->isEnabled());

    // Another repair chosen: Repair goes off, the preview's words go, Preview stays on.
    open.repairs()->setCurrentIndex(1);
    EXPECT_FALSE(open.button("SetInspectorRepair")->isEnabled());
    EXPECT_TRUE(open.button("SetInspectorPreview")->isEnabled());
    EXPECT_EQ(open.text("SetInspectorResult"), "");

    // Each reply misses one condition: the first refuses an item, the second has no token, the
    // third does nothing. Any one of them must keep Repair off, even where the other two are met.
    for (const char* preview : {R"({"token":"tok","doesSomething":true,"refused":[{"item":"Slot","reason":"locked"}]})",
                                R"({"doesSomething":true})", R"({"token":"tok","doesSomething":false})"}) {
        open.engine.answers["doctor.repair_preview"] = Json::parse(preview);
        open.button("SetInspectorPreview")->click();
        EXPECT_FALSE(open.button("SetInspectorRepair")->isEnabled()) << preview;
        EXPECT_TRUE(open.text("SetInspectorResult").endsWith("This repair would change nothing.")) << preview;
    }
}

TEST(DoctorPanel, ARepairIsMadeUnderItsTokenThenTheSetIsCheckedAgain) {
    OpenPanel open;
    QSignalSpy changed(&open.panel, &DoctorPanel::changed);
    // The second row of both lists, so the request below must carry f1 and c2; a panel that always
    // sent the first row would fail.
    open.previewed(1, 1);
    open.engine.answers["doctor.repair"] = Json::parse(R"({"applied":true,"label":"Set Inspector: cleared","check":{"gone":true}})");
    // Set before the click, because the panel checks again on its own as part of the repair. The
    // new title and the single row show that the list comes from this second scan.
    open.engine.answers["doctor.scan"] = dpScan(1, "Left over");
    open.button("SetInspectorRepair")->click();
    EXPECT_EQ(open.engine.sent("doctor.repair")[0]->params.dump(),
              R"({"packageId":"P1","findingId":"f1","choice":"c2","token":"tok"})");
    EXPECT_EQ(changed.count(), 1);
    // One scan from the Check button and one that followed the repair.
    EXPECT_EQ(open.engine.sent("doctor.scan").size(), 2u);
    // The second check fills the summary and the lists anew but must leave the words about the
    // repair standing.
    EXPECT_EQ(open.text("SetInspectorResult"), "Done: Set Inspector: cleared.\nChecked again: the problem is gone.");
    EXPECT_EQ(open.problems()->count(), 1);
    EXPECT_EQ(open.problems()->itemText(0), "Left over: Set List 000 slot 000");
    EXPECT_EQ(open.repairs()->count(), 0);
    EXPECT_FALSE(open.button("SetInspectorRepair")->isEnabled());

    // The check after the repair fails: the repair's words stay, with why.
    open.previewed();
    // Held after previewed(), whose own check has to be answered; the scan that follows the repair
    // is then the one that waits.
    open.engine.held.insert("doctor.scan");
    open.button("SetInspectorRepair")->click();
    open.engine.sent("doctor.scan").back()->refuse("The engine stopped.");
    EXPECT_EQ(open.text("SetInspectorResult"),
              "Done: Set Inspector: cleared.\nChecked again: the problem is gone.\n"
              "The repair was kept, but checking the set again did not work: The engine stopped.");
    // The repair was made, so its change is announced although the check after it failed.
    EXPECT_EQ(changed.count(), 2);
}

TEST(DoctorPanel, ARefusedRepairIsShownAndNeedsANewPreview) {
    OpenPanel open;
    open.previewed();
    // From here the repair stays unanswered, and the panel is busy until the test refuses it.
    open.engine.held.insert("doctor.repair");
    open.button("SetInspectorRepair")->click();
    EXPECT_EQ(open.panel.busyCount(), 1);
    // A second click while the repair waits sends nothing.
    for (const char* name : {"SetInspectorRepair", "SetInspectorPreview", "SetInspectorCheck", "SetInspectorFindDuplicates"})
        open.button(name)->click();
    // Scan, repairs, preview and repair make four. The four clicks while busy added none, not even
    // Check or Find duplicates.
    EXPECT_EQ(open.engine.calls.size(), 4u);
    open.engine.sent("doctor.repair")[0]->refuse("The set changed since this repair was previewed. Preview it again.");
    EXPECT_EQ(open.panel.busyCount(), 0);
    EXPECT_EQ(open.text("SetInspectorResult"), "The set changed since this repair was previewed. Preview it again.");
    // After a refusal the old token no longer counts. Preview stays available, and a new preview
    // brings Repair back.
    EXPECT_FALSE(open.button("SetInspectorRepair")->isEnabled());
    EXPECT_TRUE(open.button("SetInspectorPreview")->isEnabled());
    EXPECT_TRUE(open.button("SetInspectorCheck")->isEnabled());
    open.button("SetInspectorPreview")->click();
    EXPECT_TRUE(open.button("SetInspectorRepair")->isEnabled());
}

TEST(DoctorPanel, OnlyTheLatestReplyIsShown) {
    // Two overlapping checks: a click and a reload; the earlier reply comes last and is dropped.
    OpenPanel open;
    // This first check is answered at once. It is needed because a reload sends no scan before the
    // set has been checked.
    open.button("SetInspectorCheck")->click();
    open.engine.held.insert("doctor.scan");
    open.button("SetInspectorCheck")->click();
    // A busy panel ignores clicks, but a reload goes out all the same, so two scans are now under
    // way together.
    open.panel.reload();
    auto scans = open.engine.sent("doctor.scan");
    ASSERT_EQ(scans.size(), 3u);
    // The newest scan is answered first. When the older reply then arrives with two problems, the
    // list must keep the one from "Later".
    scans[2]->answer(dpScan(1, "Later"));
    scans[1]->answer(dpScan(2, "Earlier"));
    EXPECT_EQ(open.problems()->count(), 1);
    EXPECT_EQ(open.lines("SetInspectorFindings").first(), "Warning - Later");
    EXPECT_TRUE(open.button("SetInspectorCheck")->isEnabled());

    // An outdated check's failure reaches no text.
    open.button("SetInspectorCheck")->click();
    open.panel.reload();
    // Asked for again, since the earlier list does not grow. Entry 3 is the click and entry 4 the
    // reload, both held because doctor.scan is still in the held set.
    scans = open.engine.sent("doctor.scan");
    scans[4]->answer(dpScan(1, "Newest"));
    scans[3]->refuse("Too late");
    EXPECT_EQ(open.text("SetInspectorSummary"), "Found: 1 Blocking, 1 warning, 0 for information.");

    // Another problem chosen while a preview runs: the preview's reply is not shown.
    OpenPanel other;
    other.button("SetInspectorCheck")->click();
    other.problems()->setCurrentIndex(0);
    other.repairs()->setCurrentIndex(0);
    // Held after the choices for the first problem have come, so the preview waits while those
    // choices stay on show.
    other.engine.held.insert("doctor.repair_preview");
    other.button("SetInspectorPreview")->click();
    // The repairs are held from now on, so each change of problem leaves one more request open.
    other.engine.held.insert("doctor.repairs");
    other.problems()->setCurrentIndex(1);
    // A late answer to the earlier choices request is dropped too.
    other.engine.sent("doctor.repair_preview")[0]->answer(kDpPreview);
    EXPECT_EQ(other.text("SetInspectorResult"), "");
    EXPECT_FALSE(other.button("SetInspectorRepair")->isEnabled());
    // Back to the first problem, which asks for its repairs anew and does not wait for the answer
    // about the second.
    other.problems()->setCurrentIndex(0);
    const auto choices = other.engine.sent("doctor.repairs");
    // Request 0 was answered at once, 1 belongs to the second problem and 2 to the return to the
    // first. Answering 2 and then 1 must leave the single choice "Newest".
    ASSERT_EQ(choices.size(), 3u);
    choices[2]->answer(Json::parse(R"({"choices":[{"id":"n","label":"Newest"}]})"));
    choices[1]->answer(kDpChoices);
    EXPECT_EQ(other.repairs()->count(), 1);
    EXPECT_EQ(other.repairs()->itemText(0), "Newest");
}

TEST(DoctorPanel, DuplicatesAndReloadsAndFailures) {
    OpenPanel open;
    open.engine.answers["doctor.duplicates"] = Json::parse(R"({"counts":{"multisamples":1},"multisamples":[[{"multisample":"A"}]]})");
    // Before any check a reload asks nothing and only empties the duplicates.
    open.button("SetInspectorFindDuplicates")->click();
    // The duplicates are looked for across the other sets too, and they need no check beforehand.
    EXPECT_EQ(open.engine.sent("doctor.duplicates")[0]->params.dump(), R"({"packageId":"P1","across":true})");
    EXPECT_EQ(open.lines("SetInspectorDuplicates").size(), 3);
    open.panel.reload();
    EXPECT_TRUE(open.lines("SetInspectorDuplicates").isEmpty());
    EXPECT_TRUE(open.engine.sent("doctor.scan").empty());

    // A failed check words its message in the summary and empties the other texts.
    open.button("SetInspectorCheck")->click();
    // Fills the duplicates again, so that finding them empty after the failure shows that they
    // were cleared.
    open.button("SetInspectorFindDuplicates")->click();
    open.engine.held.insert("doctor.scan");
    // The set has been checked by now, so this reload does send a scan, unlike the one above.
    open.panel.reload();
    open.engine.sent("doctor.scan").back()->refuse("Choose Blocking, Warning or Info.");
    EXPECT_EQ(open.text("SetInspectorSummary"), "Choose Blocking, Warning or Info.");
    EXPECT_TRUE(open.lines("SetInspectorFindings").isEmpty());
    EXPECT_TRUE(open.lines("SetInspectorDuplicates").isEmpty());
    EXPECT_EQ(open.problems()->count(), 2);  // the problem list keeps its last content
}

template <typename Predicate>
bool dpSettle(Predicate done) {
    // The real engine answers in its own time, so the panel's state may be read only after this
    // returns true. Callers assert the result, as a wait that ran out would leave the texts of an
    // earlier step.
    return plexa::testing::settleUntil(done, 120000);
}

TEST(DoctorPanel, RepairsARealSetThroughItsPreviewAndTakesItBackByItsLabel) {
    flow_test_support::RealFlowEngine engine;
    const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), "BAD", flow_test_support::flowTestInspectorPcg());
    const QString packageId = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    // Taken after the import and before any repair, as the measure for the two comparisons below.
    const auto files = quorvex::testkit::tree_digest(set.root);
    // The panel's function refers to this client, so the engine is declared before the panel and
    // outlives it.
    auto& client = engine.session->client();
    DoctorPanel panel(packageId, [&client](QString method, Json params) { return client.callAsync(method, params); });
    panel.build();
    // Clicks and then waits until no request is open. The assertion inside leaves just this
    // lambda: after a wait that ran out, the failure is recorded and the test goes on with its
    // next line.
    const auto click = [&](const char* name) {
        panel.findChild<QPushButton*>(name)->click();
        ASSERT_TRUE(dpSettle([&] { return panel.busyCount() == 0; }));
    };
    auto* problems = panel.findChild<QComboBox*>("SetInspectorProblems");
    auto* repairs = panel.findChild<QComboBox*>("SetInspectorRepairs");
    auto* result = panel.findChild<QLabel*>("SetInspectorResult");
    auto* summary = panel.findChild<QLabel*>("SetInspectorSummary");

    click("SetInspectorCheck");
    EXPECT_EQ(summary->text(), "Found: 0 Blocking, 1 warning, 0 for information.");
    ASSERT_EQ(problems->count(), 1);
    EXPECT_TRUE(problems->itemText(0).endsWith(": Set List 000 slot 000")) << problems->itemText(0).toStdString();
    problems->setCurrentIndex(0);
    // Choosing the problem sent a request for its repairs, and the list below is not filled until
    // that has been answered.
    ASSERT_TRUE(dpSettle([&] { return panel.busyCount() == 0; }));
    ASSERT_GE(repairs->count(), 2);
    repairs->setCurrentIndex(0);
    click("SetInspectorPreview");
    EXPECT_TRUE(result->text().endsWith("Click Repair to make this change.")) << result->text().toStdString();
    QSignalSpy changed(&panel, &DoctorPanel::changed);
    click("SetInspectorRepair");
    EXPECT_EQ(changed.count(), 1);
    const QStringList lines = result->text().split('\n');
    ASSERT_GE(lines.size(), 2) << result->text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("Done: Set Inspector: ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Checked again: the problem is gone.");
    EXPECT_EQ(summary->text(), "No problem found.");
    EXPECT_FALSE(problems->isEnabled());
    // The repair is kept as a change beside the set and not written into it, so the set's files
    // still give the same digest.
    EXPECT_EQ(quorvex::testkit::tree_digest(set.root), files);

    // Taken back by the label the panel showed; the kept change's label leaves out the set's name.
    const QString shown = lines[0].mid(6, lines[0].size() - 7);
    const QString label = shown.left(shown.lastIndexOf(" in 'BAD'"));
    // Guards the line above. Had the ending not been found, left(-1) would return the whole text
    // and this comparison would fail.
    EXPECT_EQ(shown, label + " in 'BAD'");
    const Json listed = plexa::testing::await(client.callAsync("donor.tidy_list", engine::JsonArgs::of("packageId", packageId)));
    // Stays -1 when no kept change bears the label. The index comes from the change's own field
    // and not from its place in the list, since that is what the removal expects.
    int index = -1;
    for (const Json& op : listed["ops"])
        if (QString::fromStdString(op["label"].get<std::string>()) == label) index = op["index"].get<int>();
    ASSERT_GE(index, 0) << label.toStdString() << listed.dump();
    Json remove = engine::JsonArgs::of("packageId", packageId);
    remove["opIndex"] = index;
    const Json removed = plexa::testing::await(client.callAsync("donor.tidy_remove", remove));
    // The engine's reply names the change without the "Set Inspector: " that its label begins
    // with.
    EXPECT_EQ("Set Inspector: " + removed["removed"].get<std::string>(), label.toStdString());
    // The removal went to the client directly, so the panel knows nothing of it and still says
    // that no problem was found. The reload checks again, and the warning comes back.
    panel.reload();
    ASSERT_TRUE(dpSettle([&] { return panel.busyCount() == 0; }));
    EXPECT_EQ(summary->text(), "Found: 0 Blocking, 1 warning, 0 for information.");
    EXPECT_EQ(problems->count(), 1);
    EXPECT_EQ(quorvex::testkit::tree_digest(set.root), files);
}

// Two DUDERU sets whose User Sample Banks hold the same audio: every group the duplicates list
// pairs the two sets, and the summary counts each of them as also in another set.
TEST(DoctorPanel, DuplicatesCountEveryGroupThatPairsTwoSets) {
    flow_test_support::RealFlowEngine engine;
    const std::string pcg = flow_test_support::flowTestPcg(quorvex::testkit::PcgModel::Duderu, {"Warm", "Soft"});
    // The two sets differ in their name and identifier and are otherwise made from the same
    // values, which gives the duplicates search something to pair.
    const auto spring = quorvex::testkit::userbank_donor_set(engine.setsFolder(), "SPRING",
                                                             "5b1e7c2a-9d3f-4a6b-8c7d-1e2f3a4b5c21", {1, 2}, 997, pcg);
    const auto live = quorvex::testkit::userbank_donor_set(engine.setsFolder(), "LIVE_2024",
                                                           "5b1e7c2a-9d3f-4a6b-8c7d-1e2f3a4b5c22", {1, 2}, 997, pcg);
    const QString packageId = engine.importSet(QString::fromStdString(spring.root.string()), "duderu");
    // The second set need only be known to the engine; the panel works on the first and meets this
    // one through the search across sets.
    engine.importSet(QString::fromStdString(live.root.string()), "duderu");
    auto& client = engine.session->client();
    DoctorPanel panel(packageId, [&client](QString method, Json params) { return client.callAsync(method, params); });
    panel.build();
    panel.findChild<QPushButton*>("SetInspectorFindDuplicates")->click();
    ASSERT_TRUE(dpSettle([&] { return panel.busyCount() == 0; }));
    const QStringList lines = panel.findChild<TextLinesView*>("SetInspectorDuplicates")->lines();
    ASSERT_FALSE(lines.isEmpty());
    // The groups as listed: a heading, then its members ("    SET: ...").
    int pairing = 0;
    // Holds the names of the sets seen in the group being read. As a set it counts a name once, so
    // two members from SPRING alone do not make a pair.
    std::set<QString> sets;
    // Ends a group: it counts when more than one set took part, and the names are emptied for the
    // next.
    const auto close = [&] {
        if (sets.size() > 1) ++pairing;
        sets.clear();
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].startsWith("    ")) {
            close();
            continue;
        }
        const QString member = lines[i].trimmed();
        // "SPRING: ..." gives "SPRING", the part before the first colon. Lines that name neither
        // set are left out of the count.
        if (member.startsWith("SPRING: ") || member.startsWith("LIVE_2024: ")) sets.insert(member.section(':', 0, 0));
    }
    // No heading follows the last group, so it has to be closed here or it would be missed.
    close();
    // With no pair at all, the comparison below would prove nothing about counting.
    ASSERT_GT(pairing, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(", %1 also in another set ").arg(pairing))) << lines[0].toStdString();
}

}  // namespace doctor_panel_test
}  // namespace plexa::views
