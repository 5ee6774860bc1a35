// The tidy, bank-space, merge and park panels against a scripted engine whose answers can be held
// back: what each sends and shows, one action at a time (a second click while an apply waits
// sends nothing, a reload asked meanwhile runs once afterwards), a take-back of a change that is no
// longer the one shown, and replies that come after the panel has gone.
#include "Engine/async_gate.hpp"
#include "Engine/engine_client.hpp"
#include "Views/Cleanup/merge_panel.hpp"
#include "Views/Cleanup/park_panel.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "Views/Cleanup/tidy_space_panel.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace plexa::views {
namespace tidy_panels_test {

using Json = engine::Json;

// The engine as the panels meet it: an answer per method, every call kept; the calls of held
// methods wait until the test lets them go.
struct HeldEngine {
    // A call is recorded before any hold, so count() already sees a call that is still waiting for
    // its answer.
    std::vector<std::pair<QString, Json>> calls;
    // Standing answers: each stays in force until a test replaces it. A method without one is
    // answered with an empty object.
    std::map<QString, std::function<Json(const Json&)>> answers;
    // Answers used up one by one, ahead of the standing one. They let two calls of the same method
    // within one action get different replies.
    std::map<QString, std::deque<std::function<Json(const Json&)>>> once;
    // Looked at when a call arrives. Changing this set later does not free a call that already
    // waits; only release() does that.
    std::set<QString> held;
    // One shut gate per waiting call, oldest first, across all held methods.
    std::deque<std::shared_ptr<engine::AsyncGate>> waiting;

    // A static coroutine that takes its arguments by value: method and params live in the
    // coroutine's own frame and stay valid while the call is held. Only self is a plain pointer,
    // so the engine must outlive the waiting calls.
    static QCoro::Task<Json> answer(HeldEngine* self, QString method, Json params) {
        self->calls.emplace_back(method, params);
        if (self->held.contains(method)) {
            // Shared between this frame and the waiting queue, so the gate stays alive whichever
            // of the two lets go first.
            auto gate = std::make_shared<engine::AsyncGate>();
            { QCoro::Task<> shut = gate->acquire(); }  // runs through at once: the gate is now shut
            // Queued before the second acquire below, because that one suspends until release()
            // opens the gate, and release() finds the gate only through this queue.
            self->waiting.push_back(gate);
            co_await gate->acquire();
        }
        // The reply is picked after the hold, not when the call came in, so an answer scripted
        // while the call waits is the one it gets. Indexing creates an empty queue for a method
        // that has none.
        auto& queue = self->once[method];
        if (!queue.empty()) {
            // Copied out first, since pop_front() destroys the stored function that is about to
            // run.
            auto next = queue.front();
            queue.pop_front();
            co_return next(params);
        }
        const auto found = self->answers.find(method);
        // An answer that throws does so inside this coroutine, so the exception reaches the panel
        // at its co_await, as a failed engine call would.
        co_return found == self->answers.end() ? Json::object() : found->second(params);
    }
    // The returned function keeps a pointer to this object, so a HeldEngine must stay at its
    // address and be destroyed after the panels that call it.
    tidy_kit::EngineCall call() {
        return [this](QString method, Json params) { return answer(this, std::move(method), std::move(params)); };
    }
    // Lets the oldest held call go on.
    void release() {
        // A failed ASSERT leaves only this function; the test that called it runs on.
        ASSERT_FALSE(waiting.empty());
        // A copy is kept through release(), because the resumed call may finish and drop its own
        // share of the gate.
        auto gate = waiting.front();
        waiting.pop_front();
        gate->release();
    }
    // Gives the params of one method in the order they were sent, as copies. The result may be
    // empty, so tests that index it usually assert the count first.
    std::vector<Json> sent(const QString& method) const {
        std::vector<Json> out;
        for (const auto& [name, params] : calls)
            if (name == method) out.push_back(params);
        return out;
    }
    int count(const QString& method) const { return int(sent(method).size()); }
};

// Runs queued work until nothing is left to do (bounded, never timed).
void settle() {
    // Work done in one round can queue more, for instance a reply that starts a reload, so one
    // pass is not enough. The 200 rounds are always run in full, and a round with nothing pending
    // returns at once.
    for (int round = 0; round < 200; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Searches all levels below the widget and takes the first button whose text matches exactly, so
// "Preview" does not find "Preview switched-off parts". ADD_FAILURE marks the test as failed
// without leaving it, hence the null return.
QPushButton* button(QWidget* within, const QString& text) {
    for (QPushButton* found : within->findChildren<QPushButton*>())
        if (found->text() == text) return found;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// The same search for other widgets that have a text(), such as labels, check boxes and radio
// buttons. The whole text must match, so finding a label also proves its wording.
template <typename Widget>
Widget* labelled(QWidget* within, const QString& text) {
    for (Widget* found : within->findChildren<Widget*>())
        if (found->text() == text) return found;
    ADD_FAILURE() << "no control " << text.toStdString();
    return nullptr;
}

// Builds a donor.tidy_list reply. ops is the JSON text of the array of kept changes; a message
// comes with it only when drifted is true.
Json listOf(const char* ops, bool drifted = false) {
    Json reply = Json::parse(std::string(R"({"packageId":"p1","ops":)") + ops + "}");
    reply["drifted"] = drifted;
    reply["driftMessage"] = drifted ? "This set changed on disk since you tidied it. Tidy it again." : "";
    return reply;
}

// Two unused Programs in bank 17. Lonely (slot 1) becomes row 0 of the list and Spare (slot 2) row
// 1, which the tests rely on when they tick by row.
const char* const kCleanupTwo = R"({"notUsedBy":{"programs":[{"bank":17,"slot":1,"where":"USER-A 001","name":"Lonely"},
    {"bank":17,"slot":2,"where":"USER-A 002","name":"Spare"}],"combinations":[]}})";

// Members are destroyed in reverse order, so host and the widgets under it go before the engine
// they call. section stays null until build() has run, so press() and on() may be used only after
// it.
struct TidyRig {
    HeldEngine engine;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    TidyPanel* panel = nullptr;
    QWidget* section = nullptr;
    // Counts the panel's changed signal, which is how it tells others that the set's kept changes
    // are different now.
    int changes = 0;

    // The answer captures the list by value because the parameter is gone by the time the panel
    // asks.
    explicit TidyRig(const char* cleanup = kCleanupTwo, Json list = listOf("[]")) {
        engine.answers["donor.tidy_list"] = [list](const Json&) { return list; };
        panel = new TidyPanel("p1", Json::parse(cleanup), engine.call());
        QObject::connect(panel, &TidyPanel::changed, [this] { ++changes; });
    }
    // The host takes ownership of the section, so resetting the host closes it. Settling lets the
    // first reload finish, so a test starts with one donor.tidy_list call on record.
    void build() {
        section = panel->build();
        section->setParent(host.get());
        settle();
    }
    // Clicks without settling, so a test can prepare or look at the state in between. Qt ignores
    // click() on a disabled button, which is why some tests enable it by force first.
    QPushButton* press(const QString& text) {
        QPushButton* found = button(section, text);
        if (found) found->click();
        return found;
    }
    bool on(const QString& text) { return button(section, text)->isEnabled(); }
};

TEST(TidyPanel, WithoutUnusedSoundsThereIsNothingToTidyAndTheUpperButtonsStayOff) {
    TidyRig rig(R"({"notUsedBy":{"programs":[],"combinations":[]}})");
    rig.build();
    EXPECT_TRUE(labelled<QLabel>(rig.section, "Nothing to tidy: we found no Program or Combination that this set's Combinations and "
                                              "Set Lists leave unused."));
    for (const char* text : {"Preview", "Set ticked to Init", "Mark ticked: may be replaced", "Undo last change", "Save tidied copy\u2026"})
        EXPECT_FALSE(rig.on(text)) << text;
    EXPECT_EQ(rig.panel->keptLines(), QStringList{"No changes yet."});
    // The reloaded list holds nothing that blocks tidying, yet the buttons must stay off, because
    // there are still no candidates to tick.
    rig.panel->refresh();
    settle();
    EXPECT_FALSE(rig.on("Preview"));
    // One from the build and one from refresh().
    EXPECT_EQ(rig.engine.count("donor.tidy_list"), 2);
}

// Here there are candidates, so the buttons are on and the press does get through; the panel
// itself has to refuse it before any call is made.
TEST(TidyPanel, NothingTickedSendsNothing) {
    TidyRig rig;
    rig.build();
    for (const char* text : {"Preview", "Set ticked to Init", "Mark ticked: may be replaced"}) {
        rig.press(text);
        settle();
        EXPECT_EQ(rig.panel->statusLine(), "Tick the sounds to set to Init first.") << text;
    }
    EXPECT_EQ(rig.engine.calls.size(), 1u);  // the first reload only
}

// Walks one change through its whole life: preview, mark, set to Init, then undo. The preview must
// leave the change counter alone, each apply adds one and the undo adds one, giving 2 and then 3.
TEST(TidyPanel, SettingTickedToInitKeepsTheChangeAndOffersItsUndo) {
    TidyRig rig;
    rig.build();
    EXPECT_EQ(rig.panel->candidateLines()->rowCount(), 2);
    // Ticked by a click on its line, as the user does.
    rig.host->resize(700, 900);
    rig.host->show();
    auto* view = rig.section->findChild<tidy_kit::CheckLinesView*>();
    ASSERT_TRUE(view);
    // Row 1 is slot 2 of bank 17. Ticking the second row and not the first shows that the request
    // is built from the ticked row.
    const QModelIndex spare = view->model()->index(1, 0);
    EXPECT_EQ(spare.data().toString(), "Program  USER-A 002  Spare");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(spare).center());
    EXPECT_EQ(rig.panel->candidateLines()->tickedRows(), std::vector<int>{1});
    rig.press("Preview");
    settle();
    ASSERT_EQ(rig.engine.count("donor.tidy_preview"), 1);
    // The whole text is compared, so the order of the keys counts too. Of the candidate only kind,
    // bank and slot are sent, not its place text or name.
    EXPECT_EQ(rig.engine.sent("donor.tidy_preview")[0].dump(),
              R"({"packageId":"p1","op":{"type":"initialiseUnused","items":[{"kind":"Program","bank":17,"slot":2}],"includeFactoryBanks":false}})");
    // No preview answer is scripted, so the panel gets an empty object and must read it as no
    // change.
    EXPECT_EQ(rig.panel->statusLine(), "Nothing would change.");

    rig.engine.answers["donor.tidy_apply"] = [](const Json&) { return Json{{"applied", true}, {"label", "Set 1 unused sound to Init in 'X'"}}; };
    // Replaced together with the apply answer, because the panel reloads its list after an apply
    // and shows the kept changes from that reply, not from the apply itself.
    rig.engine.answers["donor.tidy_list"] = [](const Json&) {
        return listOf(R"([{"index":0,"type":"initialiseUnused","label":"Set 1 unused sound to Init in 'X'"}])");
    };
    // The preview above went out with false; the box is now on, so the next requests must carry
    // true.
    labelled<QCheckBox>(rig.section, "Include KORG's factory banks")->setChecked(true);
    rig.press("Mark ticked: may be replaced");
    settle();
    EXPECT_EQ(rig.engine.sent("donor.tidy_apply").back()["op"]["type"], "markUnused");
    EXPECT_EQ(rig.engine.sent("donor.tidy_apply").back()["op"]["includeFactoryBanks"], true);
    // Nothing is ticked again here: the tick has to survive the reload that followed the mark, or
    // this press would be refused for want of a tick.
    rig.press("Set ticked to Init");
    settle();
    EXPECT_EQ(rig.engine.sent("donor.tidy_apply").back()["op"]["type"], "initialiseUnused");
    EXPECT_EQ(rig.panel->statusLine(), "Set 1 unused sound to Init in 'X'. Undo takes it back.");
    EXPECT_EQ(rig.panel->keptLines(), QStringList{"Set 1 unused sound to Init in 'X'"});
    EXPECT_TRUE(rig.on("Undo last change"));
    EXPECT_TRUE(rig.on("Save tidied copy\u2026"));
    EXPECT_EQ(rig.changes, 2);

    // Taken back by the index of the change shown, once the engine still holds it there.
    rig.engine.answers["donor.tidy_remove"] = [](const Json&) { return Json{{"removed", "Set 1 unused sound to Init in 'X'"}}; };
    // An undo asks for the list twice. The first reply, from here, still holds the change, so the
    // removal is sent; the second, from the standing answer below, is the reload that shows it
    // gone. Without this entry the first look would find an empty list and nothing would be
    // removed.
    rig.engine.once["donor.tidy_list"].push_back([](const Json&) {
        return listOf(R"([{"index":0,"type":"initialiseUnused","label":"Set 1 unused sound to Init in 'X'"}])");
    });
    rig.engine.answers["donor.tidy_list"] = [](const Json&) { return listOf("[]"); };
    rig.press("Undo last change");
    settle();
    ASSERT_EQ(rig.engine.count("donor.tidy_remove"), 1);
    EXPECT_EQ(rig.engine.sent("donor.tidy_remove")[0].dump(), R"({"packageId":"p1","opIndex":0,"tidyOnly":true})");
    EXPECT_EQ(rig.panel->statusLine(), "Took back: Set 1 unused sound to Init in 'X'.");
    EXPECT_EQ(rig.panel->keptLines(), QStringList{"No changes yet."});
    EXPECT_FALSE(rig.on("Undo last change"));
    EXPECT_EQ(rig.changes, 3);
}

// Checks each kind of kept list in a table: which buttons are on, which sentences are shown and
// whether ticks are taken.
TEST(TidyPanel, KeptChangesDecideWhatIsOn) {
    const QString editSentence =
        "Edit my set changed this set, so this list no longer shows where its sounds are. To set sounds to Init or mark them, take "
        "those changes back in Edit my set first (or use Set to Init\u2026 there).";
    const QString sortSentence =
        "Sort and free space moved sounds in this set, so this list no longer shows where they are. To set sounds to Init or mark "
        "them, take that change back with Undo last change first (or do it before you sort).";
    // A list that no longer matches the set takes no ticks, and says why above itself.
    struct Case {
        const char* name;
        Json list;
        QStringList kept;
        // upper stands for Preview, Set ticked to Init and the ticks together, which must agree.
        // undo and save differ from it: after a sort the upper buttons are off while undo stays
        // on, as that is the way back.
        bool upper, undo, save;
        QString status;
        // The sentence above the list; empty exactly where the list can still be ticked.
        QString blocked;
    };
    // Changes marked editMySet get no line of their own but are summed up in one sentence, worded
    // for one or for several. They do not turn undo on, since they are taken back elsewhere, but
    // they do turn saving on. A drifted set is the reverse of a sort: it can be tidied again, but
    // its old change can be neither undone nor saved.
    const std::vector<Case> cases{
        {"nothing kept", listOf("[]"), {"No changes yet."}, true, false, false, "", ""},
        {"Edit my set only", listOf(R"([{"index":0,"type":"renameSetList","label":"Renamed","editMySet":true}])"),
         {"No changes yet.",
          "Edit my set keeps 1 more change for this set (see and take it back there). Save tidied copy carries it too."},
         false, false, true, "", editSentence},
        {"a sort", listOf(R"([{"index":0,"type":"sortBank","label":"Sorted"}])"), {"Sorted"}, false, true, true, "",
         sortSentence},
        // A rename in Edit my set moves nothing: the list still shows where every sound is.
        {"Edit my set renames",
         listOf(R"([{"index":0,"type":"renameObject","label":"Renamed","editMySet":true},
                    {"index":1,"type":"renameMultisample","label":"Renamed too","editMySet":true}])"),
         {"No changes yet.",
          "Edit my set keeps 2 more changes for this set (see and take them back there). Save tidied copy carries them too."},
         true, false, true, "", ""},
        {"drifted", listOf(R"([{"index":0,"type":"initialiseUnused","label":"Init"}])", true), {"Init"}, true, false, false,
         "This set changed on disk since you tidied it. Tidy it again.", ""},
    };
    for (const Case& test : cases) {
        // Adds the case's name to the messages of checks that fail inside the loop.
        SCOPED_TRACE(test.name);
        // A fresh rig for each case, so no status line or tick carries over from the one before.
        TidyRig rig(kCleanupTwo, test.list);
        rig.build();
        EXPECT_EQ(rig.panel->keptLines(), test.kept);
        EXPECT_EQ(rig.on("Preview"), test.upper);
        EXPECT_EQ(rig.on("Set ticked to Init"), test.upper);
        EXPECT_EQ(rig.on("Undo last change"), test.undo);
        EXPECT_EQ(rig.on("Save tidied copy\u2026"), test.save);
        EXPECT_EQ(rig.panel->statusLine(), test.status);
        EXPECT_EQ(rig.panel->blockedLine(), test.blocked);
        EXPECT_EQ(rig.panel->ticksOn(), test.upper);
        // The hint to tick shows only while ticking is possible.
        const QList<QLabel*> labels = rig.section->findChildren<QLabel*>();
        // The host is never shown in this test, so isVisible() would be false for every label.
        // isVisibleTo() asks whether the label would show if the section did. The hint is matched
        // by its ending only.
        const bool hint = std::any_of(labels.cbegin(), labels.cend(), [&rig](QLabel* label) {
            return label->text().endsWith("Tick the ones you no longer need.") && label->isVisibleTo(rig.section);
        });
        // Tied to the blocked sentence and not to the status, so the drifted case, which has a
        // status line, still shows the hint.
        EXPECT_EQ(hint, test.blocked.isEmpty());
    }
}

// Starts blocked by a sort and has to come back without a rebuild: the reload after the undo alone
// must clear the sentence and turn buttons and ticks on.
TEST(TidyPanel, TakingBackTheSortTurnsTheUpperButtonsOnAgain) {
    TidyRig rig(kCleanupTwo, listOf(R"([{"index":0,"type":"sortBank","label":"Sorted"}])"));
    rig.build();
    EXPECT_FALSE(rig.on("Preview"));
    rig.engine.answers["donor.tidy_remove"] = [](const Json&) { return Json{{"removed", "Sorted"}}; };
    // Answers the look before the removal; the empty standing list below answers the reload after
    // it.
    rig.engine.once["donor.tidy_list"].push_back([](const Json&) { return listOf(R"([{"index":0,"type":"sortBank","label":"Sorted"}])"); });
    rig.engine.answers["donor.tidy_list"] = [](const Json&) { return listOf("[]"); };
    EXPECT_FALSE(rig.panel->ticksOn());
    rig.press("Undo last change");
    settle();
    EXPECT_TRUE(rig.on("Preview"));
    EXPECT_TRUE(rig.panel->ticksOn());
    EXPECT_EQ(rig.panel->blockedLine(), "");
    EXPECT_EQ(rig.panel->statusLine(), "Took back: Sorted.");
}

// Both changes stand at index 0, so a panel that compared only the index would take back a change
// the user never saw.
TEST(TidyPanel, ATakeBackOfAChangeNoLongerShownSendsNothingAndReloads) {
    TidyRig rig(kCleanupTwo, listOf(R"([{"index":0,"type":"initialiseUnused","label":"Shown"}])"));
    rig.build();
    // Set after the build, so the panel still shows "Shown" while the engine already holds
    // something else.
    rig.engine.answers["donor.tidy_list"] = [](const Json&) {
        return listOf(R"([{"index":0,"type":"mergeDuplicates","label":"Made elsewhere"}])");
    };
    rig.press("Undo last change");
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_remove"), 0);
    EXPECT_EQ(rig.panel->statusLine(), TidyPanel::changedMeanwhile());
    EXPECT_EQ(rig.panel->keptLines(), QStringList{"Made elsewhere"});
    // Nothing was taken back by this panel, so it must not announce a change, even though its own
    // list now reads differently.
    EXPECT_EQ(rig.changes, 0);
    // Now the list shown is the engine's: the next press takes that one back.
    rig.engine.answers["donor.tidy_remove"] = [](const Json&) { return Json{{"removed", "Made elsewhere"}}; };
    rig.press("Undo last change");
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_remove"), 1);
}

TEST(TidyPanel, ASecondClickWhileAnApplyWaitsSendsNothingAndARefreshRunsOnceAfterwards) {
    TidyRig rig;
    rig.build();
    rig.panel->candidateLines()->setTicked(0, true);
    // Only applies are held; list calls still answer at once, so an early reload would show up in
    // the counts below.
    rig.engine.held = {"donor.tidy_apply"};
    rig.engine.answers["donor.tidy_apply"] = [](const Json&) { return Json{{"applied", true}, {"label", "Init"}}; };
    QPushButton* init = rig.press("Set ticked to Init");
    settle();
    EXPECT_FALSE(init->isEnabled());
    EXPECT_TRUE(rig.panel->isBusy());
    // The buttons are off; a click that still gets through (a stray run) sends nothing either.
    init->setEnabled(true);
    init->click();
    // Two refreshes while busy are remembered as one. Neither may send anything before the apply
    // has ended.
    rig.panel->refresh();
    rig.panel->refresh();
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    EXPECT_EQ(rig.engine.count("donor.tidy_list"), 1);
    rig.engine.release();
    settle();
    EXPECT_FALSE(rig.panel->isBusy());
    // The apply's own reload, then one for everything asked meanwhile.
    EXPECT_EQ(rig.engine.count("donor.tidy_list"), 3);
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    // Only the apply tells the others; the plain refreshes made up for afterwards do not.
    EXPECT_EQ(rig.changes, 1);
}

// refreshPendingAsync() differs from refresh() in that it also signals a change. When it comes
// during a running preview, both the reload and the signal must wait and neither may be lost.
TEST(TidyPanel, ARefreshAndTellThatCameWhileBusyStillTellsAfterItsReload) {
    TidyRig rig;
    rig.build();
    // A preview is held because it signals nothing by itself, so the single change counted at the
    // end can only come from the refresh asked meanwhile.
    rig.engine.held = {"donor.tidy_preview"};
    rig.panel->candidateLines()->setTicked(0, true);
    rig.press("Preview");
    settle();
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing and takes panel and flag as parameters, because parameters live
    // in the coroutine's frame while captures would live in the lambda object.
    auto tell = [](TidyPanel* panel, std::shared_ptr<bool> finished) -> QCoro::Task<> {
        co_await panel->refreshPendingAsync();
        *finished = true;
    };
    QCoro::Task<> told = tell(rig.panel, done);
    settle();
    EXPECT_TRUE(*done);  // asked, not awaited through the running preview
    EXPECT_EQ(rig.changes, 0);
    rig.engine.release();
    settle();
    // The list of the build and the one reload after the preview.
    EXPECT_EQ(rig.engine.count("donor.tidy_list"), 2);
    EXPECT_EQ(rig.changes, 1);
}

TEST(TidyPanel, SavingAsksForAFolderAndSendsNothingWithoutOne) {
    TidyRig rig(kCleanupTwo, listOf(R"([{"index":0,"type":"initialiseUnused","label":"Init"}])"));
    rig.build();
    rig.press("Save tidied copy\u2026");  // no chooser yet
    settle();
    // What the chooser gives in turn: no choice at all, a path of blanks only, and a real folder.
    // Only the third press may lead to a save.
    std::deque<std::optional<QString>> picks{std::nullopt, QString("   "), QString("/tmp/out")};
    // The coroutine refers to picks, which lives until the test ends, and the panel keeps the
    // lambda itself in chooseFolder, so both are there when a press asks for a folder.
    rig.panel->chooseFolder = [&picks]() -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> pick = picks.front();
        picks.pop_front();
        co_return pick;
    };
    rig.engine.answers["donor.tidy_save"] = [](const Json&) { return Json{{"pcgPath", "/tmp/out/SET.PCG"}, {"folder", "/tmp/out"}}; };
    for (int n = 0; n < 3; ++n) {
        rig.press("Save tidied copy\u2026");
        settle();
    }
    ASSERT_EQ(rig.engine.count("donor.tidy_save"), 1);
    EXPECT_EQ(rig.engine.sent("donor.tidy_save")[0].dump(), R"({"packageId":"p1","folder":"/tmp/out"})");
    // The sentence shows only the file name from pcgPath, here SET.PCG, and the folder from the
    // reply.
    EXPECT_EQ(rig.panel->statusLine(), "Saved SET.PCG in /tmp/out. To load it: load the set's own .KSC as usual, then the tidied .PCG.");
    // A save writes a copy and leaves the kept changes alone, so nothing is announced.
    EXPECT_EQ(rig.changes, 0);
}

// Where a result stands in the section: under the button pressed for it, the other result gone.
struct ResultPlace {
    // Empty when the status label is hidden, so a hidden label with the right words does not pass.
    QString text;
    int below = -1;  // pixels from the pressed button's bottom to the result's top
    QString otherText;
};

// Measures the label the panel names as its current one. Call it after settle(), with the host
// shown, so that the positions come from a finished layout.
ResultPlace resultPlace(TidyRig& rig, QPushButton* pressed) {
    ResultPlace place;
    QLabel* shown = rig.panel->statusLabel();
    place.text = shown->isVisibleTo(rig.section) ? shown->text() : QString();
    // Both points are mapped into the section, since label and button may sit in different parent
    // widgets. A button from 100 to 130 with the label's top at 136 gives 6; a label that starts
    // above the button's lower edge gives a negative number.
    place.below = shown->mapTo(rig.section, QPoint()).y() - pressed->mapTo(rig.section, QPoint(0, pressed->height())).y();
    // Either of the two status labels may be the current one, so both names are looked for and the
    // one shown is left out. Text left in the other would be an old result still on screen.
    for (QLabel* label : rig.section->findChildren<QLabel*>())
        if (label != shown && (label->objectName() == "TidyKeptStatusText" || label->objectName() == "TidyStatusText"))
            place.otherText += label->text();
    return place;
}

TEST(TidyPanel, EachResultShowsUnderTheButtonPressedForIt) {
    // This list stays the standing answer for the whole test, so after every reload there is still
    // a change "Init" at index 0, and Undo and Save stay usable from step to step.
    TidyRig rig(kCleanupTwo, listOf(R"([{"index":0,"type":"initialiseUnused","label":"Init"}])"));
    rig.host->resize(700, 1200);
    rig.build();
    // Shown so that the layout gives real positions to measure.
    rig.host->show();
    rig.panel->candidateLines()->setTicked(0, true);
    rig.engine.answers["donor.tidy_apply"] = [](const Json&) { return Json{{"applied", true}, {"label", "Init"}}; };
    rig.engine.answers["donor.tidy_remove"] = [](const Json&) { return Json{{"removed", "Init"}}; };
    rig.engine.answers["donor.tidy_save"] = [](const Json&) { return Json{{"pcgPath", "/tmp/out/SET.PCG"}, {"folder", "/tmp/out"}}; };
    rig.panel->chooseFolder = []() -> QCoro::Task<std::optional<QString>> { co_return QString("/tmp/out"); };
    struct Step {
        const char* press;
        QString result;
    };
    // The order switches between the upper and the lower buttons, so the result has to move and
    // the earlier one has to be cleared. The last step goes back up after a save.
    const std::vector<Step> steps{
        {"Set ticked to Init", "Init. Undo takes it back."},
        {"Undo last change", "Took back: Init."},
        {"Set ticked to Init", "Init. Undo takes it back."},
        {"Save tidied copy\u2026", "Saved SET.PCG in /tmp/out. To load it: load the set's own .KSC as usual, then the tidied .PCG."},
        {"Preview", "Nothing would change."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.press);
        QPushButton* pressed = rig.press(QString::fromUtf8(step.press));
        ASSERT_TRUE(pressed);
        settle();
        const ResultPlace place = resultPlace(rig, pressed);
        EXPECT_EQ(place.text, step.result);
        EXPECT_EQ(rig.panel->statusLine(), step.result);
        // Right under the row of the button, not a screen away above it.
        EXPECT_GE(place.below, 0);
        // Three button heights leave room for the row's spacing but not for a whole block between
        // button and result.
        EXPECT_LT(place.below, 3 * pressed->height());
        EXPECT_EQ(place.otherText, "");
    }
    // A failure of the save is told under it too.
    rig.engine.answers["donor.tidy_save"] = [](const Json&) -> Json {
        throw engine::EngineException({"PermissionError", "Plexa Studio may not write in /tmp/out."});
    };
    QPushButton* save = rig.press("Save tidied copy\u2026");
    settle();
    const ResultPlace failed = resultPlace(rig, save);
    EXPECT_EQ(failed.text, "Plexa Studio may not write in /tmp/out.");
    EXPECT_GE(failed.below, 0);
    EXPECT_LT(failed.below, 3 * save->height());
}

// The engine's own message must appear unchanged, and the failed apply must also end the busy
// state, or the button would stay off for good.
TEST(TidyPanel, AFailureIsShownAndTheButtonsComeBack) {
    TidyRig rig;
    rig.build();
    rig.panel->candidateLines()->setTicked(0, true);
    rig.engine.answers["donor.tidy_apply"] = [](const Json&) -> Json {
        throw engine::EngineException({"TidyError", "This set changed on disk since you tidied it. Tidy it again."});
    };
    rig.press("Set ticked to Init");
    settle();
    EXPECT_EQ(rig.panel->statusLine(), "This set changed on disk since you tidied it. Tidy it again.");
    EXPECT_TRUE(rig.on("Set ticked to Init"));
}

TEST(TidyPanel, AReplyThatComesAfterThePanelHasGoneIsDropped) {
    // Declared before the host and outliving it, because the held calls go on inside the engine
    // after the widgets are gone.
    HeldEngine engine;
    // The first load of each of the three panels, so all of them are waiting when the window
    // closes.
    engine.held = {"donor.tidy_list", "donor.tidy_banks", "donor.tidy_duplicates"};
    auto host = std::make_unique<QWidget>();
    auto* tidy = new TidyPanel("p1", Json::parse(kCleanupTwo), engine.call());
    // The callback runs after a change made in the space panel and has the tidy panel reload and
    // tell the others. Here it must never run.
    tidy->setSpacePanel(new TidySpacePanel("p1", engine.call(), [tidy] { return tidy->refreshPendingAsync(); }));
    auto* merge = new MergePanel("p1", engine.call());
    for (QWidget* section : {tidy->build(), tidy->spacePanel()->build(), merge->build()}) section->setParent(host.get());
    settle();
    ASSERT_EQ(engine.waiting.size(), 3u);
    host.reset();  // the window closes with every panel
    while (!engine.waiting.empty()) engine.release();
    settle();
    // Still the three first loads: none of the late replies started another call.
    EXPECT_EQ(engine.calls.size(), 3u);
}


// ---- bank space ---------------------------------------------------------------------------

Json banksOf(std::initializer_list<const char*> banks, const char* missing = "[]") {
    Json list = Json::array();
    // Each string is the JSON of one bank; counts that a test leaves out are simply absent from
    // the reply.
    for (const char* bank : banks) list.push_back(Json::parse(bank));
    Json reply = Json::object();
    reply["packageId"] = "p1";
    reply["banks"] = list;
    // What the set's file lacks is listed by kind, and this helper fills in Programs only.
    reply["missing"] = Json{{"Program", Json::parse(missing)}};
    return reply;
}

struct SpaceRig {
    HeldEngine engine;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    TidySpacePanel* panel = nullptr;
    QWidget* section = nullptr;
    // Counts the callback the panel awaits after an apply; it takes the place that the changed
    // signal has in the other panels.
    int afterChanges = 0;

    explicit SpaceRig(Json overview) {
        engine.answers["donor.tidy_banks"] = [overview](const Json&) { return overview; };
        panel = new TidySpacePanel("p1", engine.call(), [this]() -> QCoro::Task<> {
            ++afterChanges;
            co_return;
        });
        section = panel->build();
        section->setParent(host.get());
        settle();
    }
    // Settles after the click, so a test looks at the finished result unless the method is held.
    void press(const QString& text) {
        button(section, text)->click();
        settle();
    }
};

TEST(TidySpacePanel, TicksSurviveAReloadByKindAndNumber) {
    SpaceRig rig(banksOf({R"({"kind":"Program","bank":0,"name":"INT-A"})", R"({"kind":"Program","bank":17,"name":"USER-A"})",
                          R"({"kind":"Combination","bank":17,"name":"USER-A"})"}));
    // The section starts folded, yet its lines are already filled.
    EXPECT_FALSE(static_cast<tidy_kit::SectionExpander*>(rig.section)->isExpanded());
    EXPECT_EQ(rig.panel->bankLines()->rowCount(), 3);
    rig.panel->bankLines()->setTicked(1, true);
    rig.panel->bankLines()->setTicked(2, true);
    // The new reply swaps the two Program banks and drops the Combination bank. Program bank 17
    // was row 1 and is now row 0, so a tick kept by row would end up on INT-A; the tick of the
    // missing bank must vanish.
    rig.engine.answers["donor.tidy_banks"] = [](const Json&) {
        return banksOf({R"({"kind":"Program","bank":17,"name":"USER-A"})", R"({"kind":"Program","bank":0,"name":"INT-A"})"});
    };
    rig.panel->reload();
    settle();
    EXPECT_EQ(rig.panel->bankLines()->tickedRows(), std::vector<int>{0});
    // The scripted bank carries no counts, which have to read as 0.
    EXPECT_EQ(rig.panel->banks()[0].line, "Program  USER-A  0 sounds · 0 free");
}

TEST(TidySpacePanel, OperationsFollowTheModeAndTheBoxes) {
    // The raw string uses the delimiter j because its text contains a closing bracket followed by
    // a quote, which would end a plain raw string too early.
    SpaceRig rig(banksOf({R"({"kind":"Program","bank":17,"name":"USER-A"})"}, R"j(["Program banks INT-C (1 bank)"])j"));
    auto* note = labelled<QLabel>(rig.section, "This file does not hold Program banks INT-C (1 bank). Moving Programs here can change "
                                               "what those play on your keyboard.");
    auto* anyway = labelled<QCheckBox>(rig.section, "Move anyway");
    EXPECT_FALSE(note->isHidden());
    EXPECT_FALSE(anyway->isHidden());
    rig.press("Preview");
    EXPECT_EQ(rig.panel->statusLine(), "Tick the banks first.");
    rig.press("Apply to ticked banks");
    // Both presses without a tick were refused in the panel; the one call is the first load.
    EXPECT_EQ(rig.engine.calls.size(), 1u);
    rig.panel->bankLines()->setTicked(0, true);
    // The reply says applied, but it also counts one sound that needs Move anyway. That count must
    // win over the usual "Undo takes it back" sentence.
    rig.engine.answers["donor.tidy_apply"] = [](const Json&) {
        return Json::parse(R"({"applied":true,"label":"Sorted","counts":{"needsMoveAnyway":1}})");
    };
    rig.press("Apply to ticked banks");
    EXPECT_EQ(rig.panel->statusLine(), "Read the note above, then tick Move anyway if you still want to move these sounds.");
    // The state before any control is touched: sorting by az with both boxes off. Each bank goes
    // as a pair of kind and number.
    EXPECT_EQ(rig.engine.sent("donor.tidy_apply")[0]["op"].dump(),
              R"({"type":"sortBank","mode":"az","banks":[["Program",17]],"includeFactoryBanks":false,"moveAnyway":false})");
    EXPECT_EQ(rig.afterChanges, 1);
    labelled<QRadioButton>(rig.section, "Free whole banks")->setChecked(true);
    anyway->setChecked(true);
    rig.press("Preview");
    // The first preview sent, as the earlier press was refused. Freeing whole banks is another
    // type of operation and carries no mode, while the box now gives moveAnyway true.
    EXPECT_EQ(rig.engine.sent("donor.tidy_preview")[0]["op"].dump(),
              R"({"type":"optimiseSpace","banks":[["Program",17]],"includeFactoryBanks":false,"moveAnyway":true})");
    labelled<QRadioButton>(rig.section, "Close gaps")->setChecked(true);
    rig.press("Preview");
    EXPECT_EQ(rig.engine.sent("donor.tidy_preview")[1]["op"]["mode"], "compact");
    // The note goes with what the file lacks; the tick stays as it was.
    rig.engine.answers["donor.tidy_banks"] = [](const Json&) { return banksOf({R"({"kind":"Program","bank":17,"name":"USER-A"})"}); };
    rig.panel->reload();
    settle();
    EXPECT_TRUE(note->isHidden());
    EXPECT_TRUE(anyway->isHidden());
    EXPECT_TRUE(anyway->isChecked());
}

TEST(TidySpacePanel, WithoutBanksBothButtonsStayOff) {
    SpaceRig rig(banksOf({}));
    EXPECT_TRUE(labelled<QLabel>(rig.section, "This set has no bank we can sort."));
    EXPECT_FALSE(button(rig.section, "Preview")->isEnabled());
    EXPECT_FALSE(button(rig.section, "Apply to ticked banks")->isEnabled());
}

TEST(TidySpacePanel, ASecondClickWhileAnApplyWaitsSendsNothingAndAReloadRunsOnceAfterwards) {
    SpaceRig rig(banksOf({R"({"kind":"Program","bank":17,"name":"USER-A"})"}));
    rig.panel->bankLines()->setTicked(0, true);
    // No answer is scripted for the apply, so it ends with an empty object. The panel's own reload
    // and the callback are expected even then.
    rig.engine.held = {"donor.tidy_apply"};
    rig.press("Apply to ticked banks");
    QPushButton* apply = button(rig.section, "Apply to ticked banks");
    EXPECT_FALSE(apply->isEnabled());
    // Gets the click past the disabled button, so that the panel's own guard is what has to stop
    // it.
    apply->setEnabled(true);
    apply->click();
    rig.panel->reload();
    rig.panel->reload();
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    EXPECT_EQ(rig.engine.count("donor.tidy_banks"), 1);
    rig.engine.release();
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    EXPECT_EQ(rig.engine.count("donor.tidy_banks"), 3);  // the apply's own, then one for the rest
    EXPECT_EQ(rig.afterChanges, 1);
    EXPECT_TRUE(apply->isEnabled());
}

// ---- merge --------------------------------------------------------------------------------

Json duplicatesOf(int groups, const char* kindKey = "programs", bool proposed = true) {
    Json list = Json::array();
    // Group n holds slots 2n and 2n + 1 of bank 1 and proposes the first. Group 1, for example,
    // has INT-B 2 and INT-B 3 and keeps ["Program",1,2].
    for (int n = 0; n < groups; ++n) {
        Json members = Json::array();
        for (int copy = 0; copy < 2; ++copy)
            members.push_back(Json{{"kind", "Program"}, {"bank", 1}, {"slot", 2 * n + copy}, {"where", "INT-B " + std::to_string(2 * n + copy)},
                                   {"name", "Pad"}, {"usesText", ""}, {"canKeep", true}});
        Json group{{"kindKey", kindKey}, {"members", members}, {"refused", ""}};
        // Null stands for a group in which no copy is proposed.
        group["keep"] = proposed ? Json::array({"Program", 1, 2 * n}) : Json(nullptr);
        list.push_back(group);
    }
    return Json{{"groups", list}, {"warnings", Json::array()}};
}

struct MergeRig {
    HeldEngine engine;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    MergePanel* panel = nullptr;
    QWidget* section = nullptr;
    int changes = 0;

    explicit MergeRig(Json duplicates) {
        engine.answers["donor.tidy_duplicates"] = [duplicates](const Json&) { return duplicates; };
        engine.answers["donor.tidy_apply"] = [](const Json&) { return Json{{"applied", true}, {"label", "Merged 2 duplicate Programs into 1"}}; };
        panel = new MergePanel("p1", engine.call());
        QObject::connect(panel, &MergePanel::changed, [this] { ++changes; });
        section = panel->build();
        section->setParent(host.get());
        // Sized and shown, because clickGroup() works with the real rectangles of the list view.
        host->resize(800, 900);
        host->show();
        settle();
    }
    void press(const QString& text) {
        button(section, text)->click();
        settle();
    }
    // Clicks a group's member line or, with member -1, its "Merge these".
    void clickGroup(int group, int member) {
        QListView* view = panel->groupsView();
        // Row and group number differ, since headings take rows too: with one kind, the heading is
        // row 0 and group 0 stands in row 1.
        const int row = panel->rows()->rowOf(group);
        ASSERT_GE(row, 0);
        // Must come before visualRect(), whose result is relative to the visible part; a row
        // scrolled out of sight could not be clicked.
        view->scrollTo(panel->rows()->index(row, 0));
        const QRect rect = view->visualRect(panel->rows()->index(row, 0)).adjusted(0, 0, -2, 0);
        // The delegate that lays out the row also says where the button and the members are, so
        // the click follows the layout and needs no fixed positions.
        const QRect target = member < 0 ? panel->delegate()->buttonRect(rect, view->font(), group)
                                        : panel->delegate()->memberRect(rect, view->font(), group, member);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, target.center());
        settle();
    }
};

TEST(MergePanel, WithoutDuplicatesNothingIsOffered) {
    MergeRig rig(Json{{"groups", Json::array()}});
    EXPECT_EQ(rig.panel->bodyText(), "No sound is stored twice in this set.");
    EXPECT_FALSE(button(rig.section, "Preview all")->isEnabled());
    EXPECT_FALSE(button(rig.section, "Merge all")->isEnabled());
    EXPECT_EQ(rig.engine.sent("donor.tidy_duplicates")[0].dump(), R"({"packageId":"p1","includeFactoryBanks":false})");
    // A stray run while there is nothing to merge calls nothing.
    for (const char* text : {"Preview all", "Merge all"}) {
        button(rig.section, text)->setEnabled(true);
        rig.press(text);
        EXPECT_EQ(rig.panel->statusLine(), "There is nothing to merge here.") << text;
    }
    // The first load only; the forced presses were answered in the panel.
    EXPECT_EQ(rig.engine.calls.size(), 1u);
}

TEST(MergePanel, FortyGroupsAKindAreShownAndMergeAllSendsEveryOne) {
    MergeRig rig(duplicatesOf(41));
    MergeRowsModel* rows = rig.panel->rows();
    // One heading, 40 groups and one line for the rest make 42 rows, so that last line has index
    // 41.
    ASSERT_EQ(rows->rowCount(), 1 + 40 + 1);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "Programs (41)");
    EXPECT_EQ(rows->index(41, 0).data().toString(),
              "\u2026 and 1 more group. Merge all merges them too, keeping the sound with the most uses.");
    rig.press("Merge all");
    ASSERT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    // All 41 groups go out, including the one that has no row of its own.
    EXPECT_EQ(rig.engine.sent("donor.tidy_apply")[0]["op"]["groups"].size(), 41u);
    EXPECT_EQ(rig.panel->statusLine(), "Merged 2 duplicate Programs into 1. Undo takes it back.");
    EXPECT_EQ(rig.changes, 1);
    // The first load and the reload after the merge.
    EXPECT_EQ(rig.engine.count("donor.tidy_duplicates"), 2);
}

TEST(MergePanel, MergeTheseSendsTheCopyChosenInThatGroupOnly) {
    Json duplicates = duplicatesOf(2);
    // In group 0 the second copy may not be kept, so a click on it must leave the proposed copy
    // chosen. Group 1 has only a refusal text, which must not stop its own merge.
    duplicates["groups"][0]["members"][1]["canKeep"] = false;
    duplicates["groups"][0]["members"][1]["whyNotKeep"] = "It is in a bank KORG fills at the factory.";
    duplicates["groups"][1]["refused"] = "Keep another one.";
    MergeRig rig(duplicates);
    labelled<QCheckBox>(rig.section, "Set the copies to Init")->setChecked(false);
    rig.clickGroup(0, 1);  // may not be kept
    EXPECT_EQ(rig.panel->rows()->chosen(0), 0);
    rig.clickGroup(1, 1);
    EXPECT_EQ(rig.panel->rows()->chosen(1), 1);
    // Saves a picture of the panel when the environment variable names a file; it has no part in
    // the checks.
    if (const QByteArray picture = qgetenv("PLEXA_MERGE_PANEL_PICTURE"); !picture.isEmpty()) rig.host->grab().save(QString::fromLocal8Bit(picture));
    rig.clickGroup(1, -1);
    ASSERT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    // Only group 1 is sent, with the copy clicked: slot 2 * 1 + 1 = 3 instead of the proposed slot
    // 2. The box switched off above gives initialiseCopies false.
    EXPECT_EQ(rig.engine.sent("donor.tidy_apply")[0]["op"].dump(),
              R"({"type":"mergeDuplicates","kinds":["programs"],"groups":[{"keep":["Program",1,3]}],"initialiseCopies":false,)"
              R"("includeFactoryBanks":false})");
    EXPECT_EQ(rig.changes, 1);
    EXPECT_FALSE(rig.panel->rows()->hasChoice(1));  // a load forgets the choices
}

TEST(MergePanel, AGroupWithoutAProposedCopyCannotBeMergedAlone) {
    MergeRig rig(duplicatesOf(1, "programs", false));
    // With no proposal and no click nothing is chosen, which reads as -1, and then "Merge these"
    // has nothing to keep.
    EXPECT_EQ(rig.panel->rows()->chosen(0), -1);
    rig.clickGroup(0, -1);
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 0);
    // Merge all is dimmed with it: no group can be merged, so nothing is sent.
    EXPECT_FALSE(button(rig.section, "Merge all")->isEnabled());
    rig.press("Merge all");
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 0);
}

TEST(MergePanel, TheFactoryBanksBoxReloadsAndGoesIntoBothRequests) {
    MergeRig rig(duplicatesOf(1));
    labelled<QCheckBox>(rig.section, "Include KORG's factory banks")->click();
    settle();
    // Ticking the box loads the duplicates anew, as the box decides which banks are searched. The
    // second request must already carry the new value.
    ASSERT_EQ(rig.engine.count("donor.tidy_duplicates"), 2);
    EXPECT_EQ(rig.engine.sent("donor.tidy_duplicates")[1]["includeFactoryBanks"], true);
    rig.press("Preview all");
    EXPECT_EQ(rig.engine.sent("donor.tidy_preview")[0]["op"]["includeFactoryBanks"], true);
    EXPECT_EQ(rig.engine.sent("donor.tidy_preview")[0]["op"]["initialiseCopies"], true);
    EXPECT_EQ(rig.panel->statusLine(), "Nothing would change.");
}

TEST(MergePanel, ASecondClickWhileAMergeWaitsSendsNothing) {
    MergeRig rig(duplicatesOf(2));
    rig.engine.held = {"donor.tidy_apply"};
    rig.press("Merge all");
    QPushButton* all = button(rig.section, "Merge all");
    EXPECT_FALSE(all->isEnabled());
    // The rows have to know as well, since the group buttons are drawn by the delegate and are not
    // widgets that could be disabled.
    EXPECT_TRUE(rig.panel->rows()->busy());
    all->setEnabled(true);
    all->click();
    // The second way to start a merge, which has to be refused like the forced click on the
    // button.
    rig.clickGroup(0, -1);
    rig.panel->reload();
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    EXPECT_EQ(rig.engine.count("donor.tidy_duplicates"), 1);
    rig.engine.release();
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    // The first load, the merge's own reload, and one for the reload asked meanwhile.
    EXPECT_EQ(rig.engine.count("donor.tidy_duplicates"), 3);
    EXPECT_EQ(rig.changes, 1);
}

// ---- park ---------------------------------------------------------------------------------

TEST(ParkPanel, TheOtherTargetNeedsAProgramAndTypingChoosesIt) {
    // The park panel is part of the tidy panel's section, so its tests use the same rig.
    TidyRig rig;
    rig.build();
    ParkPanel* park = rig.panel->parkPanel();
    auto* other = labelled<QRadioButton>(rig.section, "Another Program:");
    rig.host->show();
    other->setChecked(true);
    rig.press("Preview switched-off parts");
    settle();
    EXPECT_EQ(park->statusLine(), "Type the Program first, as the keyboard shows it (for example A 000 or USER-A 012).");
    EXPECT_EQ(rig.engine.count("donor.tidy_preview"), 0);
    // Back to the recommended target, so that the switch checked below can only come from the text
    // field.
    labelled<QRadioButton>(rig.section, "The Program KORG's own empty Combination uses (recommended)")->setChecked(true);
    auto* program = rig.section->findChild<QLineEdit*>();
    // The focus event is sent by hand so that the test does not depend on the window system giving
    // the window focus.
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(program, &focus);
    QTest::keyClicks(program, "  A 000 ");
    EXPECT_TRUE(other->isChecked());
    rig.press("Preview switched-off parts");
    settle();
    ASSERT_EQ(rig.engine.count("donor.tidy_preview"), 1);
    // The blanks typed around the name are gone from the request. A typed target goes as an
    // object, the recommended one as the word "default".
    EXPECT_EQ(rig.engine.sent("donor.tidy_preview")[0]["op"].dump(),
              R"({"type":"parkTimbres","target":{"program":"A 000"},"includeFactoryBanks":false})");
    // The empty reply counts as no switched-off part and no part that names another Program, which
    // gives one sentence for each.
    EXPECT_EQ(park->statusLine(), "No part of this set's Combinations is switched off.\n"
                                  "No switched-off part names another Program: nothing would change.");
}

TEST(ParkPanel, FreedProgramsAreOfferedAndSetToInitTogether) {
    TidyRig rig;
    rig.build();
    ParkPanel* park = rig.panel->parkPanel();
    Json freed = Json::array();
    // Nine Programs, slots 0 to 8, shown as INT-B 000 to INT-B 008.
    for (int n = 0; n < 9; ++n) freed.push_back(Json{{"bank", 1}, {"slot", n}, {"where", "INT-B 00" + std::to_string(n)}, {"name", "P"}});
    // Queued for one use, because the next donor.tidy_apply call is the one that sets the freed
    // Programs to Init and needs a different reply.
    rig.engine.once["donor.tidy_apply"].push_back([freed](const Json&) {
        Json reply{{"applied", true}, {"label", "Pointed"}, {"counts", Json{{"parts", 9}, {"freedPrograms", 9}}}};
        reply["info"] = Json{{"target", Json{{"where", "INT-A 000"}}}, {"freed", freed}};
        return reply;
    });
    rig.press("Point them at this Program");
    settle();
    EXPECT_EQ(rig.engine.sent("donor.tidy_apply")[0]["op"]["target"], "default");
    EXPECT_EQ(park->freed().size(), 9u);
    EXPECT_FALSE(button(rig.section, "Set them to Init")->isHidden());
    EXPECT_EQ(rig.changes, 1);  // the tidy panel reloaded and told the others
    // The list of the build and the reload after the park.
    EXPECT_EQ(rig.engine.count("donor.tidy_list"), 2);
    rig.engine.once["donor.tidy_apply"].push_back([](const Json&) { return Json{{"applied", true}, {"label", "Set 9 unused sounds to Init"}}; });
    rig.press("Set them to Init");
    settle();
    const Json sent = rig.engine.sent("donor.tidy_apply")[1]["op"];
    EXPECT_EQ(sent["type"], "initialiseUnused");
    // The nine freed Programs go in one request and so become one change, which a single undo can
    // take back.
    EXPECT_EQ(sent["items"].size(), 9u);
    EXPECT_EQ(park->statusLine(), "Set 9 unused sounds to Init. Undo takes it back.");
    // The offer goes once it is used, since the same Programs cannot be freed twice.
    EXPECT_TRUE(button(rig.section, "Set them to Init")->isHidden());
    EXPECT_EQ(rig.changes, 2);
    // A refused park hides the offer and says why, each refusal ending in one full stop.
    rig.engine.once["donor.tidy_apply"].push_back([](const Json&) {
        return Json::parse(R"({"applied":false,"refused":[{"item":"Program Z 999","reason":"It is not in this set's file.."}]})");
    });
    rig.press("Point them at this Program");
    settle();
    // The reason arrives with two full stops and is shown with one. The item it concerns stands
    // before it.
    EXPECT_EQ(park->statusLine(), "Nothing was changed. Program Z 999: It is not in this set's file.");
    EXPECT_TRUE(park->freed().empty());
}

TEST(ParkPanel, RunsOneAtATimeWithTheTidyPanel) {
    TidyRig rig;
    rig.build();
    rig.engine.held = {"donor.tidy_apply"};
    rig.press("Point them at this Program");
    settle();
    // Both panels apply through the same engine method, so while one waits the other's buttons
    // have to be off as well.
    EXPECT_FALSE(button(rig.section, "Set ticked to Init")->isEnabled());
    EXPECT_FALSE(button(rig.section, "Preview switched-off parts")->isEnabled());
    // With a tick in place the forced press cannot be refused for want of one, so only the busy
    // guard is left to stop it.
    rig.panel->candidateLines()->setTicked(0, true);
    button(rig.section, "Set ticked to Init")->setEnabled(true);
    rig.press("Set ticked to Init");
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    rig.engine.release();
    settle();
    EXPECT_EQ(rig.engine.count("donor.tidy_apply"), 1);
    EXPECT_TRUE(button(rig.section, "Preview switched-off parts")->isEnabled());
}

TEST(TidyPanel, AFolderChosenAfterThePanelHasGoneSavesNothing) {
    auto rig = std::make_unique<TidyRig>(kCleanupTwo, listOf(R"([{"index":0,"type":"initialiseUnused","label":"Init"}])"));
    rig->build();
    // Stands for a folder picker that stays open: the gate is shut at once, and the chooser waits
    // at it until the test releases it.
    auto picker = std::make_shared<engine::AsyncGate>();
    { QCoro::Task<> shut = picker->acquire(); }
    // After the wait the coroutine returns a fixed text and touches no capture, because the panel
    // that holds this lambda may be gone by then.
    rig->panel->chooseFolder = [picker]() -> QCoro::Task<std::optional<QString>> {
        co_await picker->acquire();
        co_return QString("/tmp/out");
    };
    rig->press("Save tidied copy\u2026");
    settle();
    // The panel counts as busy from the press on, while the folder is still being chosen, so no
    // other action can start behind the picker.
    EXPECT_TRUE(rig->panel->isBusy());
    rig->host.reset();  // the window closes while the folder picker is open
    picker->release();
    settle();
    // From here on the test asks only the engine, which the rig still owns; the panel pointer must
    // not be used after the host has gone.
    EXPECT_EQ(rig->engine.count("donor.tidy_save"), 0);
}

}  // namespace tidy_panels_test
}  // namespace plexa::views
