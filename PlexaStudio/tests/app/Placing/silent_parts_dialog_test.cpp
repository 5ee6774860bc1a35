// The silent parts dialog: against the real engine over a set whose placed Combinations have a
// part that plays nothing (a GM repoint and its take-back from a slot, a refused Program before an
// export), and against a scripted engine for the export's answers, a Programs reply that comes too
// late and the engine failures; and its picture page.
#include "Views/Placing/silent_parts_dialog.hpp"

#include "Views/Placing/silent_parts_picture.hpp"
#include "Views/Placing/silent_parts_view.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace plexa::views {
namespace silent_parts_dialog_test {

using engine::Json;
using engine::JsonArgs;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogs;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;
namespace kit = quorvex::testkit;

// --- Reading the dialog ----------------------------------------------------------------------

SilentPartsView& silentPartsViewOf(QDialog& dialog) {
    // The search goes through all descendants, so the view is found however deeply the dialog
    // nests it.
    auto* view = dialog.findChild<SilentPartsView*>();
    if (!view) throw std::runtime_error("no silent parts view in " + dialog.windowTitle().toStdString());
    return *view;
}

// The lookup matches the type and the object name together, so a control of another class under
// the same name counts as missing. Throwing ends the test with the name in the message instead of
// handing out a null reference.
template <typename Control>
Control& silentPartsControl(QDialog& dialog, const char* name) {
    auto* control = dialog.findChild<Control*>(QString::fromLatin1(name));
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

QString silentPartsText(QDialog& dialog, const char* name) {
    return silentPartsControl<QLabel>(dialog, name).text();
}

// Each tick box as its part line, with "[x] " when ticked.
QStringList silentPartsTicks(QDialog& dialog) {
    QStringList lines;
    // All the boxes share one object name, so a box is known only by its place in this list. A
    // part that plays has no box and takes up no place.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>(QStringLiteral("SilentPartsTick")))
        lines.append((box->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + box->accessibleName());
    return lines;
}

// The index counts boxes across all Combinations, not timbres. With Duo's one silent part and
// Trio's two, index 2 is Trio's second part. An index past the last box is a precondition failure
// of at().
void silentPartsTick(QDialog& dialog, int index, bool ticked) {
    dialog.findChildren<QCheckBox*>(QStringLiteral("SilentPartsTick")).at(index)->setChecked(ticked);
}

// The dialog's own buttons, without the body's "Choose Program…".
QStringList silentPartsButtons(const flow_test_support::SeenDialog& seen) {
    // Works on a copy, so the recorded dialog keeps its full button list for other checks.
    QStringList buttons = seen.buttons;
    buttons.removeAll(SilentPartsWords::chooseProgram());
    return buttons;
}

QStringList silentPartsItems(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items.append(box.itemText(i));
    return items;
}

QStringList silentPartsListed(QDialog& dialog) {
    QStringList labels;
    auto& list = silentPartsControl<QListWidget>(dialog, "SilentPartsPrograms");
    for (int i = 0; i < list.count(); ++i) labels.append(list.item(i)->text());
    return labels;
}

// Opens the chooser, picks the set at `position` and waits until its Programs are listed.
void silentPartsLoadSet(QDialog& dialog, int position) {
    // The sets can be picked only once the chooser is open, so this click comes before the set box
    // is touched.
    silentPartsControl<QPushButton>(dialog, "SilentPartsChooseButton").click();
    // The spy must exist before the set is picked, or a signal sent during the pick would be
    // missed.
    QSignalSpy loaded(&silentPartsViewOf(dialog), &SilentPartsView::programsLoaded);
    // Qt reports a change only when the index differs from the current one, so picking the
    // position already shown would start no load and the wait below would run out.
    silentPartsControl<QComboBox>(dialog, "SilentPartsSetBox").setCurrentIndex(position);
    // wait() returns true only for a signal that arrives after it is called, so the count is
    // looked at first for one already recorded. The signal is also expected after a refused load,
    // which the failure test relies on. A failed assertion leaves only this helper, and the
    // calling answer carries on.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait());
}

void silentPartsPickProgram(QDialog& dialog, const QString& label) {
    auto& list = silentPartsControl<QListWidget>(dialog, "SilentPartsPrograms");
    const QList<QListWidgetItem*> found = list.findItems(label, Qt::MatchExactly);
    // Exactly one match is required: with none, front() below would have no item to return, and
    // with two the choice would be ambiguous. The label is printed on failure.
    ASSERT_EQ(found.size(), 1) << label.toStdString();
    list.setCurrentItem(found.front());
}

// --- The world of one flow -------------------------------------------------------------------

struct SilentPartsRig {
    // Member order matters here: the dialogs reference is read out of the scope and the flow is
    // built on the host, so both sources have to be declared first.
    StandInHost host;
    ScriptedFlowDialogsScope scope;
    ScriptedFlowDialogs& dialogs = *scope.dialogs;
    views::SilentPartsDialog flow{host};
    QStringList reloads;  // the status line each time the window was asked to reload

    explicit SilentPartsRig(engine::EngineSession* session) {
        // The session is set after the flow has been constructed, so the flow can get it only from
        // the host at the time of a call. The pointer is not owned and has to stay valid while the
        // flow is used.
        host.sessionPointer = session;
        // Storing the status text at the moment of the signal lets a test prove the order: the
        // message is already on the status line when the reload is asked for. The lambda holds
        // this rig's address, so a rig must stay where it was built.
        QObject::connect(&flow, &views::SilentPartsDialog::changed, [this](FlowWork*) { reloads.append(host.statusText()); });
    }
};

// --- Against the real engine -----------------------------------------------------------------

constexpr std::uint8_t kSilentPartsUserPrograms = 17;  // a DUDERU's first user Program bank

// A DUDERU set: "Rom Pad" and "Rom Keys" play factory samples, "Lost Voice" asks for a Sampling
// Mode multisample the set does not have. "Duo" plays Lost Voice and Rom Pad, "Trio" Lost Voice
// twice and Rom Pad, "Safe" only Rom Pad.
std::string silentPartsFixturePcg() {
    kit::PcgFixture set(kit::PcgModel::Duderu);
    // The bank code decides the verdict in these tests: the zones with code 0 belong to the
    // Programs that play, the one with code 2 to the Program that does not. The number 9 given to
    // Lost Voice comes back in the reason text the dialog shows.
    auto zone = [](std::uint16_t bankCode, std::uint16_t number) {
        return kit::PcgHd1Zone{.oscillator = 1, .zone = 0, .kind = 1,
                               .bank_field = kit::pcg_numbered_bank_field(bankCode), .number = number};
    };
    // The position in this list becomes the slot in the bank. Lost Voice is second, so it is slot
    // 1, which the Combinations below refer to and the dialog shows as USER-A 001.
    const std::vector<kit::PcgProgramRecord> programs = {
        {.name = "Rom Pad", .hd1_zones = {zone(0, 12)}},
        {.name = "Lost Voice", .hd1_zones = {zone(2, 9)}},
        {.name = "Rom Keys", .hd1_zones = {zone(0, 20)}},
    };
    auto& bank = set.program_bank(kit::PcgIdentity::user(0));
    for (std::size_t i = 0; i < programs.size(); ++i)
        bank.object(i, kit::pcg_program_record(kit::PcgModel::Duderu, programs[i])).name(i, programs[i].name);
    // The index counts from 0 while the dialog counts timbres from 1, so playing(1, 1) in Trio is
    // shown as Timbre 2 playing slot 1, Lost Voice.
    auto playing = [](int index, std::uint8_t slot) {
        return kit::PcgTimbreEntry{.index = index, .program_slot = slot, .bank_id = kSilentPartsUserPrograms};
    };
    const std::vector<std::pair<std::string, std::vector<kit::PcgTimbreEntry>>> combinations = {
        {"Duo", {playing(0, 1), playing(1, 0)}},
        {"Trio", {playing(0, 1), playing(1, 1), playing(2, 0)}},
        {"Safe", {playing(0, 0)}},
    };
    auto& combis = set.combination_bank(kit::PcgIdentity::user(0));
    for (std::size_t i = 0; i < combinations.size(); ++i) {
        // The record starts with no timbres of its own; the entries are written into its bytes
        // next, and this has to happen before the record is handed to the bank.
        quorvex::Bytes record = kit::pcg_combination_record(kit::PcgModel::Duderu, combinations[i].first, {});
        kit::pcg_put_timbre_entries(record, combinations[i].second);
        combis.object(i, record).name(i, combinations[i].first);
    }
    return set.build().as_string();
}

// The real engine building for a DUDERU, with Duo, Trio and Safe placed in slots 0, 1 and 2 of
// Set List 000.
struct SilentPartsEngine : RealFlowEngine {
    QString packageId;

    // The steps build on each other: the import yields the package id, the listing needs that id,
    // and the placing needs the listed rows. The device is chosen before anything is placed.
    SilentPartsEngine() {
        kit::SetFolderFixture folder;
        folder.name = "SILENT";
        folder.pcg_bytes = silentPartsFixturePcg();
        const auto set = kit::build_set_folder(setsFolder("silent"), folder);
        const Json imported = call("donor.import", JsonArgs::of("path", QString::fromStdString(set.root.string())));
        packageId = QString::fromStdString(imported["packageId"].get<std::string>());
        call("plexa.set_device", JsonArgs::of("device", "duderu"));
        const auto listed = await(session->listCombisAsync(engine::BrowseSource::donor("SILENT", packageId)));
        // Each Combination is sent to the slot number it has in its own bank, so Duo, Trio and
        // Safe land in 0, 1 and 2, and the tests can name a slot without looking it up.
        Json objects = Json::array();
        for (const engine::CombiRow& row : listed.rows)
            objects.push_back(JsonArgs::of("deviceBankId", row.deviceBankId, "slot", row.slotIndex, "targetSlot",
                                           row.slotIndex, "pinBank", "", "pinSlot", nullptr));
        await(session->placeObjectsAsync(packageId, "Combination", "000", false, objects));
    }

    Json call(const char* method, std::optional<Json> params = std::nullopt) {
        return await(session->client().callAsync(QString::fromLatin1(method), std::move(params), std::chrono::minutes(5)));
    }
    // "Combination t<timbre>=<repoint name>" of every part that plays another Program.
    QStringList repoints() {
        // Asks the engine again instead of reading the dialog, so it shows what was really stored.
        // No slot is passed, so parts of all the placed Combinations can appear, for example "Duo
        // t1=GM 127". A part without a repoint has an empty name and is left out.
        QStringList lines;
        for (const SilentSound& sound : SilentPartsWords::read(call("plexa.mute_timbres")))
            for (const SilentPart& part : sound.parts)
                if (!part.repointName.isEmpty())
                    lines.append(sound.combination + " t" + QString::number(part.timbre) + "=" + part.repointName);
        return lines;
    }
    void clearRepoints() { call("plexa.clear_timbre_repoint"); }
};

class SilentPartsDialog : public views::SharedEngineSuite<SilentPartsDialog, SilentPartsEngine> {
protected:
    // Repoints stay in the engine after a test. The export test ends with Duo and Trio on Rom
    // Keys, which would change the part lines and buttons that another test on the same engine
    // expects.
    void SetUp() override { real().clearRepoints(); }
};

// The pieces follow from the fixture: index 0 is Timbre 1, slot 1 of the first user bank is USER-A
// 001, and 9 is the number in Lost Voice's zone. The text goes through fromUtf8 so that it can be
// joined with the arrow text, which is not ASCII.
const QString kLostVoiceLine = QString::fromUtf8(
    "Timbre 1  'Lost Voice'  [USER-A 001]  plays nothing: asks for a Sampling Mode multisample its own set does not "
    "hold (number 9)");

TEST_F(SilentPartsDialog, ASlotsSilentPartPlaysAGmProgramAndThenItsOwnAgain) {
    SilentPartsEngine& engine = real();
    SilentPartsRig rig(engine.session.get());
    // Filled inside the answer, while the dialog is open, and compared after the flow has
    // finished, when its controls need no longer exist.
    QStringList firstTicks;
    QString intro;
    rig.dialogs.answers = {[&](QDialog& dialog) {
        firstTicks = silentPartsTicks(dialog);
        intro = silentPartsText(dialog, "SilentPartsIntro");
        silentPartsControl<QPushButton>(dialog, "SilentPartsChooseButton").click();
        auto& setBox = silentPartsControl<QComboBox>(dialog, "SilentPartsSetBox");
        // The GM entry comes after the imported sets, so with one set it has index 1.
        EXPECT_EQ(silentPartsItems(setBox), QStringList({"SILENT", "A GM Program"}));
        setBox.setCurrentIndex(1);
        EXPECT_EQ(silentPartsText(dialog, "SilentPartsChoice"), "Play instead: GM 000");
        // Typed past the end, the number is taken as 127 once the box is left.
        auto& number = silentPartsControl<QSpinBox>(dialog, "SilentPartsGmNumber");
        // Selecting the old number first makes the typed digits replace it instead of being added
        // to it.
        number.selectAll();
        QTest::keyClicks(&number, "200");
        // Makes the box take in the typed text without moving the focus: 200 lies above the range
        // and becomes 127.
        number.interpretText();
        EXPECT_EQ(number.text(), "127");
        EXPECT_EQ(silentPartsText(dialog, "SilentPartsChoice"), "Play instead: GM 127");
        pressButton("Use this Program")(dialog);
    }};

    await(rig.flow.showSilentPartsAsync("000", 0));

    ASSERT_EQ(rig.dialogs.seen.size(), 1u);
    EXPECT_EQ(rig.dialogs.seen[0].title, "Parts that may not play");
    EXPECT_EQ(silentPartsButtons(rig.dialogs.seen[0]), QStringList({"Cancel", "Use this Program"}));
    EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Cancel");
    EXPECT_EQ(intro, SilentPartsWords::intro("DUDERU", 1));
    EXPECT_EQ(firstTicks, QStringList({"[x] " + kLostVoiceLine}));  // Rom Pad plays: no box
    const QString repointed = "1 part will play 'GM 127' in your new set. Undo takes it back.";
    // The same sentence in both lists shows that it was set once, and before the single reload
    // request.
    EXPECT_EQ(rig.host.statuses, QStringList({repointed}));
    EXPECT_EQ(rig.reloads, QStringList({repointed}));
    // Trio uses the same Lost Voice and is not in this list: a repoint belongs to one part of one
    // Combination, not to the Program it replaces.
    EXPECT_EQ(engine.repoints(), QStringList({"Duo t1=GM 127"}));

    // Shown again, the part says what it plays now, and the repoint can be taken back.
    QStringList secondTicks;
    // The new answers replace the used one, while the list of seen dialogs goes on growing, so the
    // second dialog is at index 1.
    rig.dialogs.answers = {[&](QDialog& dialog) {
        secondTicks = silentPartsTicks(dialog);
        pressButton("Use their own Programs")(dialog);
    }};
    await(rig.flow.showSilentPartsAsync("000", 0));

    ASSERT_EQ(rig.dialogs.seen.size(), 2u);
    // The middle button is offered now because a part has a repoint to take back; the first dialog
    // had none.
    EXPECT_EQ(silentPartsButtons(rig.dialogs.seen[1]), QStringList({"Cancel", "Use their own Programs", "Use this Program"}));
    EXPECT_EQ(rig.dialogs.seen[1].defaultButton, "Cancel");
    // The line keeps the reason for the original Program and adds the replacement at its end. The
    // part is still ticked although it would play now.
    EXPECT_EQ(secondTicks, QStringList({"[x] " + kLostVoiceLine + QString::fromUtf8("  → now 'GM 127'")}));
    EXPECT_EQ(rig.host.statusText(), "1 part plays its own Program again.");
    // One reload from the repoint and one from the take-back: undoing the choice changes the set
    // as well.
    EXPECT_EQ(rig.reloads.size(), 2);
    EXPECT_TRUE(engine.repoints().isEmpty());
}

TEST_F(SilentPartsDialog, ASlotWhosePartsAllPlaySaysSoInsteadOfTheDialog) {
    SilentPartsEngine& engine = real();
    for (const int slot : {2, 40}) {  // Safe, and a slot with nothing placed
        SCOPED_TRACE(slot);
        // A new rig for each slot makes the seen dialogs and statuses start empty, so the counts
        // below hold in both rounds.
        SilentPartsRig rig(engine.session.get());
        rig.dialogs.answers = {pressButton("Close")};
        await(rig.flow.showSilentPartsAsync("000", slot));
        ASSERT_EQ(rig.dialogs.seen.size(), 1u);
        EXPECT_EQ(rig.dialogs.seen[0].title, "Parts that may not play");
        EXPECT_EQ(rig.dialogs.seen[0].text, "Every part of this Combination can play on this keyboard.");
        EXPECT_EQ(rig.dialogs.seen[0].buttons, QStringList({"Close"}));
        EXPECT_TRUE(rig.host.statuses.isEmpty());
    }
}

TEST_F(SilentPartsDialog, BeforeAnExportARefusedProgramComesBackIntoTheDialog) {
    SilentPartsEngine& engine = real();
    SilentPartsRig rig(engine.session.get());
    // Asked without a slot, the report covers both Duo and Trio, as an export needs, while the
    // slot tests look at one Combination.
    const Json report = engine.call("plexa.mute_timbres");
    std::vector<SilentSound> sounds = SilentPartsWords::read(report);
    // The rest has a meaning only if the export would stop to ask, so a report without such parts
    // ends the test here.
    ASSERT_TRUE(SilentPartsWords::shouldAskBeforeExport(sounds));
    QString refusal;
    QString choiceAfterRefusal;
    QStringList ticksAfterRefusal;
    rig.dialogs.answers = {
        [&](QDialog& dialog) {
            silentPartsLoadSet(dialog, 0);
            EXPECT_EQ(silentPartsListed(dialog),
                      QStringList({"USER-A 000  Rom Pad", "USER-A 001  Lost Voice", "USER-A 002  Rom Keys"}));
            // Lost Voice is itself the Program that does not play, so choosing it as the
            // replacement makes the engine refuse.
            silentPartsPickProgram(dialog, "USER-A 001  Lost Voice");
            silentPartsTick(dialog, 2, false);  // Trio's second part keeps its own Program
            pressButton("Use this Program")(dialog);
        },
        [&](QDialog& dialog) {
            // The refusal opens a second dialog that starts from the first one's state: the chosen
            // Program, the ticks and the loaded list are all kept, so the next pick needs no new
            // load.
            refusal = silentPartsText(dialog, "SilentPartsError");
            choiceAfterRefusal = silentPartsText(dialog, "SilentPartsChoice");
            ticksAfterRefusal = silentPartsTicks(dialog);
            silentPartsPickProgram(dialog, "USER-A 002  Rom Keys");
            // Picking another Program clears the old refusal at once, before anything is sent.
            EXPECT_TRUE(silentPartsText(dialog, "SilentPartsError").isEmpty());
            pressButton("Use this Program")(dialog);
        }};

    // True lets the export go on. It is returned here after a successful repoint, not only for
    // "Export unchanged".
    EXPECT_TRUE(await(rig.flow.askBeforeExportAsync(sounds, engine::reply::text(report, "model"))));

    ASSERT_EQ(rig.dialogs.seen.size(), 2u);
    EXPECT_EQ(silentPartsButtons(rig.dialogs.seen[0]), QStringList({"Cancel", "Export unchanged", "Use this Program"}));
    // Before an export the default button is the one that carries on without changes; opened from
    // a slot, the dialog has Cancel as its default.
    EXPECT_EQ(rig.dialogs.seen[0].defaultButton, "Export unchanged");
    EXPECT_EQ(refusal, "That Program may not play on a DUDERU either: asks for a Sampling Mode multisample its own set "
                       "does not hold (number 9). Choose another one.");
    EXPECT_EQ(choiceAfterRefusal, "Play instead: 'Lost Voice' (USER-A 001)");
    EXPECT_EQ(ticksAfterRefusal.size(), 3);
    // value() gives an empty string when the list is too short, so a missing line fails this check
    // instead of stopping the program.
    EXPECT_TRUE(ticksAfterRefusal.value(2).startsWith("[ ] "));
    // Three boxes were shown and Trio's second was unticked, which leaves 2 parts: Duo t1 and Trio
    // t1.
    EXPECT_EQ(rig.host.statuses, QStringList({"2 parts will play 'Rom Keys' in your new set. Undo takes it back."}));
    // The refused attempt asked for no reload; only the accepted one did.
    EXPECT_EQ(rig.reloads.size(), 1);
    EXPECT_EQ(engine.repoints(), QStringList({"Duo t1=Rom Keys", "Trio t1=Rom Keys"}));
}

// --- Against a scripted engine ---------------------------------------------------------------

QString silentPartsReply(const std::string& result) {
    // One read and one say answer one request, so replies joined by a line break are used up in
    // the order the requests go out. The result is put in as raw JSON and has to stay on a single
    // line.
    return "read\nsay {\"id\":{id},\"ok\":true,\"result\":" + QString::fromStdString(result) + "}";
}

// The message goes between quotes without escaping, so it must not contain quotes or backslashes.
QString silentPartsRefusal(const std::string& message) {
    return "read\nsay {\"id\":{id},\"ok\":false,\"error\":{\"type\":\"ValueError\",\"message\":\"" +
           QString::fromStdString(message) + "\"}}";
}

// Duo: one silent part and one that plays; Trio: a silent, a partial and an unknown part, the
// last already playing GM 000.
const char* const kSilentPartsTwoCombinations = R"({"model": "NAUTILUS", "sounds": [
  {"patchId": "duo", "combination": "Duo", "where": "Set List 000, slot 000", "timbres": [
    {"timbre": 1, "program": "Lost Voice", "programWhere": "U-A 001", "verdict": "silent", "ticked": true},
    {"timbre": 2, "program": "Rom Pad", "programWhere": "U-A 000", "verdict": "ok"}]},
  {"patchId": "trio", "combination": "Trio", "where": "Set List 000, slot 001", "timbres": [
    {"timbre": 1, "program": "Lost Voice", "programWhere": "U-A 001", "verdict": "silent", "ticked": true},
    {"timbre": 2, "off": true, "program": "Half Voice", "programWhere": "U-A 003", "verdict": "partial"},
    {"timbre": 3, "program": "Odd Voice", "programWhere": "U-A 004", "verdict": "unknown", "ticked": true,
     "repoint": {"name": "GM 000"}}]}]})";

// Goes through the same reader as a real reply. Of the five timbres four get a box: Duo's first
// and Trio's three. Trio's second has no tick in the data and so starts unticked.
std::vector<SilentSound> silentPartsTwoCombinations() {
    return SilentPartsWords::read(Json::parse(kSilentPartsTwoCombinations));
}

// The order gives the positions in the set box: Set A is 0 and Set B is 1.
const std::string kSilentPartsTwoSets = R"({"packages": [{"id": "A", "name": "Set A"}, {"id": "B", "name": "Set B"}]})";

// The order of the members carries the lifetimes: the session takes its client from the fake and
// the rig points at the session, so each is built after what it needs and destroyed before it.
struct SilentPartsFakeRig {
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    SilentPartsRig rig{&session};

    // The client is moved into the session, so from here on it is reached through the session and
    // no longer through the fake.
    explicit SilentPartsFakeRig(const QString& script) : fake(script), session(std::move(fake.client)) {}
    // Runs before the members are destroyed, so the client is shut down while the session and the
    // fake process still exist.
    ~SilentPartsFakeRig() { session.client().dispose(); }

    std::vector<std::string> methods() const {
        std::vector<std::string> list;
        for (const Json& request : fake.requests()) list.push_back(request["method"].get<std::string>());
        return list;
    }
    // The index counts requests from 0 in the order they were sent. A request without params gives
    // a JSON null, and a missing request throws.
    Json params(std::size_t index) const { return fake.requests().at(index).value("params", Json()); }
};

TEST(SilentPartsExport, ExportUnchangedGoesOnAndCancelStopsWithNothingSent) {
    struct Case {
        const char* name;
        std::function<void(QDialog&)> answer;
        bool goesOn;
    };
    const Case cases[] = {
        {"export unchanged", pressButton("Export unchanged"), true},
        {"cancel", pressButton("Cancel"), false},
        {"closed", [](QDialog& dialog) { dialog.reject(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the list of sets has a scripted answer, because neither way out may send anything
        // more.
        SilentPartsFakeRig fake(silentPartsReply(kSilentPartsTwoSets));
        QStringList ticks;
        fake.rig.dialogs.answers = {[&](QDialog& dialog) {
            ticks = silentPartsTicks(dialog);
            c.answer(dialog);
        }};

        EXPECT_EQ(await(fake.rig.flow.askBeforeExportAsync(silentPartsTwoCombinations(), "NAUTILUS")), c.goesOn);

        ASSERT_EQ(fake.rig.dialogs.seen.size(), 1u);
        EXPECT_EQ(silentPartsButtons(fake.rig.dialogs.seen[0]), QStringList({"Cancel", "Export unchanged", "Use this Program"}));
        EXPECT_EQ(fake.rig.dialogs.seen[0].defaultButton, "Export unchanged");
        EXPECT_EQ(ticks.size(), 4);  // Duo's part that plays has no box
        // The single request is the one that fills the set box; no repoint is sent, even when the
        // export goes on.
        EXPECT_EQ(fake.methods(), std::vector<std::string>{"donor.list"});
        EXPECT_TRUE(fake.rig.host.statuses.isEmpty());
        EXPECT_TRUE(fake.rig.reloads.isEmpty());
    }
}

TEST(SilentPartsChooser, ALateProgramsReplyIsDroppedAndTheTicksGoGroupedPerCombination) {
    // The replies in order: the sets, Set A's Programs, Set B's Programs, and the repoint. The
    // null at the head of Set B's items stands for an entry that must give no line in the list.
    SilentPartsFakeRig fake(
        silentPartsReply(kSilentPartsTwoSets) + "\n" +
        silentPartsReply(R"({"items": [{"bankName": "I-A", "deviceBankId": 0, "slot": 1, "name": "Old Piano"}]})") + "\n" +
        silentPartsReply(R"({"items": [null, {"bankName": "U-B", "deviceBankId": 9, "slot": 5, "name": "New Strings"},)"
                         R"( {"bankName": "U-B", "deviceBankId": 9, "slot": 6, "name": "New Pad"}]})") + "\n" +
        silentPartsReply(R"({"repointed": 3, "warning": "Its whole bank travels with it."})"));
    QString unchosen;
    QStringList listed;
    // Starts at -1 so that an answer that never ran cannot be taken for a count of zero loads.
    int loads = -1;
    QString choice;
    fake.rig.dialogs.answers = {
        pressButton("Use this Program"),  // nothing chosen yet
        [&](QDialog& dialog) {
            // Pressing the button with nothing chosen brings the dialog back with a hint. No
            // request goes out for it, and the sets are not listed a second time.
            unchosen = silentPartsText(dialog, "SilentPartsError");
            silentPartsControl<QPushButton>(dialog, "SilentPartsChooseButton").click();
            QSignalSpy loaded(&silentPartsViewOf(dialog), &SilentPartsView::programsLoaded);
            // Set B is chosen while Set A's Programs are still on their way.
            auto& setBox = silentPartsControl<QComboBox>(dialog, "SilentPartsSetBox");
            // Both picks happen before the event loop can deliver a reply, so both requests are on
            // their way when Set A's answer arrives first.
            setBox.setCurrentIndex(0);
            setBox.setCurrentIndex(1);
            // If Set A's reply were not dropped, this wait would end on it and the list would show
            // Old Piano instead of Set B's Programs.
            ASSERT_TRUE(loaded.wait());
            loads = int(loaded.count());
            listed = silentPartsListed(dialog);
            silentPartsPickProgram(dialog, "U-B 006  New Pad");
            choice = silentPartsText(dialog, "SilentPartsChoice");
            silentPartsTick(dialog, 2, true);  // Trio's partial part too
            pressButton("Use this Program")(dialog);
        }};

    EXPECT_EQ(await(fake.rig.flow.showSilentPartsDialogAsync(silentPartsTwoCombinations(), "NAUTILUS", false)),
              views::SilentPartsDialog::Repointed);

    EXPECT_EQ(unchosen, "Choose the Program these parts should play, then tick the parts.");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(listed, QStringList({"U-B 005  New Strings", "U-B 006  New Pad"}));
    EXPECT_EQ(choice, "Play instead: 'New Pad' (U-B 006)");
    EXPECT_EQ(fake.methods(), (std::vector<std::string>{"donor.list", "donor.programs", "donor.programs",
                                                        "plexa.set_timbre_repoint"}));
    EXPECT_EQ(fake.params(1), Json::parse(R"({"packageId": "A"})"));
    EXPECT_EQ(fake.params(2), Json::parse(R"({"packageId": "B"})"));
    // The ticked boxes are grouped under their Combination: box 0 gives duo [1], boxes 1 to 3 give
    // trio [1, 2, 3]. The replacement is named by package, bank and slot, not by its label.
    EXPECT_EQ(fake.params(3), Json::parse(R"({"parts": [{"patchId": "duo", "timbres": [1]},
                                                        {"patchId": "trio", "timbres": [1, 2, 3]}],
                                              "replacement": {"packageId": "B", "deviceBankId": 9, "slot": 6}})"));
    // The count comes from the engine's reply: four timbres were sent, but the reply says 3 were
    // repointed. The warning in the reply is added at the end of the sentence.
    EXPECT_EQ(fake.rig.host.statuses,
              QStringList({"3 parts will play 'New Pad' in your new set. Undo takes it back. Its whole bank travels with it."}));
    EXPECT_EQ(fake.rig.reloads.size(), 1);
}

TEST(SilentPartsChooser, EngineFailuresGoToTheStatusLineOrTheErrorLine) {
    {
        SCOPED_TRACE("the slot's parts cannot be judged: the status line, no dialog");
        SilentPartsFakeRig fake(silentPartsRefusal("Target Set List 007 does not exist."));
        // With the judgement refused there is nothing to show, so the engine's message goes to the
        // status line as it is.
        await(fake.rig.flow.showSilentPartsAsync("007", 4));
        EXPECT_TRUE(fake.rig.dialogs.seen.empty());
        EXPECT_EQ(fake.rig.host.statuses, QStringList({"Target Set List 007 does not exist."}));
        EXPECT_EQ(fake.methods(), std::vector<std::string>{"plexa.mute_timbres"});
        EXPECT_EQ(fake.params(0), Json::parse(R"({"targetSetList": "007", "targetSlot": 4})"));
    }
    {
        SCOPED_TRACE("no sets listed: only a GM Program can be chosen");
        SilentPartsFakeRig fake(silentPartsRefusal("The library cannot be read."));
        QStringList items;
        fake.rig.dialogs.answers = {[&](QDialog& dialog) {
            // Failing to list the sets does not stop the dialog: it still opens, and the refusal
            // is not reported on the status line.
            items = silentPartsItems(silentPartsControl<QComboBox>(dialog, "SilentPartsSetBox"));
            pressButton("Cancel")(dialog);
        }};
        EXPECT_FALSE(await(fake.rig.flow.askBeforeExportAsync(silentPartsTwoCombinations(), "NAUTILUS")));
        EXPECT_EQ(items, QStringList({"A GM Program"}));
        EXPECT_TRUE(fake.rig.host.statuses.isEmpty());
    }
    {
        SCOPED_TRACE("Programs not loaded: the error line; a refused take-back: the status line");
        SilentPartsFakeRig fake(silentPartsReply(kSilentPartsTwoSets) + "\n" +
                                silentPartsRefusal("That set is gone.") + "\n" +
                                silentPartsRefusal("The project cannot be saved."));
        QString error;
        fake.rig.dialogs.answers = {[&](QDialog& dialog) {
            // The load is refused, yet the helper still returns, because the view reports the end
            // of a failed load as well.
            silentPartsLoadSet(dialog, 1);
            error = silentPartsText(dialog, "SilentPartsError");
            pressButton("Use their own Programs")(dialog);
        }};
        // The result names the button that was pressed, not its success: it is Middle although the
        // engine refused the take-back.
        EXPECT_EQ(await(fake.rig.flow.showSilentPartsDialogAsync(silentPartsTwoCombinations(), "NAUTILUS", false)),
                  views::SilentPartsDialog::Middle);
        EXPECT_EQ(error, "That set is gone.");
        // The third request, after the sets and the Programs. The take-back names whole
        // Combinations, including Duo, which has no repoint, and does not list timbres.
        EXPECT_EQ(fake.params(2), Json::parse(R"({"patchIds": ["duo", "trio"]})"));
        EXPECT_EQ(fake.rig.host.statuses, QStringList({"The project cannot be saved."}));
        // Nothing was changed, so the window is not asked to reload.
        EXPECT_TRUE(fake.rig.reloads.isEmpty());
    }
}

TEST(SilentPartsPicture, ShowsTwoCombinationsAndAChosenProgramAtOnce) {
    QWidget* shown = nullptr;
    std::unique_ptr<QWidget> page(silent_parts_picture::silentParts([&shown](QWidget* widget) { shown = widget; }));
    // The callback has to receive the very widget that is returned. The test owns it through the
    // unique_ptr, and the raw pointer is only for this comparison.
    ASSERT_EQ(shown, page.get());
    auto& dialog = static_cast<QDialog&>(*page);
    EXPECT_EQ(silentPartsTicks(dialog).size(), 4);
    // One heading for each Combination, not for each part: four boxes stand under two headings.
    EXPECT_EQ(dialog.findChildren<QLabel*>(QStringLiteral("SilentPartsHeading")).size(), 2);
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("SilentPartsOffNote")));
    EXPECT_EQ(silentPartsText(dialog, "SilentPartsChoice"), "Play instead: 'Warm Choir' (I-A 002)");
    // The third button is the take-back, so its presence shows that the page includes a part with
    // a repoint.
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("plexa.thirdButton")));
}

}  // namespace silent_parts_dialog_test
}  // namespace plexa::views
