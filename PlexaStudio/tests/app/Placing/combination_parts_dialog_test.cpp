// The Combination parts dialog: against a scripted engine, the address it switches to once the
// parts reply names the placed Combination, replies that come after the user moved on, a keep the
// engine refuses, the search delay and the failures of the parts request; against the real engine,
// a part given a Program of another set and then its own again, with the parts reloaded each time.
#include "Views/Placing/combination_parts_dialog.hpp"
#include "Views/Placing/combination_parts_picture.hpp"

#include "Shell/crash_reporter.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <memory>
#include <optional>

namespace plexa::views {
namespace combination_parts_dialog_test {

using engine::Json;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;
using Words = CombinationPartsWords;

// One scripted exchange: the engine reads one request and answers it with this result, under the
// request's own id. Pieces joined with + therefore answer requests strictly in the order they
// arrive, whatever method each one calls, so a script has to list its replies in the order the
// dialog asks.
QString ok(const char* result) {
    return QStringLiteral("read\nsay {\"id\":{id},\"ok\":true,\"result\":") + QString::fromUtf8(result) + "}\n";
}

// The failing counterpart of ok(): the same single read and reply, but with an error of type
// ValueError. An empty message is allowed and is how the tests reach the dialog's fallback
// sentences.
QString refused(const char* message) {
    return QStringLiteral("read\nsay {\"id\":{id},\"ok\":false,\"error\":{\"type\":\"ValueError\",\"message\":\"") +
           QString::fromUtf8(message) + "\"}}\n";
}

// Three parts for the three states of a row: Timbre 1 can be replaced and is not yet, Timbre 2 is
// already replaced, Timbre 3 is set to EXT and cannot be replaced. The spaces around Rom Pad are
// deliberate data: the row and the picker's title are expected to show the name without them.
const char* const kParts =
    R"({"combination":"Split Stage","set":"LIVE 2024","model":"DUDERU","patchId":"p7","parts":[)"
    R"({"timbre":1,"status":"INT","plays":true,"program":" Rom Pad ","where":"U-A000","replaceable":true,"why":""},)"
    R"({"timbre":2,"status":"INT","plays":true,"program":"Rom Keys","where":"U-A001","replaceable":true,"why":"",)"
    R"("replacement":{"name":"Night Choir","set":"Studio Pads","where":"U-A001","active":true}},)"
    R"({"timbre":3,"status":"EXT","plays":false,"program":"Rom Keys","where":"U-A001","replaceable":false,)"
    R"("why":"set to EXT: it plays an external instrument"}]})";
// The Combination's own set, LIVE 2024, comes first, so a picker that simply took the first set
// would open on the wrong one. The order also fixes the indexes used on the set box: 0 is the own
// set, 1 is Studio Pads.
const char* const kSets =
    R"({"sets":[{"packageId":"own","name":"LIVE 2024","usable":true},{"packageId":"other","name":"Studio Pads","usable":true}]})";
// One Program that plays and one that does not, so a single list covers both the plain row and the
// dimmed one marked as possibly silent.
const char* const kPrograms =
    R"({"packageId":"other","total":2,"programs":[{"deviceBankId":17,"slot":0,"name":"Glass Pad","where":"U-A000","plays":true},)"
    R"({"deviceBankId":17,"slot":1,"name":"Night Choir","where":"U-A001","plays":false,"why":"samples it lacks"}]})";
// Differs from kPrograms in both its Program and its length, so a test can tell from the list
// which of the two replies is on screen.
const char* const kOwnPrograms =
    R"({"packageId":"own","total":1,"programs":[{"deviceBankId":17,"slot":2,"name":"Warm Strings","where":"U-A002","plays":true}]})";

// Only the size after the change varies, which makes it the mark by which a test tells one preview
// from another: with 12.1 MB and 14 MB in one script, the text shown says which reply was used.
QString previewOf(const char* after) {
    return ok((std::string(R"({"refusal":"","notes":[],"replacement":{"name":"Glass Pad"},"memory":{"brings":)"
                           R"({"multisamples":1,"samples":14,"size":"2.1 MB"},"frees":{"multisamples":0,"size":""},)"
                           R"("beforeSize":"10 MB","afterSize":")") +
               after + R"(","limitLabel":"0.9 GB","overLimit":false}})")
                  .c_str());
}

// The sentence expected for previewOf(after). The numbers are set by hand to match that reply and
// must change together with it; the wording itself comes from Words::memory, whose exact text is
// checked in the words test.
QString memoryOf(const char* after) {
    ReplacementPreview preview;
    preview.bringsMultisamples = 1;
    preview.bringsSamples = 14;
    preview.bringsSize = "2.1 MB";
    preview.freesMultisamples = 0;
    preview.beforeSize = "10 MB";
    preview.afterSize = after;
    preview.limitLabel = "0.9 GB";
    return Words::memory(preview);
}

// The dialog over one engine: shown through a scripted dialog service that leaves it open, every
// reply it shows counted by step.
struct PartsRig {
    // Members are destroyed in reverse order, so the flow goes before the scripted dialog service
    // and the host it was built with. Keep the flow declared after both.
    engine::EngineSession& session;
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    CombinationPartsDialog flow{host};
    // Becomes null by itself when the dialog is deleted, which is why the helpers below test it
    // before looking anything up.
    QPointer<QDialog> dialog;
    QStringList steps;
    int changes = 0;
    // The coroutine that shows the dialog. It is held here because it stays unfinished for as long
    // as the dialog is open; close() runs it to its end.
    std::optional<QCoro::Task<>> showing;

    explicit PartsRig(engine::EngineSession& engineSession) : session(engineSession) {
        host.sessionPointer = &session;
        // Even with no delay the search waits for the event loop, so several setText calls in a
        // row still count as one burst of typing, and no test has to sleep.
        flow.setSearchDelay(std::chrono::milliseconds(0));
        // The scripted answer does nothing to the dialog, neither accepting nor rejecting it, so
        // it stays open while the test works on it.
        scope.dialogs->answers.push_back([](QDialog&) {});
        QObject::connect(&flow, &CombinationPartsDialog::shown, [this](QDialog* shown) { dialog = shown; });
        QObject::connect(&flow, &CombinationPartsDialog::replyShown, [this](const QString& step) { steps.append(step); });
        QObject::connect(&flow, &CombinationPartsDialog::changed, [this] { ++changes; });
    }
    // Closing first lets the coroutine finish while the flow, the host and the scope it may still
    // use are alive.
    ~PartsRig() { close(); }

    // Starts the coroutine without awaiting it, as it would not return before the dialog closes,
    // and waits for the shown signal instead. The tests read rows and error lines straight after
    // this call, so the first parts reply has been dealt with by then. Returns void because
    // ASSERT_TRUE needs that.
    void open(const QString& name = "Split Stage") {
        showing.emplace(flow.showCombinationPartsAsync("000", 0, name));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !dialog.isNull(); }, 30000));
    }
    // Rejecting the dialog is what lets the pending coroutine end, so it has to come before the
    // await; the other way round the await would wait on an open dialog. The reset makes a second
    // call harmless, such as the one from the destructor after a test closed the rig itself.
    void close() {
        if (dialog) dialog->reject();
        if (showing) await(std::move(*showing));
        showing.reset();
    }
    // Waits until `step` was shown `count` times in all.
    bool reach(const QString& step, int count = 1) {
        // The count runs from the start of the rig, not from this call. The load on opening is the
        // first "parts", so the reload after a first change is reach("parts", 2). A step already
        // shown often enough returns at once.
        return QTest::qWaitFor([this, step, count] { return steps.count(step) >= count; }, 30000);
    }
    template <typename Control>
    Control* find(const QString& name) const {
        return dialog ? dialog->findChild<Control*>(name) : nullptr;
    }
    QString text(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    bool shows(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label && label->isVisible();
    }
    // A button of the row of that timbre.
    QPushButton* rowButton(int timbre, const QString& name) const {
        if (!dialog) return nullptr;
        // The rows are told apart by their spoken name, which begins "Timbre 1, ...". The comma in
        // the prefix matters: without it, looking for Timbre 1 would also match Timbres 10 to 16.
        // Null means that the row is missing or has no such button, and several tests check for
        // exactly that.
        for (QWidget* row : dialog->findChildren<QWidget*>("CombinationPartsRow"))
            if (row->accessibleName().startsWith(QStringLiteral("Timbre %1,").arg(timbre)))
                return row->findChild<QPushButton*>(name);
        return nullptr;
    }
    QListWidget* programs() const { return find<QListWidget>("plexa.replaceProgramList"); }
    QPushButton* keep() const { return find<QPushButton>("plexa.replaceKeepButton"); }
    // Takes the first row whose text contains the name, since a row also holds the place and
    // perhaps a warning, as in "U-A001  Night Choir  · may not play". Needs an open picker with
    // its list loaded; a name that is not there fails the test and leaves the selection as it was.
    void selectProgram(const QString& name) const {
        for (int row = 0; row < programs()->count(); ++row)
            if (programs()->item(row)->text().contains(name)) return programs()->setCurrentRow(row);
        ADD_FAILURE() << "no Program " << name.toStdString();
    }
    // Opens the picker on Timbre 1 and waits for its Programs.
    void pickForTimbre1() {
        ASSERT_TRUE(rowButton(1, "plexa.replacePartButton"));
        // Counted before the click, so the wait is for one list more than there was. A test that
        // opens the picker a second time would otherwise be satisfied by the list from the first.
        const int listed = static_cast<int>(steps.count("programs"));
        rowButton(1, "plexa.replacePartButton")->click();
        ASSERT_TRUE(reach("programs", listed + 1));
    }
};

// A rig over the scripted engine.
struct FakePartsRig {
    // The order matters: the session takes over the client of the fake engine, and the rig holds a
    // reference to the session, so each member needs the ones above it.
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    std::optional<PartsRig> rig;

    explicit FakePartsRig(const QString& script) : fake(script), session(std::move(fake.client)) { rig.emplace(session); }
    // The rig goes first, closing the dialog while the session still works. Disposing of the
    // client then fails the calls that have no reply yet, and the last step gives their coroutines
    // a turn to resume before the session and the fake are destroyed.
    ~FakePartsRig() {
        rig.reset();
        session.client().dispose();
        // Calls still waiting learn that the engine is gone, and find the dialog gone too.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    // Lets a test write fake->text(...) for what the dialog shows, while fake.requests(...) asks
    // what the engine was sent.
    PartsRig* operator->() { return &*rig; }
    // The params of each call to that method, in the order sent. Comparing the whole vector checks
    // the contents and also that no further request went out.
    std::vector<Json> requests(const char* method) const {
        std::vector<Json> found;
        for (const Json& request : fake.requests())
            if (request["method"] == method) found.push_back(request["params"]);
        return found;
    }
    // For requests whose replies are dropped: those count no step, so reach() cannot wait for them
    // and the engine's side is watched instead.
    bool requested(const char* method, std::size_t count) const {
        return QTest::qWaitFor([this, method, count] { return requests(method).size() >= count; }, 30000);
    }
};

TEST(CombinationPartsDialog, WithoutAnEngineNothingIsShown) {
    // The host is left without a session. The await returns without any dialog having been
    // answered, and the scripted service must have seen none.
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    CombinationPartsDialog flow(host);
    await(flow.showCombinationPartsAsync("000", 0, "Split Stage"));
    EXPECT_TRUE(scope.dialogs->seen.empty());
}

TEST(CombinationPartsDialog, OnceThePartsReplyNamesTheCombinationEveryRequestCarriesItsPatchId) {
    struct Case {
        const char* name;
        const char* patchId;
        Json address;
    };
    // The address each request should carry after the first reply. An empty patchId in that reply
    // means there is nothing to switch to, so the slot address stays in use.
    const Case cases[] = {
        {"a patch id", "p7", Json{{"patchId", "p7"}}},
        {"no patch id", "", Json{{"targetSetList", "000"}, {"targetSlot", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string parts = kParts;
        // Replaces the four characters "p7", quotes included, so the second case gets "patchId":""
        // and the rest of the reply stays the same.
        parts.replace(parts.find("\"p7\""), 4, std::string("\"") + c.patchId + "\"");
        // Eight replies for eight requests: the parts, the sets, the Programs of Studio Pads, the
        // preview, the keep, the parts again, the setting back, and the parts once more.
        FakePartsRig fake(ok(parts.c_str()) + ok(kSets) + ok(kPrograms) + previewOf("12.1 MB") + ok("{}") +
                          ok(parts.c_str()) + ok("{}") + ok(parts.c_str()));
        fake->open("  Split Stage ");
        EXPECT_EQ(fake->dialog->windowTitle(), "PARTS · Split Stage");
        EXPECT_EQ(fake->text("CombinationPartsSubtitle"), "LIVE 2024 · building for a DUDERU");
        // Only a replaceable part can be replaced, only a replaced one set back.
        EXPECT_TRUE(fake->rowButton(1, "plexa.replacePartButton"));
        EXPECT_FALSE(fake->rowButton(1, "plexa.ownProgramButton"));
        EXPECT_TRUE(fake->rowButton(2, "plexa.ownProgramButton"));
        EXPECT_FALSE(fake->rowButton(3, "plexa.replacePartButton"));
        EXPECT_EQ(fake->text("plexa.partReplacement02"), "→ 'Night Choir' (Studio Pads)");
        EXPECT_EQ(fake->find<QLabel>("plexa.partProgram01")->text(), "Rom Pad");
        EXPECT_EQ(fake->find<QLabel>("plexa.partProgram01")->accessibleDescription(), "plays");
        EXPECT_EQ(fake->find<QLabel>("plexa.partProgram03")->accessibleDescription(), "silent");

        fake->pickForTimbre1();
        EXPECT_EQ(fake->text("CombinationPartsPickerTitle"), "Timbre 1: choose the Program it plays instead of 'Rom Pad'");
        // The picker opens on another set than the Combination's own.
        EXPECT_EQ(fake->find<QComboBox>("plexa.replaceSetBox")->currentText(), "Studio Pads");
        ASSERT_EQ(fake->programs()->count(), 2);
        EXPECT_EQ(fake->programs()->item(1)->text(), "U-A001  Night Choir  · may not play");
        // The opacity of the row, stored beside its text. Night Choir has plays false in kPrograms
        // and is dimmed to 0.55, yet it can still be chosen.
        EXPECT_DOUBLE_EQ(fake->programs()->item(1)->data(Qt::UserRole + 1).toDouble(), 0.55);
        EXPECT_EQ(fake->text("plexa.replaceProgramsText"), "2 Programs");
        fake->selectProgram("Glass Pad");
        ASSERT_TRUE(fake->reach("preview"));
        EXPECT_EQ(fake->text("plexa.replacePreviewText"), memoryOf("12.1 MB"));
        ASSERT_TRUE(fake->keep()->isEnabled());
        fake->keep()->click();
        // The first parts reply came on opening, so the second is the reload that follows a
        // successful keep.
        ASSERT_TRUE(fake->reach("parts", 2));
        const QString kept = "Timbre 1 of 'Split Stage' plays 'Glass Pad'. The export brings it into your new set.";
        EXPECT_EQ(fake->text("plexa.partsSaid"), kept);
        EXPECT_EQ(fake->host.statuses, QStringList{kept});
        EXPECT_FALSE(fake->find<QWidget>("CombinationPartsPicker")->isVisible());

        // The script sends the same parts each time, so Timbre 2 is still replaced after the
        // reload and its button for setting back is still there.
        fake->rowButton(2, "plexa.ownProgramButton")->click();
        ASSERT_TRUE(fake->reach("parts", 3));
        EXPECT_EQ(fake->host.statusText(), "Timbre 2 of 'Split Stage' plays its own Program again.");
        EXPECT_EQ(fake->changes, 2);

        // The first request has to go by list and slot, as the patch id is not known before its
        // reply. Each later one is compared with c.address, to which the timbre and the
        // replacement are added.
        const Json first{{"targetSetList", "000"}, {"targetSlot", 0}};
        Json replace = c.address;
        replace["timbre"] = 1;
        replace["replacement"] = Json{{"packageId", "other"}, {"deviceBankId", 17}, {"slot", 0}};
        Json clear = c.address;
        clear["timbre"] = 2;
        EXPECT_EQ(fake.requests("plexa.timbre_replace.parts"), (std::vector<Json>{first, c.address, c.address}));
        EXPECT_EQ(fake.requests("plexa.timbre_replace.preview"), std::vector<Json>{replace});
        EXPECT_EQ(fake.requests("plexa.timbre_replace.set"), std::vector<Json>{replace});
        EXPECT_EQ(fake.requests("plexa.timbre_replace.clear"), std::vector<Json>{clear});
        // The picker asks the same method twice: with empty params for the sets, then with a set,
        // the search text, offset 0 and limit 200 for the Programs.
        EXPECT_EQ(fake.requests("plexa.timbre_replace.candidates"),
                  (std::vector<Json>{Json::object(), Words::programsRequest("other", "", 0, 200)}));
    }
}

TEST(CombinationPartsDialog, APreviewThatComesAfterTheChoiceChangedIsDropped) {
    struct Case {
        const char* name;
        bool chooseAnother;  // else the choice is undone
    };
    for (const Case c : {Case{"another Program chosen", true}, Case{"the choice undone", false}}) {
        // Replies come in script order, so whatever is shown from this last one proves that the
        // late 12.1 MB preview has already arrived. That is what makes it sound to check that the
        // preview left no trace.
        SCOPED_TRACE(c.name);
        // After the late preview: the second one, or a search list that comes after it.
        const QString after = c.chooseAnother ? previewOf("14 MB") : ok(kPrograms);
        FakePartsRig fake(ok(kParts) + ok(kSets) + ok(kPrograms) + previewOf("12.1 MB") + after);
        fake->open();
        fake->pickForTimbre1();
        fake->selectProgram("Glass Pad");
        if (c.chooseAnother) {
            // Chosen before the event loop runs again, so the reply for Glass Pad cannot have been
            // handled yet. Both previews are asked for, two requests, but just the second is
            // shown, one step.
            fake->selectProgram("Night Choir");
            ASSERT_TRUE(fake->reach("preview"));
            EXPECT_EQ(fake->text("plexa.replacePreviewText"), memoryOf("14 MB"));
            EXPECT_TRUE(fake->keep()->isEnabled());
        } else {
            fake->programs()->clearSelection();
            fake->find<QLineEdit>("plexa.replaceSearchBox")->setText("a");
            ASSERT_TRUE(fake->reach("programs", 2));
            EXPECT_EQ(fake->text("plexa.replacePreviewText"), "Choose a Program.");
            EXPECT_FALSE(fake->keep()->isEnabled());
        }
        EXPECT_EQ(fake->steps.count("preview"), c.chooseAnother ? 1 : 0);
        EXPECT_EQ(fake.requests("plexa.timbre_replace.preview").size(), c.chooseAnother ? 2u : 1u);
    }
}

TEST(CombinationPartsDialog, AListOfProgramsOrSetsThatComesAfterTheUserMovedOnIsDropped) {
    {
        SCOPED_TRACE("another set chosen while the list was on its way");
        FakePartsRig fake(ok(kParts) + ok(kSets) + ok(kPrograms) + ok(kOwnPrograms) + ok(kPrograms));
        fake->open();
        fake->pickForTimbre1();
        auto* sets = fake->find<QComboBox>("plexa.replaceSetBox");
        // Away from Studio Pads and back with no event loop in between: two more requests leave,
        // and the reply for the own set arrives when it is no longer the chosen one. With the
        // request for the sets and the first list, that makes four.
        sets->setCurrentIndex(0);
        sets->setCurrentIndex(1);
        ASSERT_TRUE(fake->reach("programs", 2));
        ASSERT_TRUE(fake.requested("plexa.timbre_replace.candidates", 4));
        // The first list and the last. A count of 3 would mean that the list of the own set had
        // been shown in passing.
        EXPECT_EQ(fake->steps.count("programs"), 2);
        ASSERT_EQ(fake->programs()->count(), 2);
        EXPECT_TRUE(fake->programs()->item(0)->text().contains("Glass Pad"));
    }
    {
        SCOPED_TRACE("another part picked while the sets were on their way");
        FakePartsRig fake(ok(kParts) + ok(kSets) + ok(kSets) + ok(kPrograms));
        fake->open();
        fake->rowButton(1, "plexa.replacePartButton")->click();
        // Both clicks ask for the sets, but the first answer belongs to a part that is no longer
        // picked. It must not go on to ask for Programs, hence three requests: sets, sets, and one
        // list.
        fake->rowButton(2, "plexa.replacePartButton")->click();
        ASSERT_TRUE(fake->reach("programs"));
        EXPECT_EQ(fake->steps.count("sets"), 1);
        EXPECT_EQ(fake->text("CombinationPartsPickerTitle"), "Timbre 2: choose the Program it plays instead of 'Rom Keys'");
        EXPECT_EQ(fake.requests("plexa.timbre_replace.candidates").size(), 3u);
    }
}

TEST(CombinationPartsDialog, TypingAsksOnceWhenItStopsAndNotWhileThePickerIsClosed) {
    FakePartsRig fake(ok(kParts) + ok(kSets) + ok(kPrograms) + previewOf("12.1 MB") + ok(kPrograms) + ok(kOwnPrograms) +
                      ok(kSets) + ok(kOwnPrograms));
    fake->open();
    fake->pickForTimbre1();
    fake->selectProgram("Glass Pad");
    ASSERT_TRUE(fake->reach("preview"));
    auto* search = fake->find<QLineEdit>("plexa.replaceSearchBox");
    search->setText("G");
    // Typing forgets the choice at once.
    EXPECT_FALSE(fake->keep()->isEnabled());
    EXPECT_EQ(fake->text("plexa.replacePreviewText"), "Choose a Program.");
    search->setText("Gl");
    // The three texts are set without returning to the event loop, so they lead to one request,
    // for the last text with its spaces removed: "Gla".
    search->setText(" Gla ");
    ASSERT_TRUE(fake->reach("programs", 2));
    fake->find<QComboBox>("plexa.replaceSetBox")->setCurrentIndex(0);
    ASSERT_TRUE(fake->reach("programs", 3));

    fake->find<QPushButton>("plexa.replaceCancelButton")->click();
    search->setText("Glass");
    // With no search delay, a search started by typing into the closed picker would be sent in
    // this turn of the loop. The count stays at four: the sets, the first list, the search for
    // "Gla" and the change of set.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(fake.requests("plexa.timbre_replace.candidates").size(), 4u);
    // Opened again, the picker chooses the set chosen before and searches with the text kept.
    fake->pickForTimbre1();
    EXPECT_EQ(fake->find<QComboBox>("plexa.replaceSetBox")->currentText(), "LIVE 2024");
    EXPECT_EQ(fake.requests("plexa.timbre_replace.candidates"),
              (std::vector<Json>{Json::object(), Words::programsRequest("other", "", 0, 200),
                                 Words::programsRequest("other", "Gla", 0, 200), Words::programsRequest("own", "Gla", 0, 200),
                                 Json::object(), Words::programsRequest("own", "Glass", 0, 200)}));
}

TEST(CombinationPartsDialog, AKeepTheEngineRefusesLeavesThePickerOpenAndKeepEnabled) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // The engine's own words are shown when it gives any, and a general sentence takes their place
    // when the message is empty.
    const Case cases[] = {{"That Program is not in its set.", "That Program is not in its set."},
                          {"", "That could not be done. Try again."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        FakePartsRig fake(ok(kParts) + ok(kSets) + ok(kPrograms) + previewOf("12.1 MB") + refused(c.message) +
                          refused(c.message));
        fake->open();
        fake->pickForTimbre1();
        fake->selectProgram("Glass Pad");
        ASSERT_TRUE(fake->reach("preview"));
        // Pressing twice shows that a refusal really gives the button back: the second click must
        // reach the engine too, which is why the script refuses two times. The "set" step is
        // counted for a refused keep as well.
        for (int press = 1; press <= 2; ++press) {
            fake->keep()->click();
            EXPECT_FALSE(fake->keep()->isEnabled());  // one keep at a time
            ASSERT_TRUE(fake->reach("set", press));
            EXPECT_EQ(fake->text("plexa.replaceRefusal"), c.shown);
            EXPECT_TRUE(fake->shows("plexa.replaceRefusal"));
            EXPECT_TRUE(fake->keep()->isEnabled());
            EXPECT_TRUE(fake->find<QWidget>("CombinationPartsPicker")->isVisible());
        }
        EXPECT_EQ(fake.requests("plexa.timbre_replace.set").size(), 2u);
        // Nothing was changed, so neither the status line nor the changed signal may say
        // otherwise.
        EXPECT_TRUE(fake->host.statuses.isEmpty());
        EXPECT_EQ(fake->changes, 0);
    }
}

TEST(CombinationPartsDialog, PartsThatCannotBeHadOrReadAreSaidSo) {
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Points the data folder at an empty temporary one, so the log read at the end holds nothing
    // but what these cases write.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    struct Case {
        const char* name;
        QString reply;
        const char* errorLine;
        const char* said;
    };
    // A refusal goes to the error line, with a sentence of its own if the engine gives none. A
    // reply that arrives but has the wrong shape, here a number where the list of parts belongs,
    // is told in the line that also reports keeps.
    const Case cases[] = {
        {"refused", refused("This Combination is not in your Plexa."), "This Combination is not in your Plexa.", ""},
        {"refused without a word", refused(""), "Replacing a part is not available here.", ""},
        {"not readable", ok(R"({"parts":7})"), "", "That could not be done. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePartsRig fake(c.reply);
        fake->open();
        EXPECT_EQ(fake->dialog->windowTitle(), "PARTS · Split Stage");
        EXPECT_EQ(fake->text("CombinationPartsError"), c.errorLine);
        EXPECT_EQ(fake->text("plexa.partsSaid"), c.said);
        EXPECT_TRUE(fake->dialog->findChildren<QWidget*>("CombinationPartsRow").isEmpty());
    }
    QFile log(shell::CrashReporter::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One entry for all three cases together: a refusal is an ordinary answer, while a reply that
    // cannot be read is logged.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("] CombinationParts\n"), 1);
    qputenv("XDG_DATA_HOME", previous);
}

class CombinationPartsRealEngine : public flow_test_support::SharedEngineSuite<CombinationPartsRealEngine> {};

TEST_F(CombinationPartsRealEngine, APartPlaysAProgramOfAnotherSetAndThenItsOwnAgain) {
    RealFlowEngine& engine = real();
    const QString sets = QString::fromStdString(engine.setsFolder("combination-parts").string());
    // The engine needs a placed Combination at list "000", slot 0, before the dialog opens, as
    // that is the address open() asks for.
    await(combination_parts_picture::placeCombinationAsync(*engine.session, combination_parts_picture::writeSets(sets)));
    PartsRig rig(*engine.session);
    rig.open();
    EXPECT_EQ(rig.dialog->windowTitle(), "PARTS · Split Stage");
    EXPECT_EQ(rig.text("CombinationPartsSubtitle"), "LIVE 2024 · building for a DUDERU");
    EXPECT_EQ(rig.text("plexa.partProgram01"), "Rom Pad");
    EXPECT_TRUE(rig.rowButton(3, "plexa.replacePartButton"));
    EXPECT_FALSE(rig.rowButton(4, "plexa.replacePartButton"));  // set to EXT
    EXPECT_FALSE(rig.rowButton(1, "plexa.ownProgramButton"));

    rig.pickForTimbre1();
    EXPECT_EQ(rig.find<QComboBox>("plexa.replaceSetBox")->currentText(), "Studio Pads");
    EXPECT_EQ(rig.programs()->count(), 4);
    EXPECT_EQ(rig.text("plexa.replaceProgramsText"), "4 Programs");
    rig.selectProgram("Glass Pad");
    ASSERT_TRUE(rig.reach("preview"));
    EXPECT_TRUE(rig.text("plexa.replacePreviewText").startsWith("Brings 0 multisamples, 0 samples")) << rig.text("plexa.replacePreviewText").toStdString();
    EXPECT_TRUE(rig.text("plexa.replacePreviewText").endsWith(" of 0.9 GB"));
    ASSERT_TRUE(rig.keep()->isEnabled());
    rig.keep()->click();
    ASSERT_TRUE(rig.reach("parts", 2));
    EXPECT_EQ(rig.text("plexa.partReplacement01"), "→ 'Glass Pad' (Studio Pads)");
    EXPECT_EQ(rig.host.statusText(), "Timbre 1 of 'Split Stage' plays 'Glass Pad'. The export brings it into your new set.");
    // Asks the engine directly, by slot, so the check does not rest on what the dialog shows: the
    // replacement must be stored, not just displayed.
    Json stored = await(engine.session->client().callAsync("plexa.timbre_replace.parts",
                                                                 Words::address({}, "000", 0)));
    EXPECT_EQ(stored["parts"][0]["replacement"]["name"], "Glass Pad");

    // Setting back the part the picker is open for closes the picker.
    rig.pickForTimbre1();
    ASSERT_TRUE(rig.find<QWidget>("CombinationPartsPicker")->isVisible());
    ASSERT_TRUE(rig.rowButton(1, "plexa.ownProgramButton"));
    rig.rowButton(1, "plexa.ownProgramButton")->click();
    ASSERT_TRUE(rig.reach("parts", 3));
    EXPECT_FALSE(rig.find<QWidget>("CombinationPartsPicker")->isVisible());
    // The row was built anew without a replacement, so the label itself is gone, not merely empty.
    EXPECT_EQ(rig.text("plexa.partReplacement01"), "<none>");
    EXPECT_EQ(rig.host.statusText(), "Timbre 1 of 'Split Stage' plays its own Program again.");
    EXPECT_EQ(rig.changes, 2);
    Json back = await(engine.session->client().callAsync("plexa.timbre_replace.parts", Words::address({}, "000", 0)));
    EXPECT_TRUE(back["parts"][0]["replacement"].is_null());
}

TEST(CombinationPartsPicture, PagesAreReadyOverTheirOwnEngine) {
    struct Case {
        const char* name;
        QWidget* (*make)(const combination_parts_picture::Ready&);
        const char* label;
        const char* startsWith;
    };
    const Case cases[] = {
        {"parts", combination_parts_picture::combinationParts, "plexa.partReplacement02", "→ 'Night Choir' (Studio Pads)"},
        {"picker", combination_parts_picture::combinationPartsPicker, "plexa.replacePreviewText", "Brings "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the page because the callback given to the page refers to it; the page
        // is then destroyed first.
        QPointer<QWidget> shown;
        std::unique_ptr<QWidget> page(c.make([&shown](QWidget* widget) { shown = widget; }));
        // Waits for the page to hand over its widget, which happens some time after make returns.
        // The limit is twice that of the other waits, as each page first has to bring up an engine
        // of its own.
        ASSERT_TRUE(QTest::qWaitFor([&shown] { return !shown.isNull(); }, 60000));
        auto* label = shown->findChild<QLabel*>(c.label);
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->text().startsWith(QString::fromUtf8(c.startsWith))) << label->text().toStdString();
        EXPECT_EQ(shown->windowTitle(), "PARTS · Split Stage");
    }
}

}  // namespace combination_parts_dialog_test
}  // namespace plexa::views
