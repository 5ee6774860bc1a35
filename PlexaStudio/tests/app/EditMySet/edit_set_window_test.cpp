// The Edit my set window against a scripted engine: loading, the change flow and its outcomes,
// one run at a time, keys, take-back, saving and leaving.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Engine/engine_client.hpp"
#include "app/flow_test_support.hpp"
#include "support/settle.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <map>

namespace plexa::views {
namespace edit_set_window_test {

using Json = EditWords::Json;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;

// Builds the reply for one list. Slots 0 to 9 are used and slots 10 to 127 are free, and a used
// slot N shows "Sound N" and points at Program bank 0, number N. So slot 3 reads "003  Sound 3
// PRG INT-A 003" in the window. The tests count on slot, row and sound number being equal.
Json slotsOf(int list) {
    Json rows = Json::array();
    for (int slot = 0; slot < 128; ++slot) {
        Json row = {{"slot", slot}, {"used", slot < 10}, {"nickname", ""}, {"shows", slot < 10 ? "Sound " + std::to_string(slot) : ""},
                    {"kind", "Program"}, {"bank", 0}, {"number", slot}, {"color", 1}, {"comment", ""}, {"settings", Json::object()}};
        // Slot 4 keeps a font outside the stored range and a comment with carriage returns.
        if (slot == 4) {
            // An untouched settings dialog for this slot must still send no change, though its
            // font cannot be shown as it is stored.
            row["settings"] = Json{{"font", 9}};
            row["comment"] = "one\r\ntwo";
        }
        rows.push_back(row);
    }
    // The asked number is echoed as the index, while name and slots stay the same. Any list a test
    // moves to therefore looks like "Live" with ten sounds, even list 0 or 3, which the summary
    // reply gives as empty.
    return Json{{"packageId", "p1"}, {"lists", Json::array({Json{{"index", list}, {"name", "Live"}, {"used", 10}, {"eq", "flat"}, {"slots", rows}}})}};
}

// The engine as the window meets it: answers per method, every call kept.
struct ScriptedEditEngine {
    // Kept in call order and written before the answer is made, so calls that fail or are still
    // waiting count too.
    std::vector<std::pair<QString, Json>> calls;
    // Functions rather than plain values, so that an answer can look at the parameters or throw.
    // Answers for one method are used from the front, and once they run out the fixed replies
    // apply again.
    std::map<QString, std::deque<std::function<Json(const Json&)>>> once;  // answers used once, first
    // Zero answers donor.edit_apply without a wait. A test that needs to see the window busy sets
    // a delay.
    int applyDelayMs = 0;
    // The standing reply to donor.edit_list. Applying or removing a change does not alter it, so a
    // test sets it by hand.
    Json changes = Json{{"ops", Json::array()}};
    // Serves twice: it is handed to the window's constructor and it answers donor.edit_state, so
    // both tell the same story unless a test queues another state.
    Json engineState = Json{{"packageId", "p1"}, {"setName", "Gig"}, {"open", true}, {"platform", "duderu"}, {"changes", 0}};

    // A queued answer wins over the fixed replies below. A method without either gets an empty
    // object, which is why saving and closing need no script.
    Json answer(const QString& method, const Json& params) {
        auto& queue = once[method];
        if (!queue.empty()) {
            // Copied out and removed before it runs: pop_front destroys the stored function, and
            // an answer that throws is then used up like any other.
            auto next = queue.front();
            queue.pop_front();
            return next(params);
        }
        if (method == "donor.edit_state") return engineState;
        // Of the two Program banks just bank 0 carries setListReach, which lets a test tell
        // whether a bank choice for a Set List was narrowed.
        if (method == "donor.tidy_banks")
            return Json::parse(R"({"packageId":"p1","banks":[{"kind":"Program","bank":0,"name":"INT-A","slots":128,"setListReach":true},
                {"kind":"Program","bank":40,"name":"USER-BB","slots":128},
                {"kind":"Combination","bank":0,"name":"INT-A","slots":128,"setListReach":true}]})");
        // Hands each asked item back with a name made from its slot, so slot 7 becomes "Sound 7".
        // An item without a slot counts as slot 0.
        if (method == "donor.edit_where_used") {
            Json objects = Json::array();
            for (const Json& item : params["items"])
                objects.push_back(Json{{"item", item}, {"name", "Sound " + std::to_string(item.value("slot", 0))}, {"where", "INT-A"}});
            return Json{{"objects", objects}};
        }
        // One method with two replies: with "list" it gives that list's slots, without it the
        // summary of the lists. In the summary list 2 has sounds, while 0 and 3 are there as empty
        // targets for moves and copies.
        if (method == "donor.edit_set_lists") {
            if (params.contains("list")) return slotsOf(params["list"].get<int>());
            return Json::parse(R"({"lists":[{"index":0,"name":"Empty","used":0,"eq":"flat"},
                {"index":2,"name":"Live","used":10,"eq":"flat"},{"index":3,"name":"Spare","used":0}]})");
        }
        if (method == "donor.edit_list") return changes;
        // The label is the same whatever op was sent, so a status text built from it says nothing
        // about the op. Tests check the op through the recorded parameters.
        if (method == "donor.edit_apply") return Json{{"applied", true}, {"label", "Moved slots in 'Gig'"}};
        return Json::object();
    }

    // The function returned here holds a pointer to this object, so the engine must outlive the
    // window that calls it. Being a coroutine lambda, it must also stay alive itself while a call
    // is waiting, since its capture lives in the function object and not in the coroutine.
    EditSetWindow::Call call() {
        return [this](QString method, Json params) -> QCoro::Task<Json> {
            // Recorded ahead of the delay, so a test can count an apply that has not been answered
            // yet.
            calls.emplace_back(method, params);
            if (method == "donor.edit_apply" && applyDelayMs > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(applyDelayMs);
                // Suspends until the timer fires, which needs a running event loop. Until then the
                // window has no answer and stays busy.
                co_await timer;
            }
            // An exception thrown by a scripted answer leaves through the task and is raised again
            // where the window awaits it, just as a failed engine call would be.
            co_return answer(method, params);
        };
    }

    // Returns copies of the parameters in call order, and an empty vector when the method was not
    // called, so tests can check both how often and with what.
    std::vector<Json> sent(const QString& method) const {
        std::vector<Json> out;
        for (const auto& [name, params] : calls)
            if (name == method) out.push_back(params);
        return out;
    }
};

// Declared to return Json although it always throws, so that a lambda can write "return
// failWith(...)" and still have the type the answer queue wants.
Json failWith(const char* message) {
    throw engine::EngineException({"ValueError", message});
}

// Returns whether the condition came true within the limit. Where a test ignores the result, the
// checks that follow have to catch a wait that ran out.
template <typename Predicate>
bool settle(Predicate done, int limitMs = 5000) {
    return plexa::testing::settleUntil(done, limitMs);
}

// The window's callbacks point into this object, so it must stay where it was built. Members are
// destroyed in reverse order, so the window, declared last, goes first, while the engine and the
// undo records it may still use exist.
struct OpenWindow {
    ScriptedEditEngine engine;
    // One entry for each call of the undo callback, "undo" or "redo", in order.
    QStringList undoCalls;
    QString undoneIn = QStringLiteral("p1");  // the set the engine says the step changed
    std::unique_ptr<EditSetWindow> window;

    // The platform has to be set before the window is made, because the state is passed to its
    // constructor. It decides which controls the settings dialogs offer.
    explicit OpenWindow(const char* platform = "duderu") {
        engine.engineState["platform"] = platform;
        window = std::make_unique<EditSetWindow>(engine.engineState, engine.call(),
                                                 [this](bool redo) -> QCoro::Task<EditWords::UndoStep> {
                                                     undoCalls << (redo ? "redo" : "undo");
                                                     // The words are the same for undo and redo. The set
                                                     // id is read when the step runs, so a test may
                                                     // change undoneIn after the window has opened.
                                                     co_return EditWords::UndoStep{
                                                         QStringLiteral("Undid: Moved slots in 'Gig'."), undoneIn};
                                                 });
        // Waits for loading to end, so a test starts with the lists and slots in place.
        plexa::testing::await(window->openAsync());
    }
    template <typename T>
    T* find(const char* name) {
        // Gives null when no child has that type and name. Most tests use the result at once, so a
        // renamed control has to be renamed here too.
        return window->findChild<T*>(QString::fromUtf8(name));
    }
    QString status() { return find<QLabel>("EditStatus")->text(); }
    // Presses the button and waits until the window is idle again. Qt ignores click() on a
    // disabled button, so a test should check the effect and not rely on the press alone. To look
    // at the window while it is busy, press the button directly instead.
    void click(const char* name) {
        find<QPushButton>(name)->click();
        settle([this] { return !window->isBusy(); });
    }
};

TEST(EditSetWindow, OpensOnTheFirstListWithSoundsWithAllItsSlots) {
    OpenWindow w;
    EXPECT_EQ(w.window->windowTitle(), "Edit my set - Gig");
    EXPECT_EQ(w.find<QLabel>("EditStateLine")->text(), QStringLiteral("DUDERU set \u00B7 no changes yet"));
    // List 0 comes first in the summary but has no used slots, so the window opens on list 2.
    EXPECT_EQ(w.window->shownList(), 2);
    EXPECT_EQ(w.find<QLabel>("EditListTitle")->text(), "Set List 002  Live");
    auto* box = w.find<QListView>("EditSlotsList");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->model()->rowCount(), 128);
    // "INT-A" is not in the slot row, which holds just bank 0. The name comes from the
    // donor.tidy_banks reply, joined to the row by kind and bank.
    EXPECT_EQ(box->model()->index(3, 0).data(Qt::AccessibleTextRole).toString(), "003  Sound 3  PRG INT-A 003");
    const QStringList methods = [&] {
        QStringList out;
        for (const auto& [method, params] : w.engine.calls) out << method;
        return out;
    }();
    // Pins the order of loading: state, banks, the summary of the lists, then the slots of the
    // list picked from that summary. Hence donor.edit_set_lists appears twice.
    EXPECT_EQ(methods, (QStringList{"donor.edit_state", "donor.tidy_banks", "donor.edit_set_lists", "donor.edit_set_lists"}));
    auto* tabs = w.find<QTabWidget>("EditTabs");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->widget(i)->accessibleName();
    // Other tests open tabs by these positions, 1 for Programs and 6 for Changes, so a new or
    // moved tab must be followed up there.
    EXPECT_EQ(titles, (QStringList{"Set Lists", "Programs", "Combinations", "Drum Kits", "Wave Sequences",
                                   "Multisamples & samples", "Changes"}));
}

TEST(EditSetWindow, MoveUpSendsTheBlockAndChoosesItsNewPlace) {
    OpenWindow w;
    w.window->chooseSlots({5, 6, 7});
    w.click("EditSlotUp");
    const auto applied = w.engine.sent("donor.edit_apply");
    ASSERT_EQ(applied.size(), 1u);
    // The whole text is compared, so the order of the keys counts as well as the values. Three
    // slots from 5 moved up by one give start 5, count 3 and to 4.
    EXPECT_EQ(applied[0].dump(),
              R"({"packageId":"p1","op":{"type":"setListMove","list":2,"start":5,"count":3,"to":4,"shift":true,"overwrite":false,"includeFactoryBanks":false}})");
    EXPECT_EQ(w.status(), "Moved slots in 'Gig'. Undo takes it back.");
    // After this button the first slot of the block's new place is chosen, not the whole block.
    // The move dialog differs: there a block of two moved to 20 leaves 20 and 21 chosen.
    EXPECT_EQ(w.window->chosenSlots(), QList<int>{4});
}

// The status line and the notice carry different amounts. With two refusals and a warning, the
// status names the first refusal, while the notice lists both and then the warning, with blank
// lines between. A change kept with warnings still gets its normal status and has the warnings in
// the notice.
TEST(EditSetWindow, OutcomesThatKeepNothingOrKeepWithANote) {
    struct Case {
        const char* name;
        const char* reply;
        const char* status;
        const char* notice;
        const char* noticeText;
    };
    const Case cases[] = {
        {"refused", R"({"applied":false,"refused":[{"item":"Slot 005","reason":"empty"},{"item":"b","reason":"c"}],"warnings":["w"]})",
         "Not changed: Slot 005: empty", "Not changed", "Slot 005: empty\n\nb: c\n\nw"},
        {"nothing", R"({"applied":false,"refused":[]})", "That would change nothing: the set already is that way.",
         "Nothing to change", "That would change nothing: the set already is that way."},
        {"note", R"({"applied":true,"label":"Cleared in 'Gig'","warnings":["One","Two"]})",
         "Cleared in 'Gig'. Undo takes it back.", "Kept, with a note", "One\n\nTwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFlowDialogsScope scope;
        // One scripted press for the one notice each case must raise.
        scope.dialogs->answers.push_back(pressButton("OK"));
        OpenWindow w;
        const Json reply = Json::parse(c.reply);
        // Taken by value, so the queued answer does not depend on the loop's variable.
        w.engine.once["donor.edit_apply"].push_back([reply](const Json&) { return reply; });
        w.window->chooseSlots({3});
        w.click("EditSlotClear");
        EXPECT_EQ(w.status(), c.status);
        ASSERT_EQ(scope.dialogs->seen.size(), 1u);
        EXPECT_EQ(scope.dialogs->seen[0].title, c.notice);
        EXPECT_EQ(scope.dialogs->seen[0].text, c.noticeText);
    }
}

TEST(EditSetWindow, AFailureIsShownAndTheWindowStaysUsable) {
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("OK"));
    OpenWindow w;
    // Fails this one apply. Any later one would get the normal reply again.
    w.engine.once["donor.edit_apply"].push_back([](const Json&) { return failWith("The engine stopped."); });
    w.window->chooseSlots({3});
    w.click("EditSlotRemove");
    EXPECT_EQ(w.status(), "The engine stopped.");
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "We could not do that");
    // The busy state must be dropped on the failure path too, or the window would stay locked
    // after one error.
    EXPECT_FALSE(w.window->isBusy());
    EXPECT_TRUE(w.find<QPushButton>("EditSlotRemove")->isEnabled());
}

TEST(EditSetWindow, ASecondClickWhileBusyDoesNothing) {
    OpenWindow w;
    // Long enough for the checks and the second press below to happen while the first apply is
    // still waiting.
    w.engine.applyDelayMs = 200;
    w.window->chooseSlots({5});
    // Pressed directly, because w.click would wait for the change to end and there would be no
    // busy window to test.
    w.find<QPushButton>("EditSlotDown")->click();
    // Busy must hold as soon as click() returns. If it were set later, a quick second press could
    // start another change.
    EXPECT_TRUE(w.window->isBusy());
    EXPECT_FALSE(w.find<QTabWidget>("EditTabs")->isEnabled());
    w.find<QPushButton>("EditSlotDown")->click();
    settle([&] { return !w.window->isBusy(); });
    EXPECT_EQ(w.engine.sent("donor.edit_apply").size(), 1u);
    EXPECT_EQ(w.engine.sent("donor.edit_state").size(), 2u);  // the opening and the reload after the change
}

TEST(EditSetWindow, LinuxKeysUndoAndRedo) {
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QStringList calls;
    };
    const Case cases[] = {
        {"Ctrl+Z", Qt::ControlModifier, {"undo"}},
        {"Ctrl+Shift+Z", Qt::ControlModifier | Qt::ShiftModifier, {"redo"}},
        {"Ctrl+Alt+Z", Qt::ControlModifier | Qt::AltModifier, {}},
        {"Meta+Z", Qt::MetaModifier, {}},
        {"Z", Qt::NoModifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, so undoCalls starts empty and holds just what this key
        // press caused.
        OpenWindow w;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, c.modifiers);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack. It goes straight to the window, whichever control has the focus.
        QCoreApplication::sendEvent(w.window.get(), &press);
        settle([&] { return !w.window->isBusy(); });
        // Extra modifiers must rule the key out: Ctrl+Alt+Z holds Ctrl and Z but must call
        // nothing.
        EXPECT_EQ(w.undoCalls, c.calls);
    }
}

TEST(EditSetWindow, AnUndoOfAnotherSetIsToldAsAChangeElsewhere) {
    // The step's words name this set; the engine says it changed another.
    OpenWindow w;
    // The window edits p1, so a step reported for p2 is one made elsewhere. The id decides this,
    // as the words are the same in both halves of the test.
    w.undoneIn = QStringLiteral("p2");
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("OK"));
    w.click("EditUndo");
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Undo took back a change made elsewhere");
    EXPECT_EQ(w.status(), "Undid: Moved slots in 'Gig'.");

    // The step of this set is only said.
    w.undoneIn = QStringLiteral("p1");
    // No dialog answer is queued for this press, and the count below stays at 1: a step in the
    // window's own set changes just the status line.
    w.click("EditUndo");
    EXPECT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(w.undoCalls, (QStringList{"undo", "undo"}));
}

TEST(EditChanges, TakesBackTheChosenChangeUnlessItChangedMeanwhile) {
    ScriptedFlowDialogsScope scope;
    OpenWindow w;
    // The indexes have a gap on purpose. Row 1 has engine index 3, so sending the row number
    // instead of the index would show up as opIndex 1.
    w.engine.changes = Json::parse(R"({"ops":[{"index":0,"label":"Renamed"},{"index":3,"label":"Sorted"}]})");
    // Opening the Changes tab is what brings in the list set above, which was put in place after
    // the window had loaded.
    w.find<QTabWidget>("EditTabs")->setCurrentIndex(6);
    settle([&] { return !w.window->isBusy(); });
    auto* list = w.find<QListWidget>("EditChangesList");
    ASSERT_EQ(list->count(), 2);
    // No row is chosen yet, so there is nothing to take back.
    EXPECT_FALSE(w.find<QPushButton>("EditTakeBack")->isEnabled());
    list->setCurrentRow(1);
    EXPECT_TRUE(w.find<QPushButton>("EditTakeBack")->isEnabled());
    w.engine.once["donor.edit_remove"].push_back([](const Json&) { return Json{{"removed", "Sorted"}}; });
    w.click("EditTakeBack");
    const auto removed = w.engine.sent("donor.edit_remove");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].dump(), R"({"packageId":"p1","opIndex":3})");
    EXPECT_EQ(w.status(), "Took back: Sorted.");

    // Another change took index 3 meanwhile: nothing is taken back.
    scope.dialogs->answers.push_back(pressButton("OK"));
    // Looked up and chosen again, as the window has refreshed since. "Sorted" is still in row 1
    // because the scripted engine's standing list does not lose the removed change.
    list = w.find<QListWidget>("EditChangesList");
    list->setCurrentRow(1);
    // Used up by the fresh read the window makes before it removes anything. Index 3 still exists
    // there but is now labelled "Cleared" instead of "Sorted", so a check of the index alone would
    // take back the wrong change.
    w.engine.once["donor.edit_list"].push_back(
        [](const Json&) { return Json::parse(R"({"ops":[{"index":0,"label":"Renamed"},{"index":3,"label":"Cleared"}]})"); });
    w.click("EditTakeBack");
    // Still the one removal from the first half of the test.
    EXPECT_EQ(w.engine.sent("donor.edit_remove").size(), 1u);
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "The changes changed meanwhile");
}

TEST(EditChanges, SavingToAChosenFolderSendsNothingWhenThePickerIsCancelled) {
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        dialog.findChild<QRadioButton*>("EditSaveChooseFolder")->setChecked(true);
        pressButton("Save")(dialog);
    });
    // An empty optional stands for a folder picker closed without a choice.
    scope.dialogs->picks.push_back(std::nullopt);
    OpenWindow w;
    w.click("EditSave");
    EXPECT_TRUE(w.engine.sent("donor.edit_save").empty());
    EXPECT_EQ(scope.dialogs->pickerTitles, QStringList{"Choose where to save the edited copy"});
}

// The folder the last copy went into is offered again only while the engine finds that very
// folder there: gone, or a stick's mount folder left empty, it is not offered.
TEST(EditChanges, TheLastCopysFolderIsOfferedOnlyWhileTheEngineFindsThatVeryFolder) {
    const QString stick = QStringLiteral("/media/me/STICK/copies");
    for (const bool savedInto : {true, false}) {
        SCOPED_TRACE(savedInto);
        ScriptedFlowDialogsScope scope;
        OpenWindow w;
        // Each pass has its own set id, so a folder remembered for the set of one pass cannot
        // affect the other.
        w.engine.engineState["packageId"] = savedInto ? "p-offered" : "p-gone";
        // The id reaches the window through its constructor, so changing the engine's state is not
        // enough and a second window replaces the one OpenWindow made.
        w.window = std::make_unique<EditSetWindow>(w.engine.engineState, w.engine.call(),
                                                   [](bool) -> QCoro::Task<EditWords::UndoStep> { co_return {}; });
        plexa::testing::await(w.window->openAsync());
        scope.dialogs->answers.push_back([](QDialog& dialog) {
            dialog.findChild<QRadioButton*>("EditSaveChooseFolder")->setChecked(true);
            pressButton("Save")(dialog);
        });
        scope.dialogs->picks.push_back(stick);
        // Dialogs are answered in the order queued: first the save dialog with its folder picker,
        // then this OK for the notice after saving.
        scope.dialogs->answers.push_back(pressButton("OK"));
        w.click("EditSave");
        ASSERT_EQ(w.engine.sent("donor.edit_save").size(), 1u);
        EXPECT_EQ(w.engine.sent("donor.edit_save")[0]["folder"], stick.toStdString());

        // Queued after the first save, which had no earlier folder to ask about. The single
        // donor.edit_folder call counted below comes from the second press.
        w.engine.once["donor.edit_folder"].push_back([savedInto](const Json&) {
            return Json{{"opened", true}, {"savedInto", savedInto}};
        });
        // Starts as the opposite of what is expected, so the check below fails if the save dialog
        // does not open at all.
        bool offered = !savedInto;
        scope.dialogs->answers.push_back([&offered](QDialog& dialog) {
            offered = dialog.findChild<QRadioButton*>("EditSaveSameFolder") != nullptr;
            // Leaves without saving, so the number of saves must stay at one.
            dialog.reject();
        });
        w.click("EditSave");
        ASSERT_EQ(w.engine.sent("donor.edit_folder").size(), 1u);
        EXPECT_EQ(w.engine.sent("donor.edit_folder")[0]["folder"], stick.toStdString());
        EXPECT_EQ(offered, savedInto);
        EXPECT_EQ(w.engine.sent("donor.edit_save").size(), 1u);
    }
}

TEST(EditSetWindow, ClosingLeavesTheEngineOnlyWhenItStillEditsThisSet) {
    struct Case {
        const char* name;
        const char* engineState;
        bool leftByMainWindow;
        size_t closes;
    };
    const Case cases[] = {
        {"still this set", R"({"packageId":"p1","open":true})", false, 1},
        {"another set", R"({"packageId":"p2","open":true})", false, 0},
        {"none open", R"({"packageId":"p1","open":false})", false, 0},
        {"replaced by the main window", R"({"packageId":"p1","open":true})", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWindow w;
        const Json state = Json::parse(c.engineState);
        // Queued after the window has opened, so the opening gets the normal state and this one is
        // kept for the question asked on closing.
        w.engine.once["donor.edit_state"].push_back([state](const Json&) { return state; });
        if (c.leftByMainWindow) w.window->setLeftEngine();
        w.window->close();
        // The condition is never true, so this just lets events run for 50 ms. Three of the cases
        // expect no call, and for those there is nothing to wait for.
        settle([&] { return false; }, 50);
        EXPECT_EQ(w.engine.sent("donor.edit_close").size(), c.closes);
    }
}

// The op of the one change the window applied, as text.
std::string appliedOp(const ScriptedEditEngine& engine) {
    const auto applied = engine.sent("donor.edit_apply");
    if (applied.size() != 1) return "applied " + std::to_string(applied.size()) + " times";
    return applied[0]["op"].dump();
}

template <typename T>
T* inDialog(QDialog& dialog, const char* name) {
    T* control = dialog.findChild<T*>(QString::fromUtf8(name));
    // EXPECT and not ASSERT, because ASSERT_TRUE returns without a value and cannot be used in a
    // function that returns one. The name is added so a missing control can be told from the
    // others.
    EXPECT_TRUE(control) << name;
    return control;
}

// The Set List's and a slot's settings dialogs: each opens on the stored values and applies only
// the controls the user changed; a slot's settings need one slot chosen.
TEST(EditSettingsDialogs, SendOnlyTheControlsTheUserChanged) {
    struct Dialog {
        const char* button;
        const char* title;
        QList<int> chosen;  // the slots chosen before the button is pressed
        std::function<void(QDialog&)> showsStored;
    };
    // The list's reply holds no settings, so these are the values the dialog falls back to: trim
    // 99 and bands at 0.
    const Dialog list{"EditListSettings", "Set List settings", {}, [](QDialog& d) {
                          EXPECT_EQ(inDialog<QSpinBox>(d, "EditEqTrim")->value(), 99);
                          EXPECT_EQ(inDialog<QDoubleSpinBox>(d, "EditEqBand4")->value(), 0.0);
                      }};
    // Slot 4 stores just a font, so the volume of 127 is a fallback as well.
    const Dialog slot{"EditSlotSettings", "Slot settings", {4},
                      [](QDialog& d) { EXPECT_EQ(inDialog<QSpinBox>(d, "EditSlotVolume")->value(), 127); }};
    struct Case {
        const char* name;
        // Points at one of the two descriptions above, which must outlive the table.
        const Dialog* dialog;
        const char* platform;
        std::function<void(QDialog&)> change;
        const char* sent;  // empty: nothing is applied
    };
    const Case cases[] = {
        {"a list untouched, without reported settings", &list, "duderu", [](QDialog&) {}, ""},
        {"a list's bands and trim", &list, "duderu",
         [](QDialog& d) {
             // Bands are sent as twice the value shown: 1.5 becomes 3 and -18 becomes -36.
             // Changing two bands sends the full set of nine, with the untouched ones as 0, while
             // other untouched settings are left out.
             inDialog<QDoubleSpinBox>(d, "EditEqBand0")->setValue(1.5);
             inDialog<QDoubleSpinBox>(d, "EditEqBand8")->setValue(-18);
             inDialog<QSpinBox>(d, "EditEqTrim")->setValue(50);
         },
         R"({"type":"setListSettings","list":2,"includeFactoryBanks":false,"eqTrim":50,"eqBands":[3,0,0,0,0,0,0,0,-36]})"},
        {"a list's style and control surface", &list, "duderu",
         [](QDialog& d) {
             inDialog<QComboBox>(d, "EditSlotStyle")->setCurrentIndex(2);
             inDialog<QSpinBox>(d, "EditControlMode")->setValue(4);
         },
         R"({"type":"setListSettings","list":2,"includeFactoryBanks":false,"slotStyle":2,"controlMode":4})"},
        {"a NAUTILUS list has no control surface", &list, "nautilus",
         [](QDialog& d) {
             // Uses findChild directly, since inDialog would report the absent control as a
             // failure.
             EXPECT_FALSE(d.findChild<QSpinBox*>("EditControlMode"));
             EXPECT_FALSE(d.findChild<QCheckBox*>("EditControlFromSlot"));
             inDialog<QCheckBox>(d, "EditEqBypass")->setChecked(true);
         },
         R"({"type":"setListSettings","list":2,"includeFactoryBanks":false,"eqBypass":true})"},
        {"a slot untouched, with a stored font outside the keyboard's range", &slot, "duderu",
         [](QDialog& d) {
             EXPECT_EQ(inDialog<QComboBox>(d, "EditSlotFont")->currentText(), "XS");
             EXPECT_FALSE(d.findChild<QCheckBox*>("EditSlotDynamicsOn"));
             EXPECT_FALSE(d.findChild<QSpinBox*>("EditSlotKeyboardTrack"));
         },
         ""},
        {"a slot's name and a comment typed with carriage returns", &slot, "duderu",
         [](QDialog& d) {
             inDialog<QLineEdit>(d, "EditSlotName")->setText("Pad");
             // Line ends are sent as plain newlines, so "x\r\ny" goes out as "x\ny".
             inDialog<QPlainTextEdit>(d, "EditSlotComment")->setPlainText("x\r\ny");
             inDialog<QComboBox>(d, "EditSlotHoldTime")->setCurrentIndex(13);
         },
         R"({"type":"setListSlotSettings","list":2,"slot":4,"includeFactoryBanks":false,"name":"Pad","holdTime":13,"comment":"x\ny"})"},
        {"only the DYNAMICS tick of a NAUTILUS slot", &slot, "nautilus",
         [](QDialog& d) { inDialog<QCheckBox>(d, "EditSlotDynamicsOn")->setChecked(true); },
         R"({"type":"setListSlotSettings","list":2,"slot":4,"includeFactoryBanks":false,"dynamics":0,"dynamicsOn":true})"},
    };
    // In the last case the DYNAMICS tick alone sends two keys, dynamics with its value 0 and
    // dynamicsOn, so the two travel together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFlowDialogsScope scope;
        OpenWindow w(c.platform);
        scope.dialogs->answers.push_back([&c](QDialog& dialog) {
            // Checked before the change is made, as the change alters the same controls.
            c.dialog->showsStored(dialog);
            c.change(dialog);
            pressButton("Apply")(dialog);
        });
        if (!c.dialog->chosen.empty()) w.window->chooseSlots(c.dialog->chosen);
        w.click(c.dialog->button);
        // at(0) throws when no dialog was opened, which fails the case instead of reading an empty
        // list.
        EXPECT_EQ(scope.dialogs->seen.at(0).title, c.dialog->title);
        EXPECT_EQ(w.engine.sent("donor.edit_apply").empty() ? std::string() : appliedOp(w.engine), c.sent);
    }
    OpenWindow w;
    // Both buttons work on a single slot, so two chosen slots must disable them.
    w.window->chooseSlots({4, 5});
    EXPECT_FALSE(w.find<QPushButton>("EditSlotSettings")->isEnabled());
    EXPECT_FALSE(w.find<QPushButton>("EditSlotAssign")->isEnabled());
}

TEST(EditListOperations, AListMovedOrSwappedIsShownAtItsNewNumber) {
    struct Case {
        const char* name;
        const char* button;
        int proposed;  // the list the dialog's combo box shows first
        int choose;    // the list chosen, -1 to cancel
        const char* sent;
        int shownAfter;
    };
    // Both dialogs propose list 0, for different reasons: for a move it is the first empty list,
    // for a swap the first list other than the shown one. The move case then picks 3 to prove that
    // the choice is sent and not the proposal.
    const Case cases[] = {
        {"move to the first empty list", "EditListRenumber", 0, 3,
         R"({"type":"setListMoveList","list":2,"to":3,"includeFactoryBanks":false})", 3},
        {"swap with the first other list", "EditListSwap", 0, 0,
         R"({"type":"setListSwapLists","a":2,"b":0,"includeFactoryBanks":false})", 0},
        {"cancelled", "EditListSwap", 0, -1, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFlowDialogsScope scope;
        OpenWindow w;
        scope.dialogs->answers.push_back([&c](QDialog& dialog) {
            auto* combo = inDialog<QComboBox>(dialog, "EditListCombo");
            EXPECT_EQ(combo->currentData().toInt(), c.proposed);
            if (c.choose < 0) return dialog.reject();
            // Entries are found by the list number in their data. Their position differs from it,
            // as the numbers have gaps and the shown list may be left out.
            combo->setCurrentIndex(combo->findData(c.choose));
            pressButton("Apply")(dialog);
        });
        w.click(c.button);
        EXPECT_EQ(w.engine.sent("donor.edit_apply").empty() ? std::string() : appliedOp(w.engine), c.sent);
        EXPECT_EQ(w.window->shownList(), c.shownAfter);
        // A list shown at its new number starts with no slots chosen. The cancelled case is let
        // through, as it does not reload the list.
        EXPECT_TRUE(w.window->chosenSlots().isEmpty() || c.choose < 0);
    }
}

TEST(EditSetLists, SlotDialogsSendWhatWasChosenAndChooseTheSlotsAgain) {
    struct Case {
        const char* name;
        QList<int> chosen;
        const char* button;
        std::function<void(QDialog&)> answer;  // empty: no dialog
        const char* sent;
        QList<int> chosenAfter;
    };
    const Case cases[] = {
        {"move into empty slots", {5, 6}, "EditSlotMoveTo",
         [](QDialog& d) {
             auto* number = inDialog<QSpinBox>(d, "EditSlotNumber");
             EXPECT_EQ(number->value(), 5);
             // The block must fit within the 128 slots: two slots can start at 126 at the latest,
             // three at 125.
             EXPECT_EQ(number->maximum(), 126);
             number->setValue(20);
             inDialog<QRadioButton>(d, "EditMoveIntoEmpty")->setChecked(true);
             inDialog<QCheckBox>(d, "EditOverwrite")->setChecked(true);
             pressButton("Apply")(d);
         },
         R"({"type":"setListMove","list":2,"start":5,"count":2,"to":20,"shift":false,"overwrite":true,"includeFactoryBanks":false})",
         {20, 21}},
        {"swap two chosen slots at once", {3, 9}, "EditSlotSwap", nullptr,
         R"({"type":"setListSwapSlots","list":2,"a":3,"listB":2,"b":9,"includeFactoryBanks":false})", {3, 9}},
        {"swap the last slot proposes the first", {127}, "EditSlotSwap",
         [](QDialog& d) {
             // No slot follows 127, so the proposal goes round to 0.
             EXPECT_EQ(inDialog<QSpinBox>(d, "EditSlotNumber")->value(), 0);
             EXPECT_EQ(inDialog<QComboBox>(d, "EditListCombo")->currentData().toInt(), 2);
             pressButton("Apply")(d);
         },
         R"({"type":"setListSwapSlots","list":2,"a":127,"listB":2,"b":0,"includeFactoryBanks":false})", {127}},
        {"copy to the first other empty list", {5, 6, 7}, "EditSlotCopyTo",
         [](QDialog& d) {
             EXPECT_EQ(d.windowTitle(), "Copy slots to a list");
             // Lists 0 and 3 are both empty, and the lower one is proposed.
             EXPECT_EQ(inDialog<QComboBox>(d, "EditListCombo")->currentData().toInt(), 0);
             EXPECT_EQ(inDialog<QSpinBox>(d, "EditSlotNumber")->maximum(), 125);
             pressButton("Apply")(d);
         },
         R"({"type":"setListCopySlots","fromList":2,"start":5,"count":3,"toList":0,"to":0,"move":false,"overwrite":false,"includeFactoryBanks":false})",
         {5, 6, 7}},
        {"move to another list", {8}, "EditSlotMoveToList",
         [](QDialog& d) {
             auto* combo = inDialog<QComboBox>(d, "EditListCombo");
             combo->setCurrentIndex(combo->findData(3));
             // The window stays on list 2 after the slots go to list 3, so slot 8 is expected to
             // be chosen again there and not slot 40.
             inDialog<QSpinBox>(d, "EditSlotNumber")->setValue(40);
             pressButton("Apply")(d);
         },
         R"({"type":"setListCopySlots","fromList":2,"start":8,"count":1,"toList":3,"to":40,"move":true,"overwrite":false,"includeFactoryBanks":false})",
         {8}},
        {"a cancelled move sends nothing", {5}, "EditSlotMoveTo", [](QDialog& d) { d.reject(); }, "", {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFlowDialogsScope scope;
        OpenWindow w;
        if (c.answer) scope.dialogs->answers.push_back(c.answer);
        w.window->chooseSlots(c.chosen);
        w.click(c.button);
        // Two chosen slots already say what to swap with what, so that case must not open a
        // dialog.
        EXPECT_EQ(scope.dialogs->seen.size(), c.answer ? 1u : 0u);
        EXPECT_EQ(w.engine.sent("donor.edit_apply").empty() ? std::string() : appliedOp(w.engine), c.sent);
        EXPECT_EQ(w.window->chosenSlots(), c.chosenAfter);
    }
}

// Chooses the row of that slot number once the browser's rows have loaded.
bool pickRow(QWidget& within, int slot) {
    auto* list = within.findChild<QListView*>(QStringLiteral("EditPickSlots"));
    // Rows are loaded after the browser opens, so choosing one at once could find an empty model.
    // False means there was no list or no rows came in time.
    if (!list || !settle([&] { return list->model()->rowCount() > 0; })) return false;
    // The slot number serves as the row, which holds because a bank's rows start at slot 0 without
    // gaps.
    list->setCurrentIndex(list->model()->index(slot, 0));
    return true;
}

TEST(EditSlotSound, ChoosesASoundOfTheSetAndShowsWhereTheSlotsSoundIsUsed) {
    ScriptedFlowDialogsScope scope;
    OpenWindow w;
    w.engine.once["donor.edit_preview"].push_back(
        [](const Json&) { return Json::parse(R"({"changes":["Set List 002 slot 003 plays INT-A 007"]})"); });
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        EXPECT_TRUE(inDialog<QRadioButton>(dialog, "EditAssignPrograms")->isChecked());
        // Only the banks a Set List reaches are offered.
        EXPECT_EQ(inDialog<QComboBox>(dialog, "EditPickBank")->count(), 1);
        // An ASSERT in this lambda leaves just the lambda, not the test, so the checks after the
        // dialog still run.
        ASSERT_TRUE(settle([&] { return dialog.findChild<QListView*>("EditPickSlots")->model()->rowCount() == 128; }));
        // Nothing chosen yet: Apply keeps the dialog open and says why.
        pressButton("Apply")(dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(inDialog<QLabel>(dialog, "EditPreviewText")->text(), "Choose the slot.");
        ASSERT_TRUE(pickRow(dialog, 7));
        inDialog<QCheckBox>(dialog, "EditAssignKeepName")->setChecked(true);
        inDialog<QPushButton>(dialog, "EditPreview")->click();
        ASSERT_TRUE(settle([&] { return inDialog<QLabel>(dialog, "EditPreviewText")->text().startsWith("We would change:"); }));
        pressButton("Apply")(dialog);
    });
    w.window->chooseSlots({3});
    w.click("EditSlotAssign");
    const auto previews = w.engine.sent("donor.edit_preview");
    ASSERT_EQ(previews.size(), 1u);
    const char* op =
        R"({"type":"setListAssign","list":2,"slot":3,"item":{"kind":"Program","bank":0,"slot":7},"keepName":true,"includeFactoryBanks":false})";
    // Preview and apply are held to the same text, so what the user was shown is what gets
    // applied.
    EXPECT_EQ(previews[0]["op"].dump(), op);
    EXPECT_EQ(appliedOp(w.engine), op);
    EXPECT_EQ(w.window->chosenSlots(), QList<int>{3});

    // Where used: the Programs tab shows the slot's sound, chosen.
    w.click("EditSlotWhere");
    EXPECT_EQ(w.find<QTabWidget>("EditTabs")->currentIndex(), 1);
    auto* rows = w.find<QListView>("EditBankProgramSlots");
    // The tab changes before its rows have loaded, and the sound can be chosen once they are
    // there.
    ASSERT_TRUE(settle([&] { return rows->currentIndex().isValid(); }));
    EXPECT_EQ(rows->currentIndex().row(), 3);
    // Qt keeps the current row and the selected rows apart, so both are checked.
    EXPECT_TRUE(rows->selectionModel()->isSelected(rows->currentIndex()));
}

TEST(EditBankView, ReplacesASoundFromAnotherSetOfTheSameKeyboard) {
    // Each set but p2 fails one condition: p1 is the set being edited, p3 is for another keyboard,
    // p4's folder is missing and p5 is not loaded.
    const Json others = Json::parse(R"({"packages":[{"id":"p1","name":"Gig","platform":"duderu","loaded":true},
        {"id":"p2","name":"Other","platform":"duderu","loaded":true},
        {"id":"p3","name":"Big","platform":"nautilus","loaded":true},
        {"id":"p4","name":"Gone","platform":"duderu","loaded":true,"folderMissing":true},
        {"id":"p5","name":"Later","platform":"duderu"}]})");
    struct Case {
        const char* name;
        Json listed;
        const char* sent;  // empty: nothing applied
    };
    const Case cases[] = {
        {"no other set of this keyboard", Json::parse(R"({"packages":[{"id":"p3","platform":"nautilus","loaded":true}]})"), ""},
        {"a sound of the other set", others,
         R"({"type":"replaceObject","item":{"kind":"Program","bank":0,"slot":3},"donorPackageId":"p2","from":{"kind":"Program","bank":0,"slot":5},"includeFactoryBanks":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFlowDialogsScope scope;
        OpenWindow w;
        const Json listed = c.listed;
        w.engine.once["donor.list"].push_back([listed](const Json&) { return listed; });
        w.find<QTabWidget>("EditTabs")->setCurrentIndex(1);
        settle([&] { return !w.window->isBusy(); });
        auto* rows = w.find<QListView>("EditBankProgramSlots");
        ASSERT_TRUE(settle([&] { return rows->model()->rowCount() == 128; }));
        // Row 3 becomes the item to replace, and row 5 picked in the dialog becomes the sound it
        // is replaced from.
        rows->setCurrentIndex(rows->model()->index(3, 0));
        if (*c.sent) {
            scope.dialogs->answers.push_back([](QDialog& dialog) {
                auto* sets = inDialog<QComboBox>(dialog, "EditReplaceSet");
                ASSERT_EQ(sets->count(), 1);
                EXPECT_EQ(sets->itemText(0), "Other  (DUDERU)");
                ASSERT_TRUE(pickRow(dialog, 5));
                pressButton("Apply")(dialog);
            });
        } else {
            // Without a set to choose from, a notice opens in place of the dialog. Both have the
            // same title, so the title check below serves both cases.
            scope.dialogs->answers.push_back(pressButton("OK"));
        }
        w.click("EditSoundReplaceProgram");
        ASSERT_EQ(scope.dialogs->seen.size(), 1u);
        EXPECT_EQ(scope.dialogs->seen[0].title, "Replace from another set");
        EXPECT_EQ(w.engine.sent("donor.edit_apply").empty() ? std::string() : appliedOp(w.engine), c.sent);
        if (*c.sent) {
            // The browser must list the banks of the chosen set and not those of the edited one,
            // so one of the bank requests has to name p2.
            bool askedOther = false;
            for (const Json& params : w.engine.sent("donor.tidy_banks")) askedOther = askedOther || params.value("packageId", "") == "p2";
            EXPECT_TRUE(askedOther);
        }
    }
}

}  // namespace edit_set_window_test
}  // namespace plexa::views
